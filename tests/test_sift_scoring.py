"""vemora_sift scoring: tree ensembles against a per-token walk, the perceptron against NumPy."""

import json
import math

import numpy as np
import pytest

import sift_fixtures as fx
from sift_fixtures import leaf, split


def sigmoid(z: float) -> float:
    return 1.0 / (1.0 + math.exp(-z))


def score_in_child(tmp_path, arrays: dict, X, call: str = "_score", block_numpy: bool = False) -> dict:
    """Loads `arrays` as the model beside a module copy and scores X there."""
    directory = fx.module_dir(tmp_path)
    fx.write_freq(directory)
    fx.save_model(directory, arrays)
    rows = json.dumps(np.asarray(X).tolist())
    dtype = str(np.asarray(X).dtype)
    return fx.run(directory, f"""
        ok = vemora_sift.available()
        rows = json.loads({rows!r})
        try:
            import numpy as np
            X = np.array(rows, dtype={dtype!r})
        except ImportError:
            X = rows
        try:
            p = vemora_sift.{call}(X)
            result = {{"available": ok, "p": list(p.tolist()), "type": type(p).__name__,
                       "dtype": str(getattr(p, "dtype", getattr(p, "format", "")))}}
        except Exception as e:
            result = {{"available": ok, "error": type(e).__name__}}
    """, block_numpy=block_numpy)


def rows(*values_by_column: dict, n_cols: int = 32, dtype=np.float32) -> np.ndarray:
    """One row per dict of column -> value; other columns are zero."""
    X = np.zeros((len(values_by_column), n_cols), dtype=dtype)
    for r, values in enumerate(values_by_column):
        for c, v in values.items():
            X[r, c] = v
    return X


# ---- tree ensembles ----

CHAIN = [split(0, 10.0, i + 1, i + 1, value=0.01 * i) for i in range(70)] + [leaf(5.0)]

# (trees, baseline, X, expected probabilities)
TREE_CASES = {
    "zero trees give one half": ([[leaf(0.0)], [split(3, 0.0, 1, 2), leaf(0.0), leaf(0.0)]], 0.0,
                                 rows({}, {3: 1.0}), [0.5, 0.5]),
    "a root leaf": ([[leaf(0.7)]], 0.3, rows({}), [sigmoid(1.0)]),
    "equal goes left": ([[split(0, 0.5, 1, 2), leaf(1.0), leaf(-1.0)]], None,
                        rows({0: 0.5}, {0: 0.75}), [sigmoid(1.0), sigmoid(-1.0)]),
    # float32(0.1) lies above the double 0.1, and exactly on float32(0.1) widened.
    "exact comparison": ([[split(0, 0.1, 1, 2), leaf(1.0), leaf(-1.0)],
                          [split(0, float(np.float32(0.1)), 1, 2), leaf(10.0), leaf(-10.0)]], None,
                         rows({0: 0.1}), [sigmoid(-1.0 + 10.0)]),
    "no trees": ([], 0.25, rows({}, {}), [sigmoid(0.25)] * 2),
    "at most 64 moves": ([CHAIN], 0.0, rows({}), [sigmoid(0.64)]),
    "relative children": ([[split(0, 0.0, 1, 2), leaf(1.0), split(1, 0.0, 3, 4), leaf(2.0), leaf(3.0), leaf(0), leaf(0)],
                           [split(1, 0.5, 1, 2), leaf(0.25), leaf(-0.25)]], None,
                          rows({0: -1.0}, {0: 1.0, 1: 1.0}, {0: 1.0}),
                          [sigmoid(1.25), sigmoid(3.0 - 0.25), sigmoid(2.0 + 0.25)]),
    "NaN goes right": ([[split(0, 0.0, 1, 2), leaf(1.0), leaf(-1.0)], [split(1, math.nan, 1, 2), leaf(4.0), leaf(2.0)]],
                       None, rows({0: math.nan, 1: -1.0}), [sigmoid(-1.0 + 2.0)]),
}  # fmt: skip


@pytest.mark.parametrize("name", TREE_CASES)
def test_tree_edge_cases(tmp_path, name):
    trees, baseline, X, expected = TREE_CASES[name]
    arrays = fx.tree_model(trees, baseline=baseline)
    out = score_in_child(tmp_path, arrays, X)
    assert out["p"] == pytest.approx(expected, rel=1e-15, abs=0)
    assert out["p"] == fx.walk_trees(arrays, X, baseline or 0.0)
    assert out["dtype"] == "float64"


@pytest.mark.parametrize("x_dtype", [np.float32, np.float64])
@pytest.mark.parametrize("seed", [1, 2])
def test_random_ensembles_equal_a_per_token_walk(tmp_path, seed, x_dtype):
    rng = np.random.default_rng(seed)
    X = rng.choice([0.0, 1.0, 0.1, 0.5, 0.8, 1 / 3, np.nan], size=(300, 32)).astype(x_dtype)
    thresholds = np.concatenate([np.unique(X.astype(np.float32)), [0.1, 0.45, 1 / 3]])
    trees = [fx.random_tree(rng, 6, thresholds[~np.isnan(thresholds)]) for _ in range(40)]
    baseline = float(rng.normal())
    arrays = fx.tree_model(trees, baseline=baseline)
    out = score_in_child(tmp_path, arrays, X, call="_tree_scores")
    assert out["p"] == fx.walk_trees(arrays, X, baseline)


SPLIT = [split(0, 0.5, 1, 2), leaf(1.0), leaf(-1.0)]


def broken(**changes) -> dict:
    arrays = fx.tree_model([SPLIT, [leaf(0.5)]])
    arrays.update(changes)
    return arrays


@pytest.mark.parametrize(
    "arrays, error",
    [
        (broken(node_feature=np.array([32, -1, -1, -1])), "IndexError"),
        (broken(node_feature=np.array([-3, -1, -1, -1])), "IndexError"),
        (broken(node_left=np.array([4, -1, -1, -1])), "IndexError"),
        (broken(node_right=np.array([-1, -1, -1, -1])), "IndexError"),
        (broken(tree_offsets=np.array([0, 9, 10])), "IndexError"),
        (broken(node_value=np.zeros(3)), "ValueError"),
        (broken(node_feature=np.zeros(4)), "ValueError"),  # float indices
        (broken(node_threshold=np.zeros((4, 1))), "ValueError"),
    ],
)
def test_trees_that_do_not_fit_are_errors(tmp_path, arrays, error):
    out = score_in_child(tmp_path, arrays, rows({}))
    assert out == {"available": True, "error": error}


def test_an_unreachable_bad_node_is_harmless(tmp_path):
    arrays = fx.tree_model([[leaf(1.0), split(99, 0.0, 50, 60)]])
    out = score_in_child(tmp_path, arrays, rows({}))
    assert out["p"] == [sigmoid(1.0)]


def test_scoring_by_kind(tmp_path):
    arrays = fx.tree_model([SPLIT])
    assert score_in_child(tmp_path / "a", arrays, rows({}), call="_mlp_scores")["error"] == "KeyError"
    arrays = fx.mlp_model(np.random.default_rng(0))
    assert score_in_child(tmp_path / "b", arrays, rows({}), call="_tree_scores")["error"] == "KeyError"


def test_scoring_without_a_model_is_an_error(tmp_path):
    directory = fx.module_dir(tmp_path)
    out = fx.run(directory, """
        errors = []
        for load in (False, True):
            if load:
                vemora_sift.available()
            try:
                vemora_sift._score([[0.0] * 32])
            except TypeError:
                errors.append("TypeError")
        result = errors
    """)
    assert out == ["TypeError", "TypeError"]


# ---- perceptron ----


def test_mlp_precision_follows_the_stored_arrays(tmp_path):
    # (X - mu) rounds to 1.0 in single precision but not in double; W1 and b1 then amplify it.
    base = {
        "meta": fx.meta(kind="mlp"),
        "mu": np.full(32, 1e-8), "sd": np.ones(32), "W1": np.zeros((32, 1)), "b1": np.array([1e8]),
        "W2": np.ones((1, 1)), "b2": np.zeros(1),
    }  # fmt: skip
    base["W1"][0, 0] = -1e8
    X = np.ones((2, 32), dtype=np.float32)
    cases = [  # arrays stored in double, expected probability, result dtype
        ((), 0.5, "float32"),
        (("mu",), sigmoid(1.0), "float64"),
        (("sd",), 0.5, "float64"),
        (("W1",), 0.5, "float64"),
        (("b2",), 0.5, "float64"),
    ]
    for i, (doubles, expected, dtype) in enumerate(cases):
        arrays = {k: (v if k == "meta" or k in doubles else v.astype(np.float32)) for k, v in base.items()}
        reference = fx.mlp_numpy(arrays, X)
        assert str(reference.dtype) == dtype and reference.tolist() == pytest.approx([expected] * 2, rel=1e-12)
        out = score_in_child(tmp_path / str(i), arrays, X)
        assert out["dtype"] == dtype and out["p"] == pytest.approx([expected] * 2, rel=1e-12), doubles


@pytest.mark.parametrize(
    "dtypes, w2_shape, b2",
    [
        ({}, None, None),
        ({k: np.float64 for k in ("W1", "b1", "W2", "b2", "mu", "sd")}, None, None),
        ({"W1": np.float64}, (8,), None),
        ({"mu": np.float16, "b1": np.int16}, None, np.array(0.25, dtype=np.float32)),
        ({"b1": np.int64}, (8,), np.array([[0.5]])),
    ],
)
def test_mlp_equals_numpy(tmp_path, dtypes, w2_shape, b2):
    rng = np.random.default_rng(7)
    arrays = fx.mlp_model(rng, dtypes=dtypes, w2_shape=w2_shape)
    if b2 is not None:
        arrays["b2"] = b2
    X = rng.normal(size=(50, 32)).astype(np.float32)
    X[3, 5] = np.nan
    expected = fx.mlp_numpy(arrays, X)
    out = score_in_child(tmp_path, arrays, X)
    assert out["dtype"] == str(expected.dtype)
    # Sums in single precision may be ordered differently from NumPy's; in double they agree closely.
    all_double = all(arrays[k].dtype == np.float64 for k in ("W1", "b1", "W2", "b2", "mu", "sd"))
    rtol = 1e-12 if all_double else 1e-5
    np.testing.assert_allclose(out["p"], expected, rtol=rtol, atol=1e-7)
    assert math.isnan(out["p"][3])


def test_mlp_overflow_gives_zero(tmp_path):
    arrays = fx.mlp_model(np.random.default_rng(3))
    arrays["b2"] = np.array([-1000.0], dtype=np.float32)
    X = np.zeros((3, 32), dtype=np.float32)
    assert score_in_child(tmp_path, arrays, X)["p"] == [0.0, 0.0, 0.0]


def mlp_with(**changes) -> dict:
    arrays = fx.mlp_model(np.random.default_rng(5))
    arrays.update(changes)
    return arrays


@pytest.mark.parametrize(
    "arrays",
    [
        mlp_with(mu=np.zeros(31, dtype=np.float32)),
        mlp_with(W1=np.zeros((31, 8), dtype=np.float32)),
        mlp_with(W1=np.zeros(32, dtype=np.float32)),
        mlp_with(W2=np.zeros((8, 2), dtype=np.float32)),
        mlp_with(b1=np.zeros(7, dtype=np.float32)),
        mlp_with(b2=np.zeros(2, dtype=np.float32)),
        mlp_with(sd=np.array(["x"])),
    ],
)
def test_perceptrons_that_do_not_fit_are_errors(tmp_path, arrays):
    out = score_in_child(tmp_path, arrays, np.zeros((2, 32), dtype=np.float32))
    assert out == {"available": True, "error": "ValueError"}


def test_feature_rows_of_other_widths(tmp_path):
    arrays = fx.tree_model([SPLIT])
    assert score_in_child(tmp_path / "a", arrays, np.zeros((2, 1), dtype=np.float32))["p"] == [sigmoid(1.0)] * 2
    arrays = fx.mlp_model(np.random.default_rng(0))
    assert score_in_child(tmp_path / "b", arrays, np.zeros((2, 31), dtype=np.float32))["error"] == "ValueError"


def test_scoring_without_numpy(tmp_path):
    arrays = fx.tree_model([SPLIT])
    X = rows({0: 0.25}, {0: 0.75})
    out = score_in_child(tmp_path, arrays, X, block_numpy=True)
    assert (out["type"], out["dtype"], out["p"]) == ("memoryview", "d", [sigmoid(1.0), sigmoid(-1.0)])
