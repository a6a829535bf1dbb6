"""What the module offers the host: initialisation, attributes, tables."""
import re
import subprocess
import sys

import pytest

import vavedov

TABLES = {
    "LEAD_PLEASANTRY": (4, re.M),
    "PLEASANTRY": (7, re.I),
    "REDUNDANT": (18, re.I),
    "SYNONYM": (17, re.I),
    "HEDGING": (6, re.I),
    "CONNECTIVE": (7, re.I),
    "PREFIX_DROP": (5, re.I),
    "FILLER": (9, re.I),
    "FILLER_ULTRA": (9, re.I),
    "ARTICLES_MID": (1, 0),
}


def test_multi_phase_initialisation():
    # In a fresh interpreter: calling the entry point by hand must not disturb this one.
    probe = (
        "import ctypes, importlib.util as u; lib = ctypes.PyDLL(u.find_spec('vavedov').origin); "
        "init = lib.PyInit_vavedov; init.restype = ctypes.py_object; print(type(init()).__name__)"
    )
    out = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, check=True).stdout
    assert out.strip() == "moduledef"


@pytest.mark.parametrize("name, size_flags", TABLES.items())
def test_rule_tables(name, size_flags):
    size, flags = size_flags
    table = getattr(vavedov, name)
    assert len(table) == size
    for entry in table:
        pattern = entry[0] if isinstance(entry, tuple) else entry
        assert pattern.flags & (re.I | re.M) == flags


def test_table_entries():
    assert vavedov.SYNONYM[0][0].pattern == r"\butilize[ds]?\b" and vavedov.SYNONYM[0][1] == "use"
    assert vavedov.ARTICLES_MID[0].pattern == r"([a-z,;:])\s+(a|an|the)\s+([a-z])"
    assert vavedov._I == re.IGNORECASE


def test_code_symbols():
    assert vavedov._CODE_SYMS == frozenset("#$%&()*+/:<=>@[\\]^`{|}~")


@pytest.mark.parametrize("name", ["compress", "estimate_savings", "_mask_protected", "_unmask", "_is_nonprose", "main"])
def test_functions_are_documented(name):
    assert getattr(vavedov, name).__doc__
