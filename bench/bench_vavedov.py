"""Throughput of vavedov.compress per level, one call per paragraph and one call per 100 KB document."""
import sys

import vavedov

from common import documents, interleaved_medians, paragraphs, table

LEVELS = ["lite", "balanced", "ultra"]
ROUNDS = 15


def main():
    sys.modules["vemora_sift"] = None  # the rule stage alone; "max" is measured with the pruner elsewhere
    # A document is one text to the non-prose test, so it is built from prose paragraphs only;
    # one "--" anywhere would send the whole document back untouched.
    paras, docs = paragraphs(), documents(accept=lambda p: not vavedov._is_nonprose(p))
    runs = [(level, texts) for level in LEVELS for texts in (paras, docs)]
    seconds = interleaved_medians(
        [lambda level=level, texts=texts: [vavedov.compress(t, level) for t in texts] for level, texts in runs], ROUNDS
    )
    rate = {(level, id(texts)): sum(len(t.encode()) for t in texts) / s / 1e6 for (level, texts), s in zip(runs, seconds)}
    rows = [[level, f"{rate[level, id(paras)]:.1f}", f"{rate[level, id(docs)]:.1f}"] for level in LEVELS]
    table(
        f"vavedov.compress, MB/s of UTF-8 input, median of {ROUNDS} interleaved rounds ({len(paras)} paragraphs of "
        f"100-300 chars; {len(docs)} documents of ~100 KB)",
        ["level", "per paragraph", "per document"],
        rows,
    )


if __name__ == "__main__":
    main()
