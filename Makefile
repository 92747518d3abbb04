# The front door. Every target installs what is missing, configures once per
# build folder and rebuilds only what changed.
#   make test     build and run every test (build/debug)
#   make run      build and start the desktop app (build/release)
#   make scan     build vellum-scan and scan FOLDER (default: the current folder)
#   make bench    build and run the benchmarks (build/release)

GENERATOR := Ninja
WERROR := $(if $(CI),ON,OFF)
FOLDER ?= .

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

# Checks for a display before building, so a headless machine gets one
# line of advice instead of a Qt platform error.
run: deps
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set); use 'make scan FOLDER=...' for the headless scan."; \
	  exit 1; \
	fi
	@$(MAKE) --no-print-directory build/release/build.ninja
	cmake --build build/release --target vellum
	build/release/src/ui/vellum

clean:
	rm -rf build
