"""vemora_sift scores with the model record standing in _MODEL, whatever put it there.

Every case runs in a fresh process: the module copy loads its own fixture archive (or finds none),
then the record in _MODEL is replaced. A replaced record that cannot be scored makes prune and
estimate pass their input through; a usable one scores exactly as the archive it came from.
"""
import pickle
import textwrap

import numpy as np
import pytest

import sift_fixtures as fx
from sift_fixtures import leaf, split

TEXTS = [
    "The river engine report was very quiet, and the cat sat on the mat for a long while. " * 4,
    "A quick brown fox jumps over the lazy dog while the engine of the old report runs. " * 5,
]

# The archive beside the module: four small trees that rank the words apart.
HOME = fx.ranking_trees()

# Archives whose records are put in _MODEL of a module that loaded HOME, or nothing.
OTHERS = {
    "trees": {
        "meta": fx.meta(kind="gbdt", baseline=-0.2, default_ratio=0.7),
        **fx.tree_arrays(
            [
                [split(1, 0.3, 1, 4), split(13, 0.5, 1, 2), leaf(0.8), leaf(-0.6), leaf(1.2)],
                [split(5, 0.25, 1, 2), leaf(-0.7), leaf(0.9)],
            ],
            threshold_dtype=np.float32,
        ),
    },
    "perceptron": fx.mlp_model(np.random.default_rng(3), default_ratio=0.4),
    "double perceptron": fx.mlp_model(
        np.random.default_rng(4), dtypes={n: np.float64 for n in ("W1", "b1", "W2", "b2", "mu", "sd")}
    ),
}

# What the child reports: pruned texts with the record's ratio and the caller's, the estimates
# and the scores of the first text's feature rows.
OUTCOMES = """
X = vemora_sift.extract_features(vemora_sift.tokenize(TEXTS[0]))
def outcomes():
    try:
        p = vemora_sift._score(X)
        scores = [str(p.dtype), p.tolist()]
    except Exception as e:
        scores = type(e).__name__
    return {
        "available": vemora_sift.available(),
        "pruned": [vemora_sift.prune(t) for t in TEXTS],
        "pruned at 0.5": [vemora_sift.prune(t, ratio=0.5) for t in TEXTS],
        "passthrough": [vemora_sift.prune(t) is t for t in TEXTS] + [vemora_sift.prune(t, 0.5) is t for t in TEXTS],
        "estimates": [vemora_sift.estimate(t) for t in TEXTS],
        "scores": scores,
    }
"""


def module_copy(tmp_path, archive: dict | None):
    directory = fx.module_dir(tmp_path)
    fx.write_freq(directory, {**fx.WORDS, "engine": 150, "report": 120, "river": 170, "quiet": 190, "fox": 210})
    if archive is not None:
        fx.save_model(directory, archive)
    return directory


def run_outcomes(directory, code: str) -> dict:
    prologue = f"TEXTS = {TEXTS!r}\n" + OUTCOMES
    return fx.run(directory, prologue + textwrap.dedent(code))


@pytest.fixture(scope="module")
def other_records(tmp_path_factory):
    """name -> (pickled record the module loaded from that archive, that module's own outcomes)."""
    out = {}
    for name, archive in OTHERS.items():
        directory = module_copy(tmp_path_factory.mktemp(name), archive)
        path = directory / "record.pickle"
        expected = run_outcomes(directory, f"""
            import pickle
            with open({str(path)!r}, "wb") as f:
                pickle.dump(vemora_sift._load_model(), f)
            result = outcomes()
        """)
        out[name] = (path, expected)
    return out


# The same record in other forms: any layout and element order of the same values, nested lists
# (equal scores only where the stored element types are float64 or read exactly so).
FORMS = {
    "as loaded": "v",
    "every other element, big-endian": "np.repeat(v.astype(v.dtype.newbyteorder('>')), 2, axis=-1)[..., ::2]",
    "reversed storage": "np.ascontiguousarray(v[..., ::-1])[..., ::-1]",
    "column-major": "np.asfortranarray(v)",
    "memoryview": "memoryview(v)",
    "nested lists": "v.tolist()",
}

VALID = [
    ("trees", "as loaded"),
    ("trees", "every other element, big-endian"),
    ("trees", "reversed storage"),
    ("trees", "nested lists"),
    ("perceptron", "as loaded"),
    ("perceptron", "every other element, big-endian"),
    ("perceptron", "column-major"),
    ("perceptron", "memoryview"),
    ("double perceptron", "nested lists"),
]


@pytest.mark.parametrize("beside", ["home archive", "no archive"])
@pytest.mark.parametrize("other, form", VALID)
def test_a_record_from_another_archive_scores_like_that_archive(tmp_path, other_records, beside, other, form):
    path, expected = other_records[other]
    directory = module_copy(tmp_path, HOME if beside == "home archive" else None)
    out = run_outcomes(directory, f"""
        import pickle
        import numpy as np
        before = outcomes()
        with open({str(path)!r}, "rb") as f:
            record = pickle.load(f)
        vemora_sift._MODEL = {{k: {FORMS[form]} if isinstance(v, np.ndarray) else v for k, v in record.items()}}
        result = [before, outcomes()]
    """)
    before, after = out
    assert after == expected
    assert not any(expected["passthrough"])
    assert before["pruned"] != expected["pruned"]


# A usable record of HOME's trees and one of a perceptron, for the faults below to spoil.
HOME_RECORD = {"kind": "tree", "default_ratio": 0.5, **{k: v for k, v in HOME.items() if k != "meta"}, "baseline": 0.1}
MLP_RECORD = {"kind": "mlp", "default_ratio": 0.5,
              **{k: v for k, v in fx.mlp_model(np.random.default_rng(0)).items() if k != "meta"}}

# Replaced records that cannot be scored: (record, the error _score raises).
UNUSABLE = {
    "empty": ("{}", "KeyError"),
    "kind only": ("{'kind': 'tree'}", "KeyError"),
    "perceptron kind only": ("{'kind': 'mlp'}", "KeyError"),
    "not a dict": ("42", "TypeError"),
    "a list of pairs": ("list(home.items())", "TypeError"),
    "text in an array": ("{**home, 'node_value': ['x'] * len(home['node_value'])}", "TypeError"),
    "a string array": ("{**home, 'node_threshold': home['node_threshold'].astype(str)}", "TypeError"),
    "float child indices": ("{**home, 'node_left': home['node_left'].astype(float)}", "ValueError"),
    "node arrays of two lengths": ("{**home, 'node_value': home['node_value'][:-1]}", "ValueError"),
    "ragged nested lists": ("{**home, 'node_value': [[0.5], [0.5, 0.5]]}", "ValueError"),
    "a matrix of thresholds": ("{**home, 'node_threshold': home['node_threshold'][:, None]}", "ValueError"),
    "child beyond the nodes": ("{**home, 'node_left': home['node_left'] + 100}", "IndexError"),
    "no baseline": ("{k: v for k, v in home.items() if k != 'baseline'}", "KeyError"),
    "baseline as text": ("{**home, 'baseline': '0.1'}", "TypeError"),
    "perceptron kind over tree arrays": ("{**home, 'kind': 'mlp'}", "KeyError"),
    "perceptron W1 one input short": ("{**mlp, 'W1': mlp['W1'][:31]}", "ValueError"),
    "perceptron without sd": ("{k: v for k, v in mlp.items() if k != 'sd'}", "KeyError"),
    "None after loading": ("None", "TypeError"),
}


@pytest.mark.parametrize("beside", ["home archive", "no archive"])
@pytest.mark.parametrize("name", UNUSABLE)
def test_an_unusable_record_passes_input_through(tmp_path, beside, name):
    record, error = UNUSABLE[name]
    directory = module_copy(tmp_path, HOME if beside == "home archive" else None)
    out = run_outcomes(directory, f"""
        import pickle
        import numpy as np
        pruned_before = [vemora_sift.prune(t) is not t for t in TEXTS]
        home = pickle.loads({pickle.dumps(HOME_RECORD)!r})
        mlp = pickle.loads({pickle.dumps(MLP_RECORD)!r})
        vemora_sift._MODEL = {record}
        result = [pruned_before, outcomes()]
    """)
    pruned_before, after = out
    assert pruned_before == [beside == "home archive"] * len(TEXTS)
    assert after["available"] is (record != "None")
    assert after["passthrough"] == [True] * (2 * len(TEXTS))
    assert after["scores"] == error
    for text, estimate in zip(TEXTS, after["estimates"]):
        assert estimate == {"input_chars": len(text), "output_chars": len(text), "saved": 0, "savings_ratio": 0.0,
                            "approx_tokens_saved": 0, "model": after["available"]}


# The ratio prune falls back on when its caller gives none: (the record's default_ratio entry,
# None when absent; the ratio it prunes like, None for passthrough).
DEFAULT_RATIOS = {
    "absent": (None, 0.6),
    "a float": ("0.45", 0.45),
    "a NumPy float": ("np.float32(0.45)", float(np.float32(0.45))),
    "an integer above the range": ("1", 0.95),
    "not a number": ("float('nan')", 0.2),
    "text": ("'0.45'", None),
    "None": ("None", None),
}


@pytest.mark.parametrize("name", DEFAULT_RATIOS)
def test_default_ratio_of_a_replaced_record(tmp_path, name):
    entry, like = DEFAULT_RATIOS[name]
    set_entry = "" if entry is None else f"record['default_ratio'] = {entry}"
    out = fx.run(module_copy(tmp_path, HOME), f"""
        import numpy as np
        TEXTS = {TEXTS!r}
        by_home_default = [vemora_sift.prune(t) for t in TEXTS]
        record = {{k: v for k, v in vemora_sift._MODEL.items() if k != "default_ratio"}}
        {set_entry}
        vemora_sift._MODEL = record
        result = [by_home_default, [vemora_sift.prune(t) for t in TEXTS],
                  [vemora_sift.prune(t, ratio={like!r}) for t in TEXTS] if {like!r} is not None else TEXTS,
                  [vemora_sift.prune(t, ratio=0.5) for t in TEXTS]]
    """)
    by_home_default, by_default, expected, at_half = out
    assert by_default == expected
    assert by_default != by_home_default
    # A ratio from the caller never reads the entry.
    assert at_half == by_home_default


def test_a_replaced_record_is_read_at_every_call(tmp_path, other_records):
    path, expected = other_records["trees"]
    directory = module_copy(tmp_path, HOME)
    out = fx.run(directory, f"""
        import pickle
        TEXTS = {TEXTS!r}
        vemora_sift.available()
        home = vemora_sift._MODEL
        with open({str(path)!r}, "rb") as f:
            record = pickle.load(f)
        vemora_sift._MODEL = record
        first = [vemora_sift.prune(t) for t in TEXTS]
        offsets = record.pop("tree_offsets")
        broken = [vemora_sift.prune(t) is t for t in TEXTS]
        record["tree_offsets"] = offsets
        again = [vemora_sift.prune(t) for t in TEXTS]
        vemora_sift._MODEL = home
        result = [first, broken, again, [vemora_sift.prune(t) for t in TEXTS]]
    """)
    first, broken, again, home_again = out
    assert first == again == expected["pruned"]
    assert broken == [True] * len(TEXTS)
    assert home_again != first
