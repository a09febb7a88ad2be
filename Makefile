# Two commands set up everything on a fresh Debian 12 machine:
#   make run    installs what is missing, builds, serves the demo app and starts the program on it
#   make test   installs what is missing, builds, and runs every test suite

BUILD_DIR := build/dev
CMAKE_FLAGS := -G Ninja -DTESSALY_DEV=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
ifneq ($(CI),)
CMAKE_FLAGS += -DTESSALY_WERROR=ON
endif

# The fuzz targets build with clang in a directory of their own. `make test`
# runs each for a short pass; `make fuzz` for FUZZ_SECONDS each.
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_FLAGS := $(filter-out -DTESSALY_DEV=ON,$(CMAKE_FLAGS)) -DCMAKE_CXX_COMPILER=clang++ \
	-DTESSALY_TESTS=OFF -DTESSALY_FUZZ=ON

.PHONY: all deps build fuzz-build run test fuzz format clean

all: build

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)

run: build
	scripts/run-demo $(BUILD_DIR)/src/tessaly

fuzz-build: deps
	cmake -S . -B $(FUZZ_DIR) $(FUZZ_FLAGS)
	cmake --build $(FUZZ_DIR) --target tessaly_fuzz_targets

test: build fuzz-build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel 2
	cmake -S . -B $(FUZZ_DIR) -DTESSALY_FUZZ_SECONDS=10 >/dev/null
	ctest --test-dir $(FUZZ_DIR) --output-on-failure

fuzz: fuzz-build
	cmake -S . -B $(FUZZ_DIR) -DTESSALY_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	ctest --test-dir $(FUZZ_DIR) --output-on-failure

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
