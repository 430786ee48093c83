// The set of solved tables: solving in dependency order, saving and
// reloading, and probing positions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "table.h"

namespace endgame {

struct Progress {
    std::string table;
    std::string step;
    double fraction;      // of this step
    double rate;          // positions per second in this step
    double secondsLeft;   // in this step
};

// One line's worth about a table once it is ready.
struct TableReport {
    std::string table;
    bool solved = false;      // false: found finished on disk
    uint64_t entries = 0;     // per side
    double seconds = 0;       // solving and saving, or checking the file
};

struct SolveOptions {
    int threads = 1;
    // Empty: tables stay in memory. Otherwise each finished table is saved
    // there, dropped from memory and mapped from its file when needed; a
    // table already there with a good checksum is used as it stands, and
    // one that fails its checks is solved again.
    std::string dir;
    std::function<void(const Progress&)> progress;
    std::function<void(const TableReport&)> finished;
    // Something the user should hear of that does not stop the run (a
    // saved table that failed its checks and is solved again).
    std::function<void(const std::string&)> notice;
};

// Runs the retrograde analysis on a table whose links are set.
bool SolveTable(Table& t, const SolveOptions& options, std::string& error);

class Solver {
public:
    explicit Solver(const SolveOptions& options) : options(options) {}

    // The table of the material (either colour assignment), solving or
    // loading it and everything it leads into first. Null with `error` set
    // on failure (a corrupt file, an unwritable directory).
    const Table* Get(const Material& m, std::string& error);
    // The table if Get() has made it; its values may have been released.
    const Table* Find(const Material& m) const;
    // With a directory: unmaps every table; Get() maps one back (with what
    // it leads into) when asked again. Tables held only in memory stay.
    void Release();

    // Score of a legal position (side to move's view) from the tables;
    // en-passant rights are answered by one ply of look-ahead. False when
    // the position is illegal or its material is not loaded.
    bool Probe(const Position& p, int& score) const;
    // The score one ply of legal moves into the tables gives.
    bool OnePly(const Position& p, int& score) const;

    // Path of a material's saved table in the directory.
    std::string PathOf(const Material& m) const;

private:
    SolveOptions options;
    std::map<uint64_t, std::unique_ptr<Table>> tables;
    bool MakeResident(Table& t, std::string& error);
};

// Every material of exactly `men` men (3 to 5), in the form tables are kept
// under, in a fixed order.
std::vector<Material> AllMaterials(int men);

// Compares every entry of a finished table with what one ply of legal moves
// into the tables gives (the table itself and those it leads into, which
// must be loaded). Returns the count of mismatches; `first` describes the
// first one met. Runs on `threads` threads.
uint64_t VerifyTable(const Solver& solver, const Table& t, int threads, std::string& first,
                     const std::function<void(double)>& progress = nullptr);

}  // namespace endgame
