// The bitbase builder: from the endgame solver's values to ".tbe" files and
// the "bases.ini" that lists them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bitbases/format.h"
#include "bitbases/set.h"
#include "endgame/solver.h"

namespace bbgen {

// A material as the bitbase reader normalises it: white has more men, or
// as many and at least the weight.
struct BitbaseMaterial {
    std::string name;  // "kqkr": both kings, men by code order
    int count = 0;     // men besides the kings
    int codes[4] = {};  // bitbase codes of those men, ascending
    bool pawns = false;
    int Men() const { return count + 2; }
    int SubTables() const { return bitbases::SubTableCount(Men(), pawns); }
    endgame::Material Solver() const;
};

// Reads "KRPKR", "krpkr" or "kpkrr" (either colour order); false with a
// reason for anything else, or for fewer than 3 or more than 5 men.
bool ParseBitbaseMaterial(const std::string& text, BitbaseMaterial& out, std::string& error);
// Every material of exactly `men` men, in a fixed order.
std::vector<BitbaseMaterial> AllMaterials(int men);

// Verdict per key of one sub-table and side (bitbases::Win / Draw / Loss,
// or DontCare for a key no legal position reaches); 2^KeyBits entries.
int KeyBits(const BitbaseMaterial& m);
// Widths of the key's fields, lowest bits first, as SmallestDiagram takes them.
std::vector<int> FieldBits(const BitbaseMaterial& m);
// With `forcing`, a win that a capture or promotion gives by that set's
// answers is left free too (the reader finds it for a side flagged
// FlagForcingMoves).
bool SubTableValues(const BitbaseMaterial& m, const endgame::Solver& solver, bool whiteToMove, bool foldWhiteKing,
                    int sub, std::vector<uint8_t>& values, std::string& error,
                    const bitbases::BitbaseSet* forcing = nullptr);

struct MaterialResult {
    std::string name;
    uint64_t fileBytes = 0;
    uint64_t memoryBytes = 0;  // the loader's accounting figure for the table
    bool kept = false;         // found whole from an earlier run
    double seconds = 0;        // to solve (if need be) and build
};

struct BuildOptions {
    int threads = 1;
    std::string out = ".";
    // Put before every file name in "bases.ini": the reader takes a name
    // without a backslash as it stands, so a set meant for any working
    // directory names its files by full path.
    std::string indexPrefix;
    std::string solverDir;  // where the solver keeps its tables; empty: memory only
    // A side of 4 or more men whose movers are a king and pawns is left out
    // from this many bytes on, where the rest of the set answers it through
    // the reader's look-ahead; 0 keeps every side.
    uint64_t omitSideBytes = 64 * 1024;
    // Materials of this many men or more choose each sub-table's bit order
    // on a sample of its keys rather than by building every order tried.
    // Off by default: on KQRKR it saved a sixth of the build time (the
    // solver's values, not the diagrams, take most of it) for files 8 %
    // larger.
    int sampleFromMen = bitbases::MaxMen + 1;
    // Judge every bit order tried by its diagram with free keys merged
    // (SmallestDiagram's `thorough`): on the four-men pawn tables up to a
    // sixth smaller, for five times the time of the diagrams.
    bool thoroughOrders = false;
    // Materials of this many men or more leave to the reader the wins that a
    // capture or promotion gives (FlagForcingMoves); the materials these
    // moves lead to must be in the set. Off by default: it left the king and
    // pawn tables tried as large as before, and on king and rook against
    // king and pawn it kept the pawn side from being left out.
    int forcingFromMen = bitbases::MaxMen + 1;
    // A ".tbe" already in `out` that loads is kept as it stands, so an
    // interrupted build goes on where it stopped.
    bool resume = true;
    // Called with a short text of the step in hand (for a progress line).
    std::function<void(const std::string&)> progress;
    // Something the user should hear of that does not stop the build.
    std::function<void(const std::string&)> notice;
    // Called with each material's result once its file is written.
    std::function<void(const MaterialResult&)> finished;
};


// Builds one ".tbe" per material in options.out and a "bases.ini" naming
// them all, smaller materials first; each file is finished (and the solver's
// tables released) before the next is begun. The bytes depend only on the
// materials, never on the threads. The files are loaded into the process's
// bitbase set as they are made (to check omitted sides), which is left
// empty afterwards.
bool BuildSet(const std::vector<BitbaseMaterial>& materials, const BuildOptions& options,
              std::vector<MaterialResult>& results, std::string& error);

// Probes every legal position of the material through the loaded set
// (bitbases::Set(), look-ahead included) against the solver, which must
// hold the material's table. False only when the solver cannot answer.
bool VerifyMaterial(const BitbaseMaterial& m, const endgame::Solver& solver, int threads, uint64_t& positions,
                    uint64_t& wrong, std::string& first, std::string& error);

}  // namespace bbgen
