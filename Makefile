# The two commands: `make run` and `make test`. Both install what they need first.
BUILD ?= build
# Jobs of the build and the tests: JOBS=N, else CMake's own CMAKE_BUILD_PARALLEL_LEVEL from the
# environment, else one per processor.
JOBS ?= $(or $(CMAKE_BUILD_PARALLEL_LEVEL),$(shell nproc))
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
# installed first), then ours against each peer. A peer that could not be installed (no package
# registry: the tfjs decoders, supercluster and the Parse Server of tools/node; Python without
# requests) is named in a line, and its rows are skipped: they may fail without failing the run.
# Fails at the end, naming them, when a benchmark program or another row failed.
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@mkdir -p $(BUILD)/bench-results
	@failed=""; expect=""; \
	skip() { echo "bench: $$1 could not be installed: skipping $$2"; expect="$$expect --expect-error $$3"; }; \
	(cd bench/posenet-node && npm ci --no-audit --no-fund --loglevel=error) || \
	  skip "the tfjs packages (bench/posenet-node, npm ci failed)" "the pose builders against the tfjs decoders (BM_MultiplePosesInTurns, BM_SinglePoseInTurns and their peers)" '^BM_(MultiplePosesInTurns|SinglePoseInTurns|TfjsMultiplePoses|TfjsSinglePose)$$'; \
	[ -f tools/node/node_modules/supercluster/package.json ] || \
	  skip "supercluster (tools/node, scripts/install-deps)" "the clustering against supercluster (BM_ClusterLoadInTurns, BM_ClusterQueryInTurns and their peers)" '^BM_(ClusterLoadInTurns|ClusterQueryInTurns|SuperclusterLoad|SuperclusterQuery)/'; \
	[ -x tools/node/node_modules/parse-server/bin/parse-server ] || \
	  skip "the Parse Server (tools/node, scripts/install-deps)" "the places queries against curl and libcurl (BM_NearQuery, BM_BoxQuery and their peers)" '^BM_(NearQuery|BoxQuery|NearQueryInTurns|BoxQueryInTurns|CurlNear|CurlBox|LibcurlNear|LibcurlBox)$$'; \
	python3 -c 'import requests' 2>/dev/null || \
	  skip "Python's requests" "the prompt against requests (BM_SendPromptInTurnsWithRequests, BM_PythonRequests)" '^BM_(SendPromptInTurnsWithRequests|PythonRequests)$$'; \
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
