import sys
import types

import pytest


@pytest.fixture
def fake_sift(monkeypatch):
    """Installs a stand-in vemora_sift module and returns it; its behaviour is set per test."""
    module = types.ModuleType("vemora_sift")
    module.calls = []
    module.available = lambda: True

    def prune(text, ratio=None, **kwargs):
        module.calls.append((text, ratio, kwargs))
        return "PRUNED:" + text

    module.prune = prune
    monkeypatch.setitem(sys.modules, "vemora_sift", module)
    return module
