"""The installed `access` command, run as a separate process."""

import os
import shutil
import subprocess
import sys

import pytest

import access

COMMAND = shutil.which("access", path=os.path.dirname(sys.executable)) or shutil.which("access")

EMPTY_SUMMARY = '{\n "mode": "personal",\n "allow": [],\n "deny": [],\n "protected": false\n}\n'


def run(*args, cwd):
    return subprocess.run([COMMAND, *args], cwd=cwd, capture_output=True, text=True, timeout=60)


@pytest.fixture
def dirs(tmp_path):
    base = os.path.realpath(tmp_path)
    for d in ["data", "empty", "proj/secret", "élan"]:
        os.makedirs(os.path.join(base, d))
    access.save_access(os.path.join(base, "data"), {"mode": "work", "allow": [f"{base}/proj", f"{base}/élan"], "deny": [f"{base}/proj/secret"]})
    return base


def test_summary_layout(dirs):
    result = run("summary", "data", cwd=dirs)
    assert result.returncode == 0
    assert result.stderr == ""
    assert result.stdout == (
        "{\n"
        ' "mode": "work",\n'
        ' "allow": [\n'
        f'  "{dirs}/proj",\n'
        f'  "{dirs}/\\u00e9lan"\n'
        " ],\n"
        ' "deny": [\n'
        f'  "{dirs}/proj/secret"\n'
        " ],\n"
        ' "protected": true\n'
        "}\n"
    )


@pytest.mark.parametrize(
    "args, cwd, expected",
    [
        ([], "empty", EMPTY_SUMMARY),
        (["summary"], "empty", EMPTY_SUMMARY),
        # a lone argument is the form word, never the directory
        (["data"], "empty", EMPTY_SUMMARY),
        (["CHECK", "empty", "anything"], ".", EMPTY_SUMMARY),
        (["show", "missing-dir"], ".", EMPTY_SUMMARY),
        (["check", "data", "proj/x"], ".", "True\n"),
        (["check", "data", "proj/secret/x"], ".", "False\n"),
        (["check", "data", "elsewhere"], ".", "False\n"),
        (["check", "empty", "/anything", "ignored", "args"], ".", "True\n"),
        (["check", "missing-dir", "proj/secret"], ".", "True\n"),
    ],
)
def test_command(dirs, args, cwd, expected):
    result = run(*args, cwd=os.path.join(dirs, cwd))
    assert (result.returncode, result.stdout, result.stderr) == (0, expected, "")


@pytest.mark.parametrize("args", [["check"], ["check", "data"]])
def test_check_without_a_path_fails_with_the_host_report(dirs, args):
    result = run(*args, cwd=dirs)
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr.startswith("Traceback")
    assert result.stderr.rstrip().endswith("IndexError: list index out of range")


def test_the_command_never_writes(dirs):
    before = sorted(os.listdir(os.path.join(dirs, "data")))
    run("check", "data", "proj", cwd=dirs)
    run(cwd=os.path.join(dirs, "empty"))
    assert sorted(os.listdir(os.path.join(dirs, "data"))) == before
    assert os.listdir(os.path.join(dirs, "empty")) == []
