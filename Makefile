# The two commands of the suite:
#   make run   installs what is missing, builds, and runs the main job
#   make test  installs what is missing, builds, and runs every test
# Others: make build, make bench, make screenshot, make clean; make lumbra, make run-dravik,
# make trigwell, make korreg, make slidora run the other programs. JOBS=n limits parallel work.

JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?=

# Compiler cache keyed on paths relative to the checkout, so another clone or work tree of
# the same sources reuses the objects.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= true

# make run-dravik: the capture program Dravik on the simulated camera (scripts/run-dravik).
.PHONY: run-dravik
run-dravik: build
	scripts/run-dravik $(BUILD) $(ARGS)

# make lumbra: the picture loader Lumbra on the simulated serial camera (scripts/run-lumbra).
.PHONY: lumbra
lumbra: build
	scripts/run-lumbra $(BUILD) $(ARGS)

# make trigwell / make korreg / make slidora: the small programs on the run registry of
# `make run`, with the suite's components registered in it (scripts/run-tool).
.PHONY: trigwell korreg slidora
trigwell korreg slidora: build
	scripts/run-tool $(BUILD) $@ $(ARGS)

.PHONY: run test build build-asan test-asan test-main bench screenshot deps clean

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DZEL_SANITIZE=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target zel_sanitized

test-asan: build-asan
	scripts/with-session ctest --test-dir $(ASAN_BUILD) -L sanitized --no-tests=ignore \
	  --output-on-failure -j $(JOBS)

test-main: build
	scripts/with-session ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The sanitizer tree first, so the last lines printed are the whole suite's summary.
test: test-asan test-main

run: build
	scripts/run-main $(BUILD) $(ARGS)

bench: build
	@for b in $$(cat $(BUILD)/benchmarks.txt); do echo "== $$b"; $(BUILD)/bin/$$b || exit 1; done

# framewick on the simulated camera under Xvfb, its main window grabbed and checked, then
# copied into docs/ for the README.
screenshot: build
	scripts/with-xvfb -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
	  host/app/tests/framewick-screenshot.sh $(BUILD) $(BUILD)/host/app/framewick.png
	mkdir -p docs
	cp $(BUILD)/host/app/framewick.png docs/framewick.png

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
