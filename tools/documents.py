"""Labelled documents as prune sees them: masked, tokenized and featurized by the module itself."""

import re
from dataclasses import dataclass, field, replace

import numpy as np

import align
from corpora import Paragraph

DIGIT = re.compile(r"\d")
DEFAULT_FORCED = ("\n", "?", ".", "!")


@dataclass
class Document:
    text: str  # the original text
    tokens: list  # the module's token records of the masked text
    X: np.ndarray  # the module's features, one row per token
    prunable: np.ndarray  # tokens that prune may drop
    label: np.ndarray  # 1 keep, 0 drop, -1 unknown
    sentence: np.ndarray = None  # compressions: the labelled sentence of each token, -1 for none
    answers: list = field(default_factory=list)  # QA: per answer, the indices of its word tokens
    stash: list = field(default_factory=list)  # the masked regions, for restoring prune's output
    rarity: np.ndarray = None  # each token's corpus rarity, as the rarity table gave the features


def is_prunable(sift, text: str, kind: str) -> bool:
    """Not forced by prune's rules (with its default forced tokens)."""
    return (kind == "word" and text not in DEFAULT_FORCED and text.casefold() not in sift.NEGATION_KEEP
            and not DIGIT.search(text) and not any(c in sift.CODE_CHARS for c in text))


def prunes(sift, text: str, tokens: list) -> bool:
    """Whether prune's gates let this text through to scoring."""
    words = sum(1 for t in tokens if t[1] == "word")
    return not sift._non_english(text) and words >= sift.MIN_TOKENS and not sift._too_code_dense(tokens)


def featurize(sift, vavedov, text: str):
    """(tokens, their spans in `text`, features, prunable, stash), or None when the masking cannot be undone."""
    masked, stash = vavedov._mask_protected(text)
    tokens = sift.tokenize(masked)
    to_original = align.unmasked_offsets(text, masked, stash)
    if to_original is None:
        return None
    spans = [(to_original(a), to_original(a) + (b - a) if k != "mask" else to_original(b))
             for (a, b), (_t, k, _s) in zip(align.token_spans(tokens), tokens)]
    X = np.asarray(sift.extract_features(tokens), dtype=np.float32)
    prunable = np.array([is_prunable(sift, t, k) for t, k, _ in tokens], dtype=bool)
    return tokens, spans, X, prunable, stash


def compression_document(sift, vavedov, sentences: list[list[tuple[str, int]]]) -> Document | None:
    """Consecutive labelled sentences joined into one paragraph; labels carried by offsets."""
    text, ptb_spans, ptb_labels, ptb_sentence = "", [], [], []
    for s, sentence in enumerate(sentences):
        if text:
            text += " "
        sent_text, spans = align.detokenize([token for token, _ in sentence])
        ptb_spans += [(a + len(text), b + len(text)) for a, b in spans]
        ptb_labels += [label for _, label in sentence]
        ptb_sentence += [s] * len(sentence)
        text += sent_text
    made = featurize(sift, vavedov, text)
    if made is None:
        return None
    tokens, spans, X, prunable, stash = made
    owner = align.best_overlaps(spans, ptb_spans)
    label = np.array([ptb_labels[j] if j >= 0 else -1 for j in owner], dtype=np.int8)
    sentence = np.array([ptb_sentence[j] if j >= 0 else -1 for j in owner], dtype=np.int32)
    return Document(text, tokens, X, prunable, label, sentence, stash=stash)


def qa_document(sift, vavedov, paragraph: Paragraph) -> Document | None:
    """A paragraph whose words inside an answer span are labelled keep, every other word drop."""
    made = featurize(sift, vavedov, paragraph.context)
    if made is None:
        return None
    tokens, spans, X, prunable, stash = made
    answer_spans = [(start, start + len(text)) for q in paragraph.questions for start, text in q.answers]
    label = np.zeros(len(tokens), dtype=np.int8)
    answers = []
    for a, b in answer_spans:
        inside = [i for i, (s, e) in enumerate(spans) if s < b and a < e and tokens[i][1] == "word"]
        label[inside] = 1
        answers.append(inside)
    return Document(paragraph.context, tokens, X, prunable, label, answers=answers, stash=stash)


# The columns that read the word table: the token's value, whether it is unlisted, and the
# neighbours' values.
RARITY, IS_OOV, PREV_RARITY, NEXT_RARITY = 13, 14, 28, 30


def with_table(doc: Document, table: dict[str, int]) -> Document:
    """The document's features as the module computes them beside `table` (word -> 0..255)."""
    value = np.zeros(len(doc.tokens), dtype=np.float64)
    oov = np.zeros(len(doc.tokens), dtype=np.float64)
    for i, (text, kind, _) in enumerate(doc.tokens):
        if kind == "word":
            listed = table.get(text.casefold())
            value[i], oov[i] = (0.8, 1.0) if listed is None else (listed / 255.0, 0.0)
    X = doc.X.copy()
    X[:, RARITY] = value
    X[:, IS_OOV] = oov
    X[:, PREV_RARITY] = np.concatenate([[0.0], value[:-1]]) if len(value) else value
    X[:, NEXT_RARITY] = np.concatenate([value[1:], [0.0]]) if len(value) else value
    return replace(doc, X=X)
