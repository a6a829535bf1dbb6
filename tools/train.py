"""Training rows from labelled documents, and the two model kinds fitted on them.

Only prunable tokens are rows (prune keeps every other token whatever its score). Each source
gets a fixed share of the total weight, so that neither objective (the human compressions, the
words a reader needs) swamps the other. Single-threaded with fixed seeds: a rerun gives the same
model.
"""

import warnings
from dataclasses import dataclass

import numpy as np
from sklearn.ensemble import HistGradientBoostingClassifier
from sklearn.exceptions import ConvergenceWarning
from sklearn.neural_network import MLPClassifier
from threadpoolctl import threadpool_limits

SEED = 7

# prune must keep above 1.5 million words a second: 100 trees of depth 6 ran at about 1.55 here,
# too close, and 90 lose nothing measurable on the held-out paragraphs. The learner's default rate
# of 0.1: 0.2 fits the training rows closer with no gain on the held-out paragraphs.
TREE_PARAMS = dict(max_iter=90, max_depth=6, max_leaf_nodes=None, learning_rate=0.1, min_samples_leaf=100,
                   l2_regularization=1.0, early_stopping=False)
MLP_HIDDEN = 32
MLP_PARAMS = dict(hidden_layer_sizes=(MLP_HIDDEN,), alpha=1e-4, batch_size=512, learning_rate_init=1e-3,
                  max_iter=30, early_stopping=False, shuffle=True)


@dataclass
class Rows:
    X: np.ndarray
    y: np.ndarray
    weight: np.ndarray


def rows(docs_by_source: dict[str, list], shares: dict[str, float]) -> Rows:
    """Prunable labelled tokens of every document; each source's weights sum to its share."""
    parts = []
    for source, docs in docs_by_source.items():
        X = np.concatenate([d.X[d.prunable & (d.label >= 0)] for d in docs])
        y = np.concatenate([d.label[d.prunable & (d.label >= 0)] for d in docs])
        parts.append((X, y, np.full(len(y), shares[source] / len(y))))
    X, y, w = (np.concatenate(column) for column in zip(*parts))
    return Rows(X, y.astype(np.int64), w * len(y))  # mean weight 1 keeps the trainers' scales


def fit_trees(data: Rows) -> HistGradientBoostingClassifier:
    model = HistGradientBoostingClassifier(random_state=SEED, **TREE_PARAMS)
    with threadpool_limits(1):
        model.fit(data.X, data.y, sample_weight=data.weight)
    return model


@dataclass
class Perceptron:
    mu: np.ndarray
    sd: np.ndarray
    mlp: MLPClassifier


def fit_mlp(data: Rows) -> Perceptron:
    mu = data.X.mean(axis=0)
    sd = data.X.std(axis=0)
    sd[sd == 0] = 1.0  # constant columns (the bias) pass through unscaled
    mlp = MLPClassifier(random_state=SEED, **MLP_PARAMS)
    with threadpool_limits(1), warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)  # a fixed number of epochs is the plan
        mlp.fit((data.X - mu) / sd, data.y, sample_weight=data.weight)
    return Perceptron(mu, sd, mlp)


def gain_importance(model: HistGradientBoostingClassifier, n_features: int = 32) -> np.ndarray:
    """Each feature's share of the total split gain."""
    total = np.zeros(n_features)
    for (predictor,) in model._predictors:
        nodes = predictor.nodes[~predictor.nodes["is_leaf"].astype(bool)]
        np.add.at(total, nodes["feature_idx"], nodes["gain"])
    return total / total.sum()
