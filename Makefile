# The two commands: `make run` and `make test`. Both install what they need first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build run test bench clean

deps:
	@scripts/install-deps

# CMake configures the build folder once, and again only when CMAKE_FLAGS differ from the ones it
# was configured with (each argument a line in .configure-args); Ninja re-runs CMake by itself
# when a CMake file changed.
configure: deps
	@set -- -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS); \
	args=$$(printf '%s\n' "$$@"); \
	if [ ! -f "$(BUILD)/build.ninja" ] || [ "$$args" != "$$(cat "$(BUILD)/.configure-args" 2>/dev/null)" ]; then \
	  rm -f "$(BUILD)/.configure-args"; \
	  cmake -S . -B "$(BUILD)" "$$@" >/dev/null && printf '%s\n' "$$args" >"$(BUILD)/.configure-args"; \
	fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# With a display: the window. Without one: the start tour, headless, with pictures of each screen.
run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD)/umbrascope $(ARGS); \
	else \
	  home=$$(mktemp -d); trap 'rm -rf "$$home"' EXIT; mkdir -p out/shots; \
	  echo "No display: running the start tour headless (in a home removed after it)."; \
	  $(BUILD)/umbrascope --headless --clock manual --home "$$home" --shots out/shots --script tours/start.txt $(ARGS) && \
	  echo "Shots of every screen are in out/shots/"; \
	fi

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The benchmarks are not part of the default build. Every benchmark with its peers (the tfjs one
# installed first: without a registry it is skipped, with a line saying so), then ours against
# each peer. Fails at the end, naming them, when a benchmark program or a row failed.
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@mkdir -p $(BUILD)/bench-results
	@failed=""; expect=""; \
	if ! (cd bench/posenet-node && npm ci --no-audit --no-fund --loglevel=error); then \
	  echo "bench: the tfjs packages cannot be installed (npm ci failed): the tfjs peer is skipped"; \
	  expect="--expect-error ^BM_TfjsDecoders"; \
	fi; \
	for b in $(BUILD)/bench/*_bench; do echo "== $$b"; \
	  out=$(BUILD)/bench-results/$$(basename $$b).json; rm -f "$$out"; \
	  $$b --benchmark_min_time=0.2 --benchmark_out="$$out" --benchmark_out_format=json || \
	    { echo "bench: $$b failed"; failed="$$failed $$(basename $$b)"; }; \
	done; \
	echo "== ours against the peers"; \
	scripts/bench-ratios $$expect $(BUILD)/bench-results || failed="$$failed bench-ratios"; \
	if [ -n "$$failed" ]; then echo "bench: failed:$$failed"; exit 1; fi

clean:
	@rm -rf $(BUILD) build-asan build-tsan out
