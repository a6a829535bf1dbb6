"""The gate under several processes and under exhausted descriptors: whole files, no failed
save, and never an open gate where the configuration says otherwise."""

import json
import os
import subprocess
import sys

import pytest

import access

NAME = "vemora_access.json"
SAVES = 300

SAVER = """
import access, json, sys
data_dir, cfg = sys.argv[1], json.loads(sys.argv[2])
failures = 0
for _ in range(int(sys.argv[3])):
    try:
        access.save_access(data_dir, cfg)
    except OSError:
        failures += 1
print(failures)
"""

# Reads the file as any program would and asks the gate, until the stop file appears.
READER = """
import access, json, os, sys
data_dir, stop, expected = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
config = os.path.join(data_dir, "vemora_access.json")
torn = opened = loaded_other = 0
reads = 0
while not os.path.exists(stop) or reads < 50:
    reads += 1
    with open(config, "rb") as f:
        try:
            content = json.loads(f.read())
        except ValueError:
            content = None
    torn += content not in expected
    opened += access.is_scannable("/etc/passwd", data_dir)
    loaded_other += access.load_access(data_dir) not in expected
print(json.dumps({"reads": reads, "torn": torn, "opened": opened, "loaded_other": loaded_other}))
"""


def test_concurrent_saves_from_several_processes_never_tear_nor_fail(tmp_path):
    base = os.path.realpath(tmp_path)
    data_dir = os.path.join(base, "data")
    os.makedirs(data_dir)
    # A long and a short configuration, so that a file torn between them cannot parse as either.
    configs = [
        {"mode": "work", "allow": sorted(f"{base}/long/{i:03}" for i in range(60)), "deny": []},
        {"mode": "work", "allow": [f"{base}/short"], "deny": [f"{base}/short/secret"]},
    ]
    access.save_access(data_dir, configs[0])
    stop = os.path.join(base, "stop")
    reader = subprocess.Popen(
        [sys.executable, "-c", READER, data_dir, stop, json.dumps(configs)], stdout=subprocess.PIPE, text=True
    )
    savers = [
        subprocess.Popen([sys.executable, "-c", SAVER, data_dir, json.dumps(cfg), str(SAVES)], stdout=subprocess.PIPE, text=True)
        for cfg in configs
    ]
    failures = [int(saver.communicate(timeout=300)[0]) for saver in savers]
    open(stop, "w").close()
    seen = json.loads(reader.communicate(timeout=300)[0])
    assert failures == [0, 0]
    assert seen["torn"] == seen["opened"] == seen["loaded_other"] == 0, seen
    assert sorted(os.listdir(data_dir)) == [NAME]
    assert access.load_access(data_dir) in configs


# Asks the gate about the paths given, with the process's descriptors used up at first and
# freed afterwards. Before exhausting them it may ask once and then rewrite the file, so that
# the first question after it needs a new reading.
EXHAUSTED = """
import access, errno, json, os, resource, sys
data_dir, plan = sys.argv[1], json.loads(sys.argv[2])
config = os.path.join(data_dir, "vemora_access.json")
ask = lambda: [access.is_scannable(p, data_dir) for p in plan["paths"]]
if plan["rewrite"] is not None:
    ask()
    with open(config, "w") as f:
        f.write(plan["rewrite"])
    st = os.stat(config)
    os.utime(config, ns=(st.st_atime_ns, st.st_mtime_ns + 1_000_000))
resource.setrlimit(resource.RLIMIT_NOFILE, (64, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
held = []
try:
    while True:
        held.append(os.open(os.devnull, os.O_RDONLY))
except OSError as e:
    assert e.errno == errno.EMFILE, e
during = [ask(), ask()]
loaded = access.load_access(data_dir)
for fd in held:
    os.close(fd)
print(json.dumps({"during": during, "after": ask(), "loaded": loaded}))
"""


def work(allow=(), deny=()):
    return json.dumps({"mode": "work", "allow": list(allow), "deny": list(deny)})


def personal(deny=()):
    return json.dumps({"mode": "personal", "deny": list(deny)})


EXHAUSTION_CASES = [
    # file, rewrite before exhausting (None: ask nothing before) -> answers during, answers after
    pytest.param(work(["A"]), None, [False, False], [True, False], id="closed-without-a-record"),
    pytest.param(personal(["B"]), None, [False, False], [True, False], id="closed-without-a-record-personal"),
    pytest.param(work(["A"]), personal(), [True, False], [True, True], id="last-record-while-the-file-changed"),
    pytest.param(personal(), work(["A"]), [True, True], [True, False], id="last-record-is-personal"),
]


@pytest.mark.parametrize("content, rewrite, during, after", EXHAUSTION_CASES)
def test_exhausted_descriptors_never_open_the_gate(tmp_path, content, rewrite, during, after):
    base = os.path.realpath(tmp_path)
    data_dir = os.path.join(base, "data")
    os.makedirs(os.path.join(base, "A"))
    os.makedirs(os.path.join(base, "B"))
    os.makedirs(data_dir)
    expand = lambda text: text and text.replace('"A"', json.dumps(f"{base}/A")).replace('"B"', json.dumps(f"{base}/B"))
    with open(os.path.join(data_dir, NAME), "w") as f:
        f.write(expand(content))
    plan = {"paths": [f"{base}/A/x", f"{base}/B/y"], "rewrite": expand(rewrite)}
    run = subprocess.run([sys.executable, "-c", EXHAUSTED, data_dir, json.dumps(plan)], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    seen = json.loads(run.stdout)
    assert seen["during"] == [during, during]
    assert seen["after"] == after
    if rewrite is None:
        assert seen["loaded"] == {"mode": "work", "allow": [], "deny": []}
