"""prune and estimate with fixture models, against a plain-Python rendering and the safety rules."""
import json
import os
import random
import textwrap
from pathlib import Path

import numpy as np
import pytest

import vemora_sift
from sift_fixtures import leaf, module_dir, ranking_trees, run, save_model, tree_model, write_freq

TESTS = Path(__file__).parent
COMMON = {"the": 0, "a": 2, "of": 3, "and": 4, "to": 5, "is": 6, "in": 8, "it": 9, "that": 12, "was": 15,
          "for": 18, "on": 20, "with": 22, "as": 25, "cat": 140, "sat": 160, "mat": 200, "river": 170,
          "quietly": 190, "engine": 150, "report": 120, "very": 30, "however": 60}
VOCAB = ("the a of and to is in it that was for on with as cat sat mat river quietly engine report very "
         "however However not NOT never without only but don't x_y v2 2024 3rd café naïve Straße well-known "
         "rock'n'roll data model token quick brown fox jumps over lazy dog").split()
TAILS = [" ", " ", " ", "  ", "\n", "\n\n", ", ", ". ", "! ", "? ", "; ", " (", ") ", "\t"]

MODELS = {
    "trees": ranking_trees(),  # many tokens tie, which exercises the index order of ties
    "flat": tree_model([[leaf(0.0)]]),  # every token ties
}


def make_text(rng, words):
    parts = []
    for _ in range(words):
        parts.append(rng.choice(VOCAB) + rng.choice(TAILS))
        if rng.random() < 0.03:
            parts.append(rng.choice(["`code span` ", "```\nfenced  block\n``` ", "https://x.y/z ", "/usr/lib/x ",
                                     "__CMP_0__ ", "42. "]))
    return "".join(parts)


def texts(seed, count=120):
    rng = random.Random(seed)
    return [make_text(rng, rng.choice([10, 39, 40, 45, 60, 120, 300])) for _ in range(count)]


@pytest.fixture(scope="module", params=sorted(MODELS))
def pruner(request, tmp_path_factory):
    directory = module_dir(tmp_path_factory.mktemp(request.param))
    write_freq(directory, COMMON)
    save_model(directory, MODELS[request.param])
    return directory


def run_with_reference(directory, code, cases):
    """Runs `code` beside the module copy with the reference pruner imported and `cases` loaded."""
    (directory / "cases.json").write_text(json.dumps(cases))
    prologue = f"sys.path.insert(1, {str(TESTS)!r})\nimport reference_prune\n"
    prologue += f"cases = json.load(open({str(directory / 'cases.json')!r}))\n"
    return run(directory, prologue + textwrap.dedent(code))


@pytest.mark.parametrize("ratio", [None, 0.2, 0.35, 0.5, 0.95, "0.6", 5, -1])
def test_prune_equals_reference(pruner, ratio):
    result = run_with_reference(
        pruner,
        f"""
        result = [[t, vemora_sift.prune(t, ratio={ratio!r}), reference_prune.prune(vemora_sift, t, {ratio!r})]
                  for t in cases]
        """,
        texts(seed=len(str(ratio))),
    )
    mismatches = [(t, a, b) for t, a, b in result if a != b]
    assert not mismatches, mismatches[0]
    assert any(a != t for t, a, _ in result)  # some texts were pruned


@pytest.mark.parametrize("forced", [("however",), ["however", "cat"], {"river"}, "the cat", {"the": 1}])
def test_forced_tokens_of_any_container_equal_reference(pruner, forced):
    result = run_with_reference(
        pruner,
        f"""
        forced = {forced!r}
        result = [[vemora_sift.prune(t, 0.2, forced), reference_prune.prune(vemora_sift, t, 0.2, forced)]
                  for t in cases]
        """,
        texts(seed=7, count=40),
    )
    assert all(a == b for a, b in result)


# vavedov's masking is looked up by name at every call: whatever stands there is used, and a
# failure leaves the text unmasked or the placeholders in place. The change comes before the first
# call or after one that found vavedov's own functions.
@pytest.mark.parametrize("first_call", ["", "vemora_sift.prune(cases[0])"], ids=["fresh", "after-call"])
@pytest.mark.parametrize(
    "setup",
    [
        "",
        "sys.modules['vavedov'] = None",
        "import vavedov; vavedov._mask_protected = lambda t: (t.replace('`', ''), [])",
        "import vavedov; vavedov._mask_protected = lambda t: 1 / 0",
        "import vavedov; vavedov._unmask = lambda t, stash: 1 / 0",
        "import vavedov; vavedov._unmask = lambda t, stash: t.upper()",
        "import vavedov; del vavedov._unmask",
        "import types, vavedov; other = types.ModuleType('vavedov'); other._unmask = vavedov._unmask; "
        "other._mask_protected = lambda t: (t.replace('`', ''), []); sys.modules['vavedov'] = other",
    ],
    ids=["own", "absent", "other-mask", "failing-mask", "failing-unmask", "other-unmask", "no-unmask", "other-module"],
)
def test_masking_bound_by_name_equals_reference(pruner, first_call, setup):
    result = run_with_reference(
        pruner,
        f"""
        {first_call}
        {setup}
        result = [[vemora_sift.prune(t, 0.3), reference_prune.prune(vemora_sift, t, 0.3)] for t in cases]
        """,
        texts(seed=11, count=60),
    )
    assert all(a == b for a, b in result)


def test_language_gate_reads_texts_of_every_width(pruner):
    # 198 Latin letters: 35 more letters beyond the Latin blocks tip the share over 15 %, 34 do
    # not. Greek letters make the str two bytes a character, mathematical capitals four, curly
    # quotes are no letters at all.
    base = "the river cat sat on the mat very quietly " * 6
    extras = ["\u03b1" * 34, "\u03b1" * 35, "\U0001d400" * 34, "\U0001d400" * 35, "\u2019" * 40]
    result = run_with_reference(
        pruner,
        """
        result = [[t is vemora_sift.prune(t, 0.3),
                   vemora_sift.prune(t, 0.3) == reference_prune.prune(vemora_sift, t, 0.3)] for t in cases]
        """,
        [base + extra for extra in extras],
    )
    assert result == [[False, True], [True, True], [False, True], [True, True], [False, True]]


def test_failed_unmasking_keeps_the_placeholders(pruner):
    # "x__CMP_1" before a code span reads, once masked, as a placeholder for a region never
    # stashed: restoring fails, and the pruned text keeps its placeholders.
    text = "see x__CMP_1`code` here and " + "the river cat sat on the mat very quietly " * 6
    result = run_with_reference(
        pruner, "result = [vemora_sift.prune(cases[0], 0.3), reference_prune.prune(vemora_sift, cases[0], 0.3)]", [text]
    )
    assert result[0] == result[1] and "__CMP_" in result[0]


def test_interrupt_in_masking_passes_through(pruner):
    result = run(
        pruner,
        """
        import vavedov
        def interrupt(text):
            raise KeyboardInterrupt
        vavedov._mask_protected = interrupt
        try:
            vemora_sift.prune("the river " * 30)
            result = "returned"
        except KeyboardInterrupt:
            result = "raised"
        """,
    )
    assert result == "raised"


@pytest.mark.parametrize("name", ["_mask_protected", "_unmask"])
def test_running_out_of_memory_in_masking_hands_the_text_back(pruner, name):
    # Any other failure there prunes the text unmasked or keeps the placeholders; short of memory,
    # that would cut words out of the code span or leave a placeholder in its place.
    result = run(
        pruner,
        f"""
        import vavedov
        def exhausted(*args):
            raise MemoryError
        vavedov.{name} = exhausted
        text = "see `the river code` here and " + "the river cat sat on the mat very quietly " * 6
        result = vemora_sift.prune(text, 0.3) is text
        """,
    )
    assert result is True


SAFETY = r"""
import re, vavedov
def check(text, out, ratio):
    assert isinstance(out, str) and len(out) <= len(text)
    if out is text:
        return
    toks = vemora_sift.tokenize(vavedov._mask_protected(text)[0])
    kept = vemora_sift.tokenize(vavedov._mask_protected(out)[0])
    # the output is a subsequence of the input's tokens
    it = iter(t[0] for t in toks)
    assert all(any(k[0] == t for t in it) for k in kept), (text, out)
    for t, kind, _ in toks:
        must = (kind in ("punct", "mask") or re.search(r"\d", t) or any(c in vemora_sift.CODE_CHARS for c in t)
                or (kind == "word" and t.casefold() in vemora_sift.NEGATION_KEEP))
        if must:
            assert sum(k[0] == t for k in kept) == sum(x[0] == t for x in toks), (t, text, out)
    assert len(toks) - len(kept) <= 0.6 * len(toks)
    for block in re.findall(r"```[\s\S]*?```", text):
        assert block in out
    assert "\n" not in re.sub(r"```[\s\S]*?```", "", out)
"""


def test_safety_rules_hold_on_generated_prose(pruner):
    run(
        pruner,
        SAFETY
        + """
from hypothesis import given, settings, strategies as st
VOCAB = %r
TAILS = %r
words = st.lists(st.tuples(st.sampled_from(VOCAB), st.sampled_from(TAILS)), min_size=35, max_size=200)
@settings(max_examples=300, deadline=None, database=None)
@given(words, st.sampled_from([None, 0.2, 0.3, 0.6, 0.95]))
def prop(parts, ratio):
    text = "".join(w + s for w, s in parts)
    check(text, vemora_sift.prune(text, ratio), ratio)
prop()
result = True
"""
        % (VOCAB, TAILS),
    )


def test_every_sentence_keeps_its_floor(pruner):
    text = " ".join(["The cat sat on the mat very quietly and the river was there."] * 10)
    result = run(
        pruner,
        f"""
        text = {text!r}
        out = vemora_sift.prune(text, 0.2)
        toks = vemora_sift.tokenize(out)
        result = [[sum(1 for t in toks[a:b] if t[1] == "word") for a, b in vemora_sift._sentence_bounds(toks)], out != text]
        """,
    )
    per_sentence, pruned = result
    assert pruned and all(n >= 4 for n in per_sentence)  # 13 words -> floor round(4.42) = 4


@pytest.mark.parametrize(
    "expr, expected",
    [
        ("vemora_sift.prune(None) is None", True),
        ("(lambda t: vemora_sift.prune(t) is t)('   ')", True),
        ("(lambda t: vemora_sift.prune(t) is t)(b'bytes here')", True),
        ("(lambda t: vemora_sift.prune(t) is t)(' '.join(['river'] * 39))", True),
        ("(lambda t: vemora_sift.prune(t) is t)(' '.join(['river'] * 40))", False),
        ("(lambda t: vemora_sift.prune(t, 'abc') is t)(' '.join(['river'] * 60))", True),
        ("(lambda t: vemora_sift.prune(t, object()) is t)(' '.join(['river'] * 60))", True),
        ("len(vemora_sift.prune(' '.join(['river'] * 60), 5).split())", 57),
        ("len(vemora_sift.prune(' '.join(['river'] * 60), '0.5').split())", 30),
        ("len(vemora_sift.prune(' '.join(['river'] * 60), 0).split())", 24),
        ("len(vemora_sift.prune(' '.join(['river'] * 60), -1).split())", 24),
        ("len(vemora_sift.prune(' '.join(['river'] * 60), float('nan')).split())", 24),
        ("vemora_sift.prune(' '.join(['river'] * 19 + ['however'] + ['river'] * 20 + ['However']), 0.2, ('however',)).split().count('however')", 1),
        ("(lambda t: vemora_sift.prune(t) is t)('Ελληνικά κείμενα εδώ ' * 20)", True),
        ("(lambda t: vemora_sift.prune(t) is t)('x = f(a) + g[b]; ' * 30)", True),
    ],
)
def test_edge_cases(pruner, expr, expected):
    assert run(pruner, f"result = {expr}") == expected


def test_ties_keep_the_earliest_and_the_cap_restores_the_best(pruner):
    # 50 prunable words, equal but for their position: at ratio 0.2 ten survive by the ratio, then
    # the drop cap (at most 30 of 50 dropped) brings back the next ten, earliest first.
    words = [f"river{c}" for c in "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX"]
    result = run(pruner, f"result = vemora_sift.prune({' '.join(words)!r}, 0.2)")
    assert result.split() == words[:20]


def test_placeholder_literal_and_fenced_code(pruner):
    text = ("See __CMP_0__ here and the ```\nkeep  this\n``` block, " + "river cat sat mat the of a " * 8).strip()
    out = run(pruner, f"result = vemora_sift.prune({text!r}, 0.3)")
    assert "__CMP_0__" in out and "```\nkeep  this\n```" in out and len(out) < len(text)


def test_threads_agree_with_one_thread(pruner):
    assert run_with_reference(
        pruner,
        """
        import threading
        expected = [vemora_sift.prune(t, 0.4) for t in cases]
        got = [None] * 8
        def work(k):
            got[k] = [vemora_sift.prune(t, 0.4) for t in cases]
        threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
        [t.start() for t in threads]; [t.join() for t in threads]
        result = all(g == expected for g in got)
        """,
        texts(seed=3, count=64),
    )


def test_compress_max_chains_into_prune(pruner):
    text = "Basically you should just check the river and the cat. " * 12
    result = run(
        pruner,
        f"""
        import vavedov
        text = {text!r}
        result = [vavedov.compress(text, "max"), vemora_sift.prune(vavedov.compress(text, "ultra")),
                  vavedov.compress(text, "lite", prune_ratio=0.3), vemora_sift.prune(vavedov.compress(text, "lite"), ratio=0.3)]
        """,
    )
    assert result[0] == result[1] and result[2] == result[3] and result[0] != text


def test_estimate(pruner):
    text = " ".join(["river"] * 60)
    result = run(pruner, f"result = [vemora_sift.estimate({text!r}, ratio=0.5), vemora_sift.estimate('')]")
    assert result[0] == {"input_chars": 359, "output_chars": 179, "saved": 180, "savings_ratio": 0.5014,
                         "approx_tokens_saved": 45, "model": True}
    assert list(result[0]) == ["input_chars", "output_chars", "saved", "savings_ratio", "approx_tokens_saved", "model"]
    assert result[1] == {"input_chars": 0, "output_chars": 0, "saved": 0, "savings_ratio": 1.0,
                         "approx_tokens_saved": 0, "model": True}
