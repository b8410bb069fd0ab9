# make run: the program; make test: every test, inside a private network namespace.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup build run test clean package

all: build

setup:
	@scripts/setup.sh

$(BUILD)/build.ninja: CMakeLists.txt | setup
	cmake -S . -B $(BUILD) -G Ninja

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/varnhold

test: build
	scripts/in-netns.sh ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

# make package: the Debian package $(BUILD)/varnhold_<version>_<arch>.deb, built by CPack.
package: build
	cmake --build $(BUILD) --target package

# make bench: Varnhold against the loopback floor, mosquitto and redis, on one core and on two
# (bench/results.md, bench/results.json); make bench-quick: up to 100 clients, shorter runs, one
# core, results in $(BENCH_BUILD)/bench.
BENCH_BUILD ?= build-perf
.PHONY: bench bench-quick
bench bench-quick: setup
	@scripts/bench-setup.sh
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target varnhold tio-sim
	cmake -S bench -B $(BENCH_BUILD)/bench -G Ninja
	cmake --build $(BENCH_BUILD)/bench
	scripts/in-netns.sh $(BENCH_BUILD)/bench/relay-bench --build $(BENCH_BUILD) \
	  $(if $(filter bench-quick,$@),--quick --out $(BENCH_BUILD)/bench,--out bench)

# Four simulated devices, the program and two clients in a private network namespace; ends by itself.
.PHONY: demo
demo: build
	scripts/demo.sh $(BUILD)

# make sanitize: the program, the tools and the tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and again with ThreadSanitizer, and the whole suite run under each;
# any finding fails. make fuzz: each fuzz target of fuzz/ run for FUZZ_SECONDS from its seeds.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
.PHONY: sanitize fuzz
sanitize: setup
	ASAN_BUILD=$(ASAN_BUILD) TSAN_BUILD=$(TSAN_BUILD) JOBS=$(JOBS) scripts/sanitize.sh

fuzz: setup
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) scripts/fuzz.sh
