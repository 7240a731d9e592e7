BUILD ?= build
JOBS  ?= $(shell nproc)
# Warnings are errors in CI's build only.
WERROR ?= $(if $(CI),ON,OFF)

.PHONY: setup configure build test bench sanitize sanitize-address sanitize-thread clean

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
	  LSAN_OPTIONS=suppressions=$(SUPPRESSIONS)/lsan.supp \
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

clean:
	rm -rf $(BUILD) $(BUILD)-address $(BUILD)-thread
