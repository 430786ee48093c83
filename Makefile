# Thin wrapper around CMake. `make run` builds a Release engine and starts it.
# `make test` is the quick tier, for between edits: the Release and sanitizer
# builds and every test but the slow ones. `make check` is the whole suite:
# the slow tests too, the UCI fuzz run under the sanitizers, and the 32-bit
# build (run when the toolchain is present); it is what CI runs.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

.PHONY: all build run test check test-release check-release build-sanitize test-sanitize \
	check-sanitize test-m32 bench bitbases tablebases match match-glaurung match-toga tune clean

all: build

build:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build -j $(JOBS)

run: build
	@if [ -f data/kestrion.pbk ] && [ ! -f kestrion.pbk ]; then cp data/kestrion.pbk kestrion.pbk; fi
	./build/kestrion

test: test-release test-sanitize

check: check-release check-sanitize test-m32

# The quick tier leaves the slow tests' binary unbuilt.
test-release:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build -j $(JOBS) --target kestrion kestrion-tool kestrion_tests kestrion_default_bitbases
	cd build && ctest --output-on-failure -j $(JOBS) -LE slow -E '^kestrion_slow_tests_NOT_BUILT$$'

check-release: build
	cd build && ctest --output-on-failure -j $(JOBS)

# The sanitizer build never runs the slow database tests (hours under the
# sanitizers), so it does not build them either.
build-sanitize:
	$(CMAKE) -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKESTRION_SANITIZE=ON -DKESTRION_SLOW_TESTS=OFF
	$(CMAKE) --build build-sanitize -j $(JOBS)

test-sanitize: build-sanitize
	cd build-sanitize && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) -LE slow

check-sanitize: build-sanitize
	cd build-sanitize && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) -LE slow
	cd build-sanitize && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) -L fuzz

test-m32:
	@if echo 'int main(){return 0;}' | $(CXX) -m32 -x c++ - -o /tmp/kestrion-m32-probe 2>/dev/null \
	    && [ -d /usr/src/googletest ]; then \
		$(CMAKE) -S . -B build-m32 -DCMAKE_BUILD_TYPE=Release -DKESTRION_M32=ON && \
		$(CMAKE) --build build-m32 -j $(JOBS) && \
		if /tmp/kestrion-m32-probe; then \
			cd build-m32 && ctest --output-on-failure -j $(JOBS); \
		else echo "this kernel does not run 32-bit programs: the -m32 build was compiled, not run"; fi; \
	else echo "32-bit toolchain not present: skipping the -m32 tests"; fi

bench: build
	./build/kestrion-tool bench

# The whole 3-4-5-men bitbase set, beside the engine where it finds it with
# no setoption. The solved tables stay in BITBASES_SOLVED for later runs (tens
# of GB for five men); a second run keeps every finished file and does nothing.
BITBASES_DIR ?= build/kestrionbases-full
BITBASES_SOLVED ?= build/kestrion-solved
BITBASES_MEN ?= 5
bitbases: build
	mkdir -p $(BITBASES_DIR) $(BITBASES_SOLVED)
	cp -n data/kestrionbases/*.tbe $(BITBASES_DIR)/
	nice -n 10 ./build/kestrion-tool bitbases build $(foreach n,$(shell seq 3 $(BITBASES_MEN)),--men $(n)) \
		--out $(BITBASES_DIR) --solver-dir $(BITBASES_SOLVED) --relative --threads $(JOBS)
	@echo "The bitbase set is in $(abspath $(BITBASES_DIR)) ($$(du -sh $(BITBASES_DIR) | cut -f1))."
	@echo "build/kestrion finds it by itself; for a GUI, or an engine elsewhere, set the option"
	@echo "UCI_KestrionbasesPath to $(abspath $(BITBASES_DIR))/bases.ini"

# The compressed 3-4-5-men tablebase set, written from the solved tables of
# `make bitbases` (solving here whatever is not there yet, for both). A
# finished file is kept, so a second run does nothing.
TABLEBASES_DIR ?= build/tablebases
TABLEBASES_MEN ?= 5
tablebases: build
	mkdir -p $(TABLEBASES_DIR) $(BITBASES_SOLVED)
	nice -n 10 ./build/kestrion-tool tablebases build $(foreach n,$(shell seq 3 $(TABLEBASES_MEN)),--men $(n)) \
		--compress --out $(TABLEBASES_DIR) --solver-dir $(BITBASES_SOLVED) --threads $(JOBS)
	@echo "The tablebase set is in $(abspath $(TABLEBASES_DIR)) ($$(du -sh $(TABLEBASES_DIR) | cut -f1))."
	@echo "Point the engine at it with: setoption name NalimovPath value $(abspath $(TABLEBASES_DIR))"

# A match against a real engine from Debian's packages (installed on demand).
MATCH_GAMES ?= 20
MATCH_TC ?= 10+0.1
MATCH_ELO ?= 2000
match: build
	@command -v stockfish >/dev/null 2>&1 || [ -x /usr/games/stockfish ] || \
		(apt-get update -qq && apt-get install -y -qq stockfish)
	./build/kestrion-tool match --engine ./build/kestrion --name Kestrion \
		--engine /usr/games/stockfish --name Stockfish \
		--option UCI_LimitStrength=true --option UCI_Elo=$(MATCH_ELO) \
		--games $(MATCH_GAMES) --tc $(MATCH_TC)

# The strength yardstick: Debian's glaurung, one thread, no pondering, no
# books on either side, balanced openings played with both colours.
GLAURUNG_GAMES ?= 200
GLAURUNG_TC ?= 10+0.1
GLAURUNG_CONCURRENCY ?= 2
match-glaurung: build
	@command -v glaurung >/dev/null 2>&1 || [ -x /usr/games/glaurung ] || \
		(apt-get update -qq && apt-get install -y -qq glaurung)
	./build/kestrion-tool match --engine ./build/kestrion --name Kestrion --option OwnBook=false \
		--engine "$$(command -v glaurung || echo /usr/games/glaurung)" --name Glaurung \
		--option Threads=1 --option Ponder=false --option OwnBook=false \
		--games $(GLAURUNG_GAMES) --tc $(GLAURUNG_TC) --concurrency $(GLAURUNG_CONCURRENCY) \
		--openings data/eco_lines.txt --pgn /tmp/kestrion-glaurung.pgn

# The speed yardstick: Debian's toga2 with the three prunings our search does
# not have switched off walks the same kind of tree, so its depth and score at
# equal time measure how fast we walk ours.
TOGA_GAMES ?= 100
TOGA_TC ?= 10+0.1
TOGA_CONCURRENCY ?= 2
match-toga: build
	@command -v toga2 >/dev/null 2>&1 || [ -x /usr/games/toga2 ] || \
		(apt-get update -qq && apt-get install -y -qq toga2)
	./build/kestrion-tool match --engine ./build/kestrion --name Kestrion --option OwnBook=false \
		--engine "$$(command -v toga2 || echo /usr/games/toga2)" --name Toga \
		--option "Number of Threads=1" --option Ponder=false --option OwnBook=false \
		--option "History Pruning=false" --option "Futility Pruning=false" --option "Delta Pruning=false" \
		--games $(TOGA_GAMES) --tc $(TOGA_TC) --concurrency $(TOGA_CONCURRENCY) \
		--openings data/eco_lines.txt --pgn /tmp/kestrion-toga.pgn

# The evaluation tuner: self-play positions, then the weight fit. The data
# stays outside the repository; the fitted weights land in TUNE_DIR/fitted.inc
# (copy it to src/eval/fitted.inc only when a match accepts it). With
# TUNE_REFERENCE set to a UCI engine's command the positions are labelled by
# it too, and the fit targets the blend of result and label.
TUNE_DIR ?= /tmp/kestrion-tune
TUNE_POSITIONS ?= 1000000
TUNE_NODES ?= 800
TUNE_JOBS ?= 1
TUNE_REFERENCE ?=
TUNE_REFERENCE_NODES ?= 2000
TUNE_BLEND ?= 0.5
TUNE_PENALTY ?= 2e-9
tune: build
	mkdir -p $(TUNE_DIR)
	nice -n 19 ./build/kestrion-tool tune gen --out $(TUNE_DIR)/positions.txt --positions $(TUNE_POSITIONS) \
		--nodes $(TUNE_NODES) --jobs $(TUNE_JOBS) --openings data/eco_lines.txt
ifeq ($(TUNE_REFERENCE),)
	nice -n 19 ./build/kestrion-tool tune fit --data $(TUNE_DIR)/positions.txt --out $(TUNE_DIR)/fitted.inc
else
	nice -n 19 ./build/kestrion-tool tune label --data $(TUNE_DIR)/positions.txt --out $(TUNE_DIR)/labelled.txt \
		--engine "$(TUNE_REFERENCE)" --nodes $(TUNE_REFERENCE_NODES) --jobs $(TUNE_JOBS)
	nice -n 19 ./build/kestrion-tool tune fit --data $(TUNE_DIR)/labelled.txt --out $(TUNE_DIR)/fitted.inc \
		--blend $(TUNE_BLEND) --penalty $(TUNE_PENALTY)
endif

clean:
	rm -rf build build-sanitize build-m32

# Speed work: the same search against another commit (see
# tools/bench-compare.sh). Kept in a block of its own.
BASE ?= HEAD
RUNS ?= 5
BENCH_DEPTH ?= 7
IR_DEPTH ?= 0
.PHONY: bench-compare
bench-compare: build
	JOBS=$(JOBS) CMAKE=$(CMAKE) bash tools/bench-compare.sh $(BASE) $(RUNS) $(BENCH_DEPTH) $(IR_DEPTH)
