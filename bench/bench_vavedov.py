"""Throughput of vavedov.compress per level, one call per paragraph and one call per 100 KB document."""
import sys

import vavedov

from common import documents, median_seconds, paragraphs, table


def throughput(texts, level):
    size = sum(len(t.encode()) for t in texts)
    seconds = median_seconds(lambda: [vavedov.compress(t, level) for t in texts])
    return size / seconds / 1e6


def main():
    sys.modules["vemora_sift"] = None  # the rule stage alone; "max" is measured with the pruner elsewhere
    # A document is one text to the non-prose test, so it is built from prose paragraphs only;
    # one "--" anywhere would send the whole document back untouched.
    paras, docs = paragraphs(), documents(accept=lambda p: not vavedov._is_nonprose(p))
    rows = []
    for level in ["lite", "balanced", "ultra"]:
        rows.append([level, f"{throughput(paras, level):.1f}", f"{throughput(docs, level):.1f}"])
    table(
        f"vavedov.compress, MB/s of UTF-8 input, median of 5 ({len(paras)} paragraphs of 100-300 chars; "
        f"{len(docs)} documents of ~100 KB)",
        ["level", "per paragraph", "per document"],
        rows,
    )


if __name__ == "__main__":
    main()
