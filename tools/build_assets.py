"""Builds vemora_sift's two assets end to end, evaluates them and writes the model card.

    python tools/build_assets.py [--data DIR] [--assets DIR]

Needs the package built and installed in this environment (its tokenizer and features make the
training rows), tools/requirements.txt, and the Debian documentation packages named in
freq_table.DOC_SOURCES (the corpus rarity that the word table's prior starts from). Writes
assets/vemora_sift_freq.bin (the learned word table), assets/vemora_sift.npz, assets/quality.png
and assets/README.md.
"""

import argparse
import json
import os
import sys
import tempfile
from pathlib import Path

import numpy as np
import sklearn

sys.path.insert(0, str(Path(__file__).parent))
import corpora  # noqa: E402
import documents  # noqa: E402
import evaluate  # noqa: E402
import export  # noqa: E402
import freq_table  # noqa: E402
import model_card  # noqa: E402
import sandbox  # noqa: E402
import train  # noqa: E402
import word_table  # noqa: E402

# The compression labels' share of the training weight (QA has the rest), chosen on the held-out
# paragraphs: more compression weight raises F1 and lowers answer-word survival.
COMPRESSION_SHARES = (0.4, 0.5, 0.6)
VALIDATION_EVERY = 10  # every tenth training document is held out to choose weights and model kind
DEFAULT_RATIO = 0.6
MAX_SCORE_DIFF = 1e-6


def load_documents(sift, vavedov, data: Path) -> dict:
    def compressions(split):
        sentences = corpora.read_compressions(data / corpora.SENTENCE_COMPRESSION[split])
        return [d for group in corpora.in_documents(sentences)
                if (d := documents.compression_document(sift, vavedov, group))]

    def qa(path, gated):
        return [d for p in corpora.read_squad(data / path) if (d := documents.qa_document(sift, vavedov, p))
                and (not gated or documents.prunes(sift, d.text, d.tokens))]

    def split(docs):
        return ([d for i, d in enumerate(docs) if i % VALIDATION_EVERY],
                [d for i, d in enumerate(docs) if i % VALIDATION_EVERY == 0])

    # Training paragraphs are those prune would score; the evaluation takes every paragraph.
    compression_train = [d for d in compressions("train") if documents.prunes(sift, d.text, d.tokens)]
    qa_train = [d for path in corpora.QA_TRAIN for d in qa(path, gated=True)]
    (c_fit, c_val), (q_fit, q_val) = split(compression_train), split(qa_train)
    return {"fit": {"compression": c_fit, "qa": q_fit}, "val": {"compression": c_val, "qa": q_val},
            "test": {"compression": compressions("dev"), "qa": qa(corpora.QA_EVAL, gated=False)}}


def read_tables(docs: dict, rarity: dict[str, int]) -> word_table.Learned:
    """Learns the word table from the fitting documents and gives every document the features
    it must see: fitting rows read their fold's table, every other document the shipped one."""
    learned = word_table.learn(docs["fit"], rarity)
    for split in docs.values():
        for source in split.values():
            for d in source:
                d.rarity = d.X[:, documents.RARITY].copy()  # the rarity-only baseline reads it
    docs["fit"] = {name: [documents.with_table(d, learned.folds[word_table.fold_of(i)].values)
                          for i, d in enumerate(source)] for name, source in docs["fit"].items()}
    for split in ("val", "test"):
        docs[split] = {name: [documents.with_table(d, learned.table.values) for d in source]
                       for name, source in docs[split].items()}
    return learned


def unlisted_shares(split: dict) -> dict:
    """Per source: the share of prunable words the shipped table lacks, and how often the labels
    keep those and the listed ones."""
    out = {}
    for name, source in split.items():
        oov = np.concatenate([d.X[d.prunable & (d.label >= 0), documents.IS_OOV] for d in source]) > 0
        kept = np.concatenate([d.label[d.prunable & (d.label >= 0)] for d in source]) > 0
        out[name] = {"share": float(oov.mean()), "kept_unlisted": float(kept[oov].mean()),
                     "kept_listed": float(kept[~oov].mean())}
    return out


def measure(sift, vavedov, split: dict, scorer, reader=True) -> dict:
    figures = {"token": evaluate.token_level(split["compression"], [scorer(d) for d in split["compression"]])}
    if reader:
        figures["reader"] = evaluate.reader_level(sift, vavedov, split["qa"], [scorer(d) for d in split["qa"]])
    return figures


F1_GOAL = 0.66  # compression F1 on held-out paragraphs that a choice must reach before answers decide


def selection_score(figures: dict) -> tuple:
    """Both objectives, the way the goals rank them: reaching the F1 goal first, then the most
    answer words kept (mean at 20, 30 and 40 % removed); below the goal, F1 plus answer words."""
    kept = [x if x is not None else 0.0 for x in figures["reader"]["words_kept"]]
    answers, f1 = sum(kept) / len(kept), figures["token"]["f1"]
    return (True, answers) if f1 >= F1_GOAL else (False, f1 + answers)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", type=Path, default=corpora.DATA_DIR, help="the labelled data (env VEMORA_DATA)")
    parser.add_argument("--assets", type=Path, default=Path(__file__).parent.parent / "assets")
    args = parser.parse_args()
    os.nice(10)
    os.environ["VEMORA_DATA"] = str(args.data)  # for the checking child
    args.assets.mkdir(parents=True, exist_ok=True)
    freq_path, model_path = args.assets / sandbox.FREQ, args.assets / sandbox.MODEL

    print("rarity table ...", flush=True)
    work = Path(tempfile.mkdtemp(prefix="vemora-assets-"))
    rarity_bytes, rarity_facts = freq_table.build([Path(root) for root, _ in freq_table.DOC_SOURCES.values()])
    rarity_path = work / "rarity.bin"
    rarity_path.write_bytes(rarity_bytes)
    sift = sandbox.load(sandbox.make(work / "features", freq=rarity_path))
    import vavedov

    print("documents ...", flush=True)
    docs = load_documents(sift, vavedov, args.data)
    print("word table ...", flush=True)
    rarity = freq_table.decode(rarity_bytes)
    learned = read_tables(docs, rarity)
    freq_bytes = freq_table.encode(learned.table.values)
    freq_path.write_bytes(freq_bytes)

    print("training ...", flush=True)
    weighting = {}
    for share in COMPRESSION_SHARES:
        shares = {"compression": share, "qa": 1.0 - share}
        rows = train.rows(docs["fit"], shares)
        trees = train.fit_trees(rows)
        arrays, baseline = export.tree_arrays(trees), export.tree_baseline(trees)
        score = lambda d, arrays=arrays, baseline=baseline: export.tree_probabilities(arrays, baseline, d.X)
        weighting[share] = {"shares": shares, "rows": rows, "trees": trees, "arrays": arrays, "baseline": baseline,
                            "score": score, "validation": measure(sift, vavedov, docs["val"], score)}
        print(f"  compression share {share}: {weighting[share]['validation']['token']['f1']:.4f} F1, "
              f"{weighting[share]['validation']['reader']['words_kept']} answer words kept", flush=True)
    chosen = weighting[max(COMPRESSION_SHARES, key=lambda s: selection_score(weighting[s]["validation"]))]
    shares, rows, trees = chosen["shares"], chosen["rows"], chosen["trees"]
    tree_arrays, baseline = chosen["arrays"], chosen["baseline"]
    perceptron = train.fit_mlp(rows)
    mlp_arrays = export.mlp_arrays(perceptron.mu, perceptron.sd, perceptron.mlp)
    candidates = {
        "gbdt": chosen["score"],
        "mlp": lambda d: export.mlp_probabilities(mlp_arrays, d.X),
    }

    # What the learned table buys: the same learner, weights and rows over corpus rarity.
    over_rarity = train.fit_trees(train.rows(
        {name: [documents.with_table(d, rarity) for d in source] for name, source in docs["fit"].items()}, shares))
    rarity_arrays, rarity_baseline = export.tree_arrays(over_rarity), export.tree_baseline(over_rarity)

    print("evaluating ...", flush=True)
    validation = {"gbdt": chosen["validation"], "mlp": measure(sift, vavedov, docs["val"], candidates["mlp"])}
    shipped = max(candidates, key=lambda name: selection_score(validation[name]))
    comparison = {"gbdt over rarity": lambda d: export.tree_probabilities(
        rarity_arrays, rarity_baseline, documents.with_table(d, rarity).X)}
    validation["gbdt over rarity"] = measure(sift, vavedov, docs["val"], comparison["gbdt over rarity"])
    scorers = {**candidates, **comparison, **evaluate.baselines(sift)}
    test = {name: measure(sift, vavedov, docs["test"], s) for name, s in scorers.items()}

    provenance = {"pipeline": "tools/build_assets.py", "seed": train.SEED, "scikit_learn": sklearn.__version__,
                  "source_shares": shares, "training_rows": int(len(rows.y)),
                  "data": ["Google sentence compression, 8,000-sentence train split (laiviet/SentSum)",
                           "SQuAD-Shifts reddit and amazon_reviews (CC BY 4.0)"],
                  "word_table": "learned keep propensity per word, prior by band of corpus rarity (symspellpy "
                                "frequency_dictionary_en_82_765.txt + " + ", ".join(freq_table.DOC_SOURCES) + ")",
                  "word_table_strengths": learned.strengths}
    if shipped == "gbdt":
        archive = export.archive_bytes(tree_arrays, export.tree_meta(baseline, DEFAULT_RATIO, **provenance))
    else:
        archive = export.archive_bytes(mlp_arrays, export.mlp_meta(DEFAULT_RATIO, **provenance))
    model_path.write_bytes(archive)

    print("checking the module against the trainer ...", flush=True)
    child = sandbox.make(work / "shipped", freq=freq_path, model=model_path)
    inputs, result = work / "inputs.npz", work / "check.json"
    X = np.concatenate([d.X for d in docs["test"]["qa"]])
    np.savez(inputs, X=X, p=np.concatenate([scorers[shipped](d) for d in docs["test"]["qa"]]))
    sandbox.run_child(child, Path(__file__).with_name("check_shipped.py"), inputs, result)
    check = json.loads(result.read_text())
    failures = [what for what, bad in (
        ("available() is false", not check["available"]),
        ("features differ between processes", not check["features_equal"]),
        ("_score differs from the trainer", check["score_max_abs_diff"] > MAX_SCORE_DIFF),
        ("prune differs from its Python rendering", check["prune_text_mismatches"]),
        ("the module keeps other tokens than the evaluation counted", check["keep_mismatches"]),
    ) if bad]

    facts = {"shipped": shipped, "validation": validation, "test": test, "check": check, "rarity": rarity_facts,
             "table": {**learned.table.facts, "gzip_bytes": len(freq_bytes), "strengths": learned.strengths,
                       "likelihood": learned.likelihood, "unlisted": unlisted_shares(docs["test"])},
             "archive_bytes": len(archive), "tree_nodes": int(len(tree_arrays["node_value"])),
             "trees": int(len(tree_arrays["tree_offsets"]) - 1), "rows": int(len(rows.y)),
             "docs": {split: {k: len(v) for k, v in d.items()} for split, d in docs.items()},
             "importance": dict(zip(sift.FEATURE_ORDER, map(float, train.gain_importance(trees)))),
             "default_ratio": DEFAULT_RATIO, "shares": shares, "f1_goal": F1_GOAL,
             "weighting": {share: w["validation"] for share, w in weighting.items()},
             "doc_packages": model_card.installed_versions(list(freq_table.DOC_SOURCES))}
    (work / "facts.json").write_text(json.dumps(facts, indent=1))
    model_card.plot(test, args.assets / "quality.png")
    model_card.write(facts, args.assets / "README.md")
    print(f"done: {shipped}, archive {len(archive)} bytes, table {len(freq_bytes)} bytes; facts in {work}")
    if failures:
        raise SystemExit("check failed: " + "; ".join(failures))


if __name__ == "__main__":
    main()
