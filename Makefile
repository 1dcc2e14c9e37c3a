# make demo: convert the bundled cadastral sheet; make test: run the tests.
# Both create .venv and install what they need on first use.
PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
STAMP := $(VENV)/.installed
export PATH := $(CURDIR)/$(VENV)/bin:$(PATH)

.PHONY: all build test demo bench clean fuzz asan-test tsan
all: build

$(STAMP): requirements-dev.txt
	test -x $(PY) || $(PYTHON) -m venv $(VENV)
	$(PY) -m pip install --quiet --upgrade pip
	$(PY) -m pip install --quiet -r requirements-dev.txt
	touch $(STAMP)

build: $(STAMP)
	$(PY) -m pip install --quiet --no-build-isolation --no-deps --force-reinstall .

test: build
	$(PY) -m pytest -q tests

demo: build
	$(PY) tools/demo.py

bench: build
	for b in benchmarks/*.py; do $(PY) $$b || exit 1; done

# Fuzz harnesses (clang's libFuzzer, ASan + UBSan), each FUZZ_TIME seconds
# from its corpus; clang is installed from the distribution when missing.
FUZZ_TIME ?= 60
fuzz:
	$(MAKE) -C fuzz run FUZZ_TIME=$(FUZZ_TIME)

# The whole test suite with the module built under ASan + UBSan.
asan-test: build
	.ci/asan_suite

# Threads sharing one grid handle, under ThreadSanitizer.
tsan:
	$(MAKE) -C fuzz tsan

clean:
	rm -rf build $(VENV)
