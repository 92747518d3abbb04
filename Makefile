# SPDX-License-Identifier: MIT
# The front door. Every target installs what is missing, configures once per
# build folder and rebuilds only what changed.
#   make test     build and run every test (build/debug)
#   make run      build and start the desktop app (build/release)
#   make scan     build vellum-scan alone, without Qt (build/scan), and scan
#                 FOLDER (default: the current folder)
#   make package  build the Debian packages vellum-scan and vellum (build/package)
#   make package-test  check them: lintian's tags, the hardening of the
#                 programs, AppStream, the manual pages, the completions, and
#                 the programs run from the packages unpacked into a scratch root
#   make ansible-test  run contrib/ansible's playbook on this machine
#                 (local connection) and check what --merge makes of it
#   make html-test  the fleet report (--merge --format html) in headless
#                 Chromium; SCREENSHOT=docs/merge-report.png renders it
#   make units-test  check the scheduled scan's systemd units
#   make report-test  check the CycloneDX documents and SARIF logs the tests
#                 and the command make against their schemas (CycloneDX 1.6 in
#                 strict mode; SARIF 2.1.0 and GitHub code scanning's rules)
#   make bench    build and run the benchmarks (build/release); SCAN_BENCH=0
#                 leaves out the whole-scan benchmark, SCAN_BENCH=big or all
#                 picks its corpus (default: tree); ARCHIVE_BENCH=1 adds the
#                 archive benchmark (bench/archive-bench.sh)
#   make check    every test under AddressSanitizer and UBSan (build/asan), and
#                 the scanning and model tests under ThreadSanitizer (build/tsan)
#   make fuzz     build the libFuzzer targets with clang and run each for
#                 FUZZ_SECONDS (build/fuzz)
#   make arm-test cross-compile the matcher's differential check for 64-bit
#                 ARM and run it under qemu (build/arm)
#   make screenshot  render the main window with a sample run offscreen and
#                 write docs/screenshot.png, and the Certificates window with
#                 two added certificates as docs/certificates-window.png, and
#                 the certificate bar of a run with 150 certificates as
#                 docs/certificate-bar-150.png

GENERATOR := Ninja
WERROR := $(if $(CI),ON,OFF)
FOLDER ?= .
FUZZ_SECONDS ?= 60
SCAN_BENCH ?= tree
# Reaches the scan recipe through the environment, so that the shell never
# reads the folder's name as part of a command.
export FOLDER
# The tests that exercise threads, built again under ThreadSanitizer. The
# background work of the app hands results over inside Qt's thread pool and
# event queue, which Debian's Qt is not built to show ThreadSanitizer: its
# test runs in the other builds only.
TSAN_TESTS := scanning_tests model_tests model_exit_during_scan

# The matching layer without Target.cpp and TargetInfo.cpp, whose OpenSSL
# the cross build lacks; standalone/BuiltInKeys.cpp stands in for them.
ARM_CXX := aarch64-linux-gnu-g++
ARM_RUN := qemu-aarch64 -L /usr/aarch64-linux-gnu
ARM_SOURCES := $(filter-out src/matching/Target.cpp src/matching/TargetInfo.cpp,$(wildcard src/matching/*.cpp src/matching/detail/*.cpp)) \
  tests/matching/standalone/PathsCheck.cpp tests/matching/standalone/BuiltInKeys.cpp \
  tests/support/ByteBuilders.cpp tests/support/SyntheticTargets.cpp tests/fuzz/MatcherFuzz.cpp
ARM_ITERATIONS ?= 2000

.PHONY: deps test build bench run scan package package-test ansible-test html-test units-test report-test check fuzz arm-test screenshot clean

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
	@if [ "$(ARCHIVE_BENCH)" = 1 ]; then bench/archive-bench.sh; fi

# The command alone needs neither Qt nor the test libraries. Nothing found
# (status 1) is an answer, not a failed make.
build/scan/build.ninja:
	@scripts/install-deps.sh scan
	cmake -S . -B build/scan -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DVELLUM_WERROR=$(WERROR) \
	  -DVELLUM_BUILD_UI=OFF -DBUILD_TESTING=OFF

scan: build/scan/build.ninja
	@scripts/install-deps.sh scan
	cmake --build build/scan --target vellum-scan
	build/scan/src/cli/vellum-scan -- "$$FOLDER" || [ $$? -eq 1 ]

# The packages are built with the flags Debian builds its own with, as
# dpkg-buildflags gives them with every hardening feature on: stack
# protector, _FORTIFY_SOURCE, read-only relocations bound at start (-z relro
# -z now) and position-independent code.
build/package/build.ninja:
	@scripts/install-deps.sh package
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all && \
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	cmake -S . -B build/package -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DVELLUM_WERROR=$(WERROR) -DBUILD_TESTING=OFF \
	  -DVELLUM_SYSTEMD_UNIT_DIR=/lib/systemd/system

package: build/package/build.ninja
	@scripts/install-deps.sh package
	cmake --build build/package
	rm -f build/package/*.deb
	cd build/package && cpack

package-test: package
	packaging/test-packages.sh build/package

# The playbook copies a vellum-scan built for release: the package build's
# when there is one (CI has just made it), so it is not compiled twice.
ANSIBLE_BUILD := $(if $(wildcard build/package/build.ninja),build/package,build/scan)
ansible-test: $(ANSIBLE_BUILD)/build.ninja
	@scripts/install-deps.sh ansible
	cmake --build $(ANSIBLE_BUILD) --target vellum-scan
	contrib/ansible/test-playbook.sh $(ANSIBLE_BUILD)/src/cli/vellum-scan

# The fleet report of --merge --format html in headless Chromium; with
# SCREENSHOT=docs/merge-report.png it also renders the picture in docs/.
html-test: $(ANSIBLE_BUILD)/build.ninja
	@scripts/install-deps.sh scan browser
	cmake --build $(ANSIBLE_BUILD) --target vellum-scan
	tests/cli/merge/html-report-test.sh $(ANSIBLE_BUILD)/src/cli/vellum-scan

# The reports other tools read, checked with the validators their projects
# publish on npm, at pinned versions, installed into the build folder only.
VALIDATORS := build/validators
$(VALIDATORS)/installed:
	@scripts/install-deps.sh validators
	mkdir -p $(VALIDATORS)
	npm install --prefix $(VALIDATORS) --no-audit --no-fund --no-save \
	  @cyclonedx/cyclonedx-library@10.5.1 ajv@8.21.0 ajv-formats@3.0.1 ajv-formats-draft2019@1.6.1 \
	  @microsoft/sarif-multitool-linux@5.7.0
	chmod +x $(VALIDATORS)/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool
	touch $@

report-test: build $(VALIDATORS)/installed
	tests/cli/report-schema-test.sh build/debug/src/cli/vellum-scan build/debug/tests/cli/cli_tests $(VALIDATORS)/node_modules

# The scheduled scan's systemd units, checked by systemd-analyze verify.
units-test: $(ANSIBLE_BUILD)/build.ninja
	@scripts/install-deps.sh scan units
	cmake --build $(ANSIBLE_BUILD) --target vellum-scan
	packaging/systemd/test-units.sh $(ANSIBLE_BUILD)/src/cli/vellum-scan

build/asan/build.ninja: | deps
	cmake -S . -B build/asan -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVELLUM_WERROR=$(WERROR) -DVELLUM_SANITIZE=address,undefined

build/tsan/build.ninja: | deps
	cmake -S . -B build/tsan -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVELLUM_WERROR=$(WERROR) -DVELLUM_SANITIZE=thread

build/fuzz/build.ninja: | deps
	@scripts/install-deps.sh fuzz
	CXX=clang++ cmake -S . -B build/fuzz -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUM_WERROR=$(WERROR) \
	  -DVELLUM_BUILD_UI=OFF -DBUILD_TESTING=OFF -DVELLUM_BUILD_FUZZ=ON -DVELLUM_SANITIZE=address,undefined

check: deps build/asan/build.ninja build/tsan/build.ninja
	cmake --build build/asan
	cd build/asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -LE 'bulk|pagecache'
	cmake --build build/tsan --target $(TSAN_TESTS)
	cd build/tsan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -L 'scanning|model' -LE 'bulk|pagecache' -E '^BackgroundWorkTest[.]'

fuzz: deps build/fuzz/build.ninja
	cmake --build build/fuzz
	scripts/run-fuzzers.sh build/fuzz/tests/fuzz $(FUZZ_SECONDS)

arm-test: deps build/debug/build.ninja
	@scripts/install-deps.sh arm
	cmake --build build/debug --target print_built_in_keys
	mkdir -p build/arm
	build/debug/tests/matching/print_built_in_keys >build/arm/BuiltInKeys.inc
	$(ARM_CXX) -std=c++20 -O2 -Wall -Wextra -Wpedantic $(if $(filter ON,$(WERROR)),-Werror) \
	  -Isrc -Itests -Ibuild/arm $(ARM_SOURCES) -o build/arm/matcher_paths_check
	$(ARM_RUN) build/arm/matcher_paths_check $(ARM_ITERATIONS)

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

# The README's picture: the window with a sample run, rendered on Qt's
# offscreen platform in the Fusion style, so it looks the same on any machine.
screenshot: deps build/debug/build.ninja
	cmake --build build/debug --target ui_screenshot
	QT_QPA_PLATFORM=offscreen build/debug/tests/ui/ui_screenshot docs/screenshot.png window
	QT_QPA_PLATFORM=offscreen build/debug/tests/ui/ui_screenshot docs/certificates-window.png certificates
	QT_QPA_PLATFORM=offscreen build/debug/tests/ui/ui_screenshot docs/certificate-bar-150.png catalogue-150
