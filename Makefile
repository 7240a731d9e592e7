BUILD ?= build
JOBS  ?= $(shell nproc)
# Warnings are errors in CI's build only.
WERROR ?= $(if $(CI),ON,OFF)

FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_TARGETS := midi sequencer soundbank

.PHONY: setup configure build test bench sanitize sanitize-address sanitize-thread fuzz clean

setup:
	bash scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORAN_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The test suites of the libraries (and the program's, where present) under gcc's
# sanitizers, each in a build folder of its own; the whole-program and page tests (labelled
# e2e and page) are left out. Reports from uninstrumented third-party libraries are
# suppressed in scripts/sanitizer/, each naming the library and why.
SANITIZED_TESTS ?= -LE '^(e2e|page)$$'
SUPPRESSIONS := $(CURDIR)/scripts/sanitizer
SANITIZE_CONFIGURE = cmake -S . -B $(BUILD)-$(1) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DVELLORAN_SANITIZE=$(1) -DVELLORAN_WERROR=$(WERROR)

sanitize: sanitize-address sanitize-thread

sanitize-address: setup
	$(call SANITIZE_CONFIGURE,address)
	cmake --build $(BUILD)-address -j $(JOBS)
	cd $(BUILD)-address && \
	  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600 $(SANITIZED_TESTS)

sanitize-thread: setup
	$(call SANITIZE_CONFIGURE,thread)
	cmake --build $(BUILD)-thread -j $(JOBS)
	cd $(BUILD)-thread && \
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(SUPPRESSIONS)/tsan.supp \
	  ctest --output-on-failure -j $(JOBS) --timeout 600 $(SANITIZED_TESTS)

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
	rm -rf $(BUILD) $(BUILD)-address $(BUILD)-thread $(FUZZ_BUILD)
