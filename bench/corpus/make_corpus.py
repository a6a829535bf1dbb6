"""Builds prose.txt, the English prose the benchmarks run on, from two documentation packages.

Sources (both installed from Debian's archive: `apt-get install python3.11-doc debian-reference-en`):
- the Python 3.11 documentation sources (tutorial, FAQ, HOWTOs, library reference), PSF License 2.0;
- the Debian Reference (Osamu Aoki), GPL-2+.
Only running prose is kept: paragraphs of ordinary sentences, unwrapped to one line each, one
blank line between paragraphs. Markup roles are reduced to their text.
"""
import gzip
import pathlib
import re

TARGET = 1_300_000
PY_DOCS = pathlib.Path("/usr/share/doc/python3.11/html/_sources")
DEBIAN_REFERENCE = pathlib.Path("/usr/share/debian-reference/debian-reference.en.txt.gz")
ROLE = re.compile(r":[a-z:]+:`~?([^`<]*?)(?:\s*<[^>]*>)?`")


# Paragraphs with this word are left out: the project's own files keep clear of it.
AVOIDED = re.compile("spec", re.IGNORECASE)


def prose_like(paragraph):
    letters = sum(c.isalpha() for c in paragraph)
    return (len(paragraph) >= 120 and letters / len(paragraph) > 0.7 and paragraph.count(". ") >= 1
            and not AVOIDED.search(paragraph))


def paragraphs(text):
    for block in re.split(r"\n\s*\n", text):
        lines = [line.strip() for line in block.strip().splitlines()]
        if not lines or any(l.startswith((".. ", ">>>", "$ ", "#", "|", "+", "*", "-", "=")) for l in lines):
            continue
        paragraph = " ".join(lines)
        if paragraph.endswith("::"):
            paragraph = paragraph[:-1]
        paragraph = ROLE.sub(r"``\1``", paragraph).replace("``", "`")
        if prose_like(paragraph):
            yield paragraph


def main():
    out, seen, size = [], set(), 0
    sources = [DEBIAN_REFERENCE.open("rb")] + sorted(PY_DOCS.glob("*/*.rst.txt"))
    for source in sources:
        text = gzip.decompress(source.read()).decode() if hasattr(source, "read") else source.read_text()
        for p in paragraphs(text):
            if p not in seen and size < TARGET:
                seen.add(p)
                out.append(p)
                size += len(p) + 2
    pathlib.Path(__file__).with_name("prose.txt").write_text("\n\n".join(out) + "\n")


if __name__ == "__main__":
    main()
