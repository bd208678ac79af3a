# The two commands a new machine needs: `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build run test test-release test-asan test-tsan format-check tidy bench clean
.PHONY: fuzz fuzz-build test-fuzz

all: build

deps:
	./scripts/install-deps

build: deps
	./scripts/configure release
	cmake --build --preset release -j $(JOBS)

run: build
	./scripts/run

# One leg after the other: the window tests wait for their threads in real time, which a leg
# beside them would slow.
test: build format-check tidy test-release test-asan test-tsan

test-release: build
	./scripts/with-display ctest --preset release -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, but for the window's
# soak (label soak), built with clang: clang handles floating-point status flags differently from
# g++, so the engine's tests run with both compilers. The same build has the libFuzzer targets
# and replays every seed and every input that ever crashed one (label fuzz). It keeps its
# assertions and is optimised: unoptimised, the analysis' small dense matrices make the tests that
# open step responses take minutes; at -O1 rather than -O2, clang takes twice as long over the
# SIMD kernel under both sanitizers.
test-asan: deps
	./scripts/configure asan
	cmake --build --preset asan -j $(JOBS)
	./scripts/with-display ctest --preset asan -j $(JOBS)

# ThreadSanitizer over the threads: the engine's tests (its scheduler and workers) and the
# window's tests labelled threads (its sweeps on the workers).
test-tsan: deps
	./scripts/configure tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# The fuzz targets alone for `make fuzz` (preset fuzz): optimised without assertions, the whole
# engine instrumented for libFuzzer.
fuzz-build: deps
	./scripts/configure fuzz
	cmake --build --preset fuzz -j $(JOBS)

# The replay alone.
test-fuzz: fuzz-build
	ctest --preset fuzz -L fuzz

# The replay, then each target fuzzes for FUZZ_SECONDS.
FUZZ_SECONDS ?= 300

fuzz: test-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./scripts/fuzz

format-check: deps
	git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run -Werror

# clang-tidy over the product's sources, with the release build's compile commands.
tidy: build
	JOBS=$(JOBS) ./scripts/tidy

bench: build
	./scripts/bench

clean:
	rm -rf build
