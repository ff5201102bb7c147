# Varnel: one build for the host, the two stand-in servers and the UI.
#   make deps    install every Debian and npm package the project needs (idempotent)
#   make build   build the C++ pieces (build/) and the UI (ui/dist, local profile)
#   make run     build, start the stand-ins and open the application
#   make test    install, build and run every test suite (lint included)
#   make lint    clang-format, clang-tidy (needs `make build`), ESLint and Prettier (scripts/lint.sh)
#   make bench   run the benchmarks under bench/
#   make fuzz    run the fuzz targets for a bounded time
JOBS ?= $(shell nproc)
BUILD ?= build

.PHONY: deps build build-cpp build-ui run test lint bench fuzz clean

deps:
	@bash scripts/deps.sh

# When ccache is installed the compilers go through it. Paths below the checkout are hashed relative
# to it, so a second checkout on the same machine (a CI clone) reuses what an earlier one compiled.
CCACHE := $(shell command -v ccache 2>/dev/null)
ifneq ($(CCACHE),)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
LAUNCHER := -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
endif

# The host embeds ui/dist, so the UI is built first.
build-cpp: deps build-ui
	cmake --preset release -B $(BUILD) $(LAUNCHER) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-ui: deps
	cd ui && npm run build

build: build-cpp build-ui

run: build
	@bash scripts/run.sh

test: build
	@bash scripts/test.sh

lint: build
	@bash scripts/lint.sh

bench: build
	@bash bench/run.sh

fuzz: deps
	@bash scripts/fuzz.sh

clean:
	rm -rf $(BUILD) build-* ui/dist
