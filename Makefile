# The two commands a new machine needs: `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build run test test-release test-asan test-tsan test-clang format-check tidy bench clean
.PHONY: fuzz fuzz-build test-fuzz

all: build

deps:
	./scripts/install-deps

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: build
	./scripts/run

test: build format-check tidy test-release test-asan test-tsan test-clang test-fuzz

test-release:
	./scripts/with-display ctest --preset release -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	./scripts/with-display ctest --preset asan -j $(JOBS)

# The engine's worker threads and the command line under ThreadSanitizer.
test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# clang handles floating-point status flags differently from g++: the engine's fault tests run
# with both compilers.
test-clang: deps
	cmake --preset clang-release
	cmake --build --preset clang-release -j $(JOBS)
	ctest --preset clang-release -j $(JOBS)

# The engine under libFuzzer with ASan and UBSan (clang): every seed and every input that
# ever crashed is replayed, then each target fuzzes for FUZZ_SECONDS.
FUZZ_SECONDS ?= 300

fuzz-build: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

fuzz: fuzz-build
	ctest --preset fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./scripts/fuzz

# A short fuzzing run in every `make test`.
test-fuzz: fuzz-build
	ctest --preset fuzz
	FUZZ_SECONDS=20 ./scripts/fuzz

format-check: deps
	git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run -Werror

# clang-tidy over the product's sources, with the release build's compile commands.
tidy: build
	JOBS=$(JOBS) ./scripts/tidy

bench: build
	./scripts/bench

clean:
	rm -rf build
