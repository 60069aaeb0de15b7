# Two commands do everything: `make run` starts Duodir, `make test` runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
RELEASE_BUILD ?= build-release
JOBS ?= $(shell nproc)
ARGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build run test test-asan release install package deps bench bench-smoke bench-deps clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUODIR_WERROR=ON

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/duodir $(ARGS)

# Warnings are errors here, also in a build directory configured before the option existed.
test: $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DDUODIR_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DDUODIR_WERROR=ON -DDUODIR_SANITIZE=ON -DDUODIR_BENCH=OFF \
	  -DCMAKE_CXX_COMPILER=clang++

test-asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake -S . -B $(ASAN_BUILD) -DDUODIR_WERROR=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600 -LE terminal

# A packager's optimised build, here with warnings as errors so that it stays clean.
release:
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DDUODIR_WERROR=ON -DDUODIR_BENCH=OFF
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

# The release build's binary in $(DESTDIR)$(PREFIX)/bin and its manual page in
# $(DESTDIR)$(PREFIX)/share/man/man1.
install: release
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_BUILD) --prefix "$(PREFIX)"

# A Debian package of the release build: $(RELEASE_BUILD)/duodir_VERSION_ARCH.deb.
package: release
	cd $(RELEASE_BUILD) && cpack -G DEB
	@ls $(RELEASE_BUILD)/duodir_*.deb

bench: build
	@for b in $(BUILD)/bench/*; do echo "== $$b"; $$b; done
	bench/screen_bytes_bench.py $(BUILD)/duodir

# The screen benchmark in a few seconds (3 rounds, no strace run): checks that it still runs.
bench-smoke: build
	bench/screen_bytes_bench.py --quick $(BUILD)/duodir

# What the screen benchmark measures with beside Duodir: a peer file manager and strace (as root).
bench-deps:
	apt-get install -y --no-install-recommends --no-upgrade mc strace

# Installs what a fresh Debian machine lacks (run as root): only the packages that are not
# installed yet, and never an upgrade of one that is (a missing package may still pull in or
# upgrade the libraries it depends on).
DEPS_PACKAGES = g++ clang make cmake libgtest-dev libbenchmark-dev libncurses-dev tmux locales \
  dosfstools mtools groff-base man-db dpkg-dev file python3
deps:
	@missing=$$(for p in $(DEPS_PACKAGES); do \
	  dpkg-query -W -f='$${db:Status-Abbrev}' "$$p" 2>/dev/null | grep -q '^ii' || echo "$$p"; done); \
	if [ -z "$$missing" ]; then echo "all build dependencies are installed"; else \
	  echo "installing:" $$missing; \
	  apt-get update && apt-get install -y --no-install-recommends --no-upgrade $$missing; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RELEASE_BUILD)
