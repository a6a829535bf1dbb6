"""The installed type stubs match the modules, and the examples run and type-check."""
import ast
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import access
import vavedov
import vemora_sift

EXAMPLES = Path(__file__).resolve().parent.parent / "examples"
MODULES = {"vavedov": vavedov, "vemora_sift": vemora_sift, "access": access}


def stub_functions(module):
    """(name, [(parameter, default source or None)]) of every function in the installed stub."""
    stub = Path(module.__file__).with_name(module.__name__ + ".pyi")
    tree = ast.parse(stub.read_text())
    seen = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            args = node.args.args
            defaults = [None] * (len(args) - len(node.args.defaults)) + node.args.defaults
            seen[node.name] = [(a.arg, None if d is None else ast.literal_eval(d)) for a, d in zip(args, defaults)]
    return seen


def module_parameters(function):
    """The parameter names and defaults the extension itself reports."""
    text, _, defaults = function.__nb_signature__[0]
    names = re.findall(r"(\w+):", text.split("(", 1)[1].rsplit(")", 1)[0])
    defaults = list(defaults or ())
    return list(zip(names, [None] * (len(names) - len(defaults)) + defaults))


@pytest.mark.parametrize("name", sorted(MODULES))
def test_stub_functions_exist_with_the_same_parameters(name):
    module = MODULES[name]
    for function, params in stub_functions(module).items():
        assert hasattr(module, function), function
        assert module_parameters(getattr(module, function)) == params, function


@pytest.mark.parametrize("name", sorted(MODULES))
def test_every_public_function_has_a_stub_and_a_docstring(name):
    module = MODULES[name]
    stubbed = stub_functions(module)
    public = [n for n in dir(module) if not n.startswith("_") and callable(getattr(module, n))
              and type(getattr(module, n)).__name__ == "nb_func"]
    assert public and all(n in stubbed for n in public)
    assert module.__doc__ and all(getattr(module, n).__doc__ for n in public)


def test_examples_pass_strict_type_checking():
    result = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", str(EXAMPLES)],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr


def run_example(name, *args, cwd=None):
    return subprocess.run([sys.executable, str(EXAMPLES / name), *args], capture_output=True, text=True, cwd=cwd,
                          check=True)


def test_compare_levels():
    out = run_example("compare_levels.py").stdout
    assert all(f"{level}:" in out for level in ["lite", "balanced", "ultra", "max"])


def test_compress_for_agent(tmp_path):
    notes = tmp_path / "notes.md"
    notes.write_text("You should just run `make test` first.\n\nIt is very slow in general, however.\n")
    result = run_example("compress_for_agent.py", str(notes), "--level", "ultra")
    assert result.stdout == "Run `make test` first.\n\nIt is slow, however.\n"
    assert "saved" in result.stderr


def test_gated_walk(tmp_path):
    data, tree = tmp_path / "data", tmp_path / "tree"
    (tree / "open").mkdir(parents=True)
    (tree / "secret").mkdir()
    (tree / "open" / "a.txt").write_text("a")
    (tree / "secret" / "b.txt").write_text("b")
    os.symlink(tree / "secret" / "b.txt", tree / "open" / "link.txt")
    data.mkdir()
    access.save_access(str(data), {"mode": "personal", "deny": [str(tree / "secret")]})
    out = run_example("gated_walk.py", str(data), str(tree)).stdout.split()
    assert out == [str(tree / "open" / "a.txt")]


def test_typed_usage_runs():
    run_example("typed_usage.py")
