"""Hostile and huge inputs: nothing crashes, hangs or goes quadratic."""
import sys
import threading

import pytest

import vavedov


@pytest.fixture(autouse=True)
def no_second_stage(monkeypatch):
    monkeypatch.setitem(sys.modules, "vemora_sift", None)


@pytest.mark.parametrize(
    "text",
    [
        "You should just go. " * 500_000,  # 10 MB of prose
        "word __CMP_1__ " * 100_000,
        "see `" * 10_000 + " done now",
        "x" + "`" * 10_000 + " y z",
        "a b\x00c d\x00" * 1000,
        "you should\n" + "\n" * 1_000_000 + "just go",
        "a \ud800 b \udfff just \udc80 go very well",
        "```" * 30_000 + " text here",
        "http://" + "a" * 1_000_000 + " then more words",
        " /a" * 200_000,
        "However, it works\n" * 200_000,  # every line begins with an edit
        "it is just\nvery slow\n" * 200_000,  # every other line feed is edited away
    ],
    ids=["10MB", "placeholders", "backticks", "tick-run", "nul", "newlines", "surrogates", "fences", "long-url", "paths",
         "edited-line-starts", "edited-line-ends"],
)
@pytest.mark.parametrize("level", ["lite", "ultra"])
def test_hostile_inputs_complete(text, level):
    out = vavedov.compress(text, level)
    assert isinstance(out, str) and len(out) <= len(text)


def test_lone_surrogates_round_trip_through_masking():
    text = "\udc80 `code \ud800` and https://x/\udfff done"
    masked, stash = vavedov._mask_protected(text)
    assert vavedov._unmask(masked, stash) == text


def test_many_threads_agree():
    texts = [f"Basically you should just check log number {i}. It is very slow in general." for i in range(200)]
    expected = [vavedov.compress(t, "ultra") for t in texts]
    results = [None] * 8

    def work(k):
        results[k] = [vavedov.compress(t, "ultra") for t in texts]

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(r == expected for r in results)
