# Two commands do everything: `make run` starts Duodir, `make test` runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: all build run test test-asan deps bench clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/duodir $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DDUODIR_SANITIZE=ON -DDUODIR_BENCH=OFF \
	  -DCMAKE_CXX_COMPILER=clang++

test-asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600 -LE terminal

bench: build
	@for b in $(BUILD)/bench/*; do echo "== $$b"; $$b; done

# Installs what a fresh Debian machine needs (run as root).
deps:
	apt-get update
	apt-get install -y --no-install-recommends g++ clang make cmake libgtest-dev libbenchmark-dev \
	  libncurses-dev tmux locales dosfstools mtools

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
