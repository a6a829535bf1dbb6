"""prune's decisions in Python, for any scores: which tokens stay, and the text that results.

The evaluation runs every scorer (models and baselines) through the same pruning algorithm and
needs to know which tokens survive, which the module does not report. The shipped model's
run is checked against the module's own prune text for text (check_shipped.py).
"""

import re

import numpy as np

from documents import DEFAULT_FORCED, DIGIT, Document, prunes

FLOOR_SHARE = 0.34


def clamp(ratio: float) -> float:
    ratio = ratio if ratio > 0.2 else 0.2
    return ratio if ratio < 0.95 else 0.95


def forced_mask(sift, tokens: list) -> np.ndarray:
    return np.array([k == "mask" or t in DEFAULT_FORCED or (k == "word" and t.casefold() in sift.NEGATION_KEEP)
                     or bool(DIGIT.search(t)) or any(c in sift.CODE_CHARS for c in t) or k == "punct"
                     for t, k, _ in tokens], dtype=bool)


def keep_mask(sift, tokens: list, p, ratio: float) -> np.ndarray:
    """Which tokens prune keeps at `ratio` with keep-probabilities `p`."""
    p = [float(x) for x in p]
    n = len(tokens)
    keep = forced_mask(sift, tokens)
    prunable = [i for i in range(n) if not keep[i]]
    k_total = round(clamp(ratio) * len(prunable))
    for i in sorted(prunable, key=lambda i: (-p[i], i))[:k_total]:
        keep[i] = True
    dropped = [i for i in range(n) if not keep[i]]
    if len(dropped) > sift.MAX_DROP_FRAC * n:
        allowed = int(sift.MAX_DROP_FRAC * n)
        for i in sorted(dropped, key=lambda i: -p[i])[: len(dropped) - allowed]:
            keep[i] = True
    for a, b in sift._sentence_bounds(tokens):
        words = [i for i in range(a, b) if tokens[i][1] == "word"]
        if not words:
            continue
        floor = max(1, round(len(words) * FLOOR_SHARE))
        missing = floor - sum(keep[i] for i in words)
        if missing > 0:
            for i in sorted((i for i in words if not keep[i]), key=lambda i: -p[i])[:missing]:
                keep[i] = True
    return keep


def joined(tokens: list, keep) -> str:
    pieces = []
    for (t, k, _), kept in zip(tokens, keep):
        if kept:
            pieces.append(t if not pieces or k == "punct" or t == "\n" else " " + t)
    text = re.sub(r"[ \t]+", " ", "".join(pieces))
    text = re.sub(r"\s+([,.;:!?])", r"\1", text)
    return re.sub(r"\n[ \t]+", "\n", text).strip()


def prune(sift, vavedov, doc: Document, p, ratio: float) -> tuple[str, np.ndarray]:
    """prune's output for the document at `ratio`, and the tokens it keeps (all, on passthrough)."""
    everything = np.ones(len(doc.tokens), dtype=bool)
    if not doc.text.strip() or not prunes(sift, doc.text, doc.tokens):
        return doc.text, everything
    keep = keep_mask(sift, doc.tokens, p, ratio)
    text = joined(doc.tokens, keep)
    try:
        text = vavedov._unmask(text, doc.stash)
    except IndexError:
        pass
    if len(text) > len(doc.text):
        return doc.text, everything
    return text, keep
