#!/usr/bin/env bash
# bench-compare BASE [RUNS] [DEPTH] [IR_DEPTH]: builds commit BASE beside the
# working tree's build and runs both benches alternately, so that a change in
# machine load hits both sides alike. Prints each run, the median nps of
# each side and their ratio, by the wall clock (what bench reports) and by
# the processor time the run was given (steadier on a busy machine; it
# includes the start-up, so it understates the ratio of short benches), and
# whether the node counts and best moves agree.
# With IR_DEPTH > 0 and valgrind installed it also counts the instructions of
# the searches of one bench at that depth on each side, which load does
# not disturb.
#
# The base is exported with `git archive` (no worktree or branch is touched)
# and built once per commit under build/compare/. NEW_TOOL names another
# program to compare with it (another build of the working tree).
set -eu

BASE=${1:?usage: bench-compare.sh BASE [RUNS] [DEPTH] [IR_DEPTH]}
RUNS=${2:-5}
DEPTH=${3:-7}
IR_DEPTH=${4:-0}
JOBS=${JOBS:-2}
CMAKE=${CMAKE:-cmake}

top=$(git rev-parse --show-toplevel)
cd "$top"
sha=$(git rev-parse --verify "$BASE^{commit}")
short=$(git rev-parse --short "$sha")
newTool=${NEW_TOOL:-$top/build/kestrion-tool}
baseDir=$top/build/compare/$short
baseTool=$baseDir/build/kestrion-tool

if [ ! -x "$baseTool" ]; then
    rm -rf "$baseDir"
    mkdir -p "$baseDir/src"
    git archive "$sha" | tar -x -C "$baseDir/src"
    "$CMAKE" -S "$baseDir/src" -B "$baseDir/build" -DCMAKE_BUILD_TYPE=Release -DKESTRION_TESTS=OFF >/dev/null
    "$CMAKE" --build "$baseDir/build" -j "$JOBS" --target kestrion-tool >/dev/null
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# One bench; its table goes to FILE, "wall-nps cpu-nps" to standard output.
bench() {
    local TIMEFORMAT='%U %S' cpu nodes wall
    cpu=$( { time "$1" bench "$DEPTH" >"$2"; } 2>&1 | tail -n 1)
    nodes=$(sed -n 's/^nodes \([0-9]*\) nps [0-9]*$/\1/p' "$2")
    wall=$(sed -n 's/^nodes [0-9]* nps \([0-9]*\)$/\1/p' "$2")
    echo "$wall $(echo "$cpu" | awk -v n="$nodes" '{ s = $1 + $2; printf "%d", (s > 0 ? n / s : 0) }')"
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

echo "base $short  new $(git describe --always --dirty)  depth $DEPTH  runs $RUNS"
i=1
while [ "$i" -le "$RUNS" ]; do
    # Alternate which side goes first so that neither always meets the
    # warmer or the quieter half of a pair.
    if [ $((i % 2)) -eq 1 ]; then
        b=$(bench "$baseTool" "$out/base.txt"); n=$(bench "$newTool" "$out/new.txt")
    else
        n=$(bench "$newTool" "$out/new.txt"); b=$(bench "$baseTool" "$out/base.txt")
    fi
    echo "${b% *}" >>"$out/base.nps"
    echo "${n% *}" >>"$out/new.nps"
    echo "${b#* }" >>"$out/base.cpu"
    echo "${n#* }" >>"$out/new.cpu"
    echo "run $i: base ${b% *} nps (${b#* } by cpu time), new ${n% *} nps (${n#* } by cpu time)"
    i=$((i + 1))
done

ratio() { awk -v n="$2" -v b="$1" 'BEGIN { printf "%.3f", (b > 0 ? n / b : 0) }'; }
baseMedian=$(median <"$out/base.nps")
newMedian=$(median <"$out/new.nps")
echo "median nps: base $baseMedian, new $newMedian, ratio $(ratio "$baseMedian" "$newMedian")"
baseMedian=$(median <"$out/base.cpu")
newMedian=$(median <"$out/new.cpu")
echo "median nps by cpu time: base $baseMedian, new $newMedian, ratio $(ratio "$baseMedian" "$newMedian")"
echo "nodes: base $(sed -n 's/^nodes \([0-9]*\) .*/\1/p' "$out/base.txt"), new $(sed -n 's/^nodes \([0-9]*\) .*/\1/p' "$out/new.txt")"
if [ "$(sed 's/ nps .*//' "$out/base.txt")" = "$(sed 's/ nps .*//' "$out/new.txt")" ]; then
    echo "node counts and best moves: agree"
    same=1
else
    echo "node counts or best moves: DIFFER"
    diff "$out/base.txt" "$out/new.txt" | grep '^[<>] [ 0-9]' || true
    same=0
fi

if [ "$IR_DEPTH" -gt 0 ]; then
    if command -v valgrind >/dev/null 2>&1; then
        count() {
            valgrind --tool=callgrind --callgrind-out-file=/dev/null --collect-atstart=no --toggle-collect='search::Think(*' "$1" bench "$IR_DEPTH" 2>&1 >/dev/null |
                sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
        }
        bi=$(count "$baseTool")
        ni=$(count "$newTool")
        echo "instructions at depth $IR_DEPTH: base $bi, new $ni, ratio $(ratio "$bi" "$ni")"
    else
        echo "instructions: valgrind not installed"
    fi
fi
[ "$same" -eq 1 ]
