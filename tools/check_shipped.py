"""Run in a child process beside a candidate model: does the module do what the trainer measured?

Usage: check_shipped.py SANDBOX_DIR INPUTS.npz RESULT.json

INPUTS holds the evaluation paragraphs' features as the parent computed them (`X`) and the
trainer's keep-probabilities for them (`p`). The child, whose module loads the candidate model,
checks that its features are the same, that `_score` reproduces the probabilities, that prune
keeps exactly the tokens the evaluation counted, and measures prune's speed.
"""

import json
import statistics
import sys
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).parent))
import corpora  # noqa: E402
import documents  # noqa: E402
import evaluate  # noqa: E402
import prune_ref  # noqa: E402
import sandbox  # noqa: E402

BENCH_CORPUS = Path(__file__).parent.parent / "bench" / "corpus" / "prose.txt"
SPEED_WORDS = 300  # words per text in the speed run


def speed_texts(sift) -> list[str]:
    """Consecutive corpus paragraphs joined to about 300 words, kept when prune prunes them."""
    texts, current = [], []
    for paragraph in BENCH_CORPUS.read_text(encoding="utf-8").split("\n\n"):
        current.append(paragraph)
        if sum(len(p.split()) for p in current) >= SPEED_WORDS:
            texts.append("\n\n".join(current))
            current = []
    return [t for t in texts if sift.prune(t) != t]


def words_per_second(sift, texts: list[str], runs: int = 5) -> float:
    words = sum(len(t.split()) for t in texts)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        for t in texts:
            sift.prune(t)
        times.append(time.perf_counter() - start)
    return words / statistics.median(times)


def main(directory: Path, inputs: Path, result: Path) -> None:
    sift = sandbox.load(directory)
    import vavedov

    given = np.load(inputs)
    docs = [d for p in corpora.read_squad(corpora.DATA_DIR / corpora.QA_EVAL)
            if (d := documents.qa_document(sift, vavedov, p))]
    X = np.concatenate([d.X for d in docs])
    available = sift.available()
    p_module = np.asarray(sift._score(X), dtype=np.float64)
    bounds = np.cumsum([0] + [len(d.tokens) for d in docs])
    text_mismatches = keep_mismatches = 0
    for i, doc in enumerate(docs):
        mine, theirs = p_module[bounds[i]:bounds[i + 1]], given["p"][bounds[i]:bounds[i + 1]]
        for ratio in evaluate.RATIOS:
            text, keep = prune_ref.prune(sift, vavedov, doc, mine, ratio)
            text_mismatches += text != sift.prune(doc.text, ratio)
            keep_mismatches += not np.array_equal(keep, prune_ref.prune(sift, vavedov, doc, theirs, ratio)[1])
    texts = speed_texts(sift)
    sample = texts[0]
    report = {
        "available": available,
        "features_equal": bool(np.array_equal(X, given["X"])),
        "score_max_abs_diff": float(np.abs(p_module - given["p"]).max()),
        "prune_checks": len(docs) * len(evaluate.RATIOS),
        "prune_text_mismatches": text_mismatches,
        "keep_mismatches": keep_mismatches,
        "compress_max_prunes": vavedov.compress(sample, level="max") != vavedov.compress(sample, level="ultra"),
        "speed_texts": len(texts),
        "speed_words": sum(len(t.split()) for t in texts),
        "prune_words_per_second": words_per_second(sift, texts),
    }
    result.write_text(json.dumps(report, indent=1))


if __name__ == "__main__":
    main(Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3]))
