"""vemora_sift.extract_features and its tables, against a plain Python reference of every column."""

import re
import sys
from collections import Counter

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import sift_fixtures as fx
import vemora_sift as sift

COL = {name: i for i, name in enumerate(sift.FEATURE_ORDER)}
PURE_NUMBER = re.compile(r"^[0-9][0-9.,:/\-]*$")
INTERNAL_CAPITAL = re.compile(r"[a-z][A-Z]")


def reference(tokens: list, freq: dict) -> np.ndarray:
    """Every column as defined, with the host's str methods for the character classes."""
    n = len(tokens)
    lows = [tok.casefold() for tok, _, _ in tokens]
    counts = {}
    for (_, kind, _), low in zip(tokens, lows):
        if kind == "word":
            counts[low] = counts.get(low, 0) + 1
    total = max(1, sum(counts.values()))
    X = np.zeros((n, 32), dtype=np.float32)
    sent_initial, prev_content = True, None
    for i, ((tok, kind, _), low) in enumerate(zip(tokens, lows)):
        L = len(tok)
        alpha = sum(c.isalpha() for c in tok)
        digit = sum(c.isdigit() for c in tok)
        punct = sum(c in sift.CODE_CHARS or not (c.isalnum() or c.isspace()) for c in tok)
        rar, oov = (0.0, 0.0)
        if kind == "word":
            rar, oov = (freq[low], 0.0) if low in freq else (0.8, 1.0)
        nxt = tokens[i + 1][0] if i + 1 < n else ""
        first_upper = tok[:1].isupper()
        row = {
            "is_stopword": low in sift.STOPWORDS,
            "is_punct": kind == "punct",
            "is_function_word": low in sift.FUNCTION_WORDS,
            "has_digit": digit > 0,
            "is_pure_number": PURE_NUMBER.match(tok) is not None,
            "len_norm": min(L, 20) / 20.0,
            "frac_alpha": alpha / L if L else 0.0,
            "frac_digit": digit / L if L else 0.0,
            "frac_punct": punct / L if L else 0.0,
            "is_all_upper": tok.isupper() and alpha > 1,
            "is_title_case": first_upper and tok[1:].islower(),
            "has_internal_capital": INTERNAL_CAPITAL.search(tok) is not None,
            "has_code_char": any(c in sift.CODE_CHARS for c in tok),
            "rarity": rar,
            "is_oov": oov,
            "is_neg": low in sift.NEGATION_KEEP,
            "is_proper_ish": first_upper and not sent_initial and kind == "word",
            "rel_pos": i / n,
            "is_sentence_initial": sent_initial,
            "is_sentence_final": nxt in sift._TERMINAL,
            "indoc_freq": counts[low] / total if kind == "word" else 0.0,
            "is_repeat_prev": kind == "word" and low == prev_content,
            "suf_noun": low.endswith(sift.SUF_NOUN),
            "suf_verb": low.endswith(sift.SUF_VERB),
            "suf_adj": low.endswith(sift.SUF_ADJ),
            "suf_adv": low.endswith("ly"),
            "is_protected": kind == "mask",
            "bias": 1.0,
        }
        for name, value in row.items():
            X[i, COL[name]] = float(value)
        if kind == "word":
            prev_content = low
        sent_initial = tok in sift._TERMINAL or tok == "\n"
    for i in range(n):
        if i > 0:
            X[i, COL["prev_stop_or_punct"]] = float(X[i - 1, 0] != 0 or X[i - 1, 1] != 0)
            X[i, COL["prev_rarity"]] = X[i - 1, COL["rarity"]]
        if i + 1 < n:
            X[i, COL["next_stop_or_punct"]] = float(X[i + 1, 0] != 0 or X[i + 1, 1] != 0)
            X[i, COL["next_rarity"]] = X[i + 1, COL["rarity"]]
    return X


def features_of(text: str) -> tuple:
    tokens = sift.tokenize(text)
    return tokens, sift.extract_features(tokens)


def value(X, row: int, name: str) -> float:
    return float(X[row, COL[name]])


# ---- tables ----


def test_tables():
    assert (len(sift.STOPWORDS), len(sift.FUNCTION_WORDS), len(sift.NEGATION_KEEP)) == (127, 55, 49)
    assert sift.FUNCTION_WORDS <= sift.STOPWORDS
    assert {"it's", "d", "ll", "ve", "yours"} <= sift.STOPWORDS
    assert {"don't", "dont", "nowise", "but", "only", "without"} <= sift.NEGATION_KEEP
    assert "don\u2019t" not in sift.NEGATION_KEEP
    assert sift.SUF_NOUN == ("tion", "ment", "ness", "ity", "ance", "ence", "ship", "hood")
    assert sift.SUF_VERB == ("ize", "ise", "ate", "ify", "ing", "ed")
    assert sift.SUF_ADJ == ("ous", "ful", "ive", "al", "ic", "able", "ible", "less")
    assert sift.CODE_CHARS == frozenset("#$%&()*./:<=>@[\\]^_`{|}~")
    assert sift._TERMINAL == frozenset(".!?")
    assert len(sift.FEATURE_ORDER) == 32 and sift.FEATURE_ORDER[13] == "rarity" and sift.FEATURE_ORDER[-1] == "bias"
    assert (sift.DEFAULT_RATIO, sift.MIN_TOKENS, sift.MAX_DROP_FRAC, sift.FEATURE_VERSION) == (0.6, 40, 0.6, 2)


# ---- the matrix ----


def test_empty_token_list_gives_zero_rows():
    X = sift.extract_features([])
    assert isinstance(X, np.ndarray) and X.dtype == np.float32 and X.shape == (0, 32)


def test_single_token():
    _, X = features_of("word")
    assert X.shape == (1, 32)
    assert [value(X, 0, c) for c in ("rel_pos", "is_sentence_initial", "indoc_freq", "bias")] == [0.0, 1.0, 1.0, 1.0]
    assert X[0, 27:31].tolist() == [0.0, 0.0, 0.0, 0.0]


def test_last_row_position_is_below_one():
    _, X = features_of("a b c")
    assert value(X, 2, "rel_pos") == np.float32(2 / 3)


# (text, row, column, expected)
DESCRIBED_CASES = [
    ("Dr. Smith didn't go.", 0, "is_sentence_final", 1.0),
    ("Dr. Smith didn't go.", 2, "is_sentence_initial", 1.0),
    ("Dr. Smith didn't go.", 2, "is_proper_ish", 0.0),
    ("Dr. Smith didn't go.", 3, "is_neg", 1.0),
    ("Dr. Smith didn't go.", 3, "frac_punct", 1 / 6),
    ("Dr. Smith didn't go.", 4, "indoc_freq", 0.25),
    ("Dr. Smith didn't go.", 1, "has_code_char", 1.0),
    ("Dr. Smith didn't go.", 5, "frac_punct", 1.0),
    ("very, very", 2, "is_repeat_prev", 1.0),
    ("the cat, the cat", 3, "is_repeat_prev", 0.0),
    ("the cat, the cat", 3, "indoc_freq", 0.5),
    ("NASA", 0, "is_all_upper", 1.0),
    ("NASA's", 0, "is_all_upper", 0.0),
    ("I", 0, "is_all_upper", 0.0),
    ("A", 0, "is_stopword", 1.0),
    ("A", 0, "is_function_word", 1.0),
    ("Hello", 0, "is_title_case", 1.0),
    ("McDonald", 0, "is_title_case", 0.0),
    ("McDonald", 0, "has_internal_capital", 1.0),
    ("iPhone_x", 0, "has_code_char", 1.0),
    ("iPhone_x", 0, "frac_punct", 1 / 8),
    ("2024", 0, "is_pure_number", 1.0),
    ("2024-01-01", 0, "is_pure_number", 1.0),
    ("B52", 0, "is_pure_number", 0.0),
    ("it's", 0, "is_stopword", 1.0),
    ("it\u2019s", 0, "is_stopword", 0.0),
    ("don\u2019t", 0, "is_neg", 0.0),
    ("NOT", 0, "is_neg", 1.0),
    ("Straße", 0, "suf_noun", 0.0),
    ("\u2160\u2160", 0, "is_all_upper", 0.0),  # upper-case, but no letters
    ("\u2160x", 0, "is_title_case", 1.0),  # a numeral that is upper-case
    ("x\u00b2", 0, "frac_digit", 0.5),  # a superscript digit counts
    ("x\u00bd", 0, "has_digit", 0.0),  # a vulgar fraction does not
    ("quickly realize nation careful", 0, "suf_adv", 1.0),
    ("quickly realize nation careful", 1, "suf_verb", 1.0),
    ("quickly realize nation careful", 2, "suf_noun", 1.0),
    ("quickly realize nation careful", 3, "suf_adj", 1.0),
    ("x . Then", 2, "is_proper_ish", 0.0),
    ("x , Then", 2, "is_proper_ish", 1.0),
    ("a __CMP_3__ b", 1, "prev_stop_or_punct", 1.0),
]


@pytest.mark.parametrize("text, row, column, expected", DESCRIBED_CASES)
def test_columns(text, row, column, expected):
    _, X = features_of(text)
    assert value(X, row, column) == np.float32(expected)


def test_mask_token_row():
    _, X = features_of("__CMP_3__")
    expected = {
        "is_protected": 1.0, "has_digit": 1.0, "is_all_upper": 1.0, "has_code_char": 1.0, "len_norm": 0.45,
        "frac_alpha": 3 / 9, "frac_digit": 1 / 9, "frac_punct": 5 / 9, "rarity": 0.0, "is_oov": 0.0,
    }  # fmt: skip
    assert {c: value(X, 0, c) for c in expected} == {c: np.float32(v) for c, v in expected.items()}


def test_words_missing_from_the_table_are_rare_and_their_neighbours_see_it():
    _, X = features_of("zyx . qwv")
    assert (value(X, 0, "rarity"), value(X, 0, "is_oov")) == (np.float32(0.8), 1.0)
    assert value(X, 1, "prev_rarity") == np.float32(0.8) and value(X, 1, "next_rarity") == np.float32(0.8)
    assert value(X, 0, "next_rarity") == 0.0  # the punct neighbour contributes nothing


def test_kinds_come_from_the_records_not_the_texts():
    tokens = [("Hello", "punct", ""), ("the", "other", " "), ("x", "mask", "")]
    X = sift.extract_features(tokens)
    np.testing.assert_array_equal(X, reference(tokens, sift._load_freq()))
    assert value(X, 0, "is_punct") == 1.0 and value(X, 2, "is_protected") == 1.0 and value(X, 0, "is_oov") == 0.0


# Token texts built from characters the columns tell apart.
TOKEN_TEXT = st.lists(
    st.sampled_from(list("aAzZ_09.,:/-'!?#\n\u00e9\u00c9\u01c5\u01c6\u2160\u24b6\u00aa\u02b0\u00b2\u00bd\u0663\u0301\ud800ſKß"))
    | st.characters(codec=None),
    max_size=6,
).map("".join) | st.sampled_from(["the", "The", "NOT", "don't", "cannot", "it's", "nation", "quickly", "__CMP_1__"])
KIND = st.sampled_from(["word", "word", "punct", "mask", "other"])
TOKENS = st.lists(st.tuples(TOKEN_TEXT, KIND, st.sampled_from(["", " "])), max_size=25)


@settings(max_examples=400, deadline=None)
@given(TOKENS)
def test_equals_the_reference_on_generated_tokens(tokens):
    np.testing.assert_array_equal(sift.extract_features(tokens), reference(tokens, sift._load_freq()))


@settings(max_examples=100, deadline=None)
@given(st.lists(st.sampled_from(list("ab AB.!?,'-_\n0") + ["the ", "NOT ", "__CMP_0__", "Straße "]), max_size=40).map("".join))
def test_equals_the_reference_on_tokenized_text(text):
    tokens = sift.tokenize(text)
    np.testing.assert_array_equal(sift.extract_features(tokens), reference(tokens, sift._load_freq()))


def test_every_code_point_is_classed_and_folded_like_the_host():
    # Per code point, unassigned ones and lone surrogates included, the word tokens "cc" and "Ac":
    # their columns show the character's classes alone and inside a word. The host's folding of
    # each "cc" joins them, so the counts of equal folded words tell any other folding apart.
    block = 1 << 16
    for start in range(0, sys.maxunicode + 1, block):
        chars = list(map(chr, range(start, start + block)))
        pairs = [c + c for c in chars]
        texts = pairs + ["A" + c for c in chars] + [t.casefold() for t in pairs]
        X = sift.extract_features([(t, "word", "") for t in texts])
        folded = [t.casefold() for t in texts]
        counts = Counter(folded)
        indoc_freq = [counts[f] / len(texts) for f in folded]
        np.testing.assert_array_equal(X[:, COL["indoc_freq"]], np.float32(indoc_freq))
        repeats = [a == b for a, b in zip(folded, folded[1:])]
        np.testing.assert_array_equal(X[1:, COL["is_repeat_prev"]], np.float32(repeats))

        methods = (str.isalpha, str.isdigit, str.isupper, str.islower)
        alpha, digit, upper, lower = (np.array([method(c) for c in chars]) for method in methods)
        punct = np.array([c in sift.CODE_CHARS or not (c.isalnum() or c.isspace()) for c in chars])
        first_upper = np.concatenate([upper, np.ones(block, bool)])
        expected = {
            "frac_alpha": np.concatenate([alpha, (1 + alpha) / 2]),
            "frac_digit": np.concatenate([digit, digit / 2]),
            "frac_punct": np.concatenate([punct, punct / 2]),
            "is_all_upper": np.array([t.isupper() for t in texts[: 2 * block]]) & np.concatenate([alpha, alpha]),
            "is_title_case": first_upper & np.concatenate([lower, lower]),
            "is_proper_ish": first_upper & (np.arange(2 * block) > 0),
        }
        for name, column in expected.items():
            np.testing.assert_array_equal(X[: 2 * block, COL[name]], np.float32(column), err_msg=name)


def test_rarity_comes_from_the_frequency_table(tmp_path):
    directory = fx.module_dir(tmp_path)
    fx.write_freq(directory)
    text = "The cat sat on the mat. STRASSE and Straße, it's a zyx! Of cat"
    out = fx.run(directory, f"""
        tokens = vemora_sift.tokenize({text!r})
        result = {{
            "X": vemora_sift.extract_features(tokens).tolist(),
            "tokens": tokens,
            "rarity": [vemora_sift._rarity(w) for w in ("THE", "Straße", "zyx", "mat")],
        }}
    """)
    freq = {w: c / 255.0 for w, c in fx.WORDS.items()}
    tokens = [tuple(t) for t in out["tokens"]]
    np.testing.assert_array_equal(np.array(out["X"], dtype=np.float32), reference(tokens, freq))
    assert out["rarity"] == [[0.0, 0.0], [230 / 255.0, 0.0], [0.8, 1.0], [200 / 255.0, 0.0]]


@pytest.mark.parametrize(
    "tokens, error",
    [
        ([("a", "word")], ValueError),
        ([("a", "word", "", "x")], ValueError),
        ([(1, "word", "")], TypeError),
        ([None], TypeError),
        (None, TypeError),
    ],
)
def test_malformed_records(tokens, error):
    with pytest.raises(error):
        sift.extract_features(tokens)


def test_records_may_be_any_three_item_iterable():
    tokens = [["Hello", "word", ""], ("there", "word", " ")]
    np.testing.assert_array_equal(sift.extract_features(iter(tokens)), reference([tuple(t) for t in tokens], sift._load_freq()))


@pytest.mark.parametrize("word, error", [(None, TypeError), (b"the", TypeError)])
def test_rarity_needs_a_string(word, error):
    with pytest.raises(error):
        sift._rarity(word)
