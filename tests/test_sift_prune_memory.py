"""prune of a 20 MB text in an address space with room for only a few copies of it.

The child loads the module, its assets and the text, then lowers its address-space limit to what it
holds plus ROOM bytes per character of the text, and prunes. A prune that runs out of memory hands
the text back unchanged, or, when it is masking that fails, prunes it unmasked and loses words of
the protected regions; or the child dies. Each 32-bit copy of the text takes 4 of the ROOM bytes,
so a prune that kept a copy for every step (the input, the masked text, the joined text, the
unmasked one) beside its per-token arrays would not fit.
"""
import random
import subprocess
import sys

import pytest

from test_sift_prune import make_text

SIZE = 20_000_000
ROOM = 18  # bytes of address space per character; a prune needs about 11

CHILD = r"""
import resource, sys
import vemora_sift
size, room = int(sys.argv[1]), int(sys.argv[2])
block = sys.stdin.read()
text = (block * (size // len(block) + 1))[:size]
assert vemora_sift.available()
vemora_sift.prune(block)  # loads the model and the word table before the limit is set
held = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (held + room * len(text), resource.getrlimit(resource.RLIMIT_AS)[1]))
out = vemora_sift.prune(text)
regions = ["`code span`", "```\nfenced  block\n```", "https://x.y/z"]
print(type(out).__name__, len(out), out is text, all(out.count(r) == text.count(r) for r in regions))
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads the address space from /proc")
def test_long_prune_fits_in_a_few_copies_of_its_text():
    block = make_text(random.Random(1), 4000)  # prose with code spans, fenced blocks, URLs and paths
    proc = subprocess.run([sys.executable, "-c", CHILD, str(SIZE), str(ROOM)], input=block, capture_output=True,
                          text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    kind, length, passed_through, regions_kept = proc.stdout.split()
    assert kind == "str"
    assert passed_through == "False"
    assert int(length) < SIZE
    assert regions_kept == "True"


SWEEP = r"""
import resource, sys
import vemora_sift
size = int(sys.argv[1])
block = sys.stdin.read()
text = (block * (size // len(block) + 1))[:size]
vemora_sift.prune(block)
held = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize:"))
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
regions = ["`code span`", "```\nfenced  block\n```", "https://x.y/z"]
result = []
for room in range(1, 49):  # bytes of address space per character, until the prune goes through
    resource.setrlimit(resource.RLIMIT_AS, (held + room * len(text), hard))
    out = vemora_sift.prune(text)
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    result.append([room, out is text, all(out.count(r) == text.count(r) for r in regions)])
    if out is not text:
        break
print(result)
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads the address space from /proc")
def test_prune_short_of_memory_hands_the_text_back_or_keeps_every_region():
    # Between too little memory for anything and enough for everything lies a budget in which
    # masking fails while pruning would not: pruning unmasked there would cut into the regions.
    block = make_text(random.Random(2), 4000)
    proc = subprocess.run([sys.executable, "-c", SWEEP, "4000000"], input=block, capture_output=True, text=True,
                          timeout=120)
    assert proc.returncode == 0, proc.stderr
    outcomes = eval(proc.stdout)
    assert all(passed_through or regions_kept for _, passed_through, regions_kept in outcomes), outcomes
    assert not outcomes[-1][1], "48 bytes a character should be enough to prune"
