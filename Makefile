# make run   installs what is missing, builds, starts the program
# make test  installs what is missing, builds, runs every test
# make build builds the program and the command-line tool
# make package builds the Debian package revenna_<version>_<arch>.deb in the build folder
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan

.PHONY: all setup build run test test-main test-asan fuzz clean package

all: build

setup:
	@bash scripts/setup.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)

test: build
	@bash scripts/test.sh $(BUILD) $(ASAN_BUILD) $(JOBS) $(TSAN_BUILD)

package: build
	cd $(BUILD) && cpack -G DEB

fuzz: setup
	@bash scripts/fuzz.sh long

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) build-fuzz
