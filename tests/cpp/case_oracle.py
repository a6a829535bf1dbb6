"""Writes what str.lower() and str.casefold() of the interpreter running it make of chosen texts.

    python tests/cpp/case_oracle.py OUT

The build runs it with the interpreter the Unicode tables come from: the oracle of
test_unicode.cpp. Lines "KIND TEXT LOWER FOLD", each a string as hex code points joined by ':':
KIND "char" for every code point that either mapping changes, "text" for strings drawn around
the hard cases.
"""

import random
import sys

# Capital sigma in every context: after and before cased characters, case-ignorable ones (marks,
# apostrophes, soft hyphens, modifier letters, which are cased too) and neither; mappings that
# expand; lone surrogates.
ALPHABET = list("\u03a3\u03a3\u03a3\u03c3\u03c2Aa\u01c5\u02b0\u0345\u0301'\u00ad\u00b7:. 1\u0130\u00df\u0390\ufb03\u13f8")
ALPHABET += ["\ud800", "\udc00"]


def code_points(s: str) -> str:
    return ":".join("%x" % ord(c) for c in s)


def line(kind: str, s: str) -> str:
    return " ".join([kind, code_points(s), code_points(s.lower()), code_points(s.casefold())])


def main(path: str) -> None:
    chars = map(chr, range(sys.maxunicode + 1))
    lines = [line("char", c) for c in chars if c.lower() != c or c.casefold() != c]
    rng = random.Random(0)
    for _ in range(5000):
        length = rng.randint(1, 8)
        # Now and then any code point at all, whatever its part in the final-sigma rule.
        text = "".join(rng.choice(ALPHABET) if rng.random() < 0.8 else chr(rng.randrange(sys.maxunicode + 1))
                       for _ in range(length))
        lines.append(line("text", text))
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
