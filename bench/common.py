"""Shared pieces of the benchmarks: the prose corpus, timing, and the printed table."""
import pathlib
import statistics
import time

CORPUS = pathlib.Path(__file__).with_name("corpus") / "prose.txt"


def paragraphs(lo=100, hi=300):
    """The corpus paragraphs whose length lies in [lo, hi] characters."""
    return [p for p in CORPUS.read_text().split("\n\n") if lo <= len(p) <= hi]


def documents(size=100_000, accept=lambda p: True):
    """The accepted corpus paragraphs joined into documents of about `size` characters."""
    docs, current = [], []
    for p in filter(accept, CORPUS.read_text().split("\n\n")):
        current.append(p)
        if sum(map(len, current)) >= size:
            docs.append("\n\n".join(current))
            current = []
    return docs


def median_seconds(fn, runs=5):
    """Median wall time of `runs` calls of fn() after one warm-up call."""
    fn()
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def interleaved_medians(fns, rounds=15):
    """Median wall time of each of fns() over `rounds` rounds, after one warm-up call each. The
    functions take turns within a round, so a change in the machine's load during the benchmark
    touches all of them alike."""
    for fn in fns:
        fn()
    times = [[] for _ in fns]
    for _ in range(rounds):
        for fn, spent in zip(fns, times):
            t = time.perf_counter()
            fn()
            spent.append(time.perf_counter() - t)
    return [statistics.median(spent) for spent in times]


def table(title, header, rows):
    widths = [max(len(str(x)) for x in col) for col in zip(header, *rows)]
    line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    print(f"\n{title}\n")
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
