# The commands the README gives. Each one installs what it needs first.
PYTHON ?= python3
VENV ?= .venv
PY := $(VENV)/bin/python
WHEELS := build/wheels
INTERPRETERS := 3.11 3.12 3.13
CXX_TEST_DIR := build/cpp-sanitized

.PHONY: setup wheel install run test test-py test-cpp bench lint clean

# Debian -dev packages and the build/dev environment in $(VENV).
setup:
	PYTHON=$(PYTHON) VENV=$(VENV) ./scripts/install-deps

# One wheel, built from this tree.
wheel: setup
	rm -rf $(WHEELS)
	$(PY) -m pip wheel -q --no-build-isolation --no-deps -w $(WHEELS) .

install: wheel
	$(PY) -m pip install -q --force-reinstall --no-deps $(WHEELS)/*.whl

run: install
	$(PY) examples/compare_levels.py
	PATH="$(VENV)/bin:$$PATH" vavedov --stats Please note that you should just read the very long logs.

test: lint test-cpp test-py

# For each CPython version the modules are built for: a wheel built by that version, installed
# alone into a fresh environment with the test requirements, and the whole Python suite.
test-py: setup
	for v in $(INTERPRETERS); do ./scripts/test-wheel $$v || exit 1; done

# The core and its C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer, plus the
# fuzz targets over their seed corpora.
test-cpp: setup
	cmake -S . -B $(CXX_TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DVEMORA_CPP_TESTS=ON -DVEMORA_FUZZ=ON -DVEMORA_SANITIZE=ON
	cmake --build $(CXX_TEST_DIR) -j2
	cd $(CXX_TEST_DIR) && ctest --output-on-failure -j2

bench: install
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEMORA_BENCH=ON
	cmake --build build/bench -j2 --target bench_sift_core
	build/bench/bench/core/bench_sift_core bench/corpus/prose.txt assets/vemora_sift_freq.bin
	$(PY) bench/run.py

lint: setup
	clang-format --dry-run --Werror $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/cpp/*.cpp' 'fuzz/*.cpp')

clean:
	rm -rf build $(VENV)
