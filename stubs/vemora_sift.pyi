"""Learned extractive token pruning of English prose."""

import re
from collections.abc import Collection, Iterator, Mapping, Sequence
from typing import Any, Final, TypedDict, TypeVar, overload

_T = TypeVar("_T")

class PruneRecord(TypedDict):
    input_chars: int
    output_chars: int
    saved: int
    savings_ratio: float
    approx_tokens_saved: int
    model: bool

BASE: Final[str]
MODEL_PATH: Final[str]
FREQ_PATH: Final[str]
DEFAULT_RATIO: Final[float]
MIN_TOKENS: Final[int]
MAX_DROP_FRAC: Final[float]
FEATURE_VERSION: Final[int]
STOPWORDS: Final[frozenset[str]]
FUNCTION_WORDS: Final[frozenset[str]]
NEGATION_KEEP: Final[frozenset[str]]
SUF_NOUN: Final[tuple[str, ...]]
SUF_VERB: Final[tuple[str, ...]]
SUF_ADJ: Final[tuple[str, ...]]
CODE_CHARS: Final[frozenset[str]]
FEATURE_ORDER: Final[tuple[str, ...]]
_TERMINAL: Final[frozenset[str]]
_TOK: Final[re.Pattern[str]]
_WORD: Final[re.Pattern[str]]
_np: Any
_FREQ: Mapping[str, float] | None
_LOADED: bool
_MODEL: dict[str, Any] | None

Token = tuple[str, str, str]

@overload
def prune(text: str, ratio: float | str | None = None, forced_tokens: Collection[str] = ("\n", "?", ".", "!")) -> str: ...
@overload
def prune(text: _T, ratio: float | str | None = None, forced_tokens: Collection[str] = ("\n", "?", ".", "!")) -> _T: ...
def estimate(text: str, ratio: float | str | None = None) -> PruneRecord: ...
def available() -> bool: ...
def tokenize(text: str) -> list[Token]: ...
def extract_features(tokens: Sequence[Token]) -> Any: ...
def main() -> None: ...
def _numpy() -> Any: ...
def _load_freq() -> Any: ...
def _load_model() -> dict[str, Any] | None: ...
def _rarity(word: str) -> tuple[float, float]: ...
def _score(X: Any) -> Any: ...
def _mlp_scores(X: Any) -> Any: ...
def _tree_scores(X: Any) -> Any: ...
def _non_english(text: str) -> bool: ...
def _too_code_dense(tokens: Sequence[Token]) -> bool: ...
def _sentence_bounds(tokens: Sequence[Token]) -> Iterator[tuple[int, int]]: ...
