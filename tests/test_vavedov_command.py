"""estimate_savings and the vavedov command."""
import json
import os
import shutil
import subprocess
import sys

import pytest

import vavedov

COMMAND = shutil.which("vavedov", path=os.path.dirname(sys.executable))


@pytest.fixture(autouse=True)
def no_second_stage(monkeypatch):
    monkeypatch.setitem(sys.modules, "vemora_sift", None)


@pytest.mark.parametrize(
    "text, level, record",
    [
        ("", "balanced", [0, 0, 0, 0.0, 1.0, 0]),
        ("Hello", "balanced", [5, 5, 0, 1.0, 0.0, 0]),
        ("In order to fix it, simply restart the server now.", "balanced", [50, 30, 20, 0.6, 0.4, 5]),
        ("Please note that the top of the list is sorted.", "ultra", [47, 23, 24, 0.4894, 0.5106, 6]),
        ("just now should", "balanced", [15, 10, 5, 0.6667, 0.3333, 1]),
        ("just now \U0001F600 should", "balanced", [17, 12, 5, 0.7059, 0.2941, 1]),
        (b"abc", "balanced", [3, 3, 0, 1.0, 0.0, 0]),
        (["x", "y"], "lite", [2, 2, 0, 1.0, 0.0, 0]),
    ],
)
def test_estimate_savings(text, level, record):
    keys = ["input_chars", "output_chars", "saved", "ratio", "savings_ratio", "approx_tokens_saved"]
    got = vavedov.estimate_savings(text, level=level)
    assert list(got) == keys
    assert list(got.values()) == record
    assert [type(v) for v in got.values()] == [int, int, int, float, float, int]


@pytest.mark.parametrize("bad", [None, 5, 2.5])
def test_estimate_savings_without_length_is_a_type_error(bad):
    with pytest.raises(TypeError):
        vavedov.estimate_savings(bad)


def run(*args, stdin=""):
    assert COMMAND, "the vavedov command is not installed beside the interpreter"
    return subprocess.run([COMMAND, *args], input=stdin.encode(), capture_output=True, env={**os.environ, "PYTHONIOENCODING": "utf-8"})


@pytest.mark.parametrize(
    "args, stdin, out",
    [
        (["Basically", "you", "should", "just", "check", "the", "logs."], "", "Check logs.\n"),
        (["--lite", "Basically", "you", "should", "just", "check", "the", "logs."], "", "Basically you should just check the logs.\n"),
        (["--ultra", "It", "is", "slow", "in", "general.", "--lite"], "", "It is slow.\n"),
        (["--lite", "--ultra", "some", "text"], "", "Some text\n"),
        (["--max", "some", "text"], "", "--max some text\n"),
        (["some", "words", "--file", "x"], "", "some words --file x\n"),
        ([], "", "\n"),
        ([""], "", "\n"),
        ([], "you should just go.\n", "Go.\n"),
        ([], "line one is here\r\nline two is here\r", "Line one is here\nline two is here\n"),
    ],
)
def test_command_output(args, stdin, out):
    result = run(*args, stdin=stdin)
    assert result.returncode == 0, result.stderr
    assert result.stdout.decode() == out


def test_stats_json_byte_for_byte():
    result = run("--stats", "Hello")
    assert result.stdout == (
        b'{\n "input_chars": 5,\n "output_chars": 5,\n "saved": 0,\n "ratio": 1.0,\n'
        b' "savings_ratio": 0.0,\n "approx_tokens_saved": 0\n}\n'
    )


@pytest.mark.parametrize(
    "args, stdin, record",
    [
        (["--stats"], "", {"input_chars": 0, "output_chars": 0, "saved": 0, "ratio": 0.0, "savings_ratio": 1.0, "approx_tokens_saved": 0}),
        (["In", "order", "to", "fix", "it,", "--stats", "simply", "restart", "the", "server", "now."], "",
         {"input_chars": 50, "output_chars": 30, "saved": 20, "ratio": 0.6, "savings_ratio": 0.4, "approx_tokens_saved": 5}),
    ],
)
def test_stats_anywhere(args, stdin, record):
    result = run(*args, stdin=stdin)
    assert json.loads(result.stdout) == record


def test_file_is_read_as_utf8_with_replacement_and_newline_translation(tmp_path):
    path = tmp_path / "in.txt"
    path.write_bytes(b"You should just read caf\xc3\xa9 \xff notes.\r\nNext line is here\rand more")
    result = run("--file", str(path), "ignored", "--ultra")
    assert result.returncode == 0
    assert result.stdout.decode() == "Read caf\u00e9 \ufffd notes.\nNext line is here\nand more\n"


@pytest.mark.parametrize("args, error", [(["--file"], b"IndexError"), (["--file", "/nonexistent/x"], b"FileNotFoundError")])
def test_failures_exit_1_with_the_interpreter_report(args, error):
    result = run(*args)
    assert result.returncode == 1
    assert result.stdout == b""
    assert b"Traceback" in result.stderr and error in result.stderr


def test_placeholder_shaped_input_is_no_failure():
    result = run("text", "with", "__CMP_3__", "inside")
    assert (result.returncode, result.stdout) == (0, b"Text with __CMP_3__ inside\n")
