"""Peak memory that one call adds on a 10 MB text, as a multiple of the text's length in characters.

The text is the corpus paragraphs that vavedov takes for prose (the raw corpus holds markers that
make compress hand the whole text back at once), joined by blank lines and repeated to 10 million
characters. Every call runs in a fresh interpreter: the peak resident size after the call, less
the peak before it, once the modules are loaded and warmed up.
"""
import subprocess
import sys

from common import CORPUS, table

SIZE = 10_000_000

CHILD = r"""
import resource, sys, time
import vavedov, vemora_sift
paragraphs = [p for p in open(sys.argv[1], encoding="utf-8").read().split("\n\n") if p.strip() and not vavedov._is_nonprose(p)]
block = "\n\n".join(paragraphs)
text = (block * (int(sys.argv[2]) // len(block) + 1))[: int(sys.argv[2])]
assert vemora_sift.available()
vavedov.compress("Warm up the tables, please, and the model too.", level="max")
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
out = eval(sys.argv[3])
seconds = time.perf_counter() - start
added = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) * 1024
print(added, seconds, len(out) < len(text))
"""

CALLS = ["vemora_sift.prune(text)", "vavedov.compress(text, level='ultra')", "vavedov.compress(text, level='max')"]


def measure(call):
    out = subprocess.run([sys.executable, "-c", CHILD, str(CORPUS), str(SIZE), call], check=True,
                         capture_output=True, text=True).stdout.split()
    return int(out[0]), float(out[1]), out[2] == "True"


rows = []
for call in CALLS:
    added, seconds, shortened = measure(call)
    rows.append([call, f"{added / 2**20:.0f}", f"{added / SIZE:.1f}", f"{seconds:.2f}", "yes" if shortened else "no"])
table(f"Peak memory added by one call on {SIZE // 1_000_000} MB of prose (multiple of its length in characters)",
      ["call", "MB added", "x input", "seconds", "shortened"], rows)
