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
# installed first), then ours against each peer.
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@cd bench/posenet-node && npm ci --no-audit --no-fund --loglevel=error
	@mkdir -p $(BUILD)/bench-results
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; \
	  $$b --benchmark_min_time=0.2 --benchmark_out=$(BUILD)/bench-results/$$(basename $$b).json \
	      --benchmark_out_format=json || echo "bench: $$b failed"; done
	@echo "== ours against the peers"
	@scripts/bench-ratios $(BUILD)/bench-results

clean:
	@rm -rf $(BUILD) build-asan build-tsan out
