# make demo: convert the bundled cadastral sheet; make test: run the tests;
# make format: apply the house style (C++ and Python); make lint: check it.
# Both create .venv and install what they need on first use.
PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
STAMP := $(VENV)/.installed
# SWIG is pinned once, in pyproject.toml's build requirements.
SWIG_PIN = $$(grep -o '"swig==[0-9.]*"' pyproject.toml | tr -d '"')
export PATH := $(CURDIR)/$(VENV)/bin:$(PATH)

# The C++ sources the style covers.
CXX_SOURCES = $$(find grid geodesy python tests/native fuzz -name '*.cpp' -o -name '*.h' | sort)
# Root runs apt-get itself; anyone else through sudo.
APT_GET = $$(test "$$(id -u)" = 0 || echo sudo) apt-get

.PHONY: all build test demo bench clean format lint clang-format-tool fuzz asan-test tsan \
	qgis-system qgis-build qgis-test qgis-demo qgis-plugin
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
	@if $(QGIS_PYTHON) -c 'import qgis.core' 2>/dev/null; then $(MAKE) --no-print-directory qgis-demo; \
	else echo "QGIS is not installed: make qgis-demo installs it and renders out/qgis-sheet.png"; fi

bench: build
	for b in benchmarks/*.py; do $(PY) $$b || exit 1; done

# clang-format: the wheel pinned in requirements-dev.txt (first on PATH), else the
# system's, else Debian's package.
clang-format-tool: $(STAMP)
	@command -v clang-format >/dev/null || \
		{ $(APT_GET) update -qq && $(APT_GET) install -y -qq clang-format; }

format: clang-format-tool
	clang-format -i $(CXX_SOURCES)
	$(VENV)/bin/ruff check --fix --exit-zero --quiet .
	$(VENV)/bin/ruff format --quiet .

lint: clang-format-tool
	clang-format --dry-run -Werror $(CXX_SOURCES)
	$(VENV)/bin/ruff check .
	$(VENV)/bin/ruff format --check .
	$(PY) -m mypy --strict python/pyvortiga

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

# QGIS: Debian's bindings for the system Python, a virtual environment over that Python
# (--system-site-packages) with the package installed, the plug-in's tests run offscreen.
QGIS_PYTHON := /usr/bin/python3
QGIS_VENV := .venv-qgis
QPY := $(QGIS_VENV)/bin/python
QGIS_STAMP := $(QGIS_VENV)/.installed
QGIS_BUILT := $(QGIS_VENV)/.built
QGIS_APT = python3-qgis qgis-providers python3-dev python3-venv g++
QGIS_RUN = QT_QPA_PLATFORM=offscreen

qgis-system:
	@$(QGIS_PYTHON) -c 'import qgis.core' 2>/dev/null || { $(APT_GET) update -qq && \
		DEBIAN_FRONTEND=noninteractive $(APT_GET) install -y -qq --no-install-recommends $(QGIS_APT); }

$(QGIS_STAMP): qgis/requirements.txt pyproject.toml | qgis-system
	test -x $(QPY) || $(QGIS_PYTHON) -m venv --system-site-packages $(QGIS_VENV)
	$(QPY) -m pip install --quiet --upgrade pip
	$(QPY) -m pip install --quiet -r qgis/requirements.txt $(SWIG_PIN)
	touch $(QGIS_STAMP)

# The package built for the system Python in a build folder of its own.
qgis-build: $(QGIS_STAMP)
	PATH=$(CURDIR)/$(QGIS_VENV)/bin:$$PATH $(QPY) -m pip install --quiet --no-build-isolation \
		--no-deps --force-reinstall --config-settings=build-dir=build/qgis .

qgis-test: qgis-build
	$(QGIS_RUN) $(QPY) -m pytest -q --confcutdir=tests/qgis -p no:cacheprovider tests/qgis

qgis-demo: qgis-build
	$(QGIS_RUN) $(QPY) qgis/render_sheet.py out/qgis-sheet.png

qgis-plugin:
	$(PYTHON) qgis/build_plugin.py out/vortiga_processing.zip

clean:
	rm -rf build $(VENV) $(QGIS_VENV)
