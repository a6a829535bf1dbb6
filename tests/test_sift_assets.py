"""vemora_sift's assets: what loads, what makes the pruner unavailable, and loading once per process."""

import gzip
import io
import pickle

import numpy as np
import pytest

import sift_fixtures as fx
from sift_fixtures import leaf, split

ONE_WORD = fx.freq_bytes("the\t255\n")
TREES = [[split(0, 0.5, 1, 2), leaf(1.0), leaf(-1.0)], [leaf(0.25)]]


def tree_arrays_with(**meta_fields) -> dict:
    return {"meta": fx.meta(**meta_fields), **fx.tree_arrays(TREES)}


def mlp_arrays_with(**meta_fields) -> dict:
    arrays = fx.mlp_model(np.random.default_rng(0))
    arrays["meta"] = fx.meta(kind="mlp", **meta_fields)
    return arrays


def without(arrays: dict, name: str) -> dict:
    return {k: v for k, v in arrays.items() if k != name}


def with_meta(arrays: dict, value) -> dict:
    return {**arrays, "meta": value}


STATE = """
result = {
    "available": vemora_sift.available(),
    "loaded": vemora_sift._LOADED,
    "model": None if vemora_sift._MODEL is None else {
        k: (v.tolist() if hasattr(v, "tolist") else v) for k, v in vemora_sift._MODEL.items()},
    "freq": None if vemora_sift._FREQ is None else len(vemora_sift._FREQ),
}
"""


def load_in_child(tmp_path, model=None, freq=fx.freq_lines(fx.WORDS), model_bytes=None, freq_bytes=None) -> dict:
    directory = fx.module_dir(tmp_path)
    if model is not None:
        fx.save_model(directory, model)
    if model_bytes is not None:
        (directory / fx.MODEL).write_bytes(model_bytes)
    if freq_bytes is not None:
        (directory / fx.FREQ).write_bytes(freq_bytes)
    elif freq is not None:
        (directory / fx.FREQ).write_bytes(fx.freq_bytes(freq))
    return fx.run(directory, STATE)


def test_module_state_before_and_after_loading(tmp_path):
    directory = fx.module_dir(tmp_path)
    out = fx.run(directory, f"""
        import os
        before = [vemora_sift._np, vemora_sift._FREQ, vemora_sift._LOADED, vemora_sift._MODEL]
        # Nothing was read at import: assets written afterwards are found on first use.
        import numpy as np
        np.savez(vemora_sift.MODEL_PATH, meta=np.array('{{"feature_version": 2, "kind": "tree"}}'),
                 node_feature=np.array([0]), node_threshold=np.array([0.0]), node_left=np.array([0]),
                 node_right=np.array([0]), node_is_leaf=np.array([True]), node_value=np.array([0.5]),
                 tree_offsets=np.array([0, 1]))
        with open(vemora_sift.FREQ_PATH, "wb") as f:
            f.write({ONE_WORD!r})
        result = {{
            "before": before,
            "paths": [vemora_sift.BASE, vemora_sift.MODEL_PATH, vemora_sift.FREQ_PATH],
            "available": vemora_sift.available(),
            "same_record": vemora_sift._load_model() is vemora_sift._MODEL is vemora_sift._load_model(),
            "same_table": vemora_sift._load_freq() is vemora_sift._FREQ,
            "table": [len(vemora_sift._FREQ), vemora_sift._FREQ["the"], "cat" in vemora_sift._FREQ,
                      vemora_sift._FREQ.get("cat", -1.0)],
        }}
    """)
    base = str(directory)
    assert out == {
        "before": [None, None, False, None],
        "paths": [base, base + "/vemora_sift.npz", base + "/vemora_sift_freq.bin"],
        "available": True,
        "same_record": True,
        "same_table": True,
        "table": [1, 1.0, False, -1.0],
    }


def test_the_model_the_module_holds_decides(tmp_path):
    directory = fx.module_dir(tmp_path)
    fx.save_model(directory, tree_arrays_with(kind="tree"))
    (directory / fx.FREQ).write_bytes(fx.freq_bytes(fx.freq_lines(fx.WORDS)))
    out = fx.run(directory, """
        text = "the river cat sat on the mat very quietly " * 6
        before = [vemora_sift.available(), vemora_sift.prune(text) is text]
        vemora_sift._MODEL = None
        result = before + [vemora_sift.available(), vemora_sift.prune(text) is text]
    """)
    assert out == [True, False, False, True]


def test_without_assets_the_outcome_stands(tmp_path):
    directory = fx.module_dir(tmp_path)
    out = fx.run(directory, f"""
        first = vemora_sift.available()
        state = [vemora_sift._LOADED, vemora_sift._MODEL, vemora_sift._FREQ]
        import numpy as np
        np.savez(vemora_sift.MODEL_PATH, **{{"meta": np.array('{{"feature_version": 2}}')}})
        with open(vemora_sift.FREQ_PATH, "wb") as f:
            f.write({ONE_WORD!r})
        result = [first, state, vemora_sift.available(), vemora_sift._load_model()]
    """)
    # The table is not even read while the model is unusable.
    assert out == [False, [True, None, None], False, None]


def test_tree_record(tmp_path):
    out = load_in_child(tmp_path, tree_arrays_with(kind="tree", baseline=-0.5, default_ratio=0.45))
    arrays = fx.tree_arrays(TREES)
    assert out["available"] and out["loaded"] and out["freq"] == len(fx.WORDS)
    assert list(out["model"]) == ["kind", "default_ratio", *arrays, "baseline"]
    assert out["model"] == {"kind": "tree", "default_ratio": 0.45, **{k: v.tolist() for k, v in arrays.items()},
                            "baseline": -0.5}


def test_mlp_record_keeps_the_stored_element_types(tmp_path):
    directory = fx.module_dir(tmp_path)
    fx.write_freq(directory)
    arrays = mlp_arrays_with()
    arrays["W1"] = arrays["W1"].astype(np.float64)
    fx.save_model(directory, arrays, compressed=True)
    out = fx.run(directory, """
        m = vemora_sift._load_model()
        result = {k: [str(v.dtype), v.shape, v.tolist()] if hasattr(v, "dtype") else v for k, v in m.items()}
    """)
    assert list(out) == ["kind", "default_ratio", "W1", "b1", "W2", "b2", "mu", "sd"]
    assert (out["kind"], out["default_ratio"]) == ("mlp", 0.6)
    for name in ("W1", "b1", "W2", "b2", "mu", "sd"):
        assert out[name] == [str(arrays[name].dtype), list(arrays[name].shape), arrays[name].tolist()]


# Models that load, with what their record says.
ACCEPTED = {
    "version 2.0": (tree_arrays_with(feature_version=2.0, kind="tree"), {"kind": "tree"}),
    "kind tree": (tree_arrays_with(kind="tree"), {"kind": "tree", "baseline": 0.0}),
    "kind MLP is a tree": (tree_arrays_with(kind="MLP"), {"kind": "MLP"}),
    "empty kind is a tree": (tree_arrays_with(kind=""), {"kind": ""}),
    "numeric kind is a tree": (tree_arrays_with(kind=5), {"kind": 5}),
    "no kind is a perceptron": ({**mlp_arrays_with(), "meta": fx.meta()}, {"kind": "mlp"}),
    "default ratio absent": (mlp_arrays_with(), {"default_ratio": 0.6}),
    "ratio as a string": (mlp_arrays_with(default_ratio=" 0.5 "), {"default_ratio": 0.5}),
    "ratio with underscores": (mlp_arrays_with(default_ratio="1_0.5"), {"default_ratio": 10.5}),
    "ratio true": (mlp_arrays_with(default_ratio=True), {"default_ratio": 1.0}),
    "integer baseline": (tree_arrays_with(kind="t", baseline=2), {"baseline": 2.0}),
    "perceptron ignores baseline": (mlp_arrays_with(baseline="x"), {"kind": "mlp"}),
    "extra members are not read": ({**tree_arrays_with(kind="t"), "junk": np.array([object()], dtype=object)},
                                   {"kind": "t"}),
}  # fmt: skip


@pytest.mark.parametrize("name", ACCEPTED)
def test_accepted_models(tmp_path, name):
    arrays, expected = ACCEPTED[name]
    out = load_in_child(tmp_path, arrays)
    assert out["available"]
    assert {k: out["model"][k] for k in expected} == expected


MLP = mlp_arrays_with()
TREE = tree_arrays_with(kind="tree")

# The failure table: every row leaves the module without a usable model.
UNUSABLE_MODELS = {
    "meta missing": without(MLP, "meta"),
    "meta not JSON": with_meta(MLP, np.array("{feature_version: 2}")),
    "meta not an object": with_meta(MLP, np.array("[2]")),
    "meta one-element array": with_meta(MLP, np.array(['{"feature_version": 2}'])),
    "meta byte string": with_meta(MLP, np.array(b'{"feature_version": 2}')),
    "version absent": with_meta(MLP, np.array('{"kind": "mlp"}')),
    "version 3": mlp_arrays_with(feature_version=3),
    "version as a string": mlp_arrays_with(feature_version="2"),
    "ratio not a number": mlp_arrays_with(default_ratio="abc"),
    "ratio null": mlp_arrays_with(default_ratio=None),
    "ratio a list": mlp_arrays_with(default_ratio=[0.5]),
    "baseline not a number": tree_arrays_with(kind="tree", baseline="x"),
    "perceptron without sd": without(MLP, "sd"),
    "trees without offsets": without(TREE, "tree_offsets"),
    "pickled member": {**MLP, "W1": np.array([object()], dtype=object)},
}


@pytest.mark.parametrize("name", UNUSABLE_MODELS)
def test_unusable_models(tmp_path, name):
    assert load_in_child(tmp_path, UNUSABLE_MODELS[name]) == {
        "available": False, "loaded": True, "model": None, "freq": None}


def npy_bytes(array: np.ndarray) -> bytes:
    buffer = io.BytesIO()
    np.save(buffer, array)
    return buffer.getvalue()


@pytest.mark.parametrize(
    "model_bytes",
    [b"", b"not an archive", pickle.dumps({"meta": 1}), npy_bytes(np.array('{"feature_version": 2}'))],
    ids=["empty", "text", "pickle", "bare npy"],
)
def test_unreadable_archives(tmp_path, model_bytes):
    assert load_in_child(tmp_path, model_bytes=model_bytes)["model"] is None


def test_missing_model(tmp_path):
    assert load_in_child(tmp_path)["available"] is False


GOOD = "the\t255\ncat\t12\n"

# Frequency tables that come out empty, and so make the module unavailable.
UNUSABLE_TABLES = {
    "missing": None,
    "plain text": GOOD.encode(),
    "line without a TAB": fx.freq_bytes(GOOD + "dog 3\n"),
    "empty line at the end": fx.freq_bytes(GOOD + "\n"),
    "two TABs": fx.freq_bytes(GOOD + "dog\t3\t4\n"),
    "count not an integer": fx.freq_bytes(GOOD + "dog\t3.0\n"),
    "valid but empty": fx.freq_bytes(""),
    "not UTF-8": gzip.compress(b"caf\xe9\t3\n"),
}


@pytest.mark.parametrize("name", UNUSABLE_TABLES)
def test_unusable_tables(tmp_path, name):
    table = UNUSABLE_TABLES[name]
    out = load_in_child(tmp_path, TREE, freq=None, freq_bytes=table)
    assert (out["available"], out["freq"]) == (False, 0)
    assert out["model"] is not None


def test_table_values(tmp_path):
    directory = fx.module_dir(tmp_path)
    fx.save_model(directory, TREE)
    lines = "the\t255\r\nzero\t0\nspaced\t 12 \nthe\t51\rStraße\t7\n"
    (directory / fx.FREQ).write_bytes(fx.freq_bytes(lines))
    out = fx.run(directory, """
        vemora_sift.available()
        f = vemora_sift._FREQ
        result = [len(f), f["the"], f["zero"], f["spaced"], "straße" in f, f["Straße"]]
    """)
    assert out == [4, 51 / 255.0, 0.0, 12 / 255.0, False, 7 / 255.0]


# Comparisons of the table holding STORED with other objects: (expression, expected).
STORED = {"b": 3 / 255.0, "a": 2 / 255.0, "Straße": 7 / 255.0}
COMPARISONS = {
    "the same dict": ("f == stored", True),
    "the dict on the left": ("stored == f", True),
    "another order": ("f == dict(reversed(stored.items()))", True),
    "a read-only view": ("f == types.MappingProxyType(stored)", True),
    "itself": ("f == f", True),
    "unequal to itself": ("f != f", False),
    "one value differs": ("f == {**stored, 'a': 0.0}", False),
    "one word missing": ("f == {k: v for k, v in stored.items() if k != 'a'}", False),
    "one word more": ("f == {**stored, 'c': 0.0}", False),
    "a word in another case": ("f == {**{k: v for k, v in stored.items() if k != 'b'}, 'B': stored['b']}", False),
    "its items as a list": ("f == list(stored.items())", False),
    "unequal to a different dict": ("f != {}", True),
}


def test_frequency_table_is_a_read_only_mapping(tmp_path):
    expressions = {name: expr for name, (expr, _) in COMPARISONS.items()}
    directory = fx.module_dir(tmp_path)
    # "b" comes back with a later value, which keeps its first place, as in a dict.
    (directory / fx.FREQ).write_bytes(fx.freq_bytes("b\t1\na\t2\nb\t3\nStraße\t7\n"))
    out = fx.run(directory, f"""
        import collections.abc, types
        f = vemora_sift._load_freq()
        stored = {STORED!r}
        try:
            hash(f)
            hashable = True
        except TypeError:
            hashable = False
        try:
            f["c"] = 1.0
            writable = True
        except TypeError:
            writable = False
        result = {{
            "iteration": [list(f), list(f.keys()), list(f.values()), list(f.items())],
            "dict": list(dict(f).items()),
            "views": [len(f.keys()), "a" in f.keys(), ("a", 2 / 255.0) in f.items(), f.keys() == stored.keys(),
                      sorted(f.keys() & {{"a", "zz"}})],
            "abc": [isinstance(f, collections.abc.Mapping), isinstance(f, collections.abc.MutableMapping),
                    hashable, writable],
            "compared": {{name: eval(expr) for name, expr in {expressions!r}.items()}},
        }}
    """)
    stored = list(STORED.items())
    assert out["iteration"] == [list(STORED), list(STORED), list(STORED.values()), [list(i) for i in stored]]
    assert out["dict"] == [list(i) for i in stored]
    assert out["views"] == [3, True, True, True, ["a"]]
    assert out["abc"] == [True, False, False, False]
    assert out["compared"] == {name: expected for name, (_, expected) in COMPARISONS.items()}


@pytest.mark.parametrize("freq_bytes", [None, fx.freq_bytes("the\t255\ncat\n")], ids=["missing", "malformed"])
def test_an_empty_table_is_an_empty_mapping(tmp_path, freq_bytes):
    directory = fx.module_dir(tmp_path)
    if freq_bytes is not None:
        (directory / fx.FREQ).write_bytes(freq_bytes)
    out = fx.run(directory, """
        f = vemora_sift._load_freq()
        result = [list(f), dict(f), f == {}, f == {"the": 1.0}, list(f.items())]
    """)
    assert out == [[], {}, True, False, []]


def test_without_numpy(tmp_path):
    directory = fx.module_dir(tmp_path)
    fx.write_freq(directory)
    fx.save_model(directory, TREE)
    out = fx.run(directory, """
        try:
            vemora_sift._numpy()
            numpy_error = False
        except ImportError:
            numpy_error = True
        available = vemora_sift.available()
        X = vemora_sift.extract_features(vemora_sift.tokenize("The cat sat."))
        p = vemora_sift._score(X)
        result = {
            "numpy_error": numpy_error,
            "np": vemora_sift._np,
            "available": available,
            "offsets": vemora_sift._MODEL["tree_offsets"],
            "features": [type(X).__name__, X.format, list(X.shape), X.tolist()[0][31]],
            "scores": [type(p).__name__, len(p)],
        }
    """, block_numpy=True)
    assert out == {
        "numpy_error": True, "np": None, "available": True, "offsets": [0, 3, 4],
        "features": ["memoryview", "f", [4, 32], 1.0], "scores": ["memoryview", 4],
    }  # fmt: skip


def test_numpy_handle_is_cached_once_imported(tmp_path):
    out = fx.run(fx.module_dir(tmp_path), """
        import numpy
        before = vemora_sift._np
        result = [before is None, vemora_sift._numpy() is numpy, vemora_sift._np is numpy]
    """)
    assert out == [True, True, True]


def test_concurrent_first_callers_wait_for_the_load(tmp_path):
    directory = fx.module_dir(tmp_path)
    # A table large enough that its load takes a while.
    (directory / fx.FREQ).write_bytes(fx.freq_bytes("".join(f"w{i}\t{i % 256}\n" for i in range(300_000))))
    fx.save_model(directory, TREE)
    out = fx.run(directory, """
        import threading
        barrier = threading.Barrier(8)
        seen = []
        def first_use(i):
            barrier.wait()
            if i % 2:
                seen.append((vemora_sift.available(), id(vemora_sift._load_model()), len(vemora_sift._load_freq())))
            else:
                seen.append((vemora_sift._rarity("w7")[1] == 0.0, id(vemora_sift._load_model()),
                             len(vemora_sift._load_freq())))
        threads = [threading.Thread(target=first_use, args=(i,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        result = [len(seen), len(set(seen)), seen[0][0], seen[0][2]]
    """)
    assert out == [8, 1, True, 300_000]
