# Front door of the build: `make` configures and builds everything, `make test` builds and runs
# every test through CTest, `make asan` does the same under AddressSanitizer and UBSan.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
# Builds and tests run this many jobs at once, one per core unless told (`make fuzz JOBS=3`).
JOBS ?= $(shell nproc)
ifeq ($(CI),true)
  CMAKE_FLAGS += -DTAVIK_WERROR=ON
endif

.PHONY: all build test asan fuzz bench setup clean

all: build

# Everything a fresh machine lacks is installed here; ccache, which only speeds rebuilds up, when
# a build folder is configured.
setup:
	@./cmake/setup.sh

$(BUILD)/build.ninja: | setup
	@./cmake/setup.sh ccache
	cmake -G Ninja -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja: | setup
	@./cmake/setup.sh ccache
	cmake -G Ninja -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTAVIK_SANITIZE=ON $(CMAKE_FLAGS)

asan: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# libFuzzer targets need clang; not part of CI.
$(FUZZ_BUILD)/build.ninja: | setup
	CC=clang CXX=clang++ cmake -G Ninja -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_FUZZ=ON

fuzz: $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
