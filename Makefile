# make demo: convert the bundled cadastral sheet; make test: run the tests.
# Both create .venv and install what they need on first use.
PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
STAMP := $(VENV)/.installed
export PATH := $(CURDIR)/$(VENV)/bin:$(PATH)

.PHONY: all build test demo bench lint clean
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

lint: build
	$(PY) -m mypy --strict python/pyvortiga
	$(VENV)/bin/ruff check python/pyvortiga

bench: build
	for b in benchmarks/*.py; do $(PY) $$b || exit 1; done

clean:
	rm -rf build $(VENV)
