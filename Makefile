# Front door of the build: `make` configures and builds everything, `make test` builds and runs
# every test through CTest, `make asan` does the same under AddressSanitizer and UBSan.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
CAMPAIGN_BUILD ?= build-fuzz-campaign
PGO_BUILD ?= build-pgo
COST_BUILD ?= build-cost
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
# Where `make install` puts the library, its headers, package files, programs and documentation
# (CMake's CMAKE_INSTALL_PREFIX, /usr/local unless the build was configured otherwise). Given to
# the `make` that configures the build folder, it also fixes the programs' default directories.
PREFIX ?=
# PREFIX and DESTDIR reach the recipes that use them through the environment, as given: the
# shell never reads them as its own text and make expands nothing in them, so that a blank, a
# quote or a "$" in a name stays part of it.
export TAVIK_PREFIX := $(value PREFIX)
export TAVIK_DESTDIR := $(value DESTDIR)
# Builds and tests run this many jobs at once, one per core unless told (`make fuzz JOBS=3`).
JOBS ?= $(shell nproc)
ifeq ($(CI),true)
  CMAKE_FLAGS += -DTAVIK_WERROR=ON
endif

.PHONY: all build test install uninstall asan pgo fuzz fuzz-campaign bench cost setup clean

all: build

# Everything a fresh machine lacks is installed here; ccache, which only speeds rebuilds up, when
# a build folder is configured.
setup:
	@./cmake/setup.sh

$(BUILD)/build.ninja: | setup
	@./cmake/setup.sh ccache
	cmake -G Ninja -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  $(if $(TAVIK_PREFIX),"-DCMAKE_INSTALL_PREFIX=$$TAVIK_PREFIX") $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: build
	@if [ -n "$$TAVIK_PREFIX" ]; then set -- --prefix "$$TAVIK_PREFIX"; else set --; fi; \
	  DESTDIR="$$TAVIK_DESTDIR" cmake --install $(BUILD) "$$@"

# Removes what the installs from the build folder wrote under PREFIX (the configured prefix unless
# given), as `make install` with the same PREFIX wrote it, whatever was installed elsewhere since;
# after a staged one (`DESTDIR=<stage> make install`), give it the same DESTDIR. A relative
# PREFIX or DESTDIR is taken from here, where the install resolved it. After `make clean`, which
# keeps the build folder's records of installs, the records alone serve (PREFIX must then be
# given). A refusal is said as a plain message, flagged in a file of its own.
uninstall:
	@script=$(BUILD)/tavik_uninstall.cmake; \
	if [ -f "$$script" ]; then set -- -P "$$script"; \
	elif [ -d $(BUILD)/install_records ]; then \
	  set -- -DRECORDS=$(BUILD)/install_records -DBUILD=$(BUILD) -P cmake/uninstall.cmake; \
	else echo "uninstall: nothing was installed from $(BUILD): it holds no records of installs" >&2; \
	  exit 1; fi; \
	if [ -n "$$TAVIK_PREFIX" ]; then set -- "-DPREFIX=$$TAVIK_PREFIX" "$$@"; fi; \
	refused=$$(mktemp) || exit 1; \
	DESTDIR="$$TAVIK_DESTDIR" TAVIK_UNINSTALL_REFUSED="$$refused" cmake "$$@"; status=$$?; \
	if [ -s "$$refused" ]; then status=1; fi; rm -f "$$refused"; exit $$status

$(ASAN_BUILD)/build.ninja: | setup
	@./cmake/setup.sh ccache
	cmake -G Ninja -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTAVIK_SANITIZE=ON $(CMAKE_FLAGS)

asan: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# A build folder compiled with the profile of a training run (GCC): the benchmarks are built
# instrumented, type the benchmark's real-code shape and read its large compiled interface, and
# everything is compiled again with what they recorded. Then `make test BUILD=$(PGO_BUILD)`,
# `make install BUILD=$(PGO_BUILD)`. Not part of CI.
pgo: | setup
	@./cmake/setup.sh ccache
	cmake -G Ninja -S . -B $(PGO_BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTAVIK_PGO=generate \
	  -DTAVIK_PGO_DIR=$(abspath $(PGO_BUILD))/pgo-profile \
	  $(if $(TAVIK_PREFIX),"-DCMAKE_INSTALL_PREFIX=$$TAVIK_PREFIX") $(CMAKE_FLAGS)
	cmake --build $(PGO_BUILD) -j $(JOBS) --target typing_bench unit_bench
	rm -rf $(PGO_BUILD)/pgo-profile
	$(PGO_BUILD)/typing_bench --benchmark_filter='^ParseAndType/realcode/4096$$' \
	  --benchmark_min_time=0.2
	$(PGO_BUILD)/unit_bench --benchmark_min_time=0.02
	cmake -S . -B $(PGO_BUILD) -DTAVIK_PGO=use
	cmake --build $(PGO_BUILD) -j $(JOBS) --target all benchmarks

# libFuzzer targets need clang; not part of CI.
$(FUZZ_BUILD)/build.ninja: | setup
	CC=clang CXX=clang++ cmake -G Ninja -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_FUZZ=ON

fuzz: $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

# The same targets for long campaigns: UBSan and leak checks without ASan, counters on the folders
# the targets drive only (docs/architecture.md, "Fuzzing").
$(CAMPAIGN_BUILD)/build.ninja: | setup
	CC=clang CXX=clang++ cmake -G Ninja -S . -B $(CAMPAIGN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_FUZZ=ON -DTAVIK_FUZZ_CAMPAIGN=ON

fuzz-campaign: $(CAMPAIGN_BUILD)/build.ninja
	cmake --build $(CAMPAIGN_BUILD) -j $(JOBS) --target fuzzers

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks

# What a clean build and test run costs, in CPU-seconds and wall time, with the ten dearest
# units (docs/architecture.md, "Build time"); `CORES=0,1 make cost` measures as on CI's two cores.
cost: | setup
	./cmake/build_cost.sh $(COST_BUILD)

# Removes the build folders, but for the records of what was installed from them
# (<build>/install_records), so that `make uninstall` still removes those installs. Each folder
# is a variable: the CTest test `makefile` names them all to clean a scratch folder alone.
clean:
	@for dir in $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(CAMPAIGN_BUILD) $(COST_BUILD); do \
	  [ -e "$$dir" ] || continue; \
	  rmdir "$$dir/install_records" 2>/dev/null; \
	  if [ -d "$$dir/install_records" ]; then \
	    echo "clean: $$dir/ but for its records of installs"; \
	    find "$$dir" -mindepth 1 -maxdepth 1 ! -name install_records -exec rm -rf {} +; \
	  else \
	    echo "clean: $$dir/"; rm -rf "$$dir"; \
	  fi; \
	done
