"""Carrying labels to this project's tokens through character offsets.

Training rows must come from the module's own tokens of the masked text, exactly as prune sees
them. Labels live elsewhere: on Penn-Treebank tokens of a sentence (compressions), or on
character spans of a paragraph (answers). Both meet our tokens as character ranges of the
original text.
"""

import re

PLACEHOLDER = re.compile(r"__CMP_(\d+)__")

# Penn-Treebank tokens written without a space before them, and those without one after them.
ATTACH_LEFT = {",", ".", ":", ";", "?", "!", "%", ")", "]", "}", "''", "'", "'s", "'S", "'m", "'re", "'ve", "'d",
               "'ll", "n't", "N'T", "..."}
ATTACH_RIGHT = {"``", "(", "[", "{", "$"}
QUOTES = {"``": '"', "''": '"'}


def detokenize(ptb_tokens: list[str]) -> tuple[str, list[tuple[int, int]]]:
    """The sentence as plain text, and each Penn-Treebank token's character span in it."""
    text, spans, glue = "", [], True
    for token in ptb_tokens:
        if not glue and token not in ATTACH_LEFT:
            text += " "
        surface = QUOTES.get(token, token)
        spans.append((len(text), len(text) + len(surface)))
        text += surface
        glue = token in ATTACH_RIGHT
    return text, spans


def token_spans(tokens: list) -> list[tuple[int, int]]:
    """Each token record's character span in the text it was made from."""
    spans, pos = [], 0
    for text, _kind, space in tokens:
        pos += len(space)
        spans.append((pos, pos + len(text)))
        pos += len(text)
    return spans


def _expand(text: str, stash: list[str], below: int) -> str:
    # A stashed region holds placeholders of regions stashed before it, never after.
    def restore(match):
        index = int(match[1])
        return _expand(stash[index], stash, index) if index < below else match[0]

    return PLACEHOLDER.sub(restore, text)


def unmasked_offsets(original: str, masked: str, stash: list[str]):
    """A map from positions of the masked text to positions of the original, or None.

    None when the placeholders do not restore to the original text (it held placeholder-shaped
    text of its own); such a document is left out.
    """
    if _expand(masked, stash, len(stash)) != original:
        return None
    starts = []  # (masked position, shift to add) from that position on
    shift = 0
    for match in PLACEHOLDER.finditer(masked):
        index = int(match[1])
        if index >= len(stash):
            continue
        grown = len(_expand(stash[index], stash, index)) - len(match[0])
        starts.append((match.end(), shift + grown))
        shift += grown

    def to_original(pos: int) -> int:
        result = 0
        for start, total in starts:
            if pos >= start:
                result = total
        return pos + result

    return to_original


def overlap(a: tuple[int, int], b: tuple[int, int]) -> int:
    return max(0, min(a[1], b[1]) - max(a[0], b[0]))


def best_overlaps(ours: list[tuple[int, int]], theirs: list[tuple[int, int]]) -> list[int]:
    """For each of `ours`, the index of the span of `theirs` sharing most characters with it
    (the first on ties), or -1 when none does. Both lists are ordered and disjoint, as the
    tokens of one text are.
    """
    result, first = [], 0
    for span in ours:
        while first < len(theirs) and theirs[first][1] <= span[0]:
            first += 1
        best, best_size, j = -1, 0, first
        while j < len(theirs) and theirs[j][0] < span[1]:
            size = overlap(span, theirs[j])
            if size > best_size:
                best, best_size = j, size
            j += 1
        result.append(best)
    return result
