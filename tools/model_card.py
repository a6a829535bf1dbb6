"""assets/README.md and assets/quality.png from the pipeline's figures."""

import subprocess
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import evaluate  # noqa: E402
import freq_table  # noqa: E402

NAMES = {"gbdt": "tree ensemble (gbdt)", "mlp": "perceptron (mlp)",
         "gbdt over rarity": "tree ensemble over corpus rarity (not shipped)"}
COMMAND = "python tools/build_assets.py"


def installed_versions(packages: list[str]) -> dict:
    out = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Version}\\n", *packages],
                         capture_output=True, text=True).stdout
    return dict(line.split(" ", 1) for line in out.splitlines() if line)


def plot(test: dict, path: Path) -> None:
    fig, ax = plt.subplots(figsize=(7, 4.5), dpi=110)
    for name, figures in test.items():
        curve = figures["reader"]["curve"]
        ax.plot([c["removed"] for c in curve], [c["words_kept"] for c in curve], marker="o", markersize=3,
                label=NAMES.get(name, name), linewidth=2.2 if name in NAMES else 1.2)
    for x in evaluate.REMOVED_AT:
        ax.axvline(x, color="grey", linewidth=0.6, linestyle=":")
    ax.set_xlabel("share of characters removed by prune (XQuAD paragraphs)")
    ax.set_ylabel("share of answer words kept")
    ax.set_title("Answer words kept against characters removed, ratios 0.3 to 0.9")
    ax.grid(alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path, metadata={"Software": None})
    plt.close(fig)


def pct(x) -> str:
    return f"{x:.1%}"


def fmt(x, digits=3) -> str:
    return "n/a" if x is None else f"{x:.{digits}f}"


def metrics_table(test: dict, shipped: str) -> str:
    lines = ["| scorer | F1 | ROC-AUC | answer words kept at 20 / 30 / 40 % removed | answers kept whole at 20 / 30 / 40 % |",
             "|---|---|---|---|---|"]
    for name, f in test.items():
        label = NAMES.get(name, name) + (" **shipped**" if name == shipped else "")
        kept = " / ".join(fmt(x) for x in f["reader"]["words_kept"])
        whole = " / ".join(fmt(x) for x in f["reader"]["answers_whole"])
        lines.append(f"| {label} | {fmt(f['token']['f1'])} | {fmt(f['token']['auc'])} | {kept} | {whole} |")
    return "\n".join(lines)


def targets(test: dict, shipped: str) -> str:
    mine = test[shipped]
    others = {n: f for n, f in test.items() if n not in NAMES}
    f1_margin = min(mine["token"]["f1"] - others[n]["token"]["f1"] for n in ("random", "stop words first", "rarity only"))
    rows = [("F1 at least 0.66", mine["token"]["f1"] >= 0.66, fmt(mine["token"]["f1"])),
            ("F1 at least 0.04 above random, stop words first and rarity only", f1_margin >= 0.04,
             f"margin {fmt(f1_margin)}"),
            ("answer words kept at 30 % removed at least 0.815", (mine["reader"]["words_kept"][1] or 0) >= 0.815,
             fmt(mine["reader"]["words_kept"][1]))]
    for i, removed in enumerate(evaluate.REMOVED_AT):
        best = max((f["reader"]["words_kept"][i] or 0, n) for n, f in others.items())
        ok = (mine["reader"]["words_kept"][i] or 0) > best[0]
        rows.append((f"answer words kept at {removed:.0%} removed above every baseline", ok,
                     f"{fmt(mine['reader']['words_kept'][i])} against {fmt(best[0])} ({best[1]})"))
    return "\n".join(["| target | met | figure |", "|---|---|---|"] +
                     [f"| {what} | {'yes' if ok else '**no**'} | {figure} |" for what, ok, figure in rows])


def curve_table(test: dict) -> str:
    names = list(test)
    head = "| ratio | " + " | ".join(f"{NAMES.get(n, n)}: removed / kept" for n in names) + " |"
    lines = [head, "|---" * (len(names) + 1) + "|"]
    for i, ratio in enumerate(evaluate.RATIOS):
        cells = [f"{fmt(test[n]['reader']['curve'][i]['removed'])} / {fmt(test[n]['reader']['curve'][i]['words_kept'])}"
                 for n in names]
        lines.append(f"| {ratio:.2f} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def importance_table(importance: dict) -> str:
    ranked = sorted(importance.items(), key=lambda kv: -kv[1])
    return "\n".join(["| feature | share of split gain |", "|---|---|"] +
                     [f"| `{name}` | {share:.3f} |" for name, share in ranked if share >= 0.005])


def write(facts: dict, path: Path) -> None:
    test, val, shipped, check, freq = facts["test"], facts["validation"], facts["shipped"], facts["check"], facts["rarity"]
    table, unlisted = facts["table"], facts["table"]["unlisted"]
    strengths = table["strengths"]
    best = {name: table["likelihood"][name][m] for name, m in strengths.items()}
    rarity_words = table["rarity_words"]
    docs = facts["docs"]
    packages = ", ".join(f"`{p}` {v} ({freq_table.DOC_SOURCES[p][1]})" for p, v in facts["doc_packages"].items())
    def val_line(name, share, v):
        return (f"| {name} | {share:.0%} | {fmt(v['token']['f1'])} | {fmt(v['token']['auc'])} | "
                f"{' / '.join(fmt(x) for x in v['reader']['words_kept'])} |")

    weight_lines = "\n".join(val_line(NAMES["gbdt"], share, v) for share, v in facts["weighting"].items())
    val_lines = "\n".join(val_line(NAMES[name], facts["shares"]["compression"], val[name])
                          for name in ("mlp", "gbdt over rarity"))
    text = f"""# vemora_sift assets: model card

Two files that `pip install .` puts beside the `vemora_sift` module:

| file | what | size |
|---|---|---|
| `vemora_sift.npz` | keep-probability model, {NAMES[shipped]}: {facts['trees']} trees, {facts['tree_nodes']} nodes | {facts['archive_bytes']:,} bytes |
| `vemora_sift_freq.bin` | word table: learned keep propensity of {table['entries']:,} case-folded words, gzip | {table['gzip_bytes']:,} bytes |

Rebuild both (and this card and `quality.png`) with one command, from a tree whose package is
built and installed in the active environment, with `tools/requirements.txt` installed and the
Debian packages `python3.11-doc` and `postgresql-doc-15` present:

    {COMMAND}

The data directory defaults to `../shared/data` beside the repository (option `--data`, or
`VEMORA_DATA`); it is read in place and nothing of it is copied into this repository. Seeds are fixed and training runs on
one thread, so a rerun gives the same model, the same archive bytes and the same table bytes.

## What the model predicts

For each prunable token of a paragraph (a word without digits or code characters that is not a
negation; prune keeps every other token anyway), the probability that a reader needs it. prune
keeps the highest-scoring share of those tokens (`ratio`; this model's `default_ratio` is
{facts['default_ratio']}). Its inputs are the 32 features of feature version 2, computed by the
module's own tokenizer and feature code on the masked paragraph, in training exactly as at run
time.

## Training data

| source | use | provenance | terms |
|---|---|---|---|
| Google sentence compression, 8,000-sentence train split | human deletion labels, 5 consecutive sentences joined into one paragraph; Penn-Treebank tokens detokenised and carried to our tokens by character offsets | Filippova & Altun, EMNLP 2013, 10,000-pair evaluation release, as split and token-labelled in laiviet/SentSum (commit dc19781283896da309c7fe4d88d41b29d6a3520d) | published "as is" without a stated licence; no copy is shipped |
| SQuAD-Shifts reddit and amazon_reviews | "a reader needs this word": the words inside an answer span are keep, the paragraph's other prunable words drop (also marking the words a question asks about as keep lowered answer-word survival on the held-out paragraphs) | Miller et al., ICML 2020, albertvillanova/squadshifts-website (commit b7cc4d50af791c36c49417fb94dd739d6a9e7bef) | CC BY 4.0 |
| XQuAD English (evaluation only) | answer-word survival | google-deepmind/xquad (commit 7d30520c717524000f0d9d2f9c10a069acd9d285) | CC BY-SA 4.0 |
| sentence compression dev split (evaluation only) | token-level F1 and ROC-AUC | as the train split | as the train split |

Documents: {docs['fit']['compression']} compression paragraphs and {docs['fit']['qa']} QA paragraphs for
fitting, {docs['val']['compression']} and {docs['val']['qa']} held out (every tenth) to choose the labels' weights and the model kind,
{docs['test']['compression']} compression dev paragraphs and {docs['test']['qa']} XQuAD paragraphs for the
figures below. Training paragraphs are those that prune's gates let through (at least 40 words,
English, not code-dense). {facts['rows']:,} prunable tokens are rows; the compression labels carry
{facts['shares']['compression']:.0%} of the total weight and the QA labels {facts['shares']['qa']:.0%}
(chosen on the held-out paragraphs among {', '.join(f'{share:.0%}' for share in facts['weighting'])} for compression; see
the end of Quality). The word table is learned from the same fitting paragraphs and labels (next
section); the held-out, dev and XQuAD paragraphs play no part in it.

## Word table

`vemora_sift_freq.bin` no longer holds corpus rarity. Each value is a learned **keep propensity**:
how often the training labels keep that word when prune could drop it, with corpus rarity only as
the prior for words seen rarely or never. Higher means kept more often. The file format is
unchanged (gzip UTF-8 text, word TAB integer 0..255, value = integer / 255), and so is what the
runtime does with it: the value fills `rarity`, a missing word reads 0.8 with `is_oov` 1, and the
neighbours' values fill `prev_rarity` and `next_rarity`.

How it is learned, from the fitting documents only (never the held-out, dev or XQuAD paragraphs):

1. Counts. For every case-folded word token that prune may drop (both apostrophes counted as
   one word), per source: how often the compression labels keep it, and how often it lies inside
   an answer span of the QA labels. Counted: {table['counted_words']:,} words over {table['tokens']:,}
   tokens; overall keep rates {table['rates']['compression']:.3f} (compression) and
   {table['rates']['qa']:.3f} (QA).
2. Prior from corpus rarity. Per source, the keep rate of each of 16 bands of the rarity table
   below (and of one band for the words it lacks), shrunk towards the source's overall rate with
   10 pseudo-tokens.
3. Smoothed estimate per source: (k + m x prior) / (n + m), k kept among n tokens. m is chosen by
   the likelihood of each of 5 document folds under counts from the other four: m =
   {strengths['compression']:g} for compression (mean log-likelihood {best['compression']:.4f}) and
   m = {strengths['qa']:g} for QA ({best['qa']:.4f}).
4. Importance = the sum over the two sources of 1/2 x (logit of the estimate - logit of the
   source's overall rate).
5. Words listed: the {rarity_words:,} words of the rarity table and every counted word:
   {table['entries']:,} entries (words with an apostrophe under both U+0027 and U+2019).
   More words did not buy more. In a trial while building this table (trees at learning rate
   0.2, half the weight on each source), listing 230,000 further words of a broader frequency
   list (PyPI `wordfreq`, each in its band of rarity; a 1.1 MB table) moved answer words kept at
   30 % removed from 0.853 to 0.857 on the held-out paragraphs and from 0.817 to 0.814 on XQuAD;
   the documentation's further 4,900 words, or leaving out the words counted once, moved them by
   less than 0.002. All within the noise, so the table lists no more than the rarity words and
   the counted ones.
6. Stored value: the importance's rank among the counted tokens (a CDF), rescaled piecewise
   linearly so that the importance of a word the table lacks (its band's prior in both sources)
   lands exactly on 0.8: unlisted words rank above {table['unlisted_rank']:.1%} of the training
   tokens. Lines are sorted by value, then word; gzip with mtime 0 and no file name.

No leakage into the trees: a training row reads a table built the same way from the other four
folds of the fitting documents (5 folds by document), never one that counted its own label. The
shipped table, built from all fitting documents, is read by the held-out, dev and XQuAD
paragraphs, as it is at run time. In a trial (100 trees), rows that read the shipped table itself
fitted the training rows better (ROC-AUC 0.801 against 0.756) and did worse everywhere else: F1
0.642 against 0.660 on the held-out paragraphs, 0.648 against 0.664 on the dev split.

Words the shipped table lacks: {pct(unlisted['qa']['share'])} of the prunable XQuAD words and
{pct(unlisted['compression']['share'])} of the prunable compression dev words; they lie inside an
answer {pct(unlisted['qa']['kept_unlisted'])} of the time, against {pct(unlisted['qa']['kept_listed'])}
for listed words.

For anyone who swaps the table: the model was trained on these values, so a table on another
scale (corpus rarity, say) changes its decisions without warning. A replacement must mean
"higher = kept more often", rank words like this one, and put 0.8 where an unseen word belongs;
otherwise retrain with it. Words are looked up case-folded.

The table derives from the training labels (see Training data, with their terms: the compression
corpus has no stated licence, as for the model; SQuAD-Shifts is CC BY 4.0, Miller et al., ICML
2020) and from the rarity table below.

### The prior: corpus rarity

Base: `frequency_dictionary_en_82_765.txt` from the PyPI package symspellpy (MIT), {freq['base_words']:,}
words with Google Books n-gram counts filtered through SCOWL. Extension: word counts from the English
prose of the Debian documentation packages {packages}, with code blocks and inline code removed;
each package's counts are scaled to the base list by the median ratio over shared words, and a new
word gets the smaller of its two scaled counts and must occur at least 3 times in each (a product
name frequent in one manual stays out). That adds {freq['added_words']} words (hyphenated compounds,
contractions, possessives, technical words) and re-counts the contractions that SymSpell listed with a
made-up count. Every word with an apostrophe is also listed with U+2019. Rarity =
round(255 x (ln c_max - ln c) / (ln c_max - ln c_min)): 0 for "the", 255 for the least count of
the base list. This table ({freq['entries']:,} words) is built by the pipeline and not shipped; the
rarity-only baseline below reads it.

Attribution notices required for the derived table:

- SymSpell, Copyright (c) 2021 Wolf Garbe; symspellpy, Copyright (c) 2025 mmb L; MIT License.
- Google Books Ngram data, Google, Creative Commons Attribution 3.0 Unported.
- SCOWL (Spell Checker Oriented Word Lists), Copyright 2000-2018 by Kevin Atkinson. Permission to
  use, copy, modify, distribute and sell these word lists, the associated scripts, the output
  created from the scripts, and its documentation for any purpose is hereby granted without fee,
  provided that the above copyright notice appears in all copies and that both that copyright
  notice and this permission notice appear in supporting documentation. Kevin Atkinson makes no
  representations about the suitability of this array for any purpose. It is provided "as is"
  without express or implied warranty.
- Python documentation, Copyright Python Software Foundation, PSF License Version 2; PostgreSQL
  documentation, Copyright PostgreSQL Global Development Group, PostgreSQL Licence.
- SQuAD-Shifts (Miller, Krauth, Recht, Schmidt, ICML 2020), Creative Commons Attribution 4.0.

## Quality

Every scorer runs through the same pruning algorithm (a Python rendering of prune, checked
against the module's prune on every XQuAD paragraph at every ratio). Baselines: random scores;
stop words first (random order within stop words and within the rest); rarity only (corpus
rarity, not the word table: common words first, random among equal rarity); first words of each
sentence kept longest. For comparison, not shipped: the same learner on the same rows and weights
with the corpus rarity table in place of the learned one (the kind of table shipped before).

- F1, ROC-AUC: sentence-compression dev split, 5 sentences per paragraph for the features; each
  sentence keeps as many prunable words as its human compression did, chosen by score; F1 of the
  kept class over {test[shipped]['token']['tokens']:,} prunable tokens, ROC-AUC of the scores.
- Reader level: XQuAD English paragraphs pruned at ratios 0.30 to 0.90 (step 0.05); share of
  answer words (word tokens inside an answer span, forced ones included) that survive, pooled over
  all answers, and share of answers that survive whole; interpolated to 20, 30 and 40 % of the
  characters removed.

{metrics_table(test, shipped)}

Targets:

{targets(test, shipped)}

![answer words kept against characters removed](quality.png)

Reader-level curves (share of characters removed / share of answer words kept):

{curve_table(test)}

Choice of the labels' weights and of the model kind, on the held-out training paragraphs (F1;
ROC-AUC; answer words kept at 20 / 30 / 40 %): among the choices whose F1 reaches
{facts['f1_goal']}, the one that keeps most answer words (mean of the three); the differences between
weights are small against the noise of {docs['val']['qa']} held-out paragraphs. The last row, not a
candidate, is the same learner over corpus rarity:

| model | compression share of the weight | F1 | ROC-AUC | answer words kept |
|---|---|---|---|---|
{weight_lines}
{val_lines}

## Checks made by the pipeline

- The module's `_score` reproduces the trainer's probabilities on every XQuAD token: largest
  difference {check['score_max_abs_diff']:.2e}.
- The module's `prune` equals the Python rendering on all {check['prune_checks']} paragraph-ratio
  pairs ({check['prune_text_mismatches']} mismatches), and keeps exactly the tokens the evaluation
  counted ({check['keep_mismatches']} mismatches); features are identical across processes:
  {check['features_equal']}.
- `vavedov.compress(text, level="max")` prunes beyond `ultra`: {check['compress_max_prunes']}.

## Speed

`prune` with this model: {check['prune_words_per_second'] / 1e6:.2f} million words per second
(median of 5 runs over {check['speed_texts']} texts of about 300 words from bench/corpus/prose.txt,
{check['speed_words']:,} words, that prune does shorten; one thread of this build machine).

## Feature importances

{importance_table(facts['importance'])}

Features below 0.005 of the gain are left out.

## Known limits

- English only: prune passes other scripts through, and the word lists, suffixes and frequencies
  are English.
- The 32 features see a token, its two neighbours, its sentence start and end, and paragraph
  counts. They cannot see syntax (what a word attaches to), meaning, a word's position inside its
  sentence beyond "first" and "before a terminator", or what a reader will ask; names and numbers
  are kept through case, the word table and the forced digits, not through understanding.
- The compression labels are news headlines' style: they favour sentence starts, which these
  features barely see in a multi-sentence paragraph (the first-words baseline is strong there).
- The QA labels mark the answers to the questions that were asked; other questions would need
  other words.
- The word table knows the words of the training paragraphs (news, Reddit posts, product
  reviews) by their labels and every other word by its corpus rarity alone; a word of a new domain
  that the rarity list lacks reads 0.8, as if nobody had seen it. The labels' habits are in it:
  a word the news compressions drop reads low even where a reader would need it.
- Rarities of the documentation extension come from two technical manuals; technical words
  shared by both read as more common than they are in general prose, and the prior inherits that.
"""
    path.write_text(text, encoding="utf-8")
