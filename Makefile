# The two commands of the README: `make run` and `make test`. Each first installs what the machine lacks.
BUILD      ?= build
DATA       ?= $(BUILD)/data
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
CC_ARGS    := -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CC_ARGS) $(CMAKE_ARGS); fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	./scripts/run-tests.sh $(BUILD) $(JOBS)

run: build
	./scripts/run-game.sh $(BUILD) $(DATA)

bench: deps
	@if [ ! -f $(BUILD)-release/build.ninja ]; then cmake -S . -B $(BUILD)-release -G Ninja $(CC_ARGS) \
	  -DCMAKE_BUILD_TYPE=Release -DMIRVALO_SANITIZE=OFF -DMIRVALO_TESTS=OFF -DMIRVALO_FUZZ=OFF; fi
	cmake --build $(BUILD)-release -j $(JOBS)
	@for b in $(BUILD)-release/bench/*_bench; do echo "== $$b"; SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy $$b; done

clean:
	rm -rf $(BUILD) $(BUILD)-release
