"""A denied folder stays denied under every other name it has: real bind mounts of the folder
and of its parent, in both modes, through is_scannable, roots_to_scan and the access command.
A case variant on a case-insensitive volume is the same kind of alias: the same directory by
device and inode under a name that differs."""

import os
import shutil
import subprocess
import sys

import pytest

import access


@pytest.fixture
def bind(tmp_path):
    """bind(source, target) mounts source at target; every mount is undone whatever happens."""
    if shutil.which("mount") is None:
        pytest.skip("no mount command")
    mounted = []

    def mount(source, target):
        os.makedirs(target)
        run = subprocess.run(["mount", "--bind", source, target], capture_output=True, text=True)
        if run.returncode != 0:
            pytest.skip(f"bind mounts are not permitted here: {run.stderr.strip()}")
        mounted.append(target)

    yield mount
    for target in reversed(mounted):
        subprocess.run(["umount", "-l", target], check=False)


@pytest.fixture
def tree(tmp_path, bind):
    """src/{secret/deep/er, secretive, public}, allowed/inner and a data directory, plus
    aliases: the parent of the denied folder, the denied folder itself and an allowed folder."""
    base = os.path.realpath(tmp_path)
    for d in ["data", "src/secret/deep/er", "src/secretive", "src/public", "allowed/inner"]:
        os.makedirs(os.path.join(base, d))
    for f in ["src/secret/key.pem", "src/secret/deep/er/notes.txt", "src/secretive/x", "allowed/inner/y"]:
        with open(os.path.join(base, f), "w") as out:
            out.write("content")
    bind(f"{base}/src", f"{base}/alias_of_src")
    bind(f"{base}/src/secret", f"{base}/alias_of_secret")
    bind(f"{base}/allowed", f"{base}/alias_of_allowed")
    return base


def configure(base, mode):
    data_dir = os.path.join(base, "data")
    access.save_access(data_dir, {"mode": mode, "allow": [f"{base}/src", f"{base}/allowed"], "deny": [f"{base}/src/secret"]})
    return data_dir


# path below the tree -> scannable in personal mode, in work mode
ALIAS_CASES = [
    ("alias_of_src/secret", False, False),
    ("alias_of_src/secret/key.pem", False, False),
    ("alias_of_secret", False, False),
    ("alias_of_secret/key.pem", False, False),
    ("alias_of_secret/deep/er/notes.txt", False, False),
    ("alias_of_secret/deep/er/missing/file", False, False),
    # a sibling that merely shares the prefix is another folder
    ("alias_of_src/secretive/x", True, False),
    ("src/secretive/x", True, True),
    ("alias_of_src/public", True, False),
    # an allowed folder seen through an alias is not allowed under that name
    ("alias_of_allowed/inner/y", True, False),
    ("allowed/inner/y", True, True),
    # by name, as before
    ("src/secret/key.pem", False, False),
]


@pytest.mark.parametrize("relative, personal, work", ALIAS_CASES)
def test_aliases_of_a_denied_folder_are_refused(tree, relative, personal, work):
    path = os.path.join(tree, relative)
    for mode, expected in (("personal", personal), ("work", work)):
        data_dir = configure(tree, mode)
        assert access.is_scannable(path, data_dir) is expected, mode
        if mode == "personal":  # work mode scans its allowed roots, whatever the defaults
            assert access.roots_to_scan([path], data_dir) == ([path] if expected else [])
        check = subprocess.run(
            [os.path.join(os.path.dirname(sys.executable), "access"), "check", data_dir, path],
            capture_output=True,
            text=True,
        )
        assert check.stdout == f"{expected}\n", (mode, check.stderr)


def test_work_mode_roots_skip_an_allowed_root_that_is_an_alias_of_a_denied_folder(tree):
    data_dir = os.path.join(tree, "data")
    allow = [f"{tree}/alias_of_secret", f"{tree}/allowed"]
    access.save_access(data_dir, {"mode": "work", "allow": allow, "deny": [f"{tree}/src/secret"]})
    assert access.roots_to_scan([], data_dir) == [f"{tree}/allowed"]


def test_identities_are_taken_again_when_the_configuration_changes(tree, bind):
    data_dir = configure(tree, "personal")
    late = os.path.join(tree, "late_alias")
    assert access.is_scannable(os.path.join(late, "key.pem"), data_dir)  # nothing there yet
    bind(f"{tree}/src/secret", late)
    assert not access.is_scannable(os.path.join(late, "key.pem"), data_dir)
    access.save_access(data_dir, {"mode": "personal", "deny": []})
    assert access.is_scannable(os.path.join(late, "key.pem"), data_dir)


def test_a_deny_root_created_after_the_reading_is_judged_by_name(tmp_path, bind):
    base = os.path.realpath(tmp_path)
    os.makedirs(os.path.join(base, "data"))
    data_dir = configure(base, "personal")
    assert access.is_scannable(base, data_dir)  # the configuration is read now
    os.makedirs(os.path.join(base, "src/secret"))
    bind(f"{base}/src/secret", f"{base}/alias")
    assert not access.is_scannable(f"{base}/src/secret/key.pem", data_dir)
    assert access.is_scannable(f"{base}/alias/key.pem", data_dir)
    os.utime(os.path.join(data_dir, "vemora_access.json"), ns=(0, 1_900_000_000_000_000_000))  # a reload
    assert not access.is_scannable(f"{base}/alias/key.pem", data_dir)
