# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Let ccache share results between checkouts in different folders (CI builds a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: run test build deps bench clean ollama-check

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ]; then echo "Quillory needs an X11 display: DISPLAY is not set."; exit 1; fi
	./$(BUILD_DIR)/Quillory

test: build
	bash scripts/test-env.sh ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 120

bench: build
	bash scripts/test-env.sh bash scripts/run-benchmarks.sh $(BUILD_DIR)

# One real completion through the engine chain, when an Ollama server answers at the default address.
ollama-check: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target ollama-check
	./$(BUILD_DIR)/tools/ollama-check

clean:
	rm -rf $(BUILD_DIR)
