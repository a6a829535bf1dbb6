"""vemora_sift.tokenize: the hand-written scanner against the host's re on the same pattern."""

import sys

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import vemora_sift as sift

W, P, M = "word", "punct", "mask"


def by_regex(text: str) -> list:
    """The records the published pattern gives, built as the tokenizer builds them."""
    records, pending = [], ""
    for m in sift._TOK.finditer(text):
        s = m.group()
        if s.isspace():
            pending = s
            continue
        if s.startswith("__CMP_") and s.endswith("__"):
            kind = M
        else:
            kind = W if sift._WORD.search(s) else P
        records.append((s, kind, pending))
        pending = ""
    return records


CASES = [
    ("", []),
    ("  \n\t", []),
    (" a", [("a", W, " ")]),
    ("a  ", [("a", W, "")]),
    ("Hi,there", [("Hi", W, ""), (",", P, ""), ("there", W, "")]),
    ("\n\nNext", [("Next", W, "\n\n")]),
    ("x  y\tz", [("x", W, ""), ("y", W, "  "), ("z", W, "\t")]),
    ("see __CMP_0__.", [("see", W, ""), ("__CMP_0__", M, " "), (".", P, "")]),
    ("__CMP_12__'s", [("__CMP_12__", M, ""), ("'", P, ""), ("s", W, "")]),
    ("__CMP_3__abc", [("__CMP_3__", M, ""), ("abc", W, "")]),
    ("foo__CMP_1__", [("foo__CMP_1__", W, "")]),
    ("__CMP_x__", [("__CMP_x__", M, "")]),
    ("__CMP__", [("__CMP__", M, "")]),
    ("__CMP_\u0663__", [("__CMP_\u0663__", M, "")]),  # any script's decimal digits
    ("__CMP_1_2__", [("__CMP_1_2__", M, "")]),
    ("don't it\u2019s", [("don't", W, ""), ("it\u2019s", W, " ")]),
    ("state-of-the-art rock'n'roll", [("state-of-the-art", W, ""), ("rock'n'roll", W, " ")]),
    ("x-", [("x", W, ""), ("-", P, "")]),
    ("x--y", [("x", W, ""), ("-", P, ""), ("-", P, ""), ("y", W, "")]),
    ("'tis x'", [("'", P, ""), ("tis", W, ""), ("x", W, " "), ("'", P, "")]),
    ("3.14", [("3", W, ""), (".", P, ""), ("14", W, "")]),
    ("2024-01-01 v1_2", [("2024-01-01", W, ""), ("v1_2", W, " ")]),
    ("naïve café", [("naïve", W, ""), ("café", W, " ")]),
    ("日本語", [("日本語", W, "")]),
    ("👍", [("👍", P, "")]),
    ("a\u00a0b", [("a", W, ""), ("b", W, "\u00a0")]),
    ("a\u001cb", [("a", W, ""), ("b", W, "\u001c")]),
    ("cafe\u0301", [("cafe", W, ""), ("\u0301", P, "")]),
    ("x\u00b2 \u00bd \u2160", [("x\u00b2", W, ""), ("\u00bd", W, " "), ("\u2160", W, " ")]),
    ("a\x00b", [("a", W, ""), ("\x00", P, ""), ("b", W, "")]),
    ("a\ud800b \udc00", [("a", W, ""), ("\ud800", P, ""), ("b", W, ""), ("\udc00", P, " ")]),
]


@pytest.mark.parametrize("text, expected", CASES)
def test_edge_cases(text, expected):
    assert sift.tokenize(text) == expected
    assert by_regex(text) == expected


def test_records_are_tuples_and_reproduce_the_text():
    text = "  Hello,\tworld!\n\nIt's __CMP_0__ \u00a0ok.  "
    records = sift.tokenize(text)
    assert all(type(r) is tuple and len(r) == 3 for r in records)
    assert "".join(space + tok for tok, _, space in records) == text.rstrip()


# Characters from every class the scanner tells apart, plus the pieces of a placeholder.
ALPHABET = list(
    "aZ_09 -'\u2019.,!?\n\t\r\u00a0\u001c\u001f\u0085\u2028\u3000\u0663\u00b2\u00bd\u2160\u0301\u00e9\u01c5"
    "\u65e5\U0001f44d\ud800\udfff\x00\x7f"
) + ["__CMP_", "__CMP_7__", "__"]


@settings(max_examples=400, deadline=None)
@given(st.lists(st.sampled_from(ALPHABET), max_size=30).map("".join))
def test_matches_the_host_pattern_on_generated_text(text):
    assert sift.tokenize(text) == by_regex(text)


@settings(max_examples=200, deadline=None)
@given(st.text(st.characters(codec=None), max_size=40))
def test_matches_the_host_pattern_on_any_characters(text):
    assert sift.tokenize(text) == by_regex(text)


def test_every_code_point_is_classed_like_the_host():
    # Each code point, unassigned ones and lone surrogates included, between two letters: it
    # joins them, splits them as whitespace, or stands alone.
    text = "a".join(map(chr, range(sys.maxunicode + 1)))
    assert sift.tokenize(text) == by_regex(text)


@pytest.mark.parametrize("value", [None, b"bytes", 3, ["a"]])
def test_non_string_input_is_a_type_error(value):
    with pytest.raises(TypeError):
        sift.tokenize(value)
