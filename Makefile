# SPDX-License-Identifier: MIT
# Convenience targets over CMake.
BUILD      ?= build
TEST_BUILD ?= build/test
BENCH_BUILD ?= build/bench
JOBS       ?= $(shell nproc)
DEMO_MACHINE = $(BUILD)/demo-machine

.PHONY: all demo test bench install package clean deps test-deps package-check
PREFIX     ?= /usr/local
DESTDIR    ?=

all: deps
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DKAVELO_TESTS=OFF
	cmake --build $(BUILD)/release -j $(JOBS)

# What building needs; make test (and package, bench) add what they need.
deps:
	@tools/ensure-deps build

test-deps:
	@tools/ensure-deps test

# Runs KAVELO on a copy of the sample machine; the copy is kept, so every
# run rotates the same list.
demo: all
	@if [ ! -d $(DEMO_MACHINE) ]; then cp -r demo $(DEMO_MACHINE); fi
	KAVELO_MACHINE=$(DEMO_MACHINE) $(BUILD)/release/kavelo

# ctest's summary comes last, so its last lines tell the result; the
# fuzzers and the package check run before it. tools/ctest-brief keeps
# ctest's lines as long as a test's name and result, and says why a test
# did not run.
RUN_CTEST = $(CURDIR)/tools/ctest-brief --output-on-failure -j $(JOBS)
test: test-deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKAVELO_SANITIZE=ON -DKAVELO_WERROR=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	$(MAKE) --no-print-directory fuzz
	$(MAKE) --no-print-directory package-check
	cd $(TEST_BUILD) && $(RUN_CTEST)

# The same tests on an optimised build, as a packager builds and tests it:
# a faster shuffle, a count of passes past the exact ones.
RELEASE_TEST_BUILD ?= build/test-release
.PHONY: test-release
test-release: test-deps
	cmake -S . -B $(RELEASE_TEST_BUILD) -DCMAKE_BUILD_TYPE=Release -DKAVELO_WERROR=ON
	cmake --build $(RELEASE_TEST_BUILD) -j $(JOBS)
	cd $(RELEASE_TEST_BUILD) && $(RUN_CTEST)

# Each fuzz target for a few seconds over its seeds (fuzz/run for longer).
.PHONY: fuzz
FUZZ_SECONDS ?= 5
fuzz:
	fuzz/run $(FUZZ_SECONDS)

bench: test-deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DKAVELO_TESTS=OFF -DKAVELO_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bench/kavelo_bench

install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)/release --prefix $(PREFIX)

# With umask 022, as dpkg-buildpackage builds packages: the folders in the
# package take the modes the staging folders were made with.
package: test-deps all
	cd $(BUILD)/release && rm -rf _CPack_Packages && umask 022 && cpack

# lintian --pedantic on the package, where lintian is installed; any error
# or warning fails.
package-check: package
	tools/check-package $(BUILD)/release

clean:
	rm -rf $(BUILD)
