"""Start-up cost: how long a fresh interpreter takes to import each module, and the vavedov
command on one paragraph, next to the interpreter starting with nothing to do.

Import times are the cumulative column of `python -X importtime` (the module with everything
it imports), median over fresh interpreters. For scale, a plain interpreter-level module that
compiles with `re` the same rule patterns vavedov exposes is imported the same way: that is the
least a pure-Python compressor has to do at import.

    python bench/bench_import.py [--runs 15]
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PARAGRAPH = "Please note that you should just read the very long logs, which basically explain the failure."


def import_ms(module, path=None):
    env = dict(os.environ, PYTHONPATH=path) if path else None
    run = subprocess.run(
        [sys.executable, "-X", "importtime", "-c", f"import {module}"], capture_output=True, text=True, env=env, check=True
    )
    for line in run.stderr.splitlines():
        fields = [f.strip() for f in line.split("|")]
        if len(fields) == 3 and fields[2] == module:
            return int(fields[1]) / 1000
    raise RuntimeError(f"no import time for {module}")


def wall_ms(argv):
    start = time.perf_counter()
    subprocess.run(argv, capture_output=True, check=True)
    return (time.perf_counter() - start) * 1000


def plain_pattern_module(folder):
    """A module that compiles vavedov's rule patterns with `re` at import, as source text."""
    import vavedov

    lines = ["import re", "_I = re.IGNORECASE", "TABLES = {}"]
    for name in dir(vavedov):
        value = getattr(vavedov, name)
        if not isinstance(value, list):
            continue
        entries = [e[0] if isinstance(e, tuple) else e for e in value]
        if entries and all(isinstance(e, re.Pattern) for e in entries):
            compiled = ", ".join(f"re.compile({e.pattern!r}, {int(e.flags)})" for e in entries)
            lines.append(f"TABLES[{name!r}] = [{compiled}]")
    lines.append(f"MASK = re.compile({vavedov._MASK.pattern!r})")
    with open(os.path.join(folder, "plain_patterns.py"), "w") as f:
        f.write("\n".join(lines) + "\n")


def median(fn, runs):
    fn()  # warm the file system caches
    return statistics.median(fn() for _ in range(runs))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    command = shutil.which("vavedov", path=os.path.dirname(sys.executable)) or shutil.which("vavedov")
    with tempfile.TemporaryDirectory() as folder:
        plain_pattern_module(folder)
        rows = [
            ("python -c pass (wall)", median(lambda: wall_ms([sys.executable, "-c", "pass"]), args.runs), ""),
            ("import re", median(lambda: import_ms("re"), args.runs), ""),
            ("import plain_patterns (re.compile of the rules)", median(lambda: import_ms("plain_patterns", folder), args.runs), ""),
            ("import vavedov", median(lambda: import_ms("vavedov"), args.runs), "<= plain"),
            ("import vemora_sift", median(lambda: import_ms("vemora_sift"), args.runs), "10-12"),
            ("import access", median(lambda: import_ms("access"), args.runs), "3"),
            ("vavedov command, one paragraph (wall)", median(lambda: wall_ms([command, PARAGRAPH]), args.runs), ""),
        ]
    print(f"{'start-up':<52}{'ms':>8}{'target':>12}")
    for name, ms, target in rows:
        print(f"{name:<52}{ms:>8.1f}{target:>12}")


if __name__ == "__main__":
    main()
