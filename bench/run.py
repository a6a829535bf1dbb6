"""Runs every benchmark of this folder, each in its own interpreter, and prints their tables."""
import pathlib
import subprocess
import sys

here = pathlib.Path(__file__).parent
for script in sorted(here.glob("bench_*.py")):
    subprocess.run([sys.executable, str(script)], cwd=here, check=True)
