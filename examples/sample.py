"""Compresses a sample paragraph at every level and prints each result with its savings record."""
import json

import vavedov

SAMPLE = (
    "Sure! Of course, I'd recommend that you should basically just run the test suite first. "
    "Please note that the configuration lives in /etc/vemora/config.json and the logs are at "
    "https://logs.example.com/today. However, it might be worth checking the output of `make check` "
    "as well, due to the fact that it is really very slow in general. In order to fix it, you need to "
    "utilize the cache at this point in time."
)

if __name__ == "__main__":
    print("input:\n " + SAMPLE + "\n")
    for level in ["lite", "balanced", "ultra", "max"]:
        print(f"{level}:\n {vavedov.compress(SAMPLE, level)}")
        print(" " + json.dumps(vavedov.estimate_savings(SAMPLE, level)) + "\n")
