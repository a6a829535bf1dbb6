"""The rule pipeline of compress, level by level."""
import sys

import pytest

import vavedov

LEVELS = ["lite", "balanced", "ultra", "max", "bogus"]


@pytest.fixture(autouse=True)
def no_second_stage(monkeypatch):
    # Level "max" must equal "ultra" here, whatever pruner happens to be installed.
    monkeypatch.setitem(sys.modules, "vemora_sift", None)


@pytest.mark.parametrize("level", LEVELS)
@pytest.mark.parametrize(
    "text",
    [
        "Hello",
        "words\nonly\nseparated\nby\nnewlines",
        "Use the --force flag to overwrite the file.",
        "Call foo(x) and bar(y) now.",
        "Please note that the docs are at https://x/y/z for you.",
        "   ",
        "123 456",
        "a && b is shell",
    ],
)
def test_non_prose_comes_back_as_the_same_object(text, level):
    assert vavedov.compress(text, level) is text


@pytest.mark.parametrize(
    "text, expected",
    [
        ("Hello", True),
        ("Call foo(x) and bar(y) now.", True),
        ("Call foo(x) and then bar now please.", False),
        ("Please note that the docs are at https://x/y/z for you.", True),
        ("Please note that the full and very long documentation is really at https://x/docs today.", False),
        ("", True),
        ("\u00a0\x1c\u2028", True),
        ("123 456", True),
        ("one\ttab", False),
        ("one\u00a0nbsp", True),
        ("a || b", True),
        ("日本 語", False),
    ],
)
def test_is_nonprose(text, expected):
    assert vavedov._is_nonprose(text) is expected


CASES = [
    # text, {level: expected}
    (
        "Please note that the full and very long documentation is really at https://x/docs today.",
        {"balanced": "The full and long documentation is at https://x/docs today."},
    ),
    (
        "Basically you should just check the logs. It is very slow in general.",
        {
            "lite": "Basically you should just check the logs. It is very slow in general.",
            "balanced": "Check logs. It is slow in general.",
            "ultra": "Check logs. It is slow.",
        },
    ),
    (
        "Please note that the top of the list is sorted.",
        {
            "lite": "The top of the list is sorted.",
            "balanced": "The top of list is sorted.",
            "ultra": "The top list is sorted.",
        },
    ),
    (
        "We will commence the migration at this point in time.",
        {"lite": "We will start the migration now.", "balanced": "We will start migration now."},
    ),
    (
        "Sure, that is fine.\nCertainly the second line stays here.",
        {lv: "That is fine.\nThe second line stays here." for lv in LEVELS},
    ),
    ("sure, lower case lead stays here.", {lv: "Sure, lower case lead stays here." for lv in LEVELS}),
    ("I'd recommend a walk.", {lv: "A walk." for lv in LEVELS}),
    ("I\u2019d recommend a walk.", {"lite": "I\u2019d recommend a walk."}),
    ("It is, however, fine.", {"balanced": "It is, fine."}),
    ("Done. however, it works.", {"lite": "Done. However, it works.", "balanced": "Done. It works."}),
    (
        "first. second! third? fourth\nfifth line here",
        {lv: "First. Second! third? fourth\nfifth line here" for lv in LEVELS},
    ),
    (
        "A  lot   of\t\tspaces here\n\n\n\n\nand newlines , too",
        {lv: "A lot of spaces here\n\nand newlines, too" for lv in LEVELS},
    ),
    ("put a the box here", {"balanced": "Put box here", "lite": "Put a the box here"}),
    (
        "we checked it\nthe second line follows here",
        {"balanced": "We checked it second line follows here", "lite": "We checked it\nthe second line follows here"},
    ),
    (
        "Of course, you should just run the tests. However, it might be worth checking the logs as well.",
        {"bogus": "Run the tests. Checking the logs as well.", "balanced": "Run tests. Checking logs as well."},
    ),
    (
        "In order to fix it, simply restart the server now.",
        {"balanced": "To fix it, restart server now."},
    ),
    # Case-insensitive rules fold as the host does: capitals, Kelvin sign, long s, dotted and dotless i.
    ("We UTILIZED the tool daily.", {"lite": "We use the tool daily."}),
    ("Commencing the work today.", {"lite": "Starting the work today."}),
    ("It is \u212aind of odd here.", {"ultra": "It is odd here."}),
    ("Do it ba\u017fically right away.", {"balanced": "Do it right away."}),
    ("\u0130n order to win we play.", {"lite": "To win we play."}),
    ("Be v\u0131ery careful.", {"balanced": "Be v\u0131ery careful."}),
    # A combining mark is not a word character, so "cafe\u0301" ends before the mark.
    ("the cafe\u0301 just opened today", {"balanced": "The cafe\u0301 opened today"}),
    # Digits of any script are word characters: no boundary between them and a letter.
    ("x\u0663just do it now", {"balanced": "X\u0663just do it now"}),
    # Whitespace runs of the host's whitespace (information separators, NBSP) are matched by \s.
    ("You should\x1cjust do it now.", {"balanced": "Do it now."}),
    ("It is very\u00a0nice indeed.", {"balanced": "It is nice indeed."}),
    # Placeholder-shaped input is protected like code and comes back verbatim.
    ("text with __CMP_0__ inside and no code", {lv: "Text with __CMP_0__ inside and no code" for lv in LEVELS}),
    ("see __CMP_0__ at https://x.y for the very thing", {"balanced": "See __CMP_0__ at https://x.y for thing"}),
    # Protected regions are untouched by every rule.
    (
        "You should just run `just very quickly` in the shell.",
        {"balanced": "Run `just very quickly` in shell."},
    ),
    ("Note that /very/just/path is kept as it is.", {"ultra": "/very/just/path is kept as it is."}),
]


@pytest.mark.parametrize(
    "text, level, expected", [(t, lv, e) for t, by_level in CASES for lv, e in by_level.items()]
)
def test_compress(text, level, expected):
    assert vavedov.compress(text, level) == expected


@pytest.mark.parametrize(
    "level, drop_articles, expected",
    [
        ("lite", True, "The cat sat on mat."),
        ("ultra", False, "The cat sat on a mat."),
        ("balanced", None, "The cat sat on mat."),
        ("lite", None, "The cat sat on a mat."),
        ("bogus", 1, "The cat sat on mat."),
        ("max", "", "The cat sat on a mat."),
    ],
)
def test_drop_articles_overrides_the_level(level, drop_articles, expected):
    assert vavedov.compress("The cat sat on a mat.", level, drop_articles) == expected


@pytest.mark.parametrize("level", [None, 5, b"lite", "LITE", "Balanced"])
def test_unknown_levels_behave_as_other(level):
    text = "Of course, you should just run the tests. However, it might be worth checking the logs as well."
    assert vavedov.compress(text, level=level) == "Run the tests. Checking the logs as well."


def test_max_equals_ultra_without_pruner():
    text = "Basically you should just check the logs. It is very slow in general and kind of odd."
    assert vavedov.compress(text, "max") == vavedov.compress(text, "ultra")


@pytest.mark.parametrize("text", [None, 5, b"x", 3.5, ["a b"], ""])
def test_non_strings_and_empty_come_back_unchanged(text):
    assert vavedov.compress(text) is text
    assert vavedov.compress(text, level="max", prune_ratio=0.5) is text


def test_every_parameter_by_name():
    out = vavedov.compress(text="The cat sat on a mat.", level="lite", drop_articles=True, prune_ratio=None)
    assert out == "The cat sat on mat."
