# SPDX-License-Identifier: MIT
# Convenience targets over CMake.
BUILD      ?= build
TEST_BUILD ?= build/test
BENCH_BUILD ?= build/bench
JOBS       ?= $(shell nproc)
DEMO_MACHINE = $(BUILD)/demo-machine

.PHONY: all demo test bench install package clean deps
PREFIX     ?= /usr/local
DESTDIR    ?=

all:
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DKAVELO_TESTS=OFF
	cmake --build $(BUILD)/release -j $(JOBS)

deps:
	@tools/ensure-deps

# Runs KAVELO on a copy of the sample machine; the copy is kept, so every
# run rotates the same list.
demo: deps all
	@if [ ! -d $(DEMO_MACHINE) ]; then \
	  cp -r demo $(DEMO_MACHINE) && \
	  ln -s $(abspath $(BUILD)/release/kavelo-command) $(DEMO_MACHINE)/c/COMMAND.COM; \
	fi
	KAVELO_MACHINE=$(DEMO_MACHINE) $(BUILD)/release/kavelo

test: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKAVELO_SANITIZE=ON -DKAVELO_WERROR=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory fuzz

# Each fuzz target for a few seconds over its seeds (fuzz/run for longer).
.PHONY: fuzz
FUZZ_SECONDS ?= 5
fuzz:
	fuzz/run $(FUZZ_SECONDS)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DKAVELO_TESTS=OFF -DKAVELO_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bench/kavelo_bench

install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)/release --prefix $(PREFIX)

package: all
	cd $(BUILD)/release && cpack

clean:
	rm -rf $(BUILD)
