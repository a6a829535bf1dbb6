"""A plain-Python rendering of the compressor's rules with the standard `re` module.

The tests run the native module and this reference over the same generated texts: every
divergence in pattern semantics (word boundaries, Unicode classes, case folding) shows up as a
failing example. It covers the rule stage only; the second stage is tested separately.
"""
import re

_I = re.IGNORECASE

LEAD = [r"^Sure[,!.]?\s+", r"^Certainly[,!.]?\s+", r"^Absolutely[,!.]?\s+", r"^Of course[,!.]?\s+"]
PLEASANTRY = [r"\bof course\b", r"\bhappy to\b", r"\bI'd recommend\b", r"\bI would recommend\b",
              r"\bplease note that\b", r"\bit's worth noting that\b", r"\bit is worth noting that\b"]
REDUNDANT = [(r"\bin order to\b", "to"), (r"\bmake sure to\b", "ensure"), (r"\bmake sure that\b", "ensure"),
             (r"\bthe reason is because\b", "because"), (r"\bthe reason that\b", "because"),
             (r"\bdue to the fact that\b", "because"), (r"\bin spite of the fact that\b", "although"),
             (r"\bat this point in time\b", "now"), (r"\bat the present time\b", "now"),
             (r"\bin the event that\b", "if"), (r"\bfor the purpose of\b", "to"), (r"\bwith regard to\b", "about"),
             (r"\bwith respect to\b", "about"), (r"\bin terms of\b", "for"), (r"\bon the basis of\b", "by"),
             (r"\bin the process of\b", ""), (r"\bas a matter of fact\b", ""),
             (r"\bfor all intents and purposes\b", "")]
SYNONYM = [(r"\butilize[ds]?\b", "use"), (r"\butilizing\b", "using"), (r"\bimplement a solution for\b", "fix"),
           (r"\bextensive\b", "big"), (r"\bextensively\b", "widely"), (r"\bcommence[ds]?\b", "start"),
           (r"\bcommencing\b", "starting"), (r"\bterminate[ds]?\b", "end"), (r"\bdemonstrate[ds]?\b", "show"),
           (r"\bdemonstrating\b", "showing"), (r"\bsubsequent\b", "next"), (r"\bsubsequently\b", "then"),
           (r"\bnumerous\b", "many"), (r"\bapproximately\b", "about"), (r"\bregarding\b", "about"),
           (r"\bconcerning\b", "about"), (r"\bin the vicinity of\b", "near")]
HEDGING = [r"\bit might be worth\b", r"\byou could consider\b", r"\bit would be good to\b",
           r"\byou might want to\b", r"\byou may want to\b", r"\bperhaps you should\b"]
CONNECTIVE = [r"\bhowever,\s*", r"\bfurthermore,\s*", r"\badditionally,\s*", r"\bin addition,\s*",
              r"\bmoreover,\s*", r"\bnonetheless,\s*", r"\bnevertheless,\s*"]
PREFIX_DROP = [r"\byou should\s+", r"\byou need to\s+", r"\byou must\s+", r"\bremember to\s+",
               r"\bdon't forget to\s+"]
FILLER = [r"\bjust\b\s+", r"\breally\b\s+", r"\bbasically\b\s+", r"\bactually\b\s+", r"\bsimply\b\s+",
          r"\bessentially\b\s+", r"\bgenerally\b\s+", r"\bquite\b\s+", r"\bvery\b\s+"]
FILLER_ULTRA = [r"\bin fact\b\s+", r"\bof the\b", r"\bkind of\b\s+", r"\bsort of\b\s+", r"\bat all\b",
                r"\bin general\b", r"\bas well\b", r"\bthat said,?\s*", r"\bnote that\s+"]
ARTICLES_MID = r"([a-z,;:])\s+(a|an|the)\s+([a-z])"
CODE_SYMS = set("#$%&()*+/:<=>@[\\]^`{|}~")
MASK = re.compile(r"__CMP_(\d+)__")
PASSES = [r"__CMP_\d+__", r"```[\s\S]*?```", r"`[^`\n]+`", r"https?://\S+", r"[A-Za-z]:\\[^\s,;:!?]+"]
SLASH_PATH = r"(?:^|\s)(/[A-Za-z][^\s,;:!?]*|\.{1,2}/[^\s,;:!?]+)"


def mask_protected(text):
    tokens = []

    def stash(m):
        tokens.append(m.group(0))
        return f"__CMP_{len(tokens) - 1}__"

    for p in PASSES:
        text = re.sub(p, stash, text)

    def stash_path(m):
        tokens.append(m.group(1))
        return m.group(0)[: m.start(1) - m.start(0)] + f"__CMP_{len(tokens) - 1}__"

    return re.sub(SLASH_PATH, stash_path, text), tokens


def unmask(text, tokens):
    return MASK.sub(lambda m: tokens[int(m.group(1))], text)


def is_nonprose(text):
    t = text.strip()
    if not t or not any(c.isalpha() for c in t):
        return True
    if " " not in t and "\t" not in t:
        return True
    if "--" in t or "&&" in t or "||" in t:
        return True
    chars = [c for c in t if not c.isspace()]
    return sum(c in CODE_SYMS for c in chars) / len(chars) >= 0.1


def compress_rules(text, level="balanced", drop_articles=None):
    if not isinstance(text, str) or not text or is_nonprose(text):
        return text
    if drop_articles is None:
        drop_articles = level in ("balanced", "ultra", "max")
    s, tokens = mask_protected(text)
    for p in LEAD:
        s = re.sub(p, "", s, flags=re.M)
    for p in PLEASANTRY:
        s = re.sub(p, "", s, flags=_I)
    for p, r in REDUNDANT + SYNONYM:
        s = re.sub(p, r, s, flags=_I)
    if level != "lite":
        for p in HEDGING + CONNECTIVE + PREFIX_DROP + FILLER:
            s = re.sub(p, "", s, flags=_I)
    if level in ("ultra", "max"):
        for p in FILLER_ULTRA:
            s = re.sub(p, " ", s, flags=_I)
    if drop_articles:
        s = re.sub(ARTICLES_MID, r"\1 \3", s)
        s = re.sub(ARTICLES_MID, r"\1 \3", s)
    s = re.sub(r"[ \t]+", " ", s)
    s = re.sub(r" ?\n ?", "\n", s)
    s = re.sub(r"\n{3,}", "\n\n", s)
    s = s.strip()
    s = re.sub(r"\s+([,.;:!?])", r"\1", s)
    s = re.sub(r"([.,;:!?])[ \t]*([,;:])", r"\1", s)
    s = re.sub(r",\s*\.", ".", s)
    s = re.sub(r"(^|\.\s+)([a-z])", lambda m: m.group(1) + m.group(2).upper(), s)
    return unmask(s, tokens)
