"""prune of texts far longer than the blocks its features are worked out in, against the plain-Python rendering."""
import random

import numpy as np
import pytest

from sift_fixtures import module_dir, mlp_model, save_model, write_freq
from test_sift_prune import COMMON, make_text, run_with_reference


@pytest.fixture(scope="module")
def pruner(tmp_path_factory):
    # A perceptron with random weights reads every column, the neighbour and sentence columns that
    # cross block edges among them: a wrong value anywhere shifts some probability.
    directory = module_dir(tmp_path_factory.mktemp("long"))
    write_freq(directory, COMMON)
    save_model(directory, mlp_model(np.random.default_rng(5)))
    return directory


# Word counts around and across the edges of blocks of a few thousand tokens.
@pytest.mark.parametrize("words,ratio", [(1500, 0.3), (2600, None), (4100, 0.5), (9000, 0.2)])
def test_long_text_equals_reference(pruner, words, ratio):
    text = make_text(random.Random(words), words)
    a, b = run_with_reference(
        pruner, f"result = [vemora_sift.prune(cases[0], {ratio!r}), reference_prune.prune(vemora_sift, cases[0], {ratio!r})]",
        [text],
    )
    assert a == b
    assert a != text
