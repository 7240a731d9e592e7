BUILD ?= build
JOBS  ?= $(shell nproc)
# Warnings are errors in CI's build only.
WERROR ?= $(if $(CI),ON,OFF)

FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_TARGETS := midi sequencer soundbank

.PHONY: setup configure build test bench fuzz clean

setup:
	bash scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORAN_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

# Each fuzz target for FUZZ_SECONDS, from its seeds and what earlier runs found; a crash
# stops with the input kept in $(FUZZ_BUILD)/fuzz/artifacts.
fuzz: setup
	cmake -S . -B $(FUZZ_BUILD) -C fuzz/clang.cmake
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@mkdir -p $(FUZZ_BUILD)/fuzz/artifacts
	@for t in $(FUZZ_TARGETS); do \
	  echo "== $${t}_fuzz for $(FUZZ_SECONDS) s"; \
	  mkdir -p $(FUZZ_BUILD)/fuzz/corpus/$$t; \
	  $(FUZZ_BUILD)/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/fuzz/artifacts/$$t- \
	    $(FUZZ_BUILD)/fuzz/corpus/$$t $(FUZZ_BUILD)/fuzz/seeds/$$t || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
