# The two commands of the README. Both install what is missing first.
BUILD_DIR := build
JOBS := $(shell nproc)
# Seconds each fuzz target runs under `make fuzz`.
FUZZ_SECONDS ?= 60

.PHONY: run test deps configure build asan fuzz system-test clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	./$(BUILD_DIR)/host/halyard

test: build
	@bash scripts/run-tests $(BUILD_DIR)

# The unit, integration and fuzz-smoke tests under AddressSanitizer and
# UndefinedBehaviorSanitizer; the UI tests, slow under the sanitizers and
# llvmpipe together, run in the plain build only.
ASAN_LABELS := unit|integration|fuzz
asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build build-asan -j$(JOBS) --target $$(bash scripts/test-targets build-asan '$(ASAN_LABELS)')
	@bash scripts/run-tests build-asan -L '$(ASAN_LABELS)'

# The Debian package on a booted Debian 12 (systemd, resolved, dbus, polkitd)
# in a container with a network of its own: install, protection through the
# engine and its refusals, a killed engine, switching off, removal and purge.
# Root only; what it saw is in build-system/system-test/.
system-test:
	@bash scripts/system-test

# Every fuzz target under libFuzzer (clang, ASan + UBSan) for FUZZ_SECONDS
# each, on its seeds and what earlier runs found; one line per target, and
# what it found in build-fuzz/fuzz-runs/<target>/crashes.
fuzz:
	@bash scripts/install-deps --fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build build-fuzz -j$(JOBS)
	@bash scripts/run-fuzz build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) build-asan build-fuzz build-system
