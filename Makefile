# make demo: convert the bundled cadastral sheet; make test: run the tests.
# Both create .venv and install what they need on first use.
PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
STAMP := $(VENV)/.installed
# SWIG is pinned once, in pyproject.toml's build requirements.
SWIG_PIN = $$(grep -o '"swig==[0-9.]*"' pyproject.toml | tr -d '"')
export PATH := $(CURDIR)/$(VENV)/bin:$(PATH)

.PHONY: all build test demo bench lint clean
all: build

$(STAMP): requirements-dev.txt pyproject.toml
	test -x $(PY) || $(PYTHON) -m venv $(VENV)
	$(PY) -m pip install --quiet --upgrade pip
	$(PY) -m pip install --quiet -r requirements-dev.txt $(SWIG_PIN)
	touch $(STAMP)

build: $(STAMP)
	$(PY) -m pip install --quiet --no-build-isolation --no-deps --force-reinstall \
		--config-settings=cmake.define.VORTIGA_BUILD_PROBE=ON .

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
