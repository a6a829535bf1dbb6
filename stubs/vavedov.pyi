"""Deterministic rule-based compression of English prose."""

import re
from typing import Final, TypedDict, TypeVar, overload

_T = TypeVar("_T")

class SavingsRecord(TypedDict):
    input_chars: int
    output_chars: int
    saved: int
    ratio: float
    savings_ratio: float
    approx_tokens_saved: int

LEAD_PLEASANTRY: Final[list[re.Pattern[str]]]
PLEASANTRY: Final[list[re.Pattern[str]]]
REDUNDANT: Final[list[tuple[re.Pattern[str], str]]]
SYNONYM: Final[list[tuple[re.Pattern[str], str]]]
HEDGING: Final[list[re.Pattern[str]]]
CONNECTIVE: Final[list[re.Pattern[str]]]
PREFIX_DROP: Final[list[re.Pattern[str]]]
FILLER: Final[list[re.Pattern[str]]]
FILLER_ULTRA: Final[list[re.Pattern[str]]]
ARTICLES_MID: Final[list[re.Pattern[str]]]
_I: Final[re.RegexFlag]
_MASK: Final[re.Pattern[str]]
_CODE_SYMS: Final[frozenset[str]]

@overload
def compress(
    text: str, level: str = "balanced", drop_articles: bool | None = None, prune_ratio: float | str | None = None
) -> str: ...
@overload
def compress(
    text: _T, level: str = "balanced", drop_articles: bool | None = None, prune_ratio: float | str | None = None
) -> _T: ...
def estimate_savings(text: str, level: str = "balanced") -> SavingsRecord: ...
def main() -> None: ...
def _mask_protected(text: str) -> tuple[str, list[str]]: ...
def _unmask(text: str, tokens: list[str] | tuple[str, ...]) -> str: ...
def _is_nonprose(text: str) -> bool: ...
