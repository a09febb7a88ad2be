# Two commands set up everything on a fresh Debian 12 machine:
#   make run    installs what is missing, builds the program, serves the demo app and starts the program on it
#   make test   installs what is missing, builds every configuration, and runs every test suite
#
# Two build folders, each configuration's core compiled once in it:
#   build/dev         gcc: the program, its plain unit tests, the end-to-end tests
#   build/sanitizers  clang: the unit tests under ASan+UBSan and under TSan, and the
#                     fuzz targets, which link the ASan+UBSan core of the same folder

BUILD_DIR := build/dev
SAN_DIR := build/sanitizers
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ifneq ($(CI),)
CMAKE_FLAGS += -DTESSALY_WERROR=ON
endif
DEV_FLAGS := $(CMAKE_FLAGS) -DTESSALY_DEV=ON -DTESSALY_TESTS=ON -DTESSALY_SANITIZED_TESTS=OFF -DTESSALY_FUZZ=OFF
SAN_FLAGS := $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DTESSALY_PROGRAM=OFF -DTESSALY_TESTS=OFF -DTESSALY_SANITIZED_TESTS=ON \
	-DTESSALY_FUZZ=ON

# One compile job per core: the sanitizer builds are memory- and cache-hungry,
# and more jobs than cores only make every job slower.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all deps configure app build sanitizers-build run test test-dev test-sanitizers fuzz format clean package \
	bench-playback

all: build

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) $(DEV_FLAGS)

# Only what `make run` starts: the program (the demo app is plain files).
app: configure
	cmake --build $(BUILD_DIR) --target tessaly -j $(JOBS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

sanitizers-build: deps
	cmake -S . -B $(SAN_DIR) $(SAN_FLAGS) -DTESSALY_FUZZ_SECONDS=10
	cmake --build $(SAN_DIR) -j $(JOBS)

run: app
	scripts/run-demo $(BUILD_DIR)/src/tessaly

test: build sanitizers-build
	scripts/run-tests $(BUILD_DIR) $(SAN_DIR)

fuzz: deps
	cmake -S . -B $(SAN_DIR) $(SAN_FLAGS) -DTESSALY_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(SAN_DIR) --target tessaly_fuzz_targets -j $(JOBS)
	ctest --test-dir $(SAN_DIR) -L fuzz --output-on-failure

# The playback benchmark, a report for people and not part of `make test` (bench/README.md):
#   make bench-playback BENCH_ARGS="--rounds 3 --seconds 60"
BENCH_ARGS ?=
bench-playback: app
	cmake --build $(BUILD_DIR) --target tessaly_bench_reference -j $(JOBS)
	/usr/bin/python3 bench/playback.py $(BENCH_ARGS)

# The Debian package of a hardened release build, made in its own folder:
#   make package PACKAGE_SETTINGS="-DTESSALY_SERVICE_ORIGIN=https://listen.example.com -DTESSALY_UPDATER_PUBKEY=..." \
#     [PACKAGE_ARGS="--apt-url https://apt.example.com/tessaly --apt-public-key tessaly-archive-keyring.asc"]
PACKAGE_DIR := build/package
PACKAGE_SETTINGS ?=
PACKAGE_ARGS ?=
package: deps
	cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALY_HARDENING=ON -DTESSALY_TESTS=OFF \
		$(PACKAGE_SETTINGS)
	cmake --build $(PACKAGE_DIR) --target tessaly -j $(JOBS)
	scripts/package --build-dir $(PACKAGE_DIR) $(PACKAGE_ARGS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
