"""Shrink a text file before handing it to an agent, and say what it saved.

    python examples/compress_for_agent.py NOTES.md [--level ultra]

The compressed text goes to standard output, the figures to standard error. Code blocks, inline
code, URLs and paths come through untouched; with level "max" the learned pruner runs too when
its model is installed.
"""

import argparse
import sys

import vavedov


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("path")
    parser.add_argument("--level", default="balanced", choices=["lite", "balanced", "ultra", "max"])
    args = parser.parse_args()
    with open(args.path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    # Paragraphs are compressed one by one: a code-heavy paragraph then only keeps itself unchanged.
    paragraphs = text.split("\n\n")
    out = "\n\n".join(vavedov.compress(p, args.level) for p in paragraphs)
    sys.stdout.write(out + "\n")
    saved = len(text) - len(out)
    print(f"{len(text)} -> {len(out)} characters ({saved / max(len(text), 1):.1%} saved)", file=sys.stderr)


if __name__ == "__main__":
    main()
