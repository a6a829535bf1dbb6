"""Small fixture assets for vemora_sift, and a way to run the module beside them.

The module looks for its model archive and frequency table in its own directory and loads them
once per process. A test that needs assets therefore copies the installed extension into a
temporary directory, writes its fixture files there and runs Python in a subprocess with that
directory first on sys.path.
"""

import gzip
import json
import math
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np

import vemora_sift

MODEL = "vemora_sift.npz"
FREQ = "vemora_sift_freq.bin"

# A few common words with their rarity counts (0..255).
WORDS = {"the": 0, "a": 3, "of": 5, "cat": 140, "sat": 160, "mat": 200, "strasse": 230, "it's": 12}


def module_dir(tmp_path: Path) -> Path:
    """A directory holding a copy of the installed extension and nothing else."""
    directory = tmp_path / "site"
    directory.mkdir(parents=True)
    source = Path(vemora_sift.__file__)
    shutil.copy2(source, directory / source.name)
    return directory


def run(directory: Path, code: str, block_numpy: bool = False, timeout: float = 120):
    """Runs `code` against the module copy in `directory`; returns its `result` through JSON.

    With block_numpy, importing NumPy fails in the child, as on a host without it.
    """
    prologue = [
        "import json, sys",
        f"sys.path.insert(0, {str(directory)!r})",
    ]
    if block_numpy:
        prologue.append("sys.modules['numpy'] = None")
    prologue += [
        "import vemora_sift",
        f"assert vemora_sift.__file__.startswith({str(directory)!r})",
    ]
    script = "\n".join(prologue) + "\n" + textwrap.dedent(code) + "\nprint(json.dumps(result))\n"
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=timeout)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout.splitlines()[-1])


# ---- frequency table ----


def freq_bytes(lines: str) -> bytes:
    return gzip.compress(lines.encode("utf-8"))


def freq_lines(words: dict) -> str:
    return "".join(f"{w}\t{c}\n" for w, c in words.items())


def write_freq(directory: Path, words: dict = WORDS) -> None:
    (directory / FREQ).write_bytes(freq_bytes(freq_lines(words)))


# ---- model archives ----


def meta(**fields) -> np.ndarray:
    """A zero-dimensional string array holding the JSON metadata; feature_version 2 unless given."""
    return np.array(json.dumps({"feature_version": 2, **fields}))


def save_model(directory: Path, arrays: dict, compressed: bool = False) -> None:
    (np.savez_compressed if compressed else np.savez)(directory / MODEL, **arrays)


def leaf(value: float) -> tuple:
    return ("leaf", value)


def split(feature: int, threshold: float, left: int, right: int, value: float = 0.0) -> tuple:
    """An internal node; `left` and `right` are relative to the first node of its tree."""
    return ("split", feature, threshold, left, right, value)


def tree_arrays(trees: list, threshold_dtype=np.float64, value_dtype=np.float64) -> dict:
    """The flat node arrays of a list of trees, each a list of leaf()/split() nodes, root first."""
    feature, threshold, left, right, is_leaf, value, offsets = [], [], [], [], [], [], [0]
    for tree in trees:
        for node in tree:
            if node[0] == "leaf":
                feature.append(-1)
                threshold.append(0.0)
                left.append(-1)
                right.append(-1)
                is_leaf.append(True)
                value.append(node[1])
            else:
                _, f, t, lo, hi, v = node
                feature.append(f)
                threshold.append(t)
                left.append(lo)
                right.append(hi)
                is_leaf.append(False)
                value.append(v)
        offsets.append(offsets[-1] + len(tree))
    return {
        "node_feature": np.array(feature, dtype=np.int64),
        "node_threshold": np.array(threshold, dtype=threshold_dtype),
        "node_left": np.array(left, dtype=np.int64),
        "node_right": np.array(right, dtype=np.int64),
        "node_is_leaf": np.array(is_leaf, dtype=bool),
        "node_value": np.array(value, dtype=value_dtype),
        "tree_offsets": np.array(offsets, dtype=np.int64),
    }


def tree_model(trees: list, baseline=None, kind="tree", **meta_fields) -> dict:
    fields = {"kind": kind, **meta_fields}
    if baseline is not None:
        fields["baseline"] = baseline
    return {"meta": meta(**fields), **tree_arrays(trees)}


def ranking_trees() -> dict:
    """Four small trees: rare words high, stop words low, long words a little higher, early words
    a little higher. Many tokens tie, which exercises the index order of ties."""
    return tree_model(
        [
            [split(13, 0.5, 1, 2), leaf(-1.0), leaf(1.0)],
            [split(0, 0.5, 1, 2), leaf(0.5), leaf(-1.5)],
            [split(5, 0.2, 1, 2), leaf(-0.3), leaf(0.4)],
            [split(17, 0.5, 1, 2), leaf(0.2), leaf(-0.2)],
        ],
        baseline=0.1,
        default_ratio=0.5,
    )


def random_tree(rng: np.random.Generator, depth: int, thresholds: np.ndarray) -> list:
    """A random tree of at most `depth` levels, in depth-first order, children relative to its root."""
    nodes = []

    def grow(level: int) -> int:
        index = len(nodes)
        nodes.append(None)
        if level == depth or rng.random() < 0.15:
            nodes[index] = leaf(float(rng.normal()))
            return index
        feature = int(rng.integers(0, 32))
        threshold = float(rng.choice(thresholds))
        value = float(rng.normal())
        left = grow(level + 1)
        right = grow(level + 1)
        nodes[index] = split(feature, threshold, left, right, value)
        return index

    grow(0)
    return nodes


def mlp_model(rng: np.random.Generator, hidden: int = 8, dtypes: dict | None = None, w2_shape=None, **meta_fields):
    """A random perceptron over 32 features; `dtypes` maps array names to their stored dtype."""
    dtypes = {name: np.float32 for name in ("W1", "b1", "W2", "b2", "mu", "sd")} | (dtypes or {})
    arrays = {
        "W1": rng.normal(size=(32, hidden)),
        "b1": rng.normal(size=hidden),
        "W2": rng.normal(size=w2_shape or (hidden, 1)),
        "b2": rng.normal(size=1),
        "mu": rng.normal(size=32) * 0.1,
        "sd": rng.uniform(0.5, 2.0, size=32),
    }
    arrays = {name: a.astype(dtypes[name]) for name, a in arrays.items()}
    return {"meta": meta(kind="mlp", **meta_fields), **arrays}


# ---- reference evaluation ----


def walk_trees(arrays: dict, X: np.ndarray, baseline: float = 0.0) -> list:
    """Keep-probabilities by a plain per-token walk of every tree, at most 64 moves each."""
    offsets = arrays["tree_offsets"]
    out = []
    for row in X:
        raw = baseline
        for t in range(len(offsets) - 1):
            base = int(offsets[t])
            node = base
            for _ in range(64):
                if arrays["node_is_leaf"][node]:
                    break
                value = float(row[arrays["node_feature"][node]])
                go_left = value <= float(arrays["node_threshold"][node])
                node = base + int(arrays["node_left"][node] if go_left else arrays["node_right"][node])
            raw += float(arrays["node_value"][node])
        out.append(1.0 / (1.0 + math.exp(-raw)))
    return out


def mlp_numpy(arrays: dict, X: np.ndarray) -> np.ndarray:
    """The perceptron in NumPy arithmetic on the arrays as stored."""
    Z = (X - arrays["mu"]) / arrays["sd"]
    h = np.maximum(0.0, Z @ arrays["W1"] + arrays["b1"])
    o = (h @ arrays["W2"] + arrays["b2"]).ravel()
    with np.errstate(over="ignore"):
        return 1.0 / (1.0 + np.exp(-o))
