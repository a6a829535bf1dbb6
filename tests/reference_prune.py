"""A plain-Python rendering of the prune algorithm over the module's own primitives.

It uses vemora_sift's tokenizer, features, scores and sentence ranges (tested on their own) and
re-does everything prune decides with them: gates, ratio, forced tokens, ranking, drop cap,
sentence floor, re-joining and restoring. Tests run it next to the native prune on many texts.
"""
import re



def prune(sift, text, ratio=None, forced_tokens=("\n", "?", ".", "!")):
    try:
        return _prune(sift, text, ratio, forced_tokens)
    except Exception:
        return text


def _prune(sift, text, ratio, forced_tokens):
    if not isinstance(text, str) or not text.strip():
        return text
    if not sift.available() or sift._non_english(text):
        return text
    try:
        import vavedov

        masked, stash = vavedov._mask_protected(text)
    except Exception:
        masked, stash = text, []
    tokens = sift.tokenize(masked)
    if sum(1 for t in tokens if t[1] == "word") < sift.MIN_TOKENS or sift._too_code_dense(tokens):
        return text
    r = float(ratio) if ratio is not None else sift._MODEL.get("default_ratio", sift.DEFAULT_RATIO)
    if not r > 0.2:
        r = 0.2
    if not r < 0.95:
        r = 0.95
    p = list(map(float, sift._score(sift.extract_features(tokens))))
    n = len(tokens)
    keep = [False] * n
    forced = [False] * n
    for i, (t, k, _) in enumerate(tokens):
        if (
            k == "mask"
            or t in forced_tokens
            or t == "\n"
            or (k == "word" and t.casefold() in sift.NEGATION_KEEP)
            or re.search(r"\d", t)
            or any(c in sift.CODE_CHARS for c in t)
            or k == "punct"
        ):
            forced[i] = keep[i] = True
    prunable = [i for i in range(n) if not forced[i]]
    k_total = round(r * len(prunable))
    for i in sorted(prunable, key=lambda i: (-p[i], i))[:k_total]:
        keep[i] = True
    dropped = [i for i in range(n) if not keep[i]]
    if len(dropped) > sift.MAX_DROP_FRAC * n:
        allowed = int(sift.MAX_DROP_FRAC * n)
        for i in sorted(dropped, key=lambda i: -p[i])[: len(dropped) - allowed]:
            keep[i] = True
    for a, b in sift._sentence_bounds(tokens):
        words = [i for i in range(a, b) if tokens[i][1] == "word"]
        if not words:
            continue
        kept = [i for i in words if keep[i]]
        floor = max(1, round(len(words) * 0.34))
        if len(kept) < floor:
            extra = sorted((i for i in words if not keep[i]), key=lambda i: -p[i])
            for i in extra[: floor - len(kept)]:
                keep[i] = True
    pieces = []
    for i, (t, k, _) in enumerate(tokens):
        if keep[i]:
            pieces.append(t if not pieces or k == "punct" or t == "\n" else " " + t)
    joined = "".join(pieces)
    joined = re.sub(r"[ \t]+", " ", joined)
    joined = re.sub(r"\s+([,.;:!?])", r"\1", joined)
    joined = re.sub(r"\n[ \t]+", "\n", joined).strip()
    try:
        import vavedov

        result = vavedov._unmask(joined, stash)
    except Exception:
        result = joined
    return result if len(result) <= len(text) else text
