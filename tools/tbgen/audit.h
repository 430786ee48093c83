// Audits of a table set through the engine's reader: every side's sample
// check timed, and the check tried on damaged copies of good sides.
#pragma once
#include <cstdint>
#include <string>

namespace tbgen {

// Runs the sample check of every registered side in `dir`; prints one line
// per side and the time per side last. Returns the sides dropped, or -1
// when nothing was registered.
int CheckSet(const std::string& dir, int cacheMb);

// `trials` times each: a registered side of the plain set in `dir` is
// replaced, in a scratch copy of the set, by random bytes of the same size
// or by its own entries in a shuffled order; counts the replaced sides the
// check drops. Prints the counts, the share of both last.
bool TamperSet(const std::string& dir, int trials, uint32_t seed);

// Decodes every block of every compressed file in `dir` with its CRCs
// checked, whole and again in two pieces split at a random byte (the second
// piece going on from the first). Prints a line per file with a fault and
// the totals last. Returns the blocks with faults, or -1 when `dir` holds
// no compressed file.
long VerifyFiles(const std::string& dir, uint32_t seed);

}  // namespace tbgen
