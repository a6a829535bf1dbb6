"""Throughput of vemora_sift's stages on real prose, and the memory a loaded frequency table takes.

The module reads its assets from its own directory, so the benchmark copies the installed
extension into a temporary directory with a generated 100-tree, depth-6 ensemble and a
100,000-word table, and imports it from there.
"""
import gzip
import json
import pathlib
import shutil
import sys
import tempfile

import numpy as np

from common import CORPUS, median_seconds, paragraphs, table

TREES, DEPTH, WORDS = 100, 6, 100_000


def full_tree(rng, depth):
    """Flat arrays of a complete tree in depth-first order, children relative to its root."""
    feature, threshold, left, right, leaf, value = [], [], [], [], [], []

    def grow(level):
        i = len(feature)
        feature.append(int(rng.integers(0, 32)))
        threshold.append(float(rng.uniform(0, 1)))
        left.append(-1)
        right.append(-1)
        leaf.append(level == depth)
        value.append(float(rng.normal(0, 0.1)))
        if level < depth:
            left[i] = grow(level + 1)
            right[i] = grow(level + 1)
        return i

    grow(0)
    return feature, threshold, left, right, leaf, value


def write_assets(directory: pathlib.Path, words: list):
    rng = np.random.default_rng(0)
    columns = [[] for _ in range(6)]
    offsets = [0]
    for _ in range(TREES):
        for column, values in zip(columns, full_tree(rng, DEPTH)):
            column.extend(values)
        offsets.append(len(columns[0]))
    names = ["node_feature", "node_threshold", "node_left", "node_right", "node_is_leaf", "node_value"]
    meta = json.dumps({"feature_version": 2, "kind": "tree", "baseline": 0.0})
    np.savez(directory / "vemora_sift.npz", meta=np.array(meta), tree_offsets=np.array(offsets),
             **{name: np.array(column) for name, column in zip(names, columns)})
    lines = "".join(f"{w}\t{i % 256}\n" for i, w in enumerate(words))
    (directory / "vemora_sift_freq.bin").write_bytes(gzip.compress(lines.encode()))


def vocabulary(text: str, size: int) -> list:
    """The corpus words, then made-up ones up to `size`."""
    seen = dict.fromkeys(w.casefold() for w in text.split())
    words = list(seen)[:size]
    return words + [f"w{i}" for i in range(size - len(words))]


def resident_bytes() -> int:
    pages = int(pathlib.Path("/proc/self/statm").read_text().split()[1])
    return pages * 4096


def main():
    installed = pathlib.Path(__import__("vemora_sift").__file__)
    del sys.modules["vemora_sift"]
    corpus = CORPUS.read_text()
    with tempfile.TemporaryDirectory() as tmp:
        directory = pathlib.Path(tmp)
        shutil.copy2(installed, directory / installed.name)
        write_assets(directory, vocabulary(corpus, WORDS))
        sys.path.insert(0, tmp)
        import vemora_sift as sift

        before = resident_bytes()
        sift._load_freq()
        table_mb = (resident_bytes() - before) / 1e6
        assert sift.available()

        paras = paragraphs()
        para_tokens = [sift.tokenize(p) for p in paras]
        doc = corpus[:1_000_000]
        doc_tokens = sift.tokenize(doc)
        n_para = sum(map(len, para_tokens))
        n_doc = len(doc_tokens)
        X_para = [sift.extract_features(t) for t in para_tokens]
        X_doc = sift.extract_features(doc_tokens)

        def rate(n, fn):
            return f"{n / median_seconds(fn) / 1e6:.2f}"

        rows = [
            ["tokenize", rate(n_para, lambda: [sift.tokenize(p) for p in paras]),
             rate(n_doc, lambda: sift.tokenize(doc))],
            ["extract_features", rate(n_para, lambda: [sift.extract_features(t) for t in para_tokens]),
             rate(n_doc, lambda: sift.extract_features(doc_tokens))],
            ["tokenize + extract_features",
             rate(n_para, lambda: [sift.extract_features(sift.tokenize(p)) for p in paras]),
             rate(n_doc, lambda: sift.extract_features(sift.tokenize(doc)))],
            [f"_score ({TREES} trees, depth {DEPTH})", rate(n_para, lambda: [sift._score(X) for X in X_para]),
             rate(n_doc, lambda: sift._score(X_doc))],
        ]  # fmt: skip
        table(
            f"vemora_sift, million tokens/s through the host interface, median of 5 ({len(paras)} paragraphs "
            f"of 100-300 chars, {n_para} tokens; one 1 MB document, {n_doc} tokens)",
            ["stage", "per paragraph", "per document"],
            rows,
        )
        table("vemora_sift, memory", ["asset", "resident MB"], [[f"frequency table, {WORDS} words", f"{table_mb:.1f}"]])


if __name__ == "__main__":
    main()
