"""The asset pipeline's label alignment and export steps, on tiny fixtures (tools/ is not installed)."""

import gzip
import io
import json
import sys
from collections import Counter
from pathlib import Path

import numpy as np
import pytest

import sift_fixtures as fx
import vavedov
import vemora_sift
from sift_fixtures import leaf, split

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
import align  # noqa: E402
import corpora  # noqa: E402
import documents  # noqa: E402
import evaluate  # noqa: E402
import export  # noqa: E402
import freq_table  # noqa: E402
import word_table  # noqa: E402

FIXTURES = Path(__file__).parent / "fixtures" / "tools"


# ---- label alignment ----


@pytest.mark.parametrize("ptb, text", [
    (["The", "country", "'s", "army", "did", "n't", "say", "``", "no", "''", "."],
     'The country\'s army didn\'t say "no".'),
    (["$", "5", "million", ",", "(", "or", "so", ")", "--", "fine", "..."], "$5 million, (or so) -- fine..."),
    (["players", "'", "union", "ca", "n't", "wait", "!"], "players' union can't wait!"),
    ([], ""),
])
def test_detokenize_rebuilds_text_and_spans(ptb, text):
    made, spans = align.detokenize(ptb)
    assert made == text
    assert [made[a:b] for a, b in spans] == [align.QUOTES.get(t, t) for t in ptb]


@pytest.mark.parametrize("ours, theirs, expected", [
    ([(0, 9)], [(0, 7), (7, 9)], [0]),  # country's: the longer piece decides
    ([(0, 2), (2, 3)], [(0, 3)], [0, 0]),  # one of theirs split in two of ours
    ([(0, 3), (5, 7)], [(0, 3)], [0, -1]),  # nothing under the second
    ([(0, 4)], [(0, 2), (2, 4)], [0]),  # a tie goes to the first
])
def test_best_overlaps(ours, theirs, expected):
    assert align.best_overlaps(ours, theirs) == expected


@pytest.mark.parametrize("text", [
    "`a ```b``` c` then http://x`y` end",
    "see /usr/lib/x and ./run.sh or D:\\work\\me now. Visit https://x/y?z=1 today.",
    "x __CMP_0__ http://y z",
])
def test_offsets_through_masked_regions(text):
    masked, stash = vavedov._mask_protected(text)
    assert stash
    to_original = align.unmasked_offsets(text, masked, stash)
    tokens = vemora_sift.tokenize(masked)
    for (a, b), (token, kind, _) in zip(align.token_spans(tokens), tokens):
        if kind != "mask":
            assert text[to_original(a):to_original(a) + b - a] == token


def test_compression_labels_reach_our_tokens():
    sentences = corpora.read_compressions(FIXTURES / "compression.tsv")
    doc = documents.compression_document(vemora_sift, vavedov, sentences)
    assert doc.text == 'The country\'s army didn\'t say "no". Sales rose quickly, analysts said.'
    got = {t: (int(label), int(s)) for (t, _, _), label, s in zip(doc.tokens, doc.label, doc.sentence)}
    assert got["country's"] == (1, 0) and got["army"] == (0, 0) and got["didn't"] == (1, 0)
    assert got['"'] == (0, 0) and got["quickly"] == (0, 1) and got["said"] == (0, 1)
    assert doc.X.shape == (len(doc.tokens), 32)
    assert not doc.prunable[[t for t, _, _ in doc.tokens].index("didn't")]  # a negation: always kept


def test_answer_labels_after_a_masked_url():
    (paragraph,) = corpora.read_squad(FIXTURES / "qa.json")
    doc = documents.qa_document(vemora_sift, vavedov, paragraph)
    words = [t for t, _, _ in doc.tokens]
    assert [words[i] for i in doc.answers[0]] == ["Roman", "engineers"]
    assert [w for w, label in zip(words, doc.label) if label] == ["Roman", "engineers"]
    assert any(k == "mask" for _, k, _ in doc.tokens)


# ---- export ----

TREES = [[split(13, 0.5, 1, 2), leaf(0.75), split(0, 0.5, 1, 2), leaf(-0.5), leaf(0.25)], [leaf(0.125)]]


def test_float32_floor_keeps_every_comparison():
    rng = np.random.default_rng(3)
    thresholds = rng.normal(size=2000)
    x = np.concatenate([thresholds.astype(np.float32), rng.normal(size=2000).astype(np.float32)])
    floor = export.float32_floor(thresholds)
    assert floor.dtype == np.float32
    for t, f in zip(thresholds[:200], floor[:200]):
        assert np.array_equal(x.astype(np.float64) <= t, x <= f)


def test_archive_is_reproducible_and_reads_like_numpy():
    arrays = fx.tree_arrays(TREES)
    meta = export.tree_meta(-0.25, 0.6, pipeline="test")
    data = export.archive_bytes(arrays, meta)
    assert data == export.archive_bytes(arrays, meta)
    with np.load(io.BytesIO(data), allow_pickle=False) as archive:
        assert json.loads(str(archive["meta"])) == meta
        for name, values in arrays.items():
            assert np.array_equal(archive[name], values)


def test_module_scores_the_exported_archive_as_the_trainer_does(tmp_path):
    arrays = fx.tree_arrays(TREES)
    directory = fx.module_dir(tmp_path)
    fx.write_freq(directory)
    (directory / fx.MODEL).write_bytes(export.archive_bytes(arrays, export.tree_meta(-0.25, 0.6)))
    X = np.random.default_rng(5).uniform(0, 1, size=(64, 32)).astype(np.float32)
    X[0, 13] = 0.5  # on a threshold: goes left
    expected = export.tree_probabilities(arrays, -0.25, X)
    got = fx.run(directory, f"import numpy as np\nX = np.array({X.tolist()}, dtype=np.float32)\n"
                            "assert vemora_sift.available()\nresult = vemora_sift._score(X).tolist()")
    assert np.allclose(got, expected, rtol=0, atol=1e-12)


def test_exported_gradient_boosting_matches_its_trainer():
    ensemble = pytest.importorskip("sklearn.ensemble")
    rng = np.random.default_rng(11)
    X = rng.uniform(0, 1, size=(3000, 32)).astype(np.float32)
    y = (X[:, 13] + 0.3 * X[:, 0] + rng.normal(0, 0.2, 3000) > 0.7).astype(int)
    model = ensemble.HistGradientBoostingClassifier(max_iter=15, max_depth=4, random_state=0).fit(X, y)
    arrays = export.tree_arrays(model)
    assert set(np.unique(arrays["node_feature"][~arrays["node_is_leaf"]])) <= set(range(32))
    got = export.tree_probabilities(arrays, export.tree_baseline(model), X)
    assert np.abs(got - model.predict_proba(X)[:, 1]).max() < 1e-12


# ---- frequency table ----


def test_table_bytes_are_sorted_and_reproducible():
    values = freq_table.rarities({"the": 1e9, "cat": 1e5, "aqueduct": 1e3}, floor=1e3)
    assert values == {"the": 0, "cat": 170, "aqueduct": 255}
    data = freq_table.encode(values)
    assert data == freq_table.encode(dict(reversed(values.items())))
    assert gzip.decompress(data).decode() == "the\t0\ncat\t170\naqueduct\t255\n"


def test_typographic_apostrophes_copy_values():
    assert freq_table.with_typographic_apostrophes({"don't": 90, "cat": 5}) == {"don’t": 90, "don't": 90, "cat": 5}


def test_rst_prose_drops_code():
    text = "Use the\n:func:`open` call::\n\n   x = open('f')\n\n.. code-block:: python\n\n   y = 2\n\nThen ``read`` it."
    prose = freq_table.rst_prose(text)
    assert "open" not in prose and "read" not in prose and "x" not in prose.split()
    assert "Use the" in prose and "Then" in prose


# ---- learned word table ----


def labelled(words: list[tuple[str, int]]) -> documents.Document:
    """A document of word tokens, every one prunable, with the given keep labels."""
    tokens = [(w, "word", " ") for w, _ in words]
    return documents.Document(" ".join(w for w, _ in words), tokens, None, np.ones(len(words), dtype=bool),
                              np.array([label for _, label in words], dtype=np.int8))


def tally(**words: tuple[int, int]) -> word_table.Counts:
    """Counts from word=(kept, seen) pairs."""
    return word_table.Counts(Counter({w: k for w, (k, _) in words.items()}),
                             Counter({w: n for w, (_, n) in words.items()}))


RARITY = {"the": 0, "cat": 140, "dog": 141, "emu": 142, "yak": 143, "gnu": 230}


@pytest.fixture(scope="module")
def small_table():
    # Few tokens, so that one token more or less below a word moves its rank by a whole step.
    sources = {"compression": tally(the=(4, 10), cat=(9, 10), dog=(1, 10), emu=(1, 1), yak=(0, 1), zorbl=(3, 3)),
               "qa": tally(the=(0, 20), cat=(6, 12), dog=(0, 12), emu=(1, 1), **{"isn't": (4, 8)})}
    return word_table.build(sources, {"compression": 5.0, "qa": 20.0}, RARITY, vocabulary=["unheard"])


@pytest.mark.parametrize("higher, lower, why", [
    ("cat", "dog", "same band of rarity, kept more often"),
    ("cat", "emu", "kept as often, but over many tokens: the prior does not pull it back"),
    ("emu", "yak", "one token each, kept and dropped"),
    ("cat", "the", "a common word that the answers rarely hold"),
])
def test_a_word_kept_more_often_reads_higher(small_table, higher, lower, why):
    assert small_table.values[higher] > small_table.values[lower], why


def test_the_table_lists_rarity_words_counted_words_and_vocabulary(small_table):
    values = small_table.values
    assert set(RARITY) | {"zorbl", "unheard", "isn't", "isn’t"} <= set(values)
    assert all(0 <= v <= 255 for v in values.values())
    assert values["isn't"] == values["isn’t"]  # the runtime looks words up as written


def test_counts_pool_case_and_apostrophes_over_prunable_labelled_tokens():
    doc = labelled([("Isn't", 1), ("isn’t", 0), ("ISN’T", 1), ("cat", 1), ("cat", -1), ("dog", 1)])
    doc.prunable[5] = False  # prune would keep it anyway: no row, no count
    counts = word_table.count([doc])
    assert (dict(counts.kept), dict(counts.seen)) == ({"isn't": 2, "cat": 1}, {"isn't": 3, "cat": 1})


def test_a_word_nobody_counted_reads_as_an_unlisted_one(small_table):
    # "unheard" is neither counted nor a rarity word: its importance is exactly that of a word the
    # table lacks, which the runtime reads as 0.8 = 204 / 255.
    assert small_table.values["unheard"] == 204 == round(255 * word_table.UNLISTED)
    # "gnu" is a rarity word nobody counted: its band's prior alone, somewhere else on the scale.
    assert "gnu" in small_table.values
    assert 0.0 < small_table.unlisted_rank < 1.0


def test_table_bytes_are_reproducible(small_table):
    data = freq_table.encode(small_table.values)
    assert data == freq_table.encode(dict(reversed(small_table.values.items())))
    assert freq_table.decode(data) == small_table.values


def noisy_or_certain(certain: bool, seed=1) -> list[word_table.Counts]:
    """Five folds of 300 words, 4 tokens each per fold. Certain: a word is always kept or always
    dropped. Noisy: every token is kept with the same chance, whatever its word."""
    rng = np.random.default_rng(seed)
    always = rng.random(300) < 0.4
    folds = []
    for _ in range(word_table.FOLDS):
        kept = Counter({f"w{i}": int(4 * always[i]) if certain else int((rng.random(4) < 0.4).sum())
                        for i in range(300)})
        folds.append(word_table.Counts(kept, Counter({f"w{i}": 4 for i in range(300)})))
    return folds


@pytest.mark.parametrize("certain, expected", [(True, min(word_table.STRENGTHS)), (False, max(word_table.STRENGTHS))])
def test_smoothing_strength_follows_the_held_out_folds(certain, expected):
    m, likelihood = word_table.choose_strength(noisy_or_certain(certain), {})
    assert m == expected
    assert likelihood[m] == max(likelihood.values())


def test_fold_tables_never_count_their_own_documents():
    common = [("the", 0), ("cat", 1), ("sat", 1)]
    docs = {"compression": [labelled(common + [(f"only{i}", i % 2)]) for i in range(10)],
            "qa": [labelled(common + [(f"asked{i}", 1)]) for i in range(7)]}
    learned = word_table.learn(docs, RARITY)
    for f, table in enumerate(learned.folds):
        for source, prefix in (("compression", "only"), ("qa", "asked")):
            for i in range(len(docs[source])):
                assert (f"{prefix}{i}" in table.values) == (word_table.fold_of(i) != f), (f, source, i)
    assert {f"only{i}" for i in range(10)} | {f"asked{i}" for i in range(7)} <= set(learned.table.values)
    assert set(learned.strengths.values()) <= set(word_table.STRENGTHS)


def test_features_beside_a_table_match_the_module(tmp_path):
    text = "The cat sat on the Mat , said STRASSE and it's gone . Zyx ( mat )"
    tokens = vemora_sift.tokenize(text)
    doc = documents.Document(text, tokens, np.asarray(vemora_sift.extract_features(tokens), dtype=np.float32),
                             np.ones(len(tokens), dtype=bool), np.zeros(len(tokens), dtype=np.int8))
    directory = fx.module_dir(tmp_path)
    fx.write_freq(directory)
    got = fx.run(directory, f"result = vemora_sift.extract_features(vemora_sift.tokenize({text!r})).tolist()")
    np.testing.assert_array_equal(documents.with_table(doc, fx.WORDS).X, np.array(got, dtype=np.float32))


def test_rarity_baseline_reads_corpus_rarity_not_the_shipped_table():
    doc = labelled([("the", 0), ("aqueduct", 1), ("cat", 1)])
    doc.X = np.zeros((3, 32), dtype=np.float32)
    doc.X[:, documents.RARITY] = [0.9, 0.1, 0.5]  # the learned table's values
    doc.rarity = np.array([0.0, 0.9, 0.5])  # corpus rarity: common words go first
    scores = evaluate.baselines(vemora_sift)["rarity only"](doc)
    assert list(np.argsort(scores)) == [0, 2, 1]
