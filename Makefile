# Zizarer: the two commands of the README, and the benchmarks.
#   make run    set up, build and open the application (ROOT=folder to scan)
#   make test   set up, check the features' include boundaries
#               (scripts/check-boundaries), build with sanitizers and run
#               every test
#   make bench  set up, build optimised and run the benchmarks
#   make install [PREFIX=/usr/local] [DESTDIR=...]  build and install the
#               four programs, the desktop entry, the icons, the AppStream
#               file, the manual pages and the copyright file
#   make package  build the Debian package (build/zizarer_<version>_<arch>.deb)
# install and package build only what they install and never run a package
# manager: a missing build package is named with the command that installs it.

JOBS ?= $(shell nproc)
ROOT ?=
PREFIX ?= /usr/local
BUILD := build
TEST_BUILD := build/asan

.PHONY: run test bench build setup clean install package installable check-build-deps

setup:
	@scripts/setup-deps

configure-release = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIZARER_TESTS=OFF >/dev/null

build: setup
	$(configure-release)
	cmake --build $(BUILD) -j $(JOBS)

check-build-deps:
	@scripts/setup-deps --check

# The programs and files that make install and make package ship, and no
# benchmark or test.
installable: check-build-deps
	$(configure-release)
	cmake --build $(BUILD) -j $(JOBS) --target zizarer_installed

# Without a display the application says so and runs its start-up self-test
# on ROOT (default: the home folder), printing the scan's summary.
run: build
	@if [ -z "$${DISPLAY}$${WAYLAND_DISPLAY}" ]; then \
	  $(BUILD)/bin/zizarer --scan "$(or $(ROOT),$(HOME))"; \
	else \
	  $(BUILD)/bin/zizarer $(if $(ROOT),--scan "$(ROOT)"); \
	fi

test: setup
	scripts/check-boundaries
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZIZARER_SANITIZE=ON -DZIZARER_BENCH=OFF >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

install: installable
	cmake --install $(BUILD) --prefix "$(PREFIX)"

package: installable
	cd $(BUILD) && cpack -G DEB

bench: build
	@scripts/setup-deps --bench
	bench/run-all

clean:
	rm -rf $(BUILD)
