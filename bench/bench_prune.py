"""End-to-end prune throughput on ~300-word texts of real prose, one thread and two.

The pruner reads its assets beside the module, so the benchmark copies the installed module into
a temporary folder with a frequency table made from the corpus and a random tree ensemble of the
stated size, or with the installed assets, and measures there in a child process.
"""
import gzip
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
from collections import Counter

import numpy as np

import vemora_sift
from common import CORPUS, table

CHILD = r"""
import hashlib, json, statistics, sys, time, threading
sys.path.insert(0, sys.argv[1])
import vemora_sift, vavedov
# A round works through the 400 texts four times. Two threads lose a few milliseconds at the start
# of every round: the second vCPU, idle through the one-thread rounds, takes up to 3 ms to start
# its thread, and the first calls on both run slower. In rounds of one pass (20 ms on two
# threads) that alone held the speed-up at 1.3-1.6; in rounds of four passes it is 1.8-2.0.
texts = json.load(open(sys.argv[2])) * 4
words = sum(len(t.split()) for t in texts)
assert vemora_sift.available()
# What two threads gain on this machine at the same minutes, for comparison: SHA-256 over 64 KB
# pieces, which hashlib computes with the GIL released, on data that stays in each core's cache.
pieces = [bytes(range(256)) * 256] * 1500
def one_thread(fn, items):
    return lambda: [fn(x) for x in items]
def two_threads(fn, items):
    # Both threads take their next item from one queue, as the workers of a pool do: a vCPU that
    # the host slows down for a while then does less of the work instead of holding up the end.
    def run():
        queue = iter(items)
        threads = [threading.Thread(target=lambda: [fn(x) for x in queue]) for _ in range(2)]
        [t.start() for t in threads]; [t.join() for t in threads]
    return run
def timed(fn):
    t = time.perf_counter(); fn(); return time.perf_counter() - t
# All are measured in turn, round after round, so that a change in the machine's load during the
# benchmark touches all of them alike.
runs = [one_thread(vemora_sift.prune, texts), two_threads(vemora_sift.prune, texts),
        one_thread(lambda t: vavedov.compress(t, "max"), texts),
        one_thread(hashlib.sha256, pieces), two_threads(hashlib.sha256, pieces)]
for f in runs:
    f()
times = [[] for _ in runs]
for _ in range(15):
    for f, spent in zip(runs, times):
        spent.append(timed(f))
one, two, chain, hash_one, hash_two = (statistics.median(spent) for spent in times)
print(json.dumps([words / one, words / two, words / chain, hash_one / hash_two]))
"""


def texts_of(words=300):
    out, current = [], []
    for paragraph in CORPUS.read_text().split("\n\n"):
        current.append(paragraph)
        if sum(len(p.split()) for p in current) >= words:
            out.append(" ".join(current))
            current = []
    return out[:400]


def freq_table(path):
    counts = Counter(w.casefold() for w in re.findall(r"\w+(?:['\-]\w+)*", CORPUS.read_text()))
    ranked = [w for w, _ in counts.most_common(50_000)]
    lines = "".join(f"{w}\t{min(255, 255 * k // len(ranked))}\n" for k, w in enumerate(ranked))
    path.write_bytes(gzip.compress(lines.encode(), mtime=0))


def tree_model(path, trees, depth, seed=1):
    rng = np.random.default_rng(seed)
    feature, threshold, left, right, leaf, value, offsets = [], [], [], [], [], [], [0]
    for _ in range(trees):
        nodes = []

        def grow(level):
            index = len(nodes)
            nodes.append(None)
            if level == depth:
                nodes[index] = (0, 0.0, -1, -1, True, float(rng.normal()))
                return index
            lo = grow(level + 1)
            hi = grow(level + 1)
            nodes[index] = (int(rng.integers(0, 32)), float(rng.random()), lo, hi, False, 0.0)
            return index

        grow(0)
        for f, t, lo, hi, is_leaf, v in nodes:
            feature.append(f), threshold.append(t), left.append(lo), right.append(hi), leaf.append(is_leaf), value.append(v)
        offsets.append(offsets[-1] + len(nodes))
    np.savez(path, meta=np.array(json.dumps({"feature_version": 2, "kind": "trees", "default_ratio": 0.6})),
             node_feature=np.array(feature), node_threshold=np.array(threshold), node_left=np.array(left),
             node_right=np.array(right), node_is_leaf=np.array(leaf), node_value=np.array(value),
             tree_offsets=np.array(offsets))


def main():
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        source = pathlib.Path(vemora_sift.__file__)
        (tmp / "texts.json").write_text(json.dumps(texts_of()))
        sites = []
        for trees, depth in [(10, 6), (100, 6)]:
            site = tmp / f"site{trees}"
            site.mkdir()
            freq_table(site / "vemora_sift_freq.bin")
            tree_model(site / "vemora_sift.npz", trees, depth)
            sites.append((f"{trees} trees, depth {depth}", site))
        # The installed assets: the model and word table that prune actually ships with.
        site = tmp / "shipped"
        site.mkdir()
        shutil.copy2(vemora_sift.MODEL_PATH, site / "vemora_sift.npz")
        shutil.copy2(vemora_sift.FREQ_PATH, site / "vemora_sift_freq.bin")
        sites.append(("shipped model and word table", site))
        for label, site in sites:
            shutil.copy2(source, site / source.name)
            out = subprocess.run([sys.executable, "-c", CHILD, str(site), str(tmp / "texts.json")],
                                 capture_output=True, text=True, check=True).stdout
            one, two, chain, hash_speedup = json.loads(out)
            rows.append([label, f"{one / 1e6:.2f}", f"{two / 1e6:.2f}", f"{two / one:.2f}",
                         f"{chain / 1e6:.2f}", f"{hash_speedup:.2f}"])
    table(
        "vemora_sift.prune, million input words per second, median of 15 interleaved rounds (each 4 x 400 texts of ~300 words of prose)",
        ["model", "prune, 1 thread", "prune, 2 threads", "2-thread speed-up", "compress(level='max'), 1 thread",
         "sha256 2-thread speed-up, same rounds"],
        rows,
    )


if __name__ == "__main__":
    main()
