# The two commands of the README: `make run` and `make test`. Each first installs what the machine lacks.
#   make run    an optimised build (with debug info) of the game, the setup program and the demo writer
#               in build-run/, then the demo content and the game
#   make test   the sanitizer build of everything in build/ and the whole suite
#   make fuzz   random exploration of every fuzz target (FUZZ_SECONDS each, FUZZ=name to pick some) in build-fuzz/,
#               the sanitizer build with the game's code instrumented for coverage; a find is fixed and its input
#               added to fuzz/finds/<target>/ (make test replays those)
#   make dev    a developer build without sanitizers in build-dev/ (fast edit-build-test cycles);
#               `make quick T=physics` builds and runs one test program there
BUILD      ?= build
RUN_BUILD  ?= build-run
DEV_BUILD  ?= build-dev
FUZZ_BUILD ?= build-fuzz
DATA       ?= $(RUN_BUILD)/data
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
CC_ARGS    := -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
# CI sets MIRVALO_WERROR=1: a warning fails the build there.
ifneq ($(MIRVALO_WERROR),)
CMAKE_ARGS += -DMIRVALO_WERROR=ON
endif
PROGRAMS   := Mirvalo Mirvalo_Setup mirvalo-mkdata
T          ?= shell
FUZZ_SECONDS ?= 300
FUZZ       ?=

.PHONY: all deps configure build run test bench dev quick fuzz clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CC_ARGS) $(CMAKE_ARGS); fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	./scripts/run-tests.sh $(BUILD) $(JOBS)

FUZZ_TARGETS := $(basename $(notdir $(wildcard fuzz/*_fuzz.cpp)))
fuzz: deps
	@if [ ! -f $(FUZZ_BUILD)/build.ninja ]; then cmake -S . -B $(FUZZ_BUILD) -G Ninja $(CC_ARGS) $(CMAKE_ARGS) \
	  -DMIRVALO_FUZZ_COVERAGE=ON -DMIRVALO_BENCH=OFF; fi
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	./scripts/fuzz-explore.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ)

run: deps
	@if [ ! -f $(RUN_BUILD)/build.ninja ]; then cmake -S . -B $(RUN_BUILD) -G Ninja $(CC_ARGS) $(CMAKE_ARGS) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRVALO_SANITIZE=OFF -DMIRVALO_TESTS=OFF -DMIRVALO_FUZZ=OFF \
	  -DMIRVALO_BENCH=OFF; fi
	cmake --build $(RUN_BUILD) -j $(JOBS) --target $(PROGRAMS)
	./scripts/run-game.sh $(RUN_BUILD) $(DATA)

dev: deps
	@if [ ! -f $(DEV_BUILD)/build.ninja ]; then cmake -S . -B $(DEV_BUILD) -G Ninja $(CC_ARGS) $(CMAKE_ARGS) \
	  -DCMAKE_BUILD_TYPE=Debug -DMIRVALO_SANITIZE=OFF -DMIRVALO_FUZZ=OFF; fi
	cmake --build $(DEV_BUILD) -j $(JOBS)

quick:
	@if [ ! -f $(DEV_BUILD)/build.ninja ]; then $(MAKE) --no-print-directory dev; fi
	cmake --build $(DEV_BUILD) -j $(JOBS) --target test_$(T)
	cd $(DEV_BUILD) && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy tests/test_$(T) --gtest_brief=1

bench: deps
	@if [ ! -f $(BUILD)-release/build.ninja ]; then cmake -S . -B $(BUILD)-release -G Ninja $(CC_ARGS) \
	  -DCMAKE_BUILD_TYPE=Release -DMIRVALO_SANITIZE=OFF -DMIRVALO_TESTS=OFF -DMIRVALO_FUZZ=OFF; fi
	cmake --build $(BUILD)-release -j $(JOBS)
	@for b in $(BUILD)-release/bench/*_bench; do echo "== $$b"; SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy $$b; done

clean:
	rm -rf $(BUILD) $(BUILD)-release $(RUN_BUILD) $(DEV_BUILD) $(FUZZ_BUILD)

# make tsan   the ThreadSanitizer build in build-tsan/ and the loading-thread race tests, stopping at the
#             first report (too slow to build for every CI run: run it after touching the loading thread)
.PHONY: tsan
tsan: deps
	./scripts/tsan-loading.sh $(JOBS)
