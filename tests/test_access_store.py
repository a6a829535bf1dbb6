"""The configuration store: tolerant reading, strict and durable writing, the cache and its lock."""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import threading

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import access

ROOT = "/nonexistent-vemora-root"  # canonical as written: nothing on the machine resolves it
NAME = "vemora_access.json"


def record(mode="personal", allow=(), deny=()):
    return {"mode": mode, "allow": list(allow), "deny": list(deny)}


def write_raw(data_dir, content, mtime_ns=None):
    path = os.path.join(data_dir, NAME)
    pathlib.Path(path).write_bytes(content if isinstance(content, bytes) else content.encode())
    if mtime_ns is not None:
        os.utime(path, ns=(mtime_ns, mtime_ns))
    return path


@pytest.fixture
def data_dir(tmp_path):
    return str(tmp_path)


# ---- reading

READ_CASES = [
    ('{"mode": "work"}', record("work")),
    ('{"mode": "WORK"}', record("work")),
    ('{"mode": "wOrK", "allow": []}', record("work")),
    ('{"mode": "wor\\u212a"}', record("work")),  # the Kelvin sign lower-cases to "k"
    ('{"mode": "work "}', record()),
    ('{"mode": true}', record()),
    ('{"mode": 1}', record()),
    ('{"mode": "personal", "mode": "work"}', record("work")),
    ('{"mode": "work", "allow": 5, "deny": ["/x"]}', record("work")),
    ('{"mode": "work", "allow": null, "deny": ["/x"]}', record("work")),
    ('{"allow": ["", null, "/a"]}', record(allow=["/a"])),
    ('{"allow": [false, 0, 0.0, [], {}, "/a"]}', record(allow=["/a"])),
    (f'{{"allow": ["{ROOT}/b", "{ROOT}/a", "{ROOT}/b/"]}}', record(allow=[f"{ROOT}/b", f"{ROOT}/a", f"{ROOT}/b"])),
    (f'{{"allow": ["{ROOT}/a/./b/../c//"]}}', record(allow=[f"{ROOT}/a/c"])),
    ('{"mode": "work", "allow": ["/a"], "deny": [true]}', record("work", allow=["/a"])),
    ('{"mode": "work", "allow": ["/a", 1], "deny": ["/b"]}', record("work")),
    ('{"allow": [NaN]}', record()),
    ('{"allow": [["/a"]]}', record()),
    # a single path where a list belongs fails its step instead of being read letter by letter
    ('{"mode": "work", "allow": "/home"}', record("work")),
    ('{"mode": "work", "allow": {"/a": 1}, "deny": ["/b"]}', record("work")),
    ('{"deny": ["/b"], "other": {"x": [1, 2]}}', record(deny=["/b"])),
    ('{"allow": ["/a\\u0000b"]}', record(allow=["/a\0b"])),
    ("[]", record()),
    ('["work"]', record()),
    ('"work"', record()),
    ("null", record()),
    ("", record()),
    ("{", record()),
    ('{"mode": "work"} x', record()),
    ('{"mode": "work"}\n\n', record("work")),
    ('\ufeff{"mode": "work"}', record()),
    (b'{"mode": "work", "allow": ["/\xff"]}', record()),
    (b'{"mode": "work"}\xff', record()),
]


@pytest.mark.parametrize("content, expected", READ_CASES)
def test_reading_is_tolerant(data_dir, content, expected):
    write_raw(data_dir, content)
    assert access.load_access(data_dir) == expected


# Every character the host lower-cases to a letter of "work".
WORK_PREIMAGES = [c for c in map(chr, range(sys.maxunicode + 1)) if c.lower() in {"w", "o", "r", "k"}]


def letter_or_any(letter):
    return st.sampled_from([c for c in WORK_PREIMAGES if c.lower() == letter]) | st.characters(codec=None)


MODES = st.tuples(*map(letter_or_any, "work"), st.text(st.characters(codec=None), max_size=2)).map("".join)


@settings(max_examples=300, deadline=None)
@given(MODES)
def test_mode_is_work_when_the_host_lower_cases_it_to_work(mode):
    # Lone surrogates are written as escapes, and a pair of them reads back as one character.
    content = json.dumps({"mode": mode})
    expected = "work" if json.loads(content)["mode"].lower() == "work" else "personal"
    with tempfile.TemporaryDirectory() as data_dir:
        write_raw(data_dir, content)
        assert access.load_access(data_dir)["mode"] == expected


def test_relative_entries_are_read_against_the_working_directory(data_dir, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    os.mkdir("sub")
    write_raw(data_dir, '{"allow": ["sub", "sub/../missing/"]}')
    assert access.load_access(data_dir)["allow"] == [str(tmp_path / "sub"), str(tmp_path / "missing")]


@pytest.mark.parametrize("make", [os.mkdir, os.mkfifo], ids=["directory", "fifo"])
def test_a_config_path_that_is_no_regular_file_reads_as_default(data_dir, make):
    make(os.path.join(data_dir, NAME))
    assert access.load_access(data_dir) == record()


@pytest.mark.parametrize("data_dir", ["/nonexistent-vemora-dir", "", "/nonexistent-vemora-dir/"])
def test_missing_file_or_directory_gives_the_default(data_dir):
    assert access.load_access(data_dir) == record()


@pytest.mark.parametrize("not_a_path", [None, 7])
def test_load_access_of_a_non_path_raises_type_error(not_a_path):
    with pytest.raises(TypeError):
        access.load_access(not_a_path)


def test_load_access_of_an_impossible_file_name_raises_like_the_host(tmp_path):
    with pytest.raises(ValueError, match="embedded null byte"):
        access.load_access("/tmp/a\0b")
    with pytest.raises(UnicodeEncodeError) as raised:
        access.load_access("/tmp/\udcff\ud800x")
    with pytest.raises(UnicodeEncodeError) as expected:
        os.fsencode("/tmp/\udcff\ud800x/" + NAME)
    assert (raised.value.start, raised.value.end) == (expected.value.start, expected.value.end)


# ---- writing

SAVE_CASES = [
    ({}, record()),
    ({"mode": "work"}, record("work")),
    ({"mode": "Work"}, record()),
    ({"mode": " work"}, record()),
    ({"mode": b"work"}, record()),
    ({"mode": None, "allow": []}, record()),
    ({"allow": [f"{ROOT}/b", f"{ROOT}/a"]}, record(allow=[f"{ROOT}/a", f"{ROOT}/b"])),
    ({"deny": [f"{ROOT}/a/", f"{ROOT}/a", f"{ROOT}/a/."]}, record(deny=[f"{ROOT}/a"])),
    ({"allow": ["", None, 0, False, [], f"{ROOT}/a"]}, record(allow=[f"{ROOT}/a"])),
    ({"allow": (f"{ROOT}/b", f"{ROOT}/a")}, record(allow=[f"{ROOT}/a", f"{ROOT}/b"])),
    ({"allow": {f"{ROOT}/b", f"{ROOT}/a"}}, record(allow=[f"{ROOT}/a", f"{ROOT}/b"])),
    ({"allow": (p for p in [f"{ROOT}/b"])}, record(allow=[f"{ROOT}/b"])),
    ({"allow": [os.fsencode(ROOT) + b"/\xff", pathlib.Path(ROOT)]}, record(allow=[ROOT, f"{ROOT}/\udcff"])),
    # code-point order: upper case before lower, then Latin-1, then astral
    ({"allow": ["/\U0001f600", "/é", "/z", "/Z", "/\ud800"]}, record(allow=["/Z", "/z", "/é", "/\ud800", "/\U0001f600"])),
]


@pytest.mark.parametrize("cfg, expected", SAVE_CASES)
def test_save_builds_the_output_record(data_dir, cfg, expected):
    assert access.save_access(data_dir, cfg) == expected
    assert access.load_access(data_dir) == expected


def test_save_accepts_any_mapping(data_dir):
    from types import MappingProxyType

    assert access.save_access(data_dir=data_dir, cfg=MappingProxyType({"mode": "work"})) == record("work")


def test_written_layout_is_exact(data_dir):
    out = access.save_access(
        data_dir, {"mode": "work", "allow": ["/b", '/q"\\\n\r\t\b\f\x01\x7f', "/é\U0001f600"], "deny": []}
    )
    content = pathlib.Path(data_dir, NAME).read_bytes()
    assert content == (
        b"{\n"
        b' "mode": "work",\n'
        b' "allow": [\n'
        b'  "/b",\n'
        b'  "/q\\"\\\\\\n\\r\\t\\b\\f\\u0001\\u007f",\n'
        b'  "/\\u00e9\\ud83d\\ude00"\n'
        b" ],\n"
        b' "deny": []\n'
        b"}"
    )
    assert content.decode("ascii") == json.dumps(out, indent=1)


@pytest.mark.parametrize(
    "cfg, error",
    [
        ([], TypeError),
        (None, TypeError),
        ("work", TypeError),
        ({"allow": 5}, TypeError),
        ({"allow": None}, TypeError),
        ({"allow": "/home"}, TypeError),
        ({"deny": b"/home"}, TypeError),
        ({"allow": [5]}, TypeError),
        ({"deny": ["/ok", ["/a"]]}, TypeError),
        ({"allow": [object()]}, TypeError),
    ],
)
def test_a_bad_cfg_raises_before_any_file_is_touched(data_dir, cfg, error):
    write_raw(data_dir, '{"mode": "work"}')
    cached = access.load_access(data_dir)
    with pytest.raises(error):
        access.save_access(data_dir, cfg)
    assert os.listdir(data_dir) == [NAME]
    assert access.load_access(data_dir) is cached


@pytest.mark.parametrize("not_a_path", [None, 1])
def test_save_to_a_non_path_raises_type_error(not_a_path):
    with pytest.raises(TypeError):
        access.save_access(not_a_path, {})


def test_save_into_a_missing_directory_raises_and_writes_nothing(tmp_path):
    missing = tmp_path / "missing"
    with pytest.raises(FileNotFoundError) as raised:
        access.save_access(str(missing), {"mode": "work"})
    assert raised.value.filename.startswith(str(missing / NAME) + ".tmp.")
    assert list(tmp_path.iterdir()) == []


def run_python(script, *args):
    run = subprocess.run([sys.executable, "-c", script, *args], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    return run.stdout


# The file size limit makes the write of the temporary file fail with EFBIG once it is created.
FAILED_WRITE = """
import access, errno, os, resource, signal, sys
data_dir = sys.argv[1]
access.save_access(data_dir, {"mode": "work", "allow": ["/a"]})
cached = access.load_access(data_dir)
old = open(os.path.join(data_dir, "vemora_access.json"), "rb").read()
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (0, resource.RLIM_INFINITY))
try:
    access.save_access(data_dir, {"mode": "personal"})
except OSError as e:
    assert e.errno == errno.EFBIG, e
else:
    raise AssertionError("the save did not fail")
assert open(os.path.join(data_dir, "vemora_access.json"), "rb").read() == old
assert os.listdir(data_dir) == ["vemora_access.json"]
assert access._CACHE["cfg"] is cached and access.load_access(data_dir) is cached
"""


def test_failed_write_keeps_the_old_file_and_the_cache_and_removes_the_temporary_file(data_dir):
    run_python(FAILED_WRITE, data_dir)


def test_failed_rename_removes_the_temporary_file(data_dir):
    target = os.path.join(data_dir, NAME)
    os.makedirs(os.path.join(target, "inside"))  # a non-empty directory cannot be replaced
    with pytest.raises(IsADirectoryError) as raised:
        access.save_access(data_dir, {"mode": "work"})
    assert raised.value.filename.startswith(target + ".tmp.")
    assert raised.value.filename2 == target
    assert os.listdir(data_dir) == [NAME]
    assert access.load_access(data_dir) == record()


def test_a_successful_save_leaves_no_temporary_file(data_dir):
    access.save_access(data_dir, {"mode": "work"})
    assert os.listdir(data_dir) == [NAME]


def plant_file(path):
    pathlib.Path(path).write_text("planted")


def plant_folder(path):
    os.makedirs(os.path.join(path, "inside"))


def plant_link_to_a_victim(path):
    victim = os.path.join(os.path.dirname(path), "victim")
    pathlib.Path(victim).write_text("victim")
    os.symlink(victim, path)


def plant_dangling_link(path):
    os.symlink(os.path.join(os.path.dirname(path), "nowhere"), path)


def snapshot(directory):
    """Every entry but the configuration file: its kind, link target and content."""
    entries = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if name == NAME:
            continue
        if os.path.islink(path):
            entries[name] = ("link", os.readlink(path))
        elif os.path.isdir(path):
            entries[name] = ("dir", sorted(os.listdir(path)))
        else:
            entries[name] = ("file", pathlib.Path(path).read_bytes())
    return entries


@pytest.mark.parametrize("plant", [plant_file, plant_folder, plant_link_to_a_victim, plant_dangling_link])
def test_a_leftover_at_the_old_temporary_name_is_never_touched(data_dir, plant):
    plant(os.path.join(data_dir, NAME + ".tmp"))
    before = snapshot(data_dir)
    for mode in ("work", "personal", "work"):
        assert access.save_access(data_dir, {"mode": mode, "allow": ["/a"]}) == record(mode, ["/a"])
        assert access.load_access(data_dir) == record(mode, ["/a"])
    assert snapshot(data_dir) == before
    assert not os.path.exists(os.path.join(data_dir, "nowhere"))


@pytest.mark.skipif(shutil.which("strace") is None, reason="needs strace")
def test_save_writes_a_file_of_its_own_and_renames_it_in_turn(data_dir):
    trace = os.path.join(data_dir, "trace")
    script = f"import access, os; print(os.getpid()); access.save_access({data_dir!r}, {{'mode': 'work'}})"
    run = subprocess.run(
        ["strace", "-o", trace, "-e", "trace=openat,flock,fsync,rename", sys.executable, "-c", script],
        capture_output=True,
        text=True,
    )
    if run.returncode != 0:
        pytest.skip("strace cannot trace here")
    calls = pathlib.Path(trace).read_text().splitlines()
    target = os.path.join(data_dir, NAME)
    tmp = rf"{re.escape(target)}\.tmp\.{run.stdout.strip()}\.[0-9a-f]{{16}}"

    def index(pattern, after):
        return next(i for i, line in enumerate(calls) if i > after and re.match(pattern, line))

    def fd_of(line):
        return re.search(r"= (\d+)$", calls[line]).group(1)

    # each step is looked for after the one before it: a missing or misplaced step stops the search
    tmp_opened = index(rf'openat\(AT_FDCWD, "{tmp}", O_WRONLY\|O_CREAT\|O_EXCL\|O_NOFOLLOW\|O_CLOEXEC, 0666\) = \d+$', -1)
    dir_opened = index(rf'openat\(AT_FDCWD, "{re.escape(data_dir)}", O_RDONLY\|O_CLOEXEC\|O_DIRECTORY\) = \d+$', tmp_opened)
    locked = index(rf"flock\({fd_of(dir_opened)}, LOCK_EX\) += 0", dir_opened)
    tmp_synced = index(rf"fsync\({fd_of(tmp_opened)}\) += 0", locked)
    renamed = index(rf'rename\("{tmp}", "{re.escape(target)}"\) += 0', tmp_synced)
    index(rf"fsync\({fd_of(dir_opened)}\) += 0", renamed)


def test_every_save_changes_the_signature(data_dir):
    signatures = []
    for i in range(20):
        access.save_access(data_dir, {"mode": "work" if i % 2 else "personal"})
        signatures.append(access.sig(data_dir))
    assert len(set(signatures)) == len(signatures)


def test_a_save_over_a_newer_file_moves_its_time_one_microsecond_past(data_dir):
    future_ns = 4_000_000_000_123_456_789
    write_raw(data_dir, "{}", mtime_ns=future_ns)
    access.save_access(data_dir, {"mode": "work"})
    assert os.stat(os.path.join(data_dir, NAME)).st_mtime_ns == future_ns + 1000


def test_a_save_over_an_older_file_keeps_its_own_time(data_dir):
    write_raw(data_dir, "{}", mtime_ns=1_000_000_000_000_000_000)
    access.save_access(data_dir, {"mode": "work"})
    assert os.stat(os.path.join(data_dir, NAME)).st_mtime > 1.6e9


def test_concurrent_saves_never_interleave(data_dir):
    configs = [{"mode": "work", "allow": [f"{ROOT}/{i}/" + "x" * (50 * i)]} for i in range(8)]
    errors = []

    def save_many(cfg):
        try:
            for _ in range(15):
                access.save_access(data_dir, cfg)
        except Exception as e:  # noqa: BLE001 - collected for the main thread
            errors.append(e)

    threads = [threading.Thread(target=save_many, args=(cfg,)) for cfg in configs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    written = json.loads(pathlib.Path(data_dir, NAME).read_text())
    assert written in [record("work", [os.path.normpath(c["allow"][0])]) for c in configs]
    assert os.listdir(data_dir) == [NAME]


# ---- the cache

def test_without_a_file_every_call_builds_a_fresh_record(data_dir):
    first = access.load_access(data_dir)
    second = access.load_access(data_dir)
    assert first == second == record()
    assert first is not second
    assert access._CACHE["cfg"] is second
    assert access._CACHE["mtime"] == 0


def test_a_hit_returns_the_same_instance(data_dir):
    path = write_raw(data_dir, '{"mode": "work", "allow": ["/a"]}')
    first = access.load_access(data_dir)
    assert access.load_access(data_dir) is first
    assert access.summary(data_dir)["allow"] is first["allow"]
    assert access._CACHE["cfg"] is first
    assert access._CACHE["mtime"] == os.stat(path).st_mtime
    assert access._CACHE["path"] == path


def test_a_save_empties_the_cache(data_dir):
    write_raw(data_dir, '{"mode": "work"}')
    before = access.load_access(data_dir)
    mtime = access._CACHE["mtime"]
    saved = access.save_access(data_dir, {"deny": ["/b", "/a"]})
    assert access._CACHE["cfg"] is None
    assert access._CACHE["mtime"] == mtime
    after = access.load_access(data_dir)
    assert after is not saved and after is not before
    assert after == saved == record(deny=["/a", "/b"])


def test_a_rewrite_with_the_same_time_keeps_the_cached_record(data_dir):
    write_raw(data_dir, '{"mode": "work"}', mtime_ns=1_700_000_000_500_000_000)
    cached = access.load_access(data_dir)
    write_raw(data_dir, '{"mode": "personal"}', mtime_ns=1_700_000_000_500_000_000)
    assert access.load_access(data_dir) is cached
    write_raw(data_dir, '{"mode": "personal"}', mtime_ns=1_700_000_000_600_000_000)
    assert access.load_access(data_dir) == record()


def test_a_file_that_could_not_be_read_is_read_again_at_the_same_time(data_dir):
    same_ns = 1_700_000_000_500_000_000
    target = os.path.join(data_dir, NAME)
    os.mkdir(target)
    os.utime(target, ns=(same_ns, same_ns))
    assert access.load_access(data_dir) == record()
    os.rmdir(target)
    write_raw(data_dir, '{"mode": "work"}', mtime_ns=same_ns)
    assert access.load_access(data_dir) == record("work")


def test_the_cache_tells_data_directories_apart(tmp_path):
    work, personal = tmp_path / "work", tmp_path / "personal"
    work.mkdir()
    personal.mkdir()
    same_time = 1_700_000_000_000_000_000
    write_raw(str(work), '{"mode": "work"}', mtime_ns=same_time)
    write_raw(str(personal), '{"mode": "personal"}', mtime_ns=same_time)
    assert access.load_access(str(work))["mode"] == "work"
    assert access.load_access(str(personal))["mode"] == "personal"
    assert access.load_access(str(work))["mode"] == "work"


def test_a_file_dated_at_the_epoch_counts_as_absent(data_dir):
    write_raw(data_dir, '{"mode": "work"}', mtime_ns=0)
    first = access.load_access(data_dir)
    assert first == record()
    assert access.load_access(data_dir) is not first


def test_clearing_the_cached_record_forces_a_reading(data_dir):
    write_raw(data_dir, '{"mode": "work"}', mtime_ns=1_700_000_000_000_000_000)
    access.load_access(data_dir)
    write_raw(data_dir, '{"mode": "personal"}', mtime_ns=1_700_000_000_000_000_000)
    access._CACHE["cfg"] = None
    assert access.load_access(data_dir) == record()
    assert access._CACHE["cfg"] == record()


# ---- the lock

def test_lock_is_not_recursive_and_times_out():
    assert access._LOCK.acquire()
    try:
        assert access._LOCK.locked()
        assert access._LOCK.acquire(blocking=False) is False
        assert access._LOCK.acquire(timeout=0.01) is False
    finally:
        access._LOCK.release()
    assert not access._LOCK.locked()
    with pytest.raises(RuntimeError):
        access._LOCK.release()
    with pytest.raises(ValueError):
        access._LOCK.acquire(False, 1)


def test_readers_wait_for_the_lock_without_holding_the_gil(data_dir):
    write_raw(data_dir, '{"mode": "work"}')
    done = threading.Event()
    with access._LOCK:
        reader = threading.Thread(target=lambda: (access.load_access(data_dir), done.set()), daemon=True)
        reader.start()
        assert not done.wait(0.05)  # blocked on the lock, while this thread keeps running
        counted = sum(range(100_000))
    assert done.wait(10)
    assert counted == 4_999_950_000
    reader.join()
