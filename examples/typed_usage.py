"""Every module through its typed interface; checked with `mypy --strict` by the tests."""

import tempfile

import access
import vavedov
import vemora_sift

TEXT = "Basically you should just check the logs. It is very slow in general."


def main() -> None:
    short: str = vavedov.compress(TEXT, level="ultra", drop_articles=True)
    record: vavedov.SavingsRecord = vavedov.estimate_savings(TEXT)
    print(short, record["savings_ratio"])

    pruned: str = vemora_sift.prune(TEXT, ratio=0.5)
    stats: vemora_sift.PruneRecord = vemora_sift.estimate(TEXT)
    tokens: list[tuple[str, str, str]] = vemora_sift.tokenize(TEXT)
    print(pruned, stats["model"], len(tokens), vemora_sift.available())

    with tempfile.TemporaryDirectory() as data_dir:
        saved: access.AccessConfig = access.save_access(data_dir, {"mode": "work", "allow": [data_dir]})
        summary: access.AccessSummary = access.summary(data_dir)
        allowed: bool = access.is_scannable(data_dir, data_dir)
        roots: list[str] = access.roots_to_scan(["/"], data_dir)
        print(saved["mode"], summary["protected"], allowed, roots, access.sig(data_dir))


if __name__ == "__main__":
    main()
