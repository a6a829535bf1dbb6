"""Walk a directory tree the way the engine does: only where the access gate allows.

    python examples/gated_walk.py DATA_DIR [ROOT ...]

Prints every scannable file under the roots the configuration permits. A denied folder is not
even entered; links are judged by where they lead.
"""

import os
import sys
from collections.abc import Iterator

import access


def scannable_files(roots: list[str], data_dir: str) -> Iterator[str]:
    for root in access.roots_to_scan(roots, data_dir):
        for folder, dirs, files in os.walk(root):
            # Pruning `dirs` in place keeps os.walk out of denied folders altogether.
            dirs[:] = [d for d in dirs if access.is_scannable(os.path.join(folder, d), data_dir)]
            for name in files:
                path = os.path.join(folder, name)
                if access.is_scannable(path, data_dir):
                    yield path


def main(argv: list[str]) -> None:
    data_dir = argv[1]
    summary = access.summary(data_dir)
    print(f"mode {summary['mode']}, {len(summary['allow'])} allowed, {len(summary['deny'])} denied roots",
          file=sys.stderr)
    for path in scannable_files(argv[2:] or [os.getcwd()], data_dir):
        print(path)


if __name__ == "__main__":
    main(sys.argv)
