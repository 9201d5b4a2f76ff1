# Everything a new machine needs: `make demo` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)

.PHONY: all setup configure build demo test test-asan test-fuzz bench clean

all: build

setup:
	@tools/setup-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

configure: setup $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program alone: a new user's first pictures wait for no test program. A small document
# of one's own, and the shop demo: a receipt with a total, barcodes and a QR Code.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target scrivlet
	$(BUILD)/scrivlet preview examples/demo.yaml -o demo.png
	$(BUILD)/scrivlet demo shop -o shop.png

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCRIVLET_SANITIZE=ON

test-asan: setup $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 1200

test-fuzz:
	tools/fuzz-decode

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target scrivlet_benches
	@tools/run-bench $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
