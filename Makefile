# SPDX-License-Identifier: MIT
# Convenience targets over CMake.
BUILD      ?= build
TEST_BUILD ?= build/test
BENCH_BUILD ?= build/bench
JOBS       ?= $(shell nproc)
DEMO_MACHINE = $(BUILD)/demo-machine

.PHONY: all demo test bench install uninstall package clean deps test-deps package-check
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
# run rotates the same list. The desktop is left alone unless asked for:
# make demo DESKTOP=auto (or a desktop's name, as KAVELO_DESKTOP takes it).
DESKTOP ?= none
demo: all
	@if [ ! -d $(DEMO_MACHINE) ]; then cp -r demo $(DEMO_MACHINE); fi
	@if [ "$(DESKTOP)" = none ]; then echo "make demo: your desktop background is left alone (make demo DESKTOP=auto shows the picture there)"; \
	else echo "make demo: the desktop (KAVELO_DESKTOP=$(DESKTOP)) will show the demo's picture, $(DEMO_MACHINE)/c/windows/temp.jpg"; fi
	KAVELO_DESKTOP=$(DESKTOP) KAVELO_MACHINE=$(DEMO_MACHINE) $(BUILD)/release/kavelo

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

# Removes what the last make install put there, by the list cmake kept of
# it, and the folders of KAVELO's own that it leaves empty.
uninstall:
	@manifest=$(BUILD)/release/install_manifest.txt; \
	if [ ! -f "$$manifest" ]; then echo "make uninstall: no $$manifest: nothing was installed from this build" >&2; exit 1; fi; \
	while IFS= read -r file || [ -n "$$file" ]; do rm -f -- "$$file" && echo "removed $$file"; done < "$$manifest"; \
	while IFS= read -r file || [ -n "$$file" ]; do case $$file in */kavelo/*) rmdir -p -- "$${file%/*}" 2>/dev/null;; esac; done < "$$manifest"; \
	rm -f -- "$$manifest"; true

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
