"""The installed vemora_sift extension, copied into a directory beside assets of our choosing.

The module reads its model archive and frequency table from its own directory and loads them
once per process, so the pipeline runs it from a copy: the main process with the frequency
table only (tokens and features), a child process with a candidate model beside it.
"""

import importlib
import importlib.util
import shutil
import subprocess
import sys
from pathlib import Path

MODEL = "vemora_sift.npz"
FREQ = "vemora_sift_freq.bin"


def installed_module() -> Path:
    spec = importlib.util.find_spec("vemora_sift")
    if spec is None or spec.origin is None:
        raise SystemExit("vemora_sift is not installed in this environment: build and install the package first")
    return Path(spec.origin)


def make(directory: Path, freq: Path | None = None, model: Path | None = None) -> Path:
    """`directory` holding a copy of the extension and the given assets."""
    directory.mkdir(parents=True, exist_ok=True)
    source = installed_module()
    shutil.copy2(source, directory / source.name)
    for asset, name in ((freq, FREQ), (model, MODEL)):
        if asset is not None:
            shutil.copy2(asset, directory / name)
    return directory


def load(directory: Path):
    """Imports the copy in `directory` into this process (it must not have imported another)."""
    if "vemora_sift" in sys.modules:
        raise RuntimeError("vemora_sift is already imported in this process")
    sys.path.insert(0, str(directory))
    module = importlib.import_module("vemora_sift")
    if Path(module.__file__).parent != directory:
        raise RuntimeError(f"imported {module.__file__}, not the copy in {directory}")
    return module


def run_child(directory: Path, script: Path, *args: str) -> None:
    """Runs `script` in a fresh interpreter that imports the copy in `directory`."""
    subprocess.run([sys.executable, str(script), str(directory), *map(str, args)], check=True)
