"""vemora_sift's input gates and sentence ranges."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import vemora_sift as sift


def non_english_reference(text: str) -> bool:
    letters = [c for c in text if c.isalpha()]
    return bool(letters) and sum(ord(c) > 767 for c in letters) / len(letters) > 0.15


def words(n: int) -> str:
    return " ".join(["word"] * n)


@pytest.mark.parametrize(
    "text, expected",
    [
        ("", False),
        ("123 !!", False),
        ("café naïve résumé", False),
        ("\u02ff" * 5, False),  # the last Latin code point is still Latin
        ("Ελληνικά and English", True),  # 8 of 18 letters are Greek
        ("\u0300\u0301 abc", False),  # combining marks are not letters
        ("日本語のテキスト", True),
        ("\u1e00bcdefghijklmnopqrs", False),  # 1 of 20
        ("\u1e00" * 3 + "b" * 17, False),  # exactly 0.15
        ("\u1e00" * 4 + "b" * 16, True),
        ("code `x = y` with a URL http://example.com", False),
    ],
)
def test_non_english(text, expected):
    assert sift._non_english(text) is expected
    assert non_english_reference(text) is expected


@settings(max_examples=300, deadline=None)
@given(st.text(st.sampled_from("aé\u02ff\u0300Ωж日1 .\u1e00\ud800"), max_size=40))
def test_non_english_equals_the_reference(text):
    assert sift._non_english(text) is non_english_reference(text)


@pytest.mark.parametrize(
    "tokens, expected",
    [
        (sift.tokenize("!!!"), True),
        ([], True),
        (sift.tokenize("This is a sentence."), True),  # 1 of 5 is 0.2
        (sift.tokenize("Hi! Really?! Yes"), False),
        (sift.tokenize("ok __CMP_0__ and __CMP_1__ plus text here"), True),  # 2 of 7
        (sift.tokenize(words(41) + " ." * 9), False),  # 9 of 50 is exactly 0.18
        (sift.tokenize(words(40) + " ." * 10), True),  # 10 of 50
        (sift.tokenize("snake_case " + words(9)), False),  # 1 of 10
        ([("x", "word")], False),  # only the text and kind slots are read
    ],
)
def test_too_code_dense(tokens, expected):
    assert sift._too_code_dense(tokens) is expected


@pytest.mark.parametrize(
    "text, expected",
    [
        ("", []),
        ("One. Two.", [(0, 2), (2, 4)]),
        ("Hi! Really?! Yes", [(0, 2), (2, 4), (4, 5), (5, 6)]),
        ("Dr. Smith arrived", [(0, 2), (2, 4)]),
        ("no terminator at all", [(0, 4)]),
        ("line one\nline two", [(0, 4)]),  # a line break alone ends nothing
        ("Wait...", [(0, 2), (2, 3), (3, 4)]),
    ],
)
def test_sentence_bounds(text, expected):
    assert list(sift._sentence_bounds(sift.tokenize(text))) == expected


def test_a_line_feed_token_ends_a_sentence():
    tokens = [("a", "word", ""), ("\n", "punct", ""), ("b", "word", ""), ("\n\n", "punct", "")]
    assert list(sift._sentence_bounds(tokens)) == [(0, 2), (2, 4)]


def test_sentence_bounds_is_lazy_about_bad_records():
    ranges = sift._sentence_bounds([("a", "word", ""), (".", "punct", ""), ("b", "word", ""), ("bad",)])
    assert iter(ranges) is ranges
    assert next(ranges) == (0, 2)
    with pytest.raises(ValueError):
        next(ranges)


def bounds(tokens):
    return list(sift._sentence_bounds(tokens))


@pytest.mark.parametrize(
    "call, tokens, error",
    [
        (sift._too_code_dense, [("a",)], IndexError),  # it reads slots 0 and 1 only
        (bounds, [("a",)], ValueError),  # it unpacks three
        (bounds, [("a", "word", "", "")], ValueError),
        (sift._too_code_dense, [None], TypeError),
        (bounds, [None], TypeError),
        (sift._too_code_dense, [(1, "word", "")], TypeError),
        (bounds, [(1, "word", "")], TypeError),
        (sift._too_code_dense, 5, TypeError),
        (bounds, 5, TypeError),
    ],
)
def test_token_list_errors(call, tokens, error):
    with pytest.raises(error):
        call(tokens)


def test_non_english_needs_a_string():
    with pytest.raises(TypeError):
        sift._non_english(b"bytes")
