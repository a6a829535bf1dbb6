# The commands the README gives. Each one installs what it needs first.
VENV ?= .venv
PY := $(VENV)/bin/python
WHEELS := build/wheels
CXX_TEST_DIR := build/cpp-sanitized

.PHONY: setup wheel install run test test-py test-cpp bench fuzz lint clean

setup:
	VENV=$(VENV) ./scripts/install-deps

# One wheel, built from this tree; everything is tested through it.
wheel: setup
	rm -rf $(WHEELS)
	$(PY) -m pip wheel -q --no-build-isolation --no-deps -w $(WHEELS) .

install: wheel
	$(PY) -m pip install -q --force-reinstall --no-deps $(WHEELS)/*.whl

run: install
	PATH="$(VENV)/bin:$$PATH" $(PY) examples/sample.py

test: install test-cpp test-py

test-py:
	cd tests && ../$(PY) -m pytest -q -p no:cacheprovider

# The core and its C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer, plus the
# fuzz targets over their seed corpora.
test-cpp: setup
	cmake -S . -B $(CXX_TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DVEMORA_CPP_TESTS=ON -DVEMORA_FUZZ=ON -DVEMORA_SANITIZE=ON
	cmake --build $(CXX_TEST_DIR) -j2
	cd $(CXX_TEST_DIR) && ctest --output-on-failure -j2

bench: install
	$(PY) bench/run.py

lint:
	clang-format --dry-run --Werror $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/cpp/*.cpp' 'fuzz/*.cpp')

clean:
	rm -rf build $(VENV)
