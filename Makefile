# Two commands set up everything on a fresh Debian 12 machine:
#   make run    installs what is missing, builds, serves the demo app and starts the program on it
#   make test   installs what is missing, builds, and runs every test suite

BUILD_DIR := build/dev
CMAKE_FLAGS := -G Ninja -DTESSALY_DEV=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
ifneq ($(CI),)
CMAKE_FLAGS += -DTESSALY_WERROR=ON
endif

.PHONY: all deps build run test format clean

all: build

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)

run: build
	scripts/run-demo $(BUILD_DIR)/src/tessaly

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel 2

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
