# Two set-up commands on a fresh Debian machine: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build

.PHONY: run test bench tsan fuzz fuzz-build bootstrap release asan clean

bootstrap:
	@scripts/bootstrap.sh

release: bootstrap
	@cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDRIN_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/release -j $(JOBS)

run: release
	$(BUILD)/release/app/veldrin $(ARGS)

asan: bootstrap
	@cmake -S . -B $(BUILD)/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
	  -DVELDRIN_SANITIZE=ON -DVELDRIN_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)/asan -j $(JOBS)

# Every test under AddressSanitizer and UBSan; first the concurrency tests under ThreadSanitizer,
# and the fuzz target built with clang (so the engine keeps building with both compilers).
test: tsan fuzz-build asan
	@cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest -j $(JOBS) --output-on-failure --no-tests=error

bench: release
	@for b in $(BUILD)/release/bench/bench_*; do echo "== $$b"; $$b; done

# The test binaries that hold concurrency tests (label "concurrency" in tests/CMakeLists.txt).
TSAN_TESTS = test_platform_foundation test_platform_audio test_platform_midi test_host test_audio test_midi test_ui_panel_threads test_platform_ui_sdl

tsan: bootstrap
	@cmake -S . -B $(BUILD)/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
	  -DVELDRIN_TSAN=ON -DVELDRIN_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)/tsan -j $(JOBS) --target $(TSAN_TESTS)
	@cd $(BUILD)/tsan && TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/support/tsan.supp" ctest -j $(JOBS) --output-on-failure -L concurrency

clean:
	rm -rf $(BUILD)

# libFuzzer target for the program-file reader and the file-name decoder (needs clang). `make test`
# builds it; a run is by hand.
fuzz-build: bootstrap
	@cmake -S . -B $(BUILD)/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -fsanitize=fuzzer-no-link,address,undefined" \
	  -DVELDRIN_FUZZ=ON -DVELDRIN_TESTS=OFF -DVELDRIN_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzz

fuzz: fuzz-build
	@echo "run: $(BUILD)/fuzz/fuzz/fuzz_program_file -max_total_time=180"
