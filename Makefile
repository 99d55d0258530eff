# The everyday commands are `make run` and `make test`: both install what is
# missing first (scripts/deps.sh), then configure and build with CMake and
# Ninja; `run` starts the program, `test` runs every test.
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
# Which tests a build compiles and runs (CMake's CALVORA_TESTS): all, gui (the
# tests of the graphical layers, CALVORA_GUI_FOLDERS, and the fuzz corpora's
# replay), nogui (every other test) or threads (those of the threaded folders,
# `make tsan`'s). `make test` runs all of them; CI (.ci/run) splits
# the suite along that line between its release and its sanitizer build, so
# every test runs in one of them without a list to keep.
TESTS       ?= all
export ASAN_OPTIONS  ?= halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS ?= halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS  ?= halt_on_error=1:second_deadlock_stack=1
export QT_QPA_PLATFORM ?= offscreen
# Paths below the checkout are hashed relative to it, so a second clone on the
# same machine (CI's) reuses the compiler cache.
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: all deps build run test sanitize tsan soak bench fuzz format format-check clean

all: build

deps:
	@bash scripts/deps.sh

build/build.ninja: | deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALVORA_TESTS=$(TESTS) $(CMAKE_FLAGS)

# A build folder configured for another set of tests is configured again.
build: deps build/build.ninja
	@grep -qx 'CALVORA_TESTS:STRING=$(TESTS)' build/CMakeCache.txt || \
	  cmake -S . -B build -DCALVORA_TESTS=$(TESTS)
	cmake --build build -j $(JOBS)

# Starts the program on the user's display with ARGS as its files; the
# offscreen platform the tests use must not reach it.
run: build
	$(if $(filter environment,$(origin QT_QPA_PLATFORM)),,env -u QT_QPA_PLATFORM) ./build/app/calvora $(ARGS)

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

# Address and undefined-behaviour sanitizers over every layer, from the core,
# engine and file layers to the panels and the main window, and the replay of
# every fuzz corpus (with TESTS=gui: the graphical layers and the replay).
sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCALVORA_GUI=ON \
	      "-DCALVORA_SANITIZE=address;undefined" -DCALVORA_TESTS=$(TESTS) $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS) -L 'core|noise|imageio|process|batch|ui|view|dialogs|panels|app|fuzz' $(CTEST_FLAGS)

# Thread sanitizer over the folders whose code runs threads (CALVORA_TESTS=threads):
# the tile cache, the engine and the profiler (row cache, workers), the
# per-image steps, whose whole-path test runs them all together, and the batch
# engine. A test's four- and eight-wide runs start the same threads as its
# plain run, so only the plain one runs here.
tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALVORA_GUI=OFF \
	      -DCALVORA_SANITIZE=thread -DCALVORA_TESTS=threads $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS)
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -E '/(FourWide|EightWide)( |$$)' $(CTEST_FLAGS)

# Only plain executables: the globs also match the build's *_autogen folders.
# The tile cache's stress test at full length (CI runs a shorter one).
soak: build
	CALVORA_STRESS_OPS=100000 ./build/tests/core_test_tilecache_stress

bench: build
	@for b in build/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; \
	  echo "== $$b"; "$$b" $(BENCH_FLAGS) || exit 1; done

# Builds only the fuzz targets and what they link, then runs each one for
# FUZZ_SECONDS on its seed corpus and a working corpus of its own, with the
# flags of its fuzz/<target>.options when it has one (a longest input, a time
# limit per input), after these so that they win.
FUZZ_SECONDS ?= 20
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCALVORA_GUI=OFF -DCALVORA_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@for f in build-fuzz/fuzz/fuzz_*; do [ -f "$$f" ] && [ -x "$$f" ] || continue; \
	  name=$$(basename $$f); corpus=fuzz/corpus/$$name; mkdir -p build-fuzz/corpus/$$name; \
	  options=$$( [ -f fuzz/$$name.options ] && grep -v '^#' fuzz/$$name.options ); \
	  echo "== $$f" $$options; "$$f" -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 $$options \
	    build-fuzz/corpus/$$name $$( [ -d $$corpus ] && echo $$corpus ) || exit 1; done

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails, naming each place, where a tracked source differs from clang-format's layout.
format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

clean:
	rm -rf build build-asan build-tsan build-fuzz
