# Front end for CMake. `make run` builds the program and amberlocker-vault (both in build/bin/) and
# starts the program in the menu's folder; `make test` builds and runs every test. Both install the
# missing system packages first (scripts/install-deps).

PRESET ?= $(if $(filter true,$(CI)),ci,default)
BUILD_DIR := build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CTEST_ARGS ?=

.PHONY: all build run test bench screenshot fuzz asan-test install uninstall package package-check format format-check lint configure clean windows windows-test

all: build

deps-%:
	@scripts/install-deps $*

configure:
	cmake --preset $(PRESET)

build: deps-build configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# `make run` starts the program as the desktop's menu does: through the launcher (the build's copy,
# $(BUILD_DIR)/lib/amberlocker/amberlocker-launcher), in ${XDG_DATA_HOME:-~/.local/share}/amberlocker,
# where it keeps its vault.dat; a vault.dat left in the clone is moved there
# (scripts/run-in-data-folder). The build says nothing unless it builds something or fails.
run: deps-run
	@scripts/quiet-build $(PRESET) $(BUILD_DIR) $(JOBS) amberlocker amberlocker-window amberlocker-vault
	@scripts/run-in-data-folder "$(CURDIR)" $(BUILD_DIR)/lib/amberlocker/amberlocker-launcher

test: deps-test configure
	cmake --build $(BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# With the Windows build's row: its key derivation under wine (bench/cng_kdf_bench.cpp).
bench: deps-bench configure windows
	cmake --build $(BUILD_DIR) -j $(JOBS)
	AMBER_WINDOWS_BENCH="$(CURDIR)/scripts/wine-session $(CURDIR)/build-windows $(CURDIR)/build-windows/bin/cng_kdf_bench.exe" \
	  cmake --build $(BUILD_DIR) --target bench

# Installs into PREFIX (default /usr/local): bin/amberlocker, bin/amberlocker-vault, lib/amberlocker/
# (the window plugin and the desktop entry's launcher), share/ (the desktop entry, which names the
# launcher under PREFIX, the icon, the metainfo, the manual pages, the bash completion, the copyright
# file and the changelog).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# Removes from PREFIX what `make install PREFIX=...` put there (the same PREFIX), and nothing else:
# no vault, no other file (scripts/uninstall).
uninstall: build
	scripts/uninstall $(BUILD_DIR) "$(PREFIX)"

# A .deb in build/ whose dependencies are read off the binaries.
package: deps-package configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target amberlocker amberlocker-window amberlocker-web-extension amberlocker-vault amberlocker-vault-man amberlocker-docs
	cd $(BUILD_DIR) && cpack -G DEB

# Runs lintian on the .deb, unpacks it into a throw-away root and checks its layout and that it runs
# there.
package-check: package
	scripts/package-check $(BUILD_DIR)

# Screenshots of the window under Xvfb, for a person to look at (written to screenshots/; the ones
# in docs/screenshots are copies).
screenshot: deps-test configure
	cmake --build $(BUILD_DIR) -j $(JOBS)
	scripts/screenshot $(BUILD_DIR) screenshots

# Each fuzz target for FUZZ_SECONDS (default 60), with sanitizers, in its own build folder.
FUZZ_SECONDS ?= 60
fuzz: deps-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz build-fuzz

# The unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test: deps-test
	cmake --preset asan
	cmake --build build-asan -j $(JOBS)
	ctest --preset asan -j $(JOBS) $(CTEST_ARGS)

# The Windows programs (build-windows/bin/amberlocker-vault.exe), cross-built with mingw-w64; and
# their tests under wine, in the build folder's own wine prefix (scripts/windows-test).
windows: deps-windows
	cmake --preset windows $(if $(filter true,$(CI)),-DAMBER_WERROR=ON)
	cmake --build build-windows -j $(JOBS)

windows-test: windows
	scripts/windows-test build-windows -j $(JOBS) $(CTEST_ARGS)

# clang-format over the project's sources, in place.
format: deps-lint
	git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i

# Fails when a source is not formatted as clang-format would write it.
format-check: deps-lint
	git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run -Werror

# clang-tidy over the project's sources; fails on any finding.
lint: deps-lint configure
	cmake --build $(BUILD_DIR) -j $(JOBS)
	scripts/lint $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) build-asan build-fuzz
