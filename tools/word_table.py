"""The per-word table the features read: how often readers keep a word, learned from the labels.

The runtime reads one number in [0, 1] per case-folded word (0.8 for a word it does not find) into
the `rarity` column, `is_oov` and the neighbours' columns. Corpus rarity only says how common a
word is; this table says how often the training labels keep it, which is what prune decides.

- Counts, per source: of the prunable labelled tokens of a word, how many are labelled keep
  (kept in the human compression; inside an answer span).
- Prior, per source: the keep rate of the word's band of corpus rarity (16 bands, and one for
  words the rarity list lacks), itself shrunk towards the source's overall rate, so that a word
  seen a few times falls back on what is known of words as common as it.
- Estimate, per source: (k + m * prior) / (n + m), m chosen by out-of-fold likelihood.
- Importance: the sum over sources of half the estimate's log-odds above the source's overall
  rate, so both kinds of label count alike whatever their base rates.
- Stored value: the importance's rank among the training tokens, rescaled so that the importance
  of a word nobody has seen lands exactly on the runtime's 0.8 for unlisted words.

Two spellings of the apostrophe are one word: counts are pooled under the ASCII form and the
table lists both.
"""

from collections import Counter
from dataclasses import dataclass

import numpy as np

import freq_table

UNLISTED = 0.8  # the runtime's value for a word missing from the table
BANDS = 16  # bands of corpus rarity for the prior; band BANDS holds words the rarity list lacks
BAND_STRENGTH = 10.0  # pseudo-tokens that pull a band's keep rate towards its source's rate
STRENGTHS = (1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0)  # candidate m
FOLDS = 5


def key(word: str) -> str:
    return word.replace("’", "'")


@dataclass
class Counts:
    """Per word: tokens labelled keep, and labelled tokens, in one source."""

    kept: Counter
    seen: Counter

    def __add__(self, other: "Counts") -> "Counts":
        return Counts(self.kept + other.kept, self.seen + other.seen)

    @property
    def rate(self) -> float:
        return sum(self.kept.values()) / sum(self.seen.values())


def labelled_words(doc) -> list[tuple[str, int]]:
    """(word, label) of each prunable labelled token of a document."""
    use = np.flatnonzero(doc.prunable & (doc.label >= 0))
    return [(key(doc.tokens[i][0].casefold()), int(doc.label[i])) for i in use]


def count(docs) -> Counts:
    kept, seen = Counter(), Counter()
    for doc in docs:
        for word, label in labelled_words(doc):
            seen[word] += 1
            kept[word] += label
    return Counts(kept, seen)


def band(word: str, rarity: dict[str, int]) -> int:
    value = rarity.get(word)
    return BANDS if value is None else min(value * BANDS // 256, BANDS - 1)


def band_priors(counts: Counts, rarity: dict[str, int]) -> np.ndarray:
    """Each band's keep rate, shrunk towards the source's overall rate."""
    kept, seen = np.zeros(BANDS + 1), np.zeros(BANDS + 1)
    for word, n in counts.seen.items():
        b = band(word, rarity)
        kept[b] += counts.kept[word]
        seen[b] += n
    return (kept + BAND_STRENGTH * counts.rate) / (seen + BAND_STRENGTH)


def estimates(counts: Counts, priors: np.ndarray, strength: float, words, rarity) -> np.ndarray:
    """The smoothed keep rate of each of `words` (its band's prior when the source never saw it)."""
    k = np.array([counts.kept.get(w, 0) for w in words], dtype=np.float64)
    n = np.array([counts.seen.get(w, 0) for w in words], dtype=np.float64)
    prior = priors[[band(w, rarity) for w in words]]
    return (k + strength * prior) / (n + strength)


def logit(p):
    return np.log(p) - np.log1p(-p)


def out_of_fold_likelihood(folds: list[Counts], rarity: dict[str, int], strength: float) -> float:
    """Mean log-likelihood of each fold's labels under estimates from the other folds."""
    total, tokens = 0.0, 0
    for f, held in enumerate(folds):
        rest = sum((c for g, c in enumerate(folds) if g != f), Counts(Counter(), Counter()))
        words = list(held.seen)
        p = estimates(rest, band_priors(rest, rarity), strength, words, rarity)
        k = np.array([held.kept[w] for w in words], dtype=np.float64)
        n = np.array([held.seen[w] for w in words], dtype=np.float64)
        total += float((k * np.log(p) + (n - k) * np.log1p(-p)).sum())
        tokens += int(n.sum())
    return total / tokens


def choose_strength(folds: list[Counts], rarity: dict[str, int]) -> tuple[float, dict]:
    likelihood = {m: out_of_fold_likelihood(folds, rarity, m) for m in STRENGTHS}
    return max(STRENGTHS, key=lambda m: (likelihood[m], -m)), likelihood


@dataclass
class Table:
    values: dict[str, int]  # word -> 0..255, the file's integers
    unlisted_rank: float  # the share of training tokens below an unseen word's importance
    facts: dict


def build(sources: dict[str, Counts], strengths: dict[str, float], rarity: dict[str, int],
          vocabulary=()) -> Table:
    """The table learned from `sources`, listing the rarity list's words, every counted word and
    `vocabulary`."""
    words = sorted(set(map(key, rarity)) | set(map(key, vocabulary)) | set().union(*(c.seen for c in sources.values())))
    importance = np.zeros(len(words))
    unseen = 0.0
    for name, counts in sources.items():
        priors = band_priors(counts, rarity)
        base = logit(counts.rate)
        importance += 0.5 * (logit(estimates(counts, priors, strengths[name], words, rarity)) - base)
        unseen += 0.5 * float(logit(priors[BANDS]) - base)

    # Ranks among the training tokens: where the words that prune actually meets lie.
    index = {w: i for i, w in enumerate(words)}
    per_token = np.sort(np.concatenate([np.repeat(importance[[index[w] for w in c.seen]], list(c.seen.values()))
                                        for c in sources.values()]))

    def rank(x):
        below = np.searchsorted(per_token, x, side="left")
        at_or_below = np.searchsorted(per_token, x, side="right")
        return (below + at_or_below) / (2.0 * len(per_token))

    anchor = float(rank(unseen))
    r = rank(importance)
    value = np.where(r <= anchor, UNLISTED * r / max(anchor, 1e-12),
                     UNLISTED + (1 - UNLISTED) * (r - anchor) / max(1 - anchor, 1e-12))
    ints = np.clip(np.round(255 * value), 0, 255).astype(int)
    values = freq_table.with_typographic_apostrophes(dict(zip(words, map(int, ints))))
    facts = {"entries": len(values), "counted_words": len(set().union(*(c.seen for c in sources.values()))),
             "rarity_words": len(rarity), "unlisted_rank": anchor, "unseen_importance": unseen,
             "tokens": int(len(per_token)), "rates": {n: c.rate for n, c in sources.items()}}
    return Table(values, anchor, facts)


def fold_of(position: int) -> int:
    return position % FOLDS


@dataclass
class Learned:
    table: Table  # from every training document: shipped, and read by every other document
    folds: list[Table]  # table f from every fold but f: read by the training rows of fold f
    strengths: dict[str, float]
    likelihood: dict[str, dict[float, float]]


def learn(docs_by_source: dict[str, list], rarity: dict[str, int], vocabulary=()) -> Learned:
    """The shipped table and the out-of-fold tables, from the training documents.

    A training row must not read a value learned from its own label: the trees would learn to
    trust the column more than it deserves on text it has never seen. So the rows of each fold
    read a table built the same way from the other folds only.
    """
    folds = {name: [count(d for i, d in enumerate(docs) if fold_of(i) == f) for f in range(FOLDS)]
             for name, docs in docs_by_source.items()}
    chosen = {name: choose_strength(parts, rarity) for name, parts in folds.items()}
    strengths = {name: m for name, (m, _) in chosen.items()}

    def pooled(skip=None):
        return {name: sum((c for f, c in enumerate(parts) if f != skip), Counts(Counter(), Counter()))
                for name, parts in folds.items()}

    return Learned(build(pooled(), strengths, rarity, vocabulary),
                   [build(pooled(f), strengths, rarity, vocabulary) for f in range(FOLDS)],
                   strengths, {name: likelihood for name, (_, likelihood) in chosen.items()})

