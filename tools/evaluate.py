"""Quality figures: token level on labelled compressions, reader level on question-answer paragraphs.

Every scorer, model or baseline, goes through the same pruning algorithm (prune_ref), and
reader-level figures are compared at equal shares of characters removed, since at equal ratio
different scorers remove very different amounts of text.
"""

import numpy as np
from sklearn.metrics import roc_auc_score

import prune_ref

RATIOS = tuple(round(0.3 + 0.05 * i, 2) for i in range(13))  # 0.3 .. 0.9
REMOVED_AT = (0.2, 0.3, 0.4)
SEED = 20240


# ---- baselines: per document, one score per token ----


def random_scores(rng):
    return lambda doc: rng.random(len(doc.tokens))


def stopwords_first(rng):
    """Stop words go first; within each group the order is random."""
    return lambda doc: (1.0 - doc.X[:, 0]) + 0.999 * rng.random(len(doc.tokens))


def rarity_only(rng):
    """Common words go first; words of equal rarity in random order (steps are 1/255 apart).

    Corpus rarity, not the shipped table's values: the baseline is what a word list alone gives."""
    return lambda doc: doc.rarity + 0.001 * rng.random(len(doc.tokens))


def first_words(sift):
    """The first words of each sentence stay longest."""

    def score(doc):
        p = np.zeros(len(doc.tokens))
        for a, b in sift._sentence_bounds(doc.tokens):
            p[a:b] = 1.0 - np.arange(b - a) / (b - a)
        return p

    return score


def baselines(sift) -> dict:
    rng = lambda k: np.random.default_rng(SEED + k)
    return {"random": random_scores(rng(0)), "stop words first": stopwords_first(rng(1)),
            "rarity only": rarity_only(rng(2)), "first words of sentence": first_words(sift)}


# ---- token level ----


def token_level(docs, scores) -> dict:
    """F1 of the kept class when each sentence keeps as many prunable words as its human
    compression did (ties by position, as prune breaks them), and ROC-AUC of the scores."""
    hits = positives = 0
    labels, values = [], []
    for doc, p in zip(docs, scores):
        p = np.asarray(p, dtype=np.float64)
        use = doc.prunable & (doc.label >= 0) & (doc.sentence >= 0)
        labels.append(doc.label[use])
        values.append(p[use])
        for s in np.unique(doc.sentence[use]):
            idx = np.flatnonzero(use & (doc.sentence == s))
            budget = int(doc.label[idx].sum())
            chosen = sorted(idx, key=lambda i: (-p[i], i))[:budget]
            hits += int(doc.label[chosen].sum())
            positives += budget
    y, v = np.concatenate(labels), np.concatenate(values)
    return {"f1": hits / positives, "auc": float(roc_auc_score(y, v)), "tokens": int(len(y))}


# ---- reader level ----


def reader_curve(sift, vavedov, docs, scores, ratios=RATIOS) -> list[dict]:
    """Per ratio: share of characters removed, of answer words kept and of answers kept whole."""
    curve = []
    for ratio in ratios:
        chars_in = chars_out = words = kept = answers = whole = 0
        for doc, p in zip(docs, scores):
            text, keep = prune_ref.prune(sift, vavedov, doc, p, ratio)
            chars_in += len(doc.text)
            chars_out += len(text)
            for answer in doc.answers:
                if answer:
                    words += len(answer)
                    kept += int(keep[answer].sum())
                    answers += 1
                    whole += bool(keep[answer].all())
        curve.append({"ratio": ratio, "removed": 1 - chars_out / chars_in, "words_kept": kept / words,
                      "answers_whole": whole / answers})
    return curve


def at_removed(curve: list[dict], key: str, removed=REMOVED_AT) -> list[float | None]:
    """The curve's `key` interpolated at the given shares of characters removed (None outside it)."""
    xs = np.array([c["removed"] for c in curve])
    ys = np.array([c[key] for c in curve])
    order = np.argsort(xs)
    xs, ys = xs[order], ys[order]
    return [float(np.interp(r, xs, ys)) if xs[0] <= r <= xs[-1] else None for r in removed]


def reader_level(sift, vavedov, docs, scores) -> dict:
    curve = reader_curve(sift, vavedov, docs, scores)
    return {"curve": curve, "words_kept": at_removed(curve, "words_kept"),
            "answers_whole": at_removed(curve, "answers_whole")}
