"""Trained models to the module's archive format, and their probabilities as the module computes them.

The archive is written member by member with fixed ZIP timestamps, so the same model always
gives the same bytes.
"""

import io
import json
import zipfile

import numpy as np

FEATURE_VERSION = 2
FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def float32_floor(values: np.ndarray) -> np.ndarray:
    """The largest float32 not above each value: for float32 features x, x <= t exactly when
    x <= float32_floor(t), so the thresholds lose nothing by being stored in single precision."""
    values = np.asarray(values, dtype=np.float64)
    down = values.astype(np.float32)
    above = down.astype(np.float64) > values
    down[above] = np.nextafter(down[above], np.float32(-np.inf))
    return down


def tree_arrays(estimator) -> dict:
    """The flat node arrays of a fitted HistGradientBoostingClassifier (binary)."""
    trees = [predictors[0].nodes for predictors in estimator._predictors]
    nodes = np.concatenate(trees)
    if nodes["is_categorical"].any():
        raise ValueError("categorical splits have no place in the archive format")
    offsets = np.concatenate([[0], np.cumsum([len(t) for t in trees])])
    leaf = nodes["is_leaf"].astype(bool)
    return {
        "node_feature": np.where(leaf, 0, nodes["feature_idx"]).astype(np.int8),
        "node_threshold": float32_floor(np.where(leaf, 0.0, nodes["num_threshold"])),
        # sklearn numbers each tree's nodes from its root: already relative
        "node_left": np.where(leaf, 0, nodes["left"]).astype(np.int16),
        "node_right": np.where(leaf, 0, nodes["right"]).astype(np.int16),
        "node_is_leaf": leaf,
        "node_value": nodes["value"].astype(np.float64),
        "tree_offsets": offsets.astype(np.int32),
    }


def tree_baseline(estimator) -> float:
    return float(np.asarray(estimator._baseline_prediction).ravel()[0])


def mlp_arrays(scaler_mu, scaler_sd, mlp) -> dict:
    f32 = lambda a: np.asarray(a, dtype=np.float32)
    return {"W1": f32(mlp.coefs_[0]), "b1": f32(mlp.intercepts_[0]), "W2": f32(mlp.coefs_[1]),
            "b2": f32(mlp.intercepts_[1]), "mu": f32(scaler_mu), "sd": f32(scaler_sd)}


# ---- the same arithmetic as the module's scoring ----


def tree_probabilities(arrays: dict, baseline: float, X: np.ndarray) -> np.ndarray:
    X = np.asarray(X, dtype=np.float32)
    raw = np.full(len(X), baseline, dtype=np.float64)
    rows = np.arange(len(X))
    offsets = arrays["tree_offsets"]
    for t in range(len(offsets) - 1):
        base = int(offsets[t])
        node = np.full(len(X), base, dtype=np.int64)
        for _ in range(64):
            active = ~arrays["node_is_leaf"][node]
            if not active.any():
                break
            value = X[rows, arrays["node_feature"][node]].astype(np.float64)
            left = value <= arrays["node_threshold"][node].astype(np.float64)
            step = np.where(left, arrays["node_left"][node], arrays["node_right"][node]).astype(np.int64)
            node = np.where(active, base + step, node)
        raw += arrays["node_value"][node]
    return 1.0 / (1.0 + np.exp(-raw))


def mlp_probabilities(arrays: dict, X: np.ndarray) -> np.ndarray:
    Z = (np.asarray(X, dtype=np.float32) - arrays["mu"]) / arrays["sd"]
    h = np.maximum(np.float32(0.0), Z @ arrays["W1"] + arrays["b1"])
    o = (h @ arrays["W2"] + arrays["b2"]).ravel()
    with np.errstate(over="ignore"):
        return 1.0 / (1.0 + np.exp(-o))


# ---- the archive ----


def archive_bytes(arrays: dict, meta: dict) -> bytes:
    """An NPZ archive (deflated members, fixed timestamps) of `arrays` plus the 0-d string `meta`."""
    members = {"meta": np.array(json.dumps(meta, sort_keys=True)), **arrays}
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name in sorted(members):
            buffer = io.BytesIO()
            np.lib.format.write_array(buffer, np.asarray(members[name]), allow_pickle=False)
            info = zipfile.ZipInfo(name + ".npy", date_time=FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, buffer.getvalue(), compresslevel=9)
    return out.getvalue()


def tree_meta(baseline: float, default_ratio: float, **provenance) -> dict:
    return {"feature_version": FEATURE_VERSION, "kind": "gbdt", "baseline": baseline,
            "default_ratio": default_ratio, **provenance}


def mlp_meta(default_ratio: float, **provenance) -> dict:
    return {"feature_version": FEATURE_VERSION, "kind": "mlp", "default_ratio": default_ratio, **provenance}
