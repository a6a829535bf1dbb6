"""Readers of the labelled data: token-labelled compressions and SQuAD-format question sets."""

import json
import os
from dataclasses import dataclass
from pathlib import Path

# The data lies beside the repository, not inside it: read in place, never copied in.
REPOSITORY = Path(__file__).resolve().parent.parent
DATA_DIR = Path(os.environ.get("VEMORA_DATA", REPOSITORY.parent / "shared" / "data"))

SENTENCE_COMPRESSION = {"train": "sentence-compression/google-train.tsv", "dev": "sentence-compression/google-dev.tsv"}
QA_TRAIN = ("qa/squadshifts-reddit.json", "qa/squadshifts-amazon_reviews.json")
QA_EVAL = "qa/xquad.en.json"

SENTENCES_PER_DOCUMENT = 5  # about a paragraph, the size of text prune sees


@dataclass
class Question:
    text: str
    answers: list[tuple[int, str]]  # (start, text) in the paragraph


@dataclass
class Paragraph:
    context: str
    questions: list[Question]


def read_compressions(path: Path) -> list[list[tuple[str, int]]]:
    """Sentences as lists of (Penn-Treebank token, 1 kept / 0 deleted)."""
    sentences, current = [], []
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line.strip():
            if current:
                sentences.append(current)
            current = []
            continue
        token, label = line.split("\t")
        current.append((token, int(label)))
    if current:
        sentences.append(current)
    return sentences


def in_documents(sentences: list, size: int = SENTENCES_PER_DOCUMENT) -> list[list]:
    """Consecutive sentences grouped `size` at a time (the last group may be shorter)."""
    return [sentences[i : i + size] for i in range(0, len(sentences), size)]


def read_squad(path: Path) -> list[Paragraph]:
    data = json.loads(path.read_text(encoding="utf-8"))
    return [
        Paragraph(p["context"], [Question(q["question"], [(a["answer_start"], a["text"]) for a in q["answers"]])
                                 for q in p["qas"]])
        for article in data["data"]
        for p in article["paragraphs"]
    ]
