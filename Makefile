# The two commands of the README: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
SECONDS_TO_RUN ?= 12
# The sanitizer tree is built with Clang, so that every `make test` builds with both compilers.
CLANG ?= clang++
CLANG_FORMAT ?= clang-format
# `make test` builds with warnings as errors; WARNINGS_AS_ERRORS=OFF keeps them warnings.
WARNINGS_AS_ERRORS ?= ON
# `make test` checks that the sources are formatted (FORMAT_CHECK=ON) or leaves it to `make format-check`.
FORMAT_CHECK ?= ON
SAMPLE_PREFS := $(BUILD)/sample-prefs.json
SAMPLE := $(BUILD)/hollowlight-run scenes/sample.scene.json --input scenes/sample.input.json \
          --seconds $(SECONDS_TO_RUN) --prefs $(SAMPLE_PREFS)
SOURCES = $(shell git ls-files '*.h' '*.cpp')

# Debian packages the build needs.
PACKAGES := cmake ninja-build g++ clang clang-format libbullet-dev librecast-dev libglm-dev \
            nlohmann-json3-dev libspdlog-dev libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev

.PHONY: run test bench deps configure build clean format format-check fuzz

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:" $$missing; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing packages; run:"; echo "  sudo apt-get install -y" $$missing; exit 1; \
	  fi; \
	fi

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only what the runner needs, and a fresh preference file, so that every run tells the same story.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target hollowlight-run
	rm -f $(SAMPLE_PREFS)
	$(SAMPLE)

test: configure
	@if [ "$(FORMAT_CHECK)" = ON ]; then $(MAKE) --no-print-directory format-check; fi
	cmake -S . -B $(BUILD) -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WARNINGS_AS_ERRORS) > /dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	rm -f $(SAMPLE_PREFS)
	$(SAMPLE) --strict > $(BUILD)/sample-run.txt
	@echo "sample scene ran: $$(wc -l < $(BUILD)/sample-run.txt) trace lines"
	@# A tree configured with another compiler is configured afresh.
	@grep -qs '^CMAKE_CXX_COMPILER:.*clang' $(ASAN_BUILD)/CMakeCache.txt || rm -rf $(ASAN_BUILD)
	@[ -f $(ASAN_BUILD)/build.ninja ] || cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_COMPILER=$(CLANG) -DHL_SANITIZE=ON -DHL_BENCH=OFF
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WARNINGS_AS_ERRORS) > /dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)
	@[ -f $(TSAN_BUILD)/build.ninja ] || cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHL_TSAN=ON -DHL_BENCH=OFF
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WARNINGS_AS_ERRORS) > /dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	# What crosses threads runs again under ThreadSanitizer: suites named *Threads*.
	cd $(TSAN_BUILD) && for t in $$(ls *_tests); do \
	  if ./$$t --gtest_list_tests --gtest_filter='*Threads*' | grep -q '^  '; then \
	    echo "== $$t under ThreadSanitizer"; TSAN_OPTIONS=halt_on_error=1 ./$$t --gtest_filter='*Threads*' --gtest_brief=1 || exit 1; \
	  fi; done

# Each benchmark states its figures beside their goals; the table of all of them comes last.
bench: build
	@figures=$(abspath $(BUILD))/bench-figures.tsv; rm -f $$figures; status=0; \
	for b in $(BUILD)/*_bench; do echo "== $$b"; HL_BENCH_FIGURES=$$figures $$b || status=1; done; \
	echo; echo "== every figure beside its goal"; \
	[ -f $$figures ] && awk -F'\t' '{ printf "%-88s %10s   goal %-9s %s\n", $$1, $$2, $$3, $$4 }' $$figures; \
	exit $$status

# Fuzzing: each loader's libFuzzer target (tests/fuzz) runs FUZZ_SECONDS in a Clang tree of its own,
# from the seed corpus and the regression cases; what it finds goes to $(FUZZ_BUILD)/found/<target>/.
# `make test` only replays the corpus and the regression cases (the fuzz_replay_* tests).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := scene_file input_script prefs_file string_table state_machine
fuzz: deps
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang++ (libFuzzer)"; exit 1; }
	@[ -f $(FUZZ_BUILD)/build.ninja ] || CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DHL_FUZZ=ON -DHL_SANITIZE=ON -DHL_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/found/$$t; \
	  echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
	  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(FUZZ_BUILD)/tests/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=4096 -max_len=131072 \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/found/$$t/ \
	    $(FUZZ_BUILD)/corpus/$$t tests/fuzz/corpus/$$t tests/fuzz/regressions/$$t || exit 1; \
	done

format:
	$(CLANG_FORMAT) -i $(SOURCES)

format-check:
	@bad=$$($(CLANG_FORMAT) --dry-run $(SOURCES) 2>&1 | grep -o '^[^ ]*: warning:' | sed 's/:[0-9]*:[0-9]*: warning://' | sort -u); \
	if [ -n "$$bad" ]; then echo "not formatted (make format rewrites them):"; echo "$$bad"; exit 1; fi; \
	echo "sources are formatted"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
