# The two commands for a fresh machine: `make check` and `make demo`.
# Both install what is missing, configure and build by themselves.

JOBS ?= $(shell nproc)
# On a small machine tests run twice as many at a time as there are build jobs: most real-process
# scenes spend their time waiting on their processes and sockets, not computing (on two cores,
# four at a time halve the normal build's test time). From four jobs up, one test per job.
TEST_JOBS ?= $(shell j=$(JOBS); echo $$((j < 4 ? 2 * j : j)))
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
CMAKE_FLAGS ?=

.PHONY: check demo bench fuzz fault-sweep deps build build-asan test test-asan run-tests run-tests-asan

deps:
	./scripts/install-deps

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)
	ln -sf build/compile_commands.json compile_commands.json

# The sanitizer build links the test programs' own code as the normal build compiled it (the
# same flags in both: unoptimised, uninstrumented), so that build comes first.
build-asan: build
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELNO_SANITIZE=ON \
		-DKELNO_TEST_OBJECTS=$(CURDIR)/build $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)

test: build
	$(MAKE) --no-print-directory run-tests

test-asan: build-asan
	$(MAKE) --no-print-directory run-tests-asan

# The test runs alone, on builds already made (scripts/check times each step apart).
run-tests:
	cd build && ctest --output-on-failure -j $(TEST_JOBS)

# intercept_tls_get_addr=0: the leak checker's own tracer thread can crash at exit while it reads
# the thread-local blocks of dlopen()ed libraries (the Qt platform plugins); with it the check runs.
run-tests-asan:
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(TEST_JOBS)

# build, run-tests, build-asan, run-tests-asan in turn, stopping at the first that fails, then
# the time each one took.
check: deps
	JOBS=$(JOBS) TEST_JOBS=$(TEST_JOBS) ./scripts/check

demo: build
	./scripts/demo

bench: build
	./scripts/bench

# Builds the fuzz harnesses with clang and libFuzzer (build-fuzz/) and runs each for FUZZ_SECONDS,
# FUZZ_JOBS at a time; not part of check, which replays the checked-in inputs instead.
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) JOBS=$(JOBS) ./scripts/fuzz

# The road's fault sweep, run whole (scripts/fault-sweep): every point of every system call of a
# backup and a restore in the workers; not part of check, which runs one call a day.
fault-sweep: build
	KELNO_BIN=$(CURDIR)/build/bin ./scripts/fault-sweep
