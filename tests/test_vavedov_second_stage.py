"""The chain into vemora_sift, reached by name at call time."""
import sys

import pytest

import vavedov

TEXT = "Basically you should just check the logs. It is very slow in general."
ULTRA = "Check logs. It is slow."


def test_max_hands_the_restored_result_to_prune(fake_sift):
    assert vavedov.compress(TEXT, "max") == "PRUNED:" + ULTRA
    assert fake_sift.calls == [(ULTRA, None, {})]


@pytest.mark.parametrize("level, expected_input", [("lite", TEXT), ("balanced", "Check logs. It is slow in general.")])
def test_prune_ratio_switches_the_second_stage_on_at_any_level(fake_sift, level, expected_input):
    vavedov.compress(TEXT, level, prune_ratio=0.5)
    assert fake_sift.calls == [(expected_input, 0.5, {})]


def test_prune_ratio_is_passed_unchanged_by_keyword(fake_sift):
    seen = []
    fake_sift.prune = lambda text, *, ratio: seen.append(ratio) or text
    vavedov.compress(TEXT, "max")
    vavedov.compress(TEXT, "lite", prune_ratio="0.3")
    assert seen == [None, "0.3"]


def test_no_second_stage_below_max(fake_sift):
    vavedov.compress(TEXT, "ultra")
    assert fake_sift.calls == []


def test_unavailable_pruner_is_not_called(fake_sift):
    fake_sift.available = lambda: 0
    assert vavedov.compress(TEXT, "max") == ULTRA
    assert fake_sift.calls == []


def _raise(exc):
    def f(*args, **kwargs):
        raise exc

    return f


@pytest.mark.parametrize("where", ["available", "prune"])
@pytest.mark.parametrize("exc", [ValueError("x"), RuntimeError("y"), MemoryError(), OSError(5, "io")])
def test_ordinary_failures_leave_the_rule_result(fake_sift, where, exc):
    setattr(fake_sift, where, _raise(exc))
    assert vavedov.compress(TEXT, "max") == ULTRA


def test_failing_truth_value_of_available_is_swallowed(fake_sift):
    class Odd:
        def __bool__(self):
            raise ValueError("no truth")

    fake_sift.available = lambda: Odd()
    assert vavedov.compress(TEXT, "max") == ULTRA


def test_missing_module_leaves_the_rule_result(monkeypatch):
    monkeypatch.setitem(sys.modules, "vemora_sift", None)
    assert vavedov.compress(TEXT, "max") == ULTRA
    assert vavedov.compress(TEXT, "lite", prune_ratio=0.2) == TEXT.replace("Basically", "Basically")


@pytest.mark.parametrize("where", ["available", "prune"])
@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit])
def test_interrupt_and_exit_pass_through(fake_sift, where, exc):
    setattr(fake_sift, where, _raise(exc()))
    with pytest.raises(exc):
        vavedov.compress(TEXT, "max")


def test_second_stage_result_is_returned_as_is(fake_sift):
    sentinel = object()
    fake_sift.prune = lambda text, ratio=None: sentinel
    assert vavedov.compress(TEXT, "max") is sentinel


def test_non_prose_never_reaches_the_second_stage(fake_sift):
    assert vavedov.compress("Hello", "max") == "Hello"
    assert fake_sift.calls == []
