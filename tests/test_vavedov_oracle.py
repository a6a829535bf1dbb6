"""The native rules against a plain-Python rendering with the host's `re`, on generated text."""
import sys

import pytest
from hypothesis import given, settings, strategies as st

import vavedov
from reference_vavedov import compress_rules, is_nonprose, mask_protected

WORDS = [
    "sure", "Sure", "certainly", "Of", "course", "of", "happy", "to", "I'd", "I", "would", "recommend", "please",
    "note", "that", "it's", "it", "is", "worth", "noting", "in", "order", "make", "the", "reason", "because",
    "due", "fact", "spite", "at", "this", "point", "time", "present", "event", "for", "purpose", "with", "regard",
    "respect", "terms", "on", "basis", "process", "as", "a", "an", "matter", "all", "intents", "purposes",
    "utilize", "UTILIZED", "utilizes", "utilizing", "implement", "solution", "extensive", "extensively",
    "commence", "Commenced", "terminate", "demonstrates", "subsequent", "subsequently", "numerous",
    "approximately", "regarding", "concerning", "vicinity", "might", "be", "you", "could", "consider", "good",
    "want", "may", "perhaps", "should", "however,", "However,", "furthermore,", "additionally,", "addition,",
    "moreover,", "nonetheless,", "nevertheless,", "need", "must", "remember", "don't", "forget", "just",
    "really", "basically", "actually", "simply", "essentially", "generally", "quite", "very", "kind", "sort",
    "general", "well", "said,", "said", "box", "cat", "logs", "x", "\u212aind", "ba\u017fically", "\u0130n",
    "caf\u00e9", "cafe\u0301", "na\u00efve", "\u0663", "x_y", "2024", "__CMP_0__", "`code`", "https://x/y",
    "/usr/lib", "./run.sh", "C:\\dir", "```a b```", ".", ",", ";", ":", "!", "?", "(", ")", "--", "#", "\u00a0",
]
SEPARATORS = [" ", " ", " ", "  ", "\t", "\n", "\n\n\n", " \n ", "\x1c", "\u00a0", "\u2028", ", ", ". ", ""]

text_strategy = st.lists(st.tuples(st.sampled_from(WORDS), st.sampled_from(SEPARATORS)), max_size=40).map(
    lambda parts: "".join(w + s for w, s in parts)
)
any_text = st.text(alphabet=st.characters(max_codepoint=0x2FFF, exclude_categories=("Cs", "Cn")), max_size=60)
LEVELS = st.sampled_from(["lite", "balanced", "ultra", "max", "other"])


@pytest.fixture(autouse=True)
def no_second_stage(monkeypatch):
    monkeypatch.setitem(sys.modules, "vemora_sift", None)


@settings(max_examples=1500, deadline=None)
@given(text_strategy, LEVELS, st.sampled_from([None, True, False]))
def test_compress_equals_reference(text, level, drop_articles):
    assert vavedov.compress(text, level, drop_articles) == compress_rules(text, level, drop_articles)


# Long texts: lines that begin or end with a rule's words, repeated until they lie at every
# distance from wherever a long text may be cut into pieces.
PROSE_WORDS = [w for w in WORDS if all(c.isalpha() or c in "',." for c in w)]
line_strategy = st.lists(
    st.tuples(st.sampled_from(PROSE_WORDS), st.sampled_from([" ", " ", " ", "\t", "\u00a0", ", "])), min_size=1, max_size=8
).map(lambda parts: "".join(w + s for w, s in parts))


def repeat_lines(lines, size=20_000):
    text = ""
    while len(text) < size:
        text += "".join(line + end for line, end in lines)
    return text


long_text = st.lists(st.tuples(line_strategy, st.sampled_from(["\n", "\n", "\n\n", " \n", "\n "])), min_size=1, max_size=9)


@settings(max_examples=150, deadline=None)
@given(long_text.map(repeat_lines), LEVELS)
def test_long_text_equals_reference(text, level):
    assert vavedov.compress(text, level) == compress_rules(text, level)


# Lines that are nothing but a rule's words, after a line whose last word a rule eats together
# with the line feeds: dropping the second line leaves whitespace that the first rule's match
# would have taken in. Shifting the lines moves each of them onto any cut of a long text.
@pytest.mark.parametrize(
    "lines",
    [
        ["it is just", "Happy to", "you see."],
        ["we see note that", "Happy to", "it helps."],
        ["it is just ", "happy to\t", "\tyou see."],
        ["it is very", "Of course, it works."],
        ["Sure,", "Certainly, it works."],
    ],
)
@pytest.mark.parametrize("level", ["lite", "balanced", "ultra"])
def test_long_text_with_edited_line_edges_equals_reference(lines, level):
    for shift in range(12):
        text = repeat_lines([("x " * shift + lines[0], "\n")] + [(line, "\n") for line in lines[1:]])
        assert vavedov.compress(text, level) == compress_rules(text, level), shift


# Whitespace and punctuation in every arrangement, for the tidying steps.
tidy_text = st.lists(
    st.sampled_from([" ", " ", "\t", "\n", ",", ".", ";", ":", "!", "?", "a", "b", "xy", "the", "an", "\u00a0", "\x1c", "\r"]),
    max_size=200,
).map("".join)


@settings(max_examples=1500, deadline=None)
@given(tidy_text, LEVELS)
def test_tidying_equals_reference(text, level):
    assert vavedov.compress(text, level) == compress_rules(text, level)


# Articles packed together, where the second article pass has work to do.
article_text = st.lists(
    st.tuples(st.sampled_from(["a", "an", "the", "x", "ab", "box", "the,", "a;", "z:"]),
              st.sampled_from([" ", " ", "  ", "\n", "\t", " \u00a0"])),
    min_size=2, max_size=120,
).map(lambda parts: "".join(w + s for w, s in parts))


@settings(max_examples=1500, deadline=None)
@given(article_text, st.sampled_from([True, None]))
def test_article_passes_equal_reference(text, drop_articles):
    assert vavedov.compress(text, "lite", drop_articles) == compress_rules(text, "lite", drop_articles)


@settings(max_examples=800, deadline=None)
@given(st.one_of(text_strategy, any_text))
def test_masking_and_nonprose_equal_reference(text):
    assert vavedov._mask_protected(text) == mask_protected(text)
    assert vavedov._is_nonprose(text) == is_nonprose(text)


@settings(max_examples=800, deadline=None)
@given(any_text, LEVELS)
def test_compress_equals_reference_on_arbitrary_text(text, level):
    assert vavedov.compress(text, level) == compress_rules(text, level)
