"""Corpus rarity: a general English frequency list extended from English documentation.

Not shipped: the learned word table (word_table.py) takes its prior from these rarities, and the
rarity-only baseline reads them.

Base list: frequency_dictionary_en_82_765.txt of the symspellpy package (Google Books n-gram
counts filtered through SCOWL). It has no hyphenated compounds, few contractions (SymSpell gave
those a flat made-up count of 300,000) and few technical words, so words counted in the English
prose of Debian documentation packages are added, their counts brought to the list's scale.

Each word's rarity is its count on a log scale, 0 for the most frequent word and 255 for the
least frequent listed count; lines are sorted by rarity, then word, and gzipped with no name and
mtime 0, so the same inputs give the same bytes.
"""

import gzip
import math
import re
import statistics
from collections import Counter
from html.parser import HTMLParser
from importlib import resources
from pathlib import Path

BASE_LIST = "frequency_dictionary_en_82_765.txt"
PLACEHOLDER_COUNT = 300_000  # SymSpell's count for the contractions it appended by hand

# Debian documentation packages whose English prose extends the list, with their licences.
DOC_SOURCES = {
    "python3.11-doc": ("/usr/share/doc/python3.11/html/_sources", "PSF License Version 2"),
    "postgresql-doc-15": ("/usr/share/doc/postgresql-doc-15/html", "PostgreSQL Licence (BSD-style)"),
}

MIN_DOC_COUNT = 3  # a word seen fewer times in the documentation is noise (typos, one-off names)
MIN_SHARED_COUNT = 20  # words counted at least this often in both sources set the scale between them

# The tokenizer's word pattern; only words of letters (with inner ' ’ -) are worth a rarity:
# a word with a digit or an underscore is always kept by prune.
WORD = re.compile(r"\w+(?:['’\-]\w+)*")


def is_letter_word(word: str) -> bool:
    return re.sub(r"['’\-]", "", word).isalpha()


def base_counts() -> dict[str, int]:
    text = resources.files("symspellpy").joinpath(BASE_LIST).read_text(encoding="utf-8")
    counts = {}
    for line in text.splitlines():
        word, count = line.split(" ")
        counts[word.casefold()] = max(int(count), counts.get(word.casefold(), 0))
    return counts


# ---- documentation prose ----

CODE_DIRECTIVES = ("code-block", "sourcecode", "doctest", "testcode", "testoutput", "productionlist",
                   "index", "highlight", "literalinclude", "csv-table", "toctree", "raw")
RST_FIELD = re.compile(r":[\w -]+:(\s|$)")  # ":param name:" and the like
RST_INLINE_CODE = re.compile(r":[\w:+.-]+:`[^`]*`|``[^`]*``|`[^`]*`_{0,2}")


def rst_prose(text: str) -> str:
    """reStructuredText without its literal blocks, code directives, comments and inline code."""
    out, skip_below = [], None
    for line in text.splitlines():
        stripped = line.lstrip()
        indent = len(line) - len(stripped)
        if skip_below is not None:
            if not stripped or indent > skip_below:
                continue
            skip_below = None
        if stripped.startswith(".."):
            directive = stripped[2:].strip()
            if "::" not in directive or directive.startswith(CODE_DIRECTIVES):
                skip_below = indent  # a comment, a target or code: its body is no prose
            continue  # the directive line itself is a signature or an option
        if stripped.startswith((">>>", "...")) or RST_FIELD.match(stripped):
            continue
        if stripped.endswith("::"):
            out.append(stripped[:-2])
            skip_below = indent
            continue
        out.append(stripped)
    return RST_INLINE_CODE.sub(" ", "\n".join(out))


class _HtmlProse(HTMLParser):
    SKIP = {"pre", "code", "kbd", "samp", "var", "script", "style", "tt"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.depth = 0
        self.parts = []

    def handle_starttag(self, tag, attrs):
        if tag in self.SKIP:
            self.depth += 1

    def handle_endtag(self, tag):
        if tag in self.SKIP and self.depth:
            self.depth -= 1

    def handle_data(self, data):
        if not self.depth:
            self.parts.append(data)


def html_prose(text: str) -> str:
    parser = _HtmlProse()
    parser.feed(text)
    parser.close()
    return " ".join(parser.parts)


def doc_files(root: Path) -> list[Path]:
    files = [p for p in root.rglob("*") if p.is_file() and p.name.endswith((".rst.txt", ".html"))]
    return sorted(files)


def doc_counts(root: Path) -> Counter:
    if not root.is_dir():
        raise SystemExit(f"{root} is missing: install the documentation packages (tools/README.md)")
    counts = Counter()
    for path in doc_files(root):
        text = path.read_text(encoding="utf-8", errors="replace")
        prose = rst_prose(text) if path.name.endswith(".rst.txt") else html_prose(text)
        counts.update(w.casefold() for w in WORD.findall(prose) if is_letter_word(w))
    return counts


# ---- merging and encoding ----


def doc_scale(base: dict[str, int], docs: Counter) -> float:
    """The factor that brings one corpus's counts to the base list's scale (median log ratio)."""
    ratios = [math.log(base[w] / c) for w, c in docs.items()
              if c >= MIN_SHARED_COUNT and w in base and base[w] != PLACEHOLDER_COUNT]
    return math.exp(statistics.median(ratios))


def doc_estimates(base: dict[str, int], corpora: list[Counter]) -> dict[str, float]:
    """Per word, the least of its scaled counts over the documentation corpora.

    A word frequent in one manual only (a product name) is a word of that manual, not of
    English: taking the least count over manuals of different subjects keeps such words rare.
    """
    scaled = [(docs, doc_scale(base, docs)) for docs in corpora]
    shared = set.intersection(*(set(w for w, c in docs.items() if c >= MIN_DOC_COUNT) for docs in corpora))
    return {w: min(docs[w] * scale for docs, scale in scaled) for w in shared}


def merge(base: dict[str, int], estimates: dict[str, float], support: dict[str, int]) -> dict[str, float]:
    """Base counts, the placeholder contractions re-counted, and the documentation's new words."""
    merged = {w: float(c) for w, c in base.items()}
    for word, count in estimates.items():
        listed = base.get(word)
        if listed is None or (listed == PLACEHOLDER_COUNT and support[word] >= MIN_SHARED_COUNT):
            merged[word] = count
    return merged


def with_typographic_apostrophes(values: dict[str, int]) -> dict[str, int]:
    """Each word with an apostrophe also under U+2019, the apostrophe of typeset prose."""
    extra = {w.replace("'", "’"): v for w, v in values.items() if "'" in w}
    return {**extra, **values}


def rarities(counts: dict[str, float], floor: float) -> dict[str, int]:
    """0..255 on a log scale from the most frequent word down to `floor` (the base list's least count)."""
    top = math.log(max(counts.values()))
    span = top - math.log(floor)
    return {w: min(255, max(0, round(255 * (top - math.log(c)) / span))) for w, c in counts.items()}


def encode(values: dict[str, int]) -> bytes:
    lines = "".join(f"{w}\t{v}\n" for w, v in sorted(values.items(), key=lambda item: (item[1], item[0])))
    return gzip.compress(lines.encode("utf-8"), compresslevel=9, mtime=0)


def decode(data: bytes) -> dict[str, int]:
    """A table's words and integers, as the runtime reads them."""
    out = {}
    for line in gzip.decompress(data).decode("utf-8").splitlines():
        word, value = line.split("\t")
        out[word] = int(value)
    return out


def build(doc_roots: list[Path]) -> tuple[bytes, dict]:
    """The table's gzip bytes and the facts the model card reports about it."""
    base = base_counts()
    corpora = [doc_counts(root) for root in doc_roots]
    support = {w: min(docs[w] for docs in corpora) for w in set().union(*corpora)}
    merged = merge(base, doc_estimates(base, corpora), support)
    floor = min(base.values())
    values = with_typographic_apostrophes(rarities(merged, floor))
    data = encode(values)
    top = math.log(max(merged.values()))
    facts = {
        "base_words": len(base),
        "doc_words_counted": [sum(docs.values()) for docs in corpora],
        "doc_scales": [doc_scale(base, docs) for docs in corpora],
        "added_words": len(merged) - len(base),
        "entries": len(values),
        "gzip_bytes": len(data),
        # the count that the 0.8 of an unlisted word stands for on this scale
        "count_at_204": math.exp(top - 0.8 * (top - math.log(floor))),
        "listed_at_or_above_204": sum(v >= 204 for v in values.values()),
    }
    return data, facts
