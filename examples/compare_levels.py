"""Compare the compression levels on a text: each level's output and what it saves.

    python examples/compare_levels.py [FILE]

Without a file, a sample paragraph is used.
"""

import sys

import vavedov

SAMPLE = (
    "Sure! Of course, I'd recommend that you should basically just run the test suite first. "
    "Please note that the configuration lives in /etc/vemora/config.json and the logs are at "
    "https://logs.example.com/today. However, it might be worth checking the output of `make check` "
    "as well, due to the fact that it is really very slow in general. In order to fix it, you need to "
    "utilize the cache at this point in time. The nightly build compiles every module from a clean "
    "checkout, runs the complete test suite against the installed wheel and publishes the results "
    "to the team dashboard, where a failing stage is highlighted in red for the engineer on duty."
)


def main(argv: list[str]) -> None:
    text = open(argv[1], encoding="utf-8").read() if len(argv) > 1 else SAMPLE
    print(f"input ({len(text)} characters):\n  {text}\n")
    for level in ["lite", "balanced", "ultra", "max"]:
        record = vavedov.estimate_savings(text, level)
        print(f"{level}: {record['output_chars']} characters, {record['savings_ratio']:.1%} saved, "
              f"about {record['approx_tokens_saved']} tokens")
        print(f"  {vavedov.compress(text, level)}\n")


if __name__ == "__main__":
    main(sys.argv)
