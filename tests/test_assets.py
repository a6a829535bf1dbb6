"""The shipped model archive and word table, as installed beside the module."""

import gzip
import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import sift_fixtures as fx
import vavedov
import vemora_sift

MODEL = Path(vemora_sift.MODEL_PATH)
FREQ = Path(vemora_sift.FREQ_PATH)

PROSE = (
    "The committee met on Tuesday to review the proposal for the new library, which would replace the "
    "old building on Main Street. Most members agreed that the current site is too small, but they could "
    "not decide whether the budget of 4.5 million dollars was realistic. The chair said the plans are "
    "published at https://example.org/library_plans and that the final vote will not happen before "
    "March 2025. Several residents argued that the library should never close during construction, "
    "because students depend on it every day. The architect explained that the work would proceed in "
    "three phases and that the reading room would remain open throughout the project."
)


def test_shipped_archive_is_a_compatible_tree_ensemble():
    assert MODEL.stat().st_size <= 200_000
    with np.load(MODEL, allow_pickle=False) as archive:
        meta = json.loads(str(archive["meta"]))
        offsets = archive["tree_offsets"]
        nodes = len(archive["node_value"])
        assert all(len(archive[name]) == nodes for name in ("node_feature", "node_threshold", "node_left",
                                                            "node_right", "node_is_leaf"))
        assert archive["node_feature"].min() >= 0 and archive["node_feature"].max() < 32
    assert meta["feature_version"] == 2 and meta["kind"] != "mlp"
    assert isinstance(meta["baseline"], float) and 0.2 < meta["default_ratio"] < 0.95
    assert offsets[0] == 0 and offsets[-1] == nodes and np.all(np.diff(offsets) > 0)
    assert len(offsets) - 1 <= 100


def read_table() -> dict:
    values = {}
    for line in gzip.decompress(FREQ.read_bytes()).decode("utf-8").splitlines():
        word, value = line.split("\t")
        values[word] = int(value)
    return values


def test_shipped_table_is_casefolded_and_reproducible():
    assert FREQ.stat().st_size <= 1_500_000
    raw = FREQ.read_bytes()
    assert raw[3] == 0 and raw[4:8] == b"\0\0\0\0"  # no file name, mtime 0: reproducible bytes
    values = read_table()
    assert all(word == word.casefold() for word in values)
    assert min(values.values()) == 0 and max(values.values()) == 255
    assert values["don't"] == values["don’t"] and values["isn't"] == values["isn’t"]


# The table's values are how often readers keep a word (higher: kept more often), not how rare it
# is: words that compressions and answers leave out read low, whatever their frequency.
FILLERS = ("also", "however", "just", "really", "said", "actually")
CONTENT = ("bridge", "temperature", "river", "university")


def test_shipped_table_ranks_words_by_how_often_readers_keep_them():
    values = read_table()
    assert max(values[w] for w in FILLERS) < min(values[w] for w in CONTENT)
    stop = sorted(values[w] for w in vemora_sift.STOPWORDS if w in values)
    everything = sorted(values.values())
    assert stop[len(stop) // 2] < everything[len(everything) // 2]


def test_installed_package_is_available():
    code = "import vemora_sift; print(vemora_sift.available(), len(vemora_sift._FREQ))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout.split()
    assert out[0] == "True" and int(out[1]) > 80_000


def test_default_ratio_prunes_prose_and_keeps_every_safety_token():
    pruned = vemora_sift.prune(PROSE)
    assert len(pruned) < 0.85 * len(PROSE)
    assert "https://example.org/library_plans" in pruned
    for token in ("not", "never", "but", "4", "5", "2025", "."):
        assert len(re.findall(rf"(?<!\w){re.escape(token)}(?!\w)", pruned)) == \
            len(re.findall(rf"(?<!\w){re.escape(token)}(?!\w)", PROSE)), token
    assert "?" not in pruned and "\n" not in pruned


def test_compress_at_max_prunes_with_the_shipped_model():
    assert len(vavedov.compress(PROSE, level="max")) < len(vavedov.compress(PROSE, level="ultra"))


@pytest.mark.parametrize("version, available", [(2, True), (1, False), ("2", False), (None, False)])
def test_a_copy_with_another_feature_version_is_unavailable(tmp_path, version, available):
    directory = fx.module_dir(tmp_path)
    shutil.copy2(FREQ, directory / fx.FREQ)
    with np.load(MODEL, allow_pickle=False) as archive:
        arrays = {name: archive[name] for name in archive.files}
    meta = json.loads(str(arrays["meta"]))
    if version is None:
        del meta["feature_version"]
    else:
        meta["feature_version"] = version
    arrays["meta"] = np.array(json.dumps(meta))
    fx.save_model(directory, arrays)
    assert fx.run(directory, "result = vemora_sift.available()") is available
