# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Let ccache share results between checkouts in different folders (CI builds a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: run test build program package deps program-deps bench clean ollama-check install-desktop

# What the program needs (make run, make program, make package), and that with what the tests and
# benchmarks add (make test, make build, make bench).
program-deps:
	@bash scripts/install-deps.sh --program

deps:
	@bash scripts/install-deps.sh

# Configures the build folder. A new folder made by `make run` leaves the tests, benchmarks and
# npm packages out; `make build` and `make test` turn them on in it (the program's objects stay).
configure = if [ ! -f $(BUILD_DIR)/build.ninja ] || \
	  { [ "$(1)" = ON ] && ! grep -qx 'QUILLORY_TESTS:BOOL=ON' $(BUILD_DIR)/CMakeCache.txt; }; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) -DQUILLORY_TESTS=$(1); fi

# Everything: the programs, the tests, the benchmarks and the tools.
build: deps
	@$(call configure,ON)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only what is installed: the program, the MCP bridge and the script helper.
PROGRAM_TARGETS = Quillory quillory-mcp-bridge quillory-script-helper
program: program-deps
	@$(call configure,OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(PROGRAM_TARGETS)

# The desktop file registers the "quillory" link scheme and ".quilloryaction" files for this build;
# the D-Bus service file lets the MCP bridge start it.
DATA_HOME ?= $(or $(XDG_DATA_HOME),$(HOME)/.local/share)
# The program's path on the Exec line, quoted only when it holds a space: xdg-open's own launcher
# (no desktop environment) cannot run a quoted program.
empty :=
space := $(empty) $(empty)
QUILLORY_EXEC_PATH = $(CURDIR)/$(BUILD_DIR)/Quillory
QUILLORY_EXEC_LINE = $(if $(findstring $(space),$(QUILLORY_EXEC_PATH)),"$(QUILLORY_EXEC_PATH)",$(QUILLORY_EXEC_PATH))
install-desktop: program
	@mkdir -p "$(DATA_HOME)/applications" "$(DATA_HOME)/mime/packages" "$(DATA_HOME)/icons/hicolor/scalable/apps"
	@cp data/ai.quillory.Quillory.svg "$(DATA_HOME)/icons/hicolor/scalable/apps/"
	@sed 's|@QUILLORY_EXEC@|$(QUILLORY_EXEC_LINE)|' data/ai.quillory.Quillory.desktop.in \
		> "$(DATA_HOME)/applications/ai.quillory.Quillory.desktop"
	@cp data/ai.quillory.Quillory-mime.xml "$(DATA_HOME)/mime/packages/ai.quillory.Quillory.xml"
	@# The bridge starts Quillory by D-Bus activation, so it runs with the desktop session's environment.
	@mkdir -p "$(DATA_HOME)/dbus-1/services"
	@sed 's|@QUILLORY_EXEC@|$(CURDIR)/$(BUILD_DIR)/Quillory|' data/ai.quillory.Quillory.service.in \
		> "$(DATA_HOME)/dbus-1/services/ai.quillory.Quillory.service"
	@if command -v update-mime-database >/dev/null; then update-mime-database "$(DATA_HOME)/mime" >/dev/null 2>&1 || true; fi
	@if command -v update-desktop-database >/dev/null; then update-desktop-database "$(DATA_HOME)/applications" >/dev/null 2>&1 || true; fi
	@if command -v xdg-mime >/dev/null; then \
		xdg-mime default ai.quillory.Quillory.desktop x-scheme-handler/quillory application/x-quilloryaction || true; fi
	@echo "Installed $(DATA_HOME)/applications/ai.quillory.Quillory.desktop"

# The .deb of the installed layout: $(BUILD_DIR)/quillory_<version>_<arch>.deb.
package: program
	cd $(BUILD_DIR) && cpack -G DEB

run: install-desktop
	@if [ -z "$$DISPLAY" ]; then echo "Quillory needs an X11 display: DISPLAY is not set."; exit 1; fi
	./$(BUILD_DIR)/Quillory

test: build
	bash scripts/test-env.sh ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 120

bench: build
	bash scripts/test-env.sh bash scripts/run-benchmarks.sh $(BUILD_DIR)

# One real completion through the engine chain, when an Ollama server answers at the default address.
ollama-check: deps
	@$(call configure,ON)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target ollama-check
	./$(BUILD_DIR)/tools/ollama-check

clean:
	rm -rf $(BUILD_DIR)
