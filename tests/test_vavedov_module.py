"""What the module offers the host: initialisation, attributes, tables."""
import re
import subprocess
import sys

import pytest

import reference_vavedov as reference
import vavedov

# Every rule table beside the plain-Python rendering's list and the flags it compiles that list
# with: one pattern or replacement changed, added, dropped or moved shows here.
TABLES = {
    "LEAD_PLEASANTRY": (reference.LEAD, re.M),
    "PLEASANTRY": (reference.PLEASANTRY, re.I),
    "REDUNDANT": (reference.REDUNDANT, re.I),
    "SYNONYM": (reference.SYNONYM, re.I),
    "HEDGING": (reference.HEDGING, re.I),
    "CONNECTIVE": (reference.CONNECTIVE, re.I),
    "PREFIX_DROP": (reference.PREFIX_DROP, re.I),
    "FILLER": (reference.FILLER, re.I),
    "FILLER_ULTRA": (reference.FILLER_ULTRA, re.I),
    "ARTICLES_MID": ([reference.ARTICLES_MID], 0),
}


def test_multi_phase_initialisation():
    # In a fresh interpreter: calling the entry point by hand must not disturb this one.
    probe = (
        "import ctypes, importlib.util as u; lib = ctypes.PyDLL(u.find_spec('vavedov').origin); "
        "init = lib.PyInit_vavedov; init.restype = ctypes.py_object; print(type(init()).__name__)"
    )
    out = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, check=True).stdout
    assert out.strip() == "moduledef"


@pytest.mark.parametrize("name, expected", TABLES.items())
def test_rule_tables_equal_the_reference(name, expected):
    entries, flags = expected
    table = getattr(vavedov, name)
    # Substitution tables hold (pattern, replacement) pairs, the others patterns alone.
    got = [(e[0].pattern, e[1]) if isinstance(e, tuple) else e.pattern for e in table]
    assert got == entries
    assert all((e[0] if isinstance(e, tuple) else e).flags & (re.I | re.M) == flags for e in table)


def test_table_entries():
    assert vavedov.SYNONYM[0][0].pattern == r"\butilize[ds]?\b" and vavedov.SYNONYM[0][1] == "use"
    assert vavedov.ARTICLES_MID[0].pattern == r"([a-z,;:])\s+(a|an|the)\s+([a-z])"
    assert vavedov._I == re.IGNORECASE


def test_code_symbols():
    assert vavedov._CODE_SYMS == frozenset("#$%&()*+/:<=>@[\\]^`{|}~")


@pytest.mark.parametrize("name", ["compress", "estimate_savings", "_mask_protected", "_unmask", "_is_nonprose", "main"])
def test_functions_are_documented(name):
    assert getattr(vavedov, name).__doc__
