# The two commands of the suite:
#   make run   installs what is missing, builds, and runs the main job
#   make test  installs what is missing, builds, and runs every test
# `make help` lists every target. JOBS=n limits parallel work.

JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?=
# The compiler of the normal tree, given when the tree is first configured: clang compiles the
# suite in about two thirds of gcc's processor time, and the code it makes runs as fast (the
# benchmarks). MAIN_COMPILER="-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++" builds with gcc.
MAIN_COMPILER ?= -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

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

.PHONY: run test build build-asan test-asan test-main bench screenshot deps clean unregister help

# make help: the targets, one line each.
help:
	@echo 'make run          installs what is missing, builds, and runs Framewick on the simulated camera'
	@echo '                  (ARGS=... for Framewick; without a display: framewick /D offscreen)'
	@echo 'make test         installs what is missing, builds both trees, and runs every test'
	@echo 'make run-dravik   runs the capture program Dravik on the simulated camera'
	@echo 'make lumbra       runs the picture loader Lumbra on the simulated serial camera'
	@echo 'make trigwell     runs the external shutter (ARGS=/C: one picture by the running Framewick)'
	@echo 'make korreg       runs the supported-camera list editor'
	@echo 'make slidora      runs the slide show'
	@echo 'make build        builds the normal tree ($(BUILD)/)'
	@echo 'make build-asan   builds the sanitizer tree ($(ASAN_BUILD)/)'
	@echo 'make test-main    runs the normal tree'"'"'s tests'
	@echo 'make test-asan    runs the sanitizer tree'"'"'s tests'
	@echo 'make bench        builds the benchmarks and runs each once (BENCH_ARGS= measures)'
	@echo 'make screenshot   grabs Framewick'"'"'s main window into docs/framewick.png'
	@echo 'make deps         installs the Debian packages the suite needs'
	@echo 'make unregister   removes what runs registered outside the tree (the slide show'"'"'s start'
	@echo '                  file in ~/.local/share/dbus-1/services)'
	@echo 'make clean        removes both build trees and what their runs registered outside them'
	@echo 'make help         this list'
	@echo 'Variables: JOBS=n (parallel work), ARGS=... (the program'"'"'s arguments), BUILD=folder,'
	@echo '           CMAKE_FLAGS=... (options for a tree'"'"'s configuration)'

deps:
	@scripts/install-deps

# The packages are looked at again only when their lists, the script or the installed
# packages (dpkg's status file) changed since the last look, so that a second `make run`
# spends nothing on them.
DEPS_CHECKED = $(BUILD)/.deps-checked
$(DEPS_CHECKED): $(wildcard scripts/deps/*.txt) scripts/install-deps $(wildcard /var/lib/dpkg/status)
	@scripts/install-deps
	@mkdir -p $(BUILD) && touch $@

# A tree is configured when it has none yet, when CMAKE_FLAGS are given, or when the packages
# changed since (what the configuration found may have changed). Otherwise the build itself
# configures again when a CMakeLists.txt changed or a folder with one came or went, so an
# unchanged tree (a second `make run`) spends no time on it.
# ($(3): the options given for the tree; ASAN_CMAKE_FLAGS are the sanitizer tree's, CMAKE_FLAGS
# unless given.)
configure = @if [ ! -f $(1)/build.ninja ] || [ -n "$(3)" ] || \
	  [ $(DEPS_CHECKED) -nt $(1)/build.ninja ]; then \
	  echo cmake -S . -B $(1) -G Ninja $(2) $(3); cmake -S . -B $(1) -G Ninja $(2) $(3); fi
ASAN_CMAKE_FLAGS ?= $(CMAKE_FLAGS)

build: $(DEPS_CHECKED)
	$(call configure,$(BUILD),$(MAIN_COMPILER),$(CMAKE_FLAGS))
	ninja -C $(BUILD) -j $(JOBS)

build-asan: $(DEPS_CHECKED)
	$(call configure,$(ASAN_BUILD),-DZEL_SANITIZE=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++,$(ASAN_CMAKE_FLAGS))
	ninja -C $(ASAN_BUILD) -j $(JOBS) zel_sanitized

test-asan: build-asan
	scripts/with-session ctest --test-dir $(ASAN_BUILD) -L sanitized --no-tests=ignore \
	  --output-on-failure -j $(JOBS)

# A whole-program test counts as two processors for ctest but keeps about one busy (the rest of
# its time it waits for its programs, simulators and buses): the normal tree's tests run with
# twice as many processors counted as JOBS, at least four.
TEST_JOBS ?= $(shell j=$$(( $(JOBS) * 2 )); [ "$$j" -lt 4 ] && j=4; echo $$j)

# The tests share the build's test registry and may only read it: its store and journal must be
# the same after them as before (scripts/test-registry-state).
test-main: build
	@scripts/test-registry-state $(BUILD) fold
	@scripts/test-registry-state $(BUILD) >$(BUILD)/test-registry.before
	scripts/with-session ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)
	@scripts/test-registry-state $(BUILD) | cmp -s - $(BUILD)/test-registry.before || { \
	  echo "a test wrote into the build's test registry $(BUILD)/test-registry.db, which every test" \
	    "shares and may only read; a test that writes settings makes a copy of its own" \
	    "(zel::testing::PrivateRegistry)" >&2; exit 1; }

# The sanitizer tree is built first, on its own; its tests then run while the normal tree
# builds (they keep about half of the processors busy and wait on processes and buses at
# times, which the compiles fill), then the normal tree's tests, so the last lines printed are
# the whole suite's summary. The two builds never run side by side: twice JOBS compiles on JOBS
# processors took about a third more processor time for the same work, and a fresh `make test`
# on 8 processors went from about 11.5 to 9.5 minutes when they stopped sharing them. A failure
# in any step stops it before the normal tree's tests. (Each tree is configured with CMAKE_FLAGS
# in its first step only.)
test:
	@$(MAKE) --no-print-directory build-asan
	@$(MAKE) --no-print-directory -j2 test-asan build ASAN_CMAKE_FLAGS=
	@$(MAKE) --no-print-directory test-main CMAKE_FLAGS=

run: build
	scripts/run-main $(BUILD) $(ARGS)

# The benchmarks are built only here: `make bench` builds them and runs each case once (a
# check that none has rotted, for a release job); BENCH_ARGS= (empty) measures for figures.
BENCH_ARGS ?= --benchmark_min_time=0
bench: build
	ninja -C $(BUILD) -j $(JOBS) zel_benchmarks
	scripts/run-benchmarks $(BUILD) $(BENCH_ARGS)

# framewick on the simulated camera under Xvfb, its main window grabbed and checked, then
# copied into docs/ for the README.
screenshot: build
	scripts/with-xvfb -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
	  host/app/tests/framewick-screenshot.sh $(BUILD) $(BUILD)/host/app/framewick.png
	mkdir -p docs
	cp $(BUILD)/host/app/framewick.png docs/framewick.png

# What runs register outside the tree: the session bus's start files that name its programs
# (scripts/unregister-runs). `make clean` removes them with the trees they name.
unregister:
	@scripts/unregister-runs $(BUILD)

clean: unregister
	rm -rf $(BUILD) $(ASAN_BUILD)
