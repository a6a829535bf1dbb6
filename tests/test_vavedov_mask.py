"""Masking of code, URLs and paths, and the single-pass restore."""
import sys

import pytest

import vavedov
from reference_vavedov import mask_protected, unmask

# Every code point, unassigned ones and lone surrogates included.
ALL_CHARACTERS = list(map(chr, range(sys.maxunicode + 1)))


@pytest.mark.parametrize(
    "text, masked, stash",
    [
        (
            "see /usr/lib/x and ./run.sh or D:\\work\\me now. Visit https://x/y?z=1 today.",
            "see __CMP_2__ and __CMP_3__ or __CMP_1__ now. Visit __CMP_0__ today.",
            ["https://x/y?z=1", "D:\\work\\me", "/usr/lib/x", "./run.sh"],
        ),
        ("/etc/hosts is", "__CMP_0__ is", ["/etc/hosts"]),
        ("first\n/etc/x second", "first\n__CMP_0__ second", ["/etc/x"]),
        ("a/b and /9x stay", "a/b and /9x stay", []),
        ("at https://x/z. Then", "at __CMP_0__ Then", ["https://x/z."]),
        ("open ```code", "open ```code", []),
        ("run ```a\nb``` now", "run __CMP_0__ now", ["```a\nb```"]),
        ("use `x` and `y`", "use __CMP_0__ and __CMP_1__", ["`x`", "`y`"]),
        ("no tick `across\nlines`", "no tick `across\nlines`", []),
        ("../up/there ok", "__CMP_0__ ok", ["../up/there"]),
        ("path /a/b, next", "path __CMP_0__, next", ["/a/b"]),
        (
            "`a ```b``` c` then http://x`y` end",
            "__CMP_1__ then __CMP_3__ end",
            ["```b```", "`a __CMP_0__ c`", "`y`", "http://x__CMP_2__"],
        ),
        ("plain text", "plain text", []),
        ("", "", []),
        # Whitespace before a slash path is the host's whitespace, information separators included.
        ("x\x1c/etc/y", "x\x1c__CMP_0__", ["/etc/y"]),
        ("x\u00a0/etc/y", "x\u00a0__CMP_0__", ["/etc/y"]),
        ("x\u200b/etc/y", "x\u200b/etc/y", []),
    ],
)
def test_mask_protected(text, masked, stash):
    assert vavedov._mask_protected(text) == (masked, stash)


def test_every_code_point_ends_a_url_or_not_like_the_host():
    text = " ".join("https://x" + c + "y" for c in ALL_CHARACTERS)
    assert vavedov._mask_protected(text) == mask_protected(text)


def test_every_code_point_is_a_placeholder_digit_or_not_like_the_host():
    # Digits of any script name a stashed region, by the value int() reads.
    text = " ".join("__CMP_" + c + "__" for c in ALL_CHARACTERS)
    stash = [f"<{d}>" for d in range(10)]
    assert vavedov._unmask(text, stash) == unmask(text, stash)


def test_nested_example_restores_inner_placeholders_literally():
    text = "`a ```b``` c` then http://x`y` end"
    masked, stash = vavedov._mask_protected(text)
    assert vavedov._unmask(masked, stash) == "`a __CMP_0__ c` then http://x__CMP_2__ end"


@pytest.mark.parametrize(
    "text, masked, stash",
    [
        # Placeholder-shaped text in the input is stashed before anything else and so survives.
        ("see __CMP_0__ at https://x.y", "see __CMP_0__ at __CMP_1__", ["__CMP_0__", "https://x.y"]),
        ("text with __CMP_7__ inside", "text with __CMP_0__ inside", ["__CMP_7__"]),
        ("__CMP_٣__ arabic digit", "__CMP_0__ arabic digit", ["__CMP_٣__"]),
    ],
)
def test_existing_placeholders_are_protected(text, masked, stash):
    assert vavedov._mask_protected(text) == (masked, stash)
    assert vavedov._unmask(masked, stash) == text


@pytest.mark.parametrize(
    "text, stash, expected",
    [
        ("a __CMP_1__ b __CMP_0__", ["x", "y"], "a y b x"),
        ("leading zeros __CMP_007__", ["0", "1", "2", "3", "4", "5", "6", "seven"], "leading zeros seven"),
        ("nothing here", [], "nothing here"),
        ("__CMP_0____CMP_1__", ["p", "q"], "pq"),
        ("__CMP___ and __CMP_x__", [], "__CMP___ and __CMP_x__"),
    ],
)
def test_unmask(text, stash, expected):
    assert vavedov._unmask(text, stash) == expected


@pytest.mark.parametrize(
    "text, stash",
    [("__CMP_0__", []), ("__CMP_2__", ["a", "b"]), ("__CMP_99999999999999999999999__", ["a"])],
)
def test_unmask_index_beyond_stash_raises_index_error(text, stash):
    with pytest.raises(IndexError):
        vavedov._unmask(text, stash)


@pytest.mark.parametrize("bad", [None, 5, b"bytes"])
def test_mask_protected_wants_a_string(bad):
    with pytest.raises(TypeError):
        vavedov._mask_protected(bad)


def test_mask_pattern_is_the_placeholder_shape():
    assert vavedov._MASK.pattern == r"__CMP_(\d+)__"
    assert vavedov._MASK.fullmatch("__CMP_12__").group(1) == "12"
