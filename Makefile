# The front door. Every target installs what is missing, configures once per
# build folder and rebuilds only what changed.
#   make test     build and run every test (build/debug)
#   make run      build and start the desktop app (build/release)
#   make scan     build vellum-scan and scan FOLDER (default: the current folder)
#   make bench    build and run the benchmarks (build/release); SCAN_BENCH=0
#                 leaves out the whole-scan benchmark, SCAN_BENCH=big or all
#                 picks its corpus (default: tree)

GENERATOR := Ninja
WERROR := $(if $(CI),ON,OFF)
FOLDER ?= .
SCAN_BENCH ?= tree
# Reaches the scan recipe through the environment, so that the shell never
# reads the folder's name as part of a command.
export FOLDER

.PHONY: deps test build bench run scan clean

deps:
	@scripts/install-deps.sh

build/debug/build.ninja: | deps
	cmake -S . -B build/debug -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVELLUM_WERROR=$(WERROR)

build/release/build.ninja: | deps
	cmake -S . -B build/release -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DVELLUM_WERROR=$(WERROR) -DVELLUM_BUILD_BENCH=ON

build: deps build/debug/build.ninja
	cmake --build build/debug

test: build
	cd build/debug && QT_QPA_PLATFORM=offscreen ctest --output-on-failure

bench: deps build/release/build.ninja
	@scripts/install-deps.sh bench
	cmake --build build/release
	build/release/bench/matcher_bench --benchmark_counters_tabular=true
	@if [ "$(SCAN_BENCH)" != 0 ]; then bench/scan-bench.sh "$(SCAN_BENCH)"; fi

# Nothing found (status 1) is an answer, not a failed make.
scan: deps build/release/build.ninja
	cmake --build build/release --target vellum-scan
	build/release/src/cli/vellum-scan -- "$$FOLDER" || [ $$? -eq 1 ]

clean:
	rm -rf build
