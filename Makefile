# Thin wrapper: the build itself is CMake.
# The nested makes of the CMake build would announce every directory they enter.
MAKEFLAGS += --no-print-directory
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
JOBS ?= $(shell nproc)
# ctest runs two cases a core: a case spends most of its time waiting on its
# programmers and child processes, so this halves the suites' time on 2 cores;
# every suite passes repeated that way, also with the cores kept busy.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
PREFIX ?= /usr/local
APT_PACKAGES := cmake g++ make pkg-config binutils libspdlog-dev libfmt-dev libjsoncpp-dev libcli11-dev \
                libutfcpp-dev libssl-dev libgtest-dev libgmock-dev googletest libbenchmark-dev \
                groff-base dpkg-dev file python3-pytest python3-setuptools python3-pip python3-venv python3-wheel \
                tshark mono-mcs libtomlplusplus-dev libsqlite3-dev libpq-dev postgresql postgresql-common
# make package-test checks each Debian package with it.
APT_PACKAGES += lintian
# Only `make fuzz` needs these: clang with its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES := clang libclang-rt-dev

WINDOWS_BUILD ?= build-windows
WINDOWS_APT_PACKAGES := g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 wine64 dpkg-dev tcl

.PHONY: all deps install-missing fuzz-deps configure build test asan-test tsan-test fuzz demo bench bench-quick \
        clean install package package-test windows-deps windows windows-test

all: build

# Installs the Debian packages that are missing (run as root or with sudo).
deps:
	@$(MAKE) install-missing PACKAGES="$(APT_PACKAGES)"

install-missing:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  echo 'wireshark-common wireshark-common/install-setuid boolean false' | $$SUDO debconf-set-selections; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

fuzz-deps: deps
	@$(MAKE) install-missing PACKAGES="$(FUZZ_PACKAGES)"

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

asan-test: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVARDEX_SANITIZE=ON -DVARDEX_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

# The suite under ThreadSanitizer. setarch -R: without address randomisation,
# so that kernels with wide mmap randomisation do not break TSan's memory layout.
tsan-test: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEX_TSAN=ON -DVARDEX_BUILD_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  setarch $$(uname -m) -R ctest --output-on-failure -j $(TEST_JOBS)

# Every fuzz target for FUZZ_SECONDS each, in a clang build of its own.
fuzz: fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEX_FUZZ=ON \
	  -DVARDEX_BUILD_TESTS=OFF -DVARDEX_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target vardex_fuzz
	tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

demo: build
	cd $(BUILD) && ./tools/cli/vardex demo

# Installs into PREFIX (default /usr/local): make install PREFIX=/tmp/x
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian packages in $(BUILD): libvardex1, libvardex-dev, vardex and python3-vardex
# (<name>_<version>_<arch>.deb), built from a tree of their own under $(BUILD)/debian.
package: build
	cmake/debian/build_packages.sh $(BUILD) $(JOBS)

# Installs the build and the packages as a user would and builds hosts against them;
# lintian checks each package.
package-test: package
	bash tests/package/run.sh $(BUILD)

# One table: the library beside the raw protocol loop, latency sweep, gangs, the tool's memory.
bench: build
	$(BUILD)/bench/vardex_bench

bench-quick: build
	$(BUILD)/bench/vardex_bench --quick

# Vardex.dll and the tools for 64-bit Windows, cross-built with MinGW-w64,
# in $(WINDOWS_BUILD)/dist and vardex-<version>-windows-x64.zip.
windows-deps: deps
	@$(MAKE) install-missing PACKAGES="$(WINDOWS_APT_PACKAGES)"
	JOBS=$(JOBS) cmake/windows/prepare-deps.sh $(WINDOWS_BUILD)

windows: windows-deps
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/windows/mingw-w64-x86_64.cmake \
	  -DVARDEX_WINDOWS_PREFIX=$(abspath $(WINDOWS_BUILD))/deps/prefix
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The Windows build's tests under wine, against vardex-sim built for Linux.
windows-test: windows build
	JOBS=$(JOBS) cmake/windows/run-tests.sh $(WINDOWS_BUILD) $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)
