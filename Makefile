# The two commands of the README. Both install what is missing first.
BUILD_DIR := build
JOBS := $(shell nproc)

.PHONY: run test deps configure build asan clean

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

clean:
	rm -rf $(BUILD_DIR) build-asan
