# Thin wrapper: the build itself is CMake.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
APT_PACKAGES := cmake g++ make pkg-config binutils libspdlog-dev libfmt-dev libjsoncpp-dev libcli11-dev \
                libutfcpp-dev libssl-dev libgtest-dev libgmock-dev googletest libbenchmark-dev \
                groff-base dpkg-dev file python3-pytest python3-setuptools python3-pip python3-venv python3-wheel \
                tshark

.PHONY: all deps configure build test asan-test demo bench bench-quick clean install package package-test

all: build

# Installs the Debian packages that are missing (run as root or with sudo).
deps:
	@missing=""; for p in $(APT_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  echo 'wireshark-common wireshark-common/install-setuid boolean false' | $$SUDO debconf-set-selections; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan-test: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVARDEX_SANITIZE=ON -DVARDEX_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	cd $(BUILD) && ./tools/cli/vardex demo

# Installs into PREFIX (default /usr/local): make install PREFIX=/tmp/x
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, $(BUILD)/vardex_<version>_<arch>.deb
package: build
	cd $(BUILD) && cpack -G DEB

# Installs the build and the package as a user would and builds hosts against them.
package-test: package
	bash tests/package/run.sh $(BUILD)

# One table: the library beside the raw protocol loop, latency sweep, gangs, the tool's memory.
bench: build
	$(BUILD)/bench/vardex_bench

bench-quick: build
	$(BUILD)/bench/vardex_bench --quick

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
