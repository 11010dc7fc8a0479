# The two commands of the README: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
SECONDS_TO_RUN ?= 12

# Debian packages the build needs.
PACKAGES := cmake ninja-build g++ libbullet-dev librecast-dev libglm-dev nlohmann-json3-dev \
            libspdlog-dev libgtest-dev libgmock-dev libbenchmark-dev

.PHONY: run test bench deps configure build clean format fuzz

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

run: build
	$(BUILD)/hollowlight-run scenes/sample.scene.json --input scenes/sample.input.json \
	  --seconds $(SECONDS_TO_RUN) --prefs $(BUILD)/sample-prefs.json

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(BUILD)/hollowlight-run scenes/sample.scene.json --input scenes/sample.input.json \
	  --seconds $(SECONDS_TO_RUN) --prefs $(BUILD)/sample-prefs.json > $(BUILD)/sample-run.txt
	@echo "sample scene ran: $$(wc -l < $(BUILD)/sample-run.txt) trace lines"
	@[ -f $(ASAN_BUILD)/build.ninja ] || cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHL_SANITIZE=ON -DHL_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)
	@[ -f $(TSAN_BUILD)/build.ninja ] || cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHL_TSAN=ON -DHL_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	# What crosses threads runs again under ThreadSanitizer: suites named *Threads*.
	cd $(TSAN_BUILD) && for t in $$(ls *_tests); do \
	  if ./$$t --gtest_list_tests --gtest_filter='*Threads*' | grep -q '^  '; then \
	    echo "== $$t under ThreadSanitizer"; TSAN_OPTIONS=halt_on_error=1 ./$$t --gtest_filter='*Threads*' --gtest_brief=1 || exit 1; \
	  fi; done

bench: build
	@for b in $(BUILD)/*_bench; do echo "== $$b"; $$b || exit 1; done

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
	clang-format -i $$(git ls-files '*.h' '*.cpp')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
