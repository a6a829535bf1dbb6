"""Calls per second of the access gate through the Python interface.

is_scannable on an existing path nine components deep, in work mode with 20 allowed and 20
denied roots, half of the denied ones existing folders (the answer comes from the last allowed
root, so every root is compared, and the path's folder is judged by identity too), and
sig on the same data directory. A third row reaches the same file through a symbolic link,
which takes the walk by components that every path takes where the kernel cannot resolve a
path without links in one call. Each figure is the median of several timed runs.

    python bench/bench_access.py [--runs 7] [--calls 50000]
"""

import argparse
import os
import statistics
import tempfile
import time

import access


def calls_per_second(fn, args, calls):
    start = time.perf_counter()
    for _ in range(calls):
        fn(*args)
    return calls / (time.perf_counter() - start)


def build_tree(base):
    data_dir = os.path.join(base, "data")
    os.mkdir(data_dir)
    deep = base  # eight directories deep, so the file in it is the ninth component
    while deep.count(os.sep) < 8:
        deep = os.path.join(deep, f"level{deep.count(os.sep)}")
    os.makedirs(deep)
    # The path's own root sorts last, after nineteen siblings that share its prefix.
    parent = os.path.dirname(deep)
    allow = [os.path.join(parent, f"aaa{i:02}") for i in range(19)] + [deep]
    deny = [os.path.join(base, f"secret{i:02}") for i in range(20)]
    for root in deny[::2]:  # half of them exist, so the gate also compares folder identities
        os.mkdir(root)
    access.save_access(data_dir, {"mode": "work", "allow": allow, "deny": deny})
    target = os.path.join(deep, "file.txt")
    with open(target, "w") as f:
        f.write("x")
    os.symlink(os.path.dirname(deep), os.path.join(base, "link"))
    through_link = os.path.join(base, "link", os.path.basename(deep), "file.txt")
    return data_dir, target, through_link


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--calls", type=int, default=50000)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as base:
        base = os.path.realpath(base)
        data_dir, target, through_link = build_tree(base)
        assert access.is_scannable(target, data_dir) and access.is_scannable(through_link, data_dir)
        cases = [
            ("is_scannable (9 deep, work, 20+20 roots)", access.is_scannable, (target, data_dir), "250,000"),
            ("sig", access.sig, (data_dir,), "1,000,000"),
            ("is_scannable, same file through a link", access.is_scannable, (through_link, data_dir), ""),
        ]
        print(f"{'call':<44}{'calls/s':>14}{'target':>12}")
        for name, fn, fn_args, target_rate in cases:
            calls_per_second(fn, fn_args, args.calls // 10)  # warm up
            rates = [calls_per_second(fn, fn_args, args.calls) for _ in range(args.runs)]
            print(f"{name:<44}{statistics.median(rates):>14,.0f}{target_rate:>12}")


if __name__ == "__main__":
    main()
