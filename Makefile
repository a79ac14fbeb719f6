# Thin wrapper: the build itself is CMake.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
APT_PACKAGES := cmake g++ make pkg-config binutils libspdlog-dev libfmt-dev libjsoncpp-dev libcli11-dev \
                libutfcpp-dev libssl-dev libgtest-dev libgmock-dev googletest libbenchmark-dev \
                groff-base

.PHONY: all deps configure build test asan-test demo bench clean

all: build

# Installs the Debian packages that are missing (run as root or with sudo).
deps:
	@missing=""; for p in $(APT_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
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

bench: build
	cd $(BUILD) && ./bench/vardex_bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
