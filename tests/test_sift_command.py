"""The vemora_sift command: the host's argument parser, standard input, and the JSON record."""
import json
import os
import shutil
import subprocess
import sys

import pytest

from sift_fixtures import leaf, module_dir, save_model, tree_model, write_freq

COMMAND = shutil.which("vemora_sift", path=os.path.dirname(sys.executable))
LONG = " ".join(["river"] * 45)


def run(*args, stdin="", directory=None):
    if directory is None:
        assert COMMAND, "the vemora_sift command is not installed beside the interpreter"
        argv = [COMMAND, *args]
    else:  # the module copy beside fixture assets, run the way the console script runs it
        code = f"import sys; sys.path.insert(0, {str(directory)!r}); sys.argv[0] = 'vemora_sift'; import vemora_sift; vemora_sift.main()"
        argv = [sys.executable, "-c", code, *args]
    return subprocess.run(argv, input=stdin.encode(), capture_output=True)


@pytest.fixture(scope="module")
def with_model(tmp_path_factory):
    directory = module_dir(tmp_path_factory.mktemp("cmd"))
    write_freq(directory, {"river": 100, "the": 0})
    save_model(directory, tree_model([[leaf(0.0)]], default_ratio=0.5))
    return directory


@pytest.fixture(scope="module")
def without_model(tmp_path_factory):
    return module_dir(tmp_path_factory.mktemp("bare"))


@pytest.mark.parametrize(
    "args, stdin",
    [
        (["--ratio", "0.3", *LONG.split()], ""),
        ([*LONG.split(), "--ratio", "0.3"], ""),
        ([*LONG.split(), "--ratio=0.3"], ""),
        ([*LONG.split(), "--rat", "0.3"], ""),
        (["--ratio", "0.3"], LONG),
        (["--ratio", "0.3", "--", *LONG.split()], ""),
    ],
)
def test_same_request_in_every_accepted_form(with_model, args, stdin):
    result = run(*args, stdin=stdin, directory=with_model)
    assert result.returncode == 0, result.stderr
    # round(0.3 * 45) = 14 kept by the ratio; the drop cap (27 of 45) brings back 4 more
    assert result.stdout.decode() == " ".join(["river"] * 18) + "\n"


@pytest.mark.parametrize(
    "args",
    [["some", "--ratio", "0.3", "long", "text"], ["--ratio", "abc", "text"], ["--ratio"], ["--bogus", "x"]],
)
def test_usage_errors_exit_2(without_model, args):
    result = run(*args, directory=without_model)
    assert result.returncode == 2 and result.stdout == b"" and b"usage:" in result.stderr


def test_help(without_model):
    result = run("--help", directory=without_model)
    assert result.returncode == 0 and b"--ratio" in result.stdout and b"--stats" in result.stdout


def test_words_starting_with_a_dash_follow_double_dash(without_model):
    result = run("--", "-x", "y", directory=without_model)
    assert result.stdout == b"-x y\n"


@pytest.mark.parametrize(
    "args, stdin, out",
    [
        (["a", "short", "text"], "", b"a short text\n"),
        ([], "", b"\n"),
        ([""], "from stdin\n", b"from stdin\n\n"),
    ],
)
def test_without_assets_text_passes_through(without_model, args, stdin, out):
    assert run(*args, stdin=stdin, directory=without_model).stdout == out


@pytest.mark.parametrize(
    "fixture, args, record",
    [
        ("without_model", ["--stats", "some", "text"],
         {"input_chars": 9, "output_chars": 9, "saved": 0, "savings_ratio": 0.0, "approx_tokens_saved": 0, "model": False}),
        ("without_model", ["--stats"],
         {"input_chars": 0, "output_chars": 0, "saved": 0, "savings_ratio": 1.0, "approx_tokens_saved": 0, "model": False}),
        ("with_model", ["--stats", "--ratio", "0.5", *LONG.split()],
         {"input_chars": 269, "output_chars": 131, "saved": 138, "savings_ratio": 0.513, "approx_tokens_saved": 34, "model": True}),
    ],
)
def test_stats_record(request, fixture, args, record):
    result = run(*args, directory=request.getfixturevalue(fixture))
    assert json.loads(result.stdout) == record
    first_lines = result.stdout.decode().splitlines()[:2]
    assert first_lines == ["{", f' "input_chars": {record["input_chars"]},']


def test_installed_command_without_assets_prints_its_input():
    result = run("--stats", "plain", "words")
    assert result.returncode == 0 and json.loads(result.stdout)["saved"] == 0
