// solve: builds the endgame tables of some materials (or of every material
// up to N men) with the retrograde solver, prints their statistics, checks
// saved tables, or answers FENs read from stdin.
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "endgame/solver.h"

namespace {

using namespace endgame;

// Two forms: solving, summarising or probing, and checking tables already saved in a directory.
constexpr const char* Usage =
    "solve MATERIAL...|--men N [--dir DIR] [--threads N] [--probe]\n"
    "           | solve --verify MATERIAL...|--men N --dir DIR [--threads N]";

// The run as a whole, for the progress line: entries of the tables asked
// for, of those finished, and of those solved (not read) with their time.
struct RunState {
    // terminal comes from isatty on standard error and gates every progress line; total is the
    // size of all tables asked for, finished grows as each one completes, and only solved tables
    // add to solvedEntries and solvedSeconds, which give the rate for the time left.
    bool terminal = false;
    uint64_t total = 0, finished = 0, solvedEntries = 0;
    double solvedSeconds = 0;
    int tables = 0, solved = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
} run;

// Rounds to whole seconds and writes H:MM:SS; e.g. 3725.4 s becomes 3725, "1:02:05".
std::string Clock(double seconds) {
    long s = long(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

double PeakMegabytes() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// Overwrites the progress line with 100 spaces and returns the cursor, on a terminal only, so the
// next message starts on a clean line.
void ClearLine() {
    if (run.terminal) std::fprintf(stderr, "\r%100s\r", "");
}

// The time left for the whole run is the entries not yet finished divided by the rate of the
// tables solved so far, e.g. 10M left at 2M/s gives "0:00:05"; it stays "?" until one table has
// been solved.
void ShowProgress(const Progress& p) {
    std::string left = "?";
    if (run.solvedEntries > 0) {
        double rate = run.solvedEntries / std::max(run.solvedSeconds, 1e-3);
        // The comparison keeps the unsigned subtraction from wrapping when finished passes total.
        left = Clock(double(run.total > run.finished ? run.total - run.finished : 0) / rate);
    }
    double share = run.total ? std::min(100.0, 100.0 * run.finished / run.total) : 0;
    std::fprintf(stderr, "\r%-6s %-8s %5.1f%% %7.2fM pos/s, step %s left; all %4.1f%% done, %s left   ",
                 p.table.c_str(), p.step.c_str(), 100 * p.fraction, p.rate / 1e6, Clock(p.secondsLeft).c_str(), share,
                 left.c_str());
    std::fflush(stderr);
}

// Each finished table adds to the run counters; a table read back from disk adds its entries to
// finished but not to the rate.
void ShowFinished(const TableReport& r) {
    ClearLine();
    run.tables++;
    run.finished += r.entries;
    if (r.solved) {
        run.solved++;
        run.solvedEntries += r.entries;
        run.solvedSeconds += r.seconds;
    }
    std::fprintf(stderr, "%-6s %11" PRIu64 " entries per side, %s in %.1f s (%.2fM/s), peak memory %.0f MB\n",
                 r.table.c_str(), r.entries, r.solved ? "solved" : "read back", r.seconds,
                 r.entries / std::max(r.seconds, 1e-3) / 1e6, PeakMegabytes());
}

// Creates the directory if it is missing and accepts one that exists, then writes and deletes a
// test file, so a directory that cannot be written to is reported before any solving starts.
bool PrepareDirectory(const std::string& dir) {
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "solve: cannot create directory %s: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }
    std::string probe = dir + "/.kestrion-write-test";
    FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "solve: cannot write to directory %s: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }
    std::fclose(f);
    std::remove(probe.c_str());
    return true;
}

// Win moves are (plies+1)/2 and loss moves plies/2, with the plies from Plies: a win in 5 plies
// reads "win 3", a loss in 6 plies "loss 3".
std::string Describe(int score) {
    if (score == 0) return "draw";
    int plies = Plies(score);
    if (score > 0) return "win " + std::to_string((plies + 1) / 2);
    return "loss " + std::to_string(plies / 2);
}

// The statistics of one table; its positions.
uint64_t PrintSummary(const Table& t) {
    uint64_t positions = 0;
    std::printf("material %s\n", t.GetMaterial().Name().c_str());
    for (int side = White; side <= Black; side++) {
        uint64_t wins = 0, draws = 0, losses = 0;
        int longest = 0;
        uint32_t example = 0;
        const uint8_t* values = t.Values(Colour(side));
        for (uint32_t i = 0; i < t.Size(); i++) {
            uint8_t v = values[i];
            if (v == Broken) continue;
            int s = ScoreOf(v);
            if (s > 0) {
                wins++;
                if (Plies(s) > longest) {
                    longest = Plies(s);
                    example = i;
                }
            } else if (s < 0) {
                losses++;
            } else {
                draws++;
            }
        }
        positions += wins + draws + losses;
        std::printf("%s to move: wins %" PRIu64 ", draws %" PRIu64 ", losses %" PRIu64, side == White ? "white" : "black",
                    wins, draws, losses);
        if (longest) {
            uint8_t sq[MaxMen];
            t.Decode(example, sq);
            std::printf(", longest win %d moves: %s", (longest + 1) / 2,
                        WriteFen(t.ToPosition(sq, Colour(side))).c_str());
        }
        std::printf("\n");
    }
    std::printf("positions %" PRIu64 "\n", positions);
    return positions;
}

// Each stdin line must read as a FEN with the table's number of men and the table's material,
// counted per colour and type, as given or with colours swapped; otherwise, or if the solver finds
// no score, "none" is printed. stdout is flushed per line so a caller can read each answer as it
// comes.
int Probe(Solver& solver, const Table& table, const Material& material) {
    std::string line;
    while (std::getline(std::cin, line)) {
        Position p;
        int score;
        bool ok = ReadFen(line, p) && p.count == table.Men();
        if (ok) {
            Material m;
            for (int i = 0; i < p.count; i++) m.count[p.colour[i]][p.type[i]]++;
            ok = m.Key() == material.Key() || m.Swapped().Key() == material.Key();
        }
        ok = ok && solver.Probe(p, score);
        std::printf("%s\n", ok ? Describe(score).c_str() : "none");
        std::fflush(stdout);
    }
    return 0;
}

// Checks each saved table of the list against one ply into the tables.
int Verify(Solver& solver, const std::vector<Material>& materials, int threads) {
    uint64_t mismatches = 0;
    for (const Material& m : materials) {
        std::string error, path = solver.PathOf(m);
        struct stat st;
        // A table not saved in the directory stops the check before Get is called.
        if (stat(path.c_str(), &st) != 0) {
            std::fprintf(stderr, "solve: %s is not solved in this directory (no %s)\n", m.Name().c_str(), path.c_str());
            return 1;
        }
        const Table* t = solver.Get(m, error);
        if (!t) {
            ClearLine();
            std::fprintf(stderr, "solve: %s\n", error.c_str());
            return 1;
        }
        auto start = std::chrono::steady_clock::now();
        std::string first;
        std::function<void(double)> progress;
        if (run.terminal)
            progress = [&](double fraction) {
                std::fprintf(stderr, "\r%-6s verify %5.1f%%   ", m.Name().c_str(), 100 * fraction);
                std::fflush(stderr);
            };
        uint64_t bad = VerifyTable(solver, *t, threads, first, progress);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ClearLine();
        std::printf("%-6s %" PRIu64 " entries per side checked in %.1f s: %s\n", m.Name().c_str(), uint64_t(t->Size()),
                    seconds, bad ? ("mismatches " + std::to_string(bad) + ", first " + first).c_str() : "all agree");
        std::fflush(stdout);
        mismatches += bad;
        // Each table is released after its check.
        solver.Release();
    }
    std::printf("mismatches %" PRIu64 "\n", mismatches);
    return mismatches ? 1 : 0;
}

int RunSolve(int argc, char** argv) {
    SolveOptions options;
    std::vector<Material> materials;
    bool probe = false, verify = false, all = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // std::atoi yields 0 for a non-number, which the range 1 to 64 then rejects.
        if (arg == "--threads" && i + 1 < argc) {
            options.threads = std::atoi(argv[++i]);
            if (options.threads < 1 || options.threads > 64) {
                std::fprintf(stderr, "solve: --threads takes 1 to 64\n");
                return 2;
            }
        } else if (arg == "--dir" && i + 1 < argc) {
            options.dir = argv[++i];
        } else if (arg == "--probe") {
            probe = true;
        } else if (arg == "--verify") {
            verify = true;
        } else if (arg == "--men" && i + 1 < argc) {
            // --men appends every material of 3 up to N men after any materials given before it.
            int men = std::atoi(argv[++i]);
            if (men < 3 || men > MaxMen) {
                std::fprintf(stderr, "solve: --men takes 3, 4 or 5\n");
                return 2;
            }
            // Every material up to that many men; the smaller ones first.
            for (int n = 3; n <= men; n++)
                for (const Material& m : AllMaterials(n)) materials.push_back(m);
            all = true;
        } else if (arg.empty() || arg[0] != '-') {
            Material material;
            std::string error;
            if (!ParseMaterial(arg, material, error)) {
                std::fprintf(stderr, "solve: bad material %s: %s\n", arg.c_str(), error.c_str());
                return 2;
            }
            materials.push_back(material);
        } else {
            std::fprintf(stderr, "usage: %s\n", Usage);
            return 2;
        }
    }
    if (materials.empty()) {
        std::fprintf(stderr, "solve: no material given\nusage: %s\n", Usage);
        return 2;
    }
    // --probe answers for exactly one material and cannot be combined with --verify.
    if (probe && (materials.size() != 1 || verify)) {
        std::fprintf(stderr, "solve: --probe answers for one material\n");
        return 2;
    }
    if (verify && options.dir.empty()) {
        std::fprintf(stderr, "solve: --verify checks the tables saved in --dir\n");
        return 2;
    }
    if (!options.dir.empty() && !PrepareDirectory(options.dir)) return 1;
    run.terminal = isatty(STDERR_FILENO);
    if (run.terminal) options.progress = ShowProgress;
    // Summaries of a long run go to standard error, one line per table.
    if (all || materials.size() > 1) options.finished = ShowFinished;
    options.notice = [](const std::string& text) {
        ClearLine();
        std::fprintf(stderr, "solve: %s\n", text.c_str());
    };
    // The total is taken before solving, from the size of each material's table.
    for (const Material& m : materials) run.total += Table(m).Size();

    Solver solver(options);
    if (verify) return Verify(solver, materials, options.threads);
    uint64_t positions = 0;
    for (const Material& m : materials) {
        std::string error;
        const Table* table = solver.Get(m, error);
        ClearLine();
        if (!table) {
            std::fprintf(stderr, "solve: %s\n", error.c_str());
            return 1;
        }
        // Probing reads stdin until it ends and returns; RunSolve has already required a single
        // material.
        if (probe) return Probe(solver, *table, m);
        // A single table or a listed set prints full summaries; a --men run only counts the
        // entries that are not Broken, on both sides.
        if (!all) {
            positions += PrintSummary(*table);
        } else {
            for (int side = White; side <= Black; side++) {
                const uint8_t* values = table->Values(Colour(side));
                for (uint32_t i = 0; i < table->Size(); i++) positions += values[i] != Broken;
            }
        }
        solver.Release();
    }
    if (all || materials.size() > 1) {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.start).count();
        std::printf("tables %d (solved %d), %.1f s, peak memory %.0f MB\n", run.tables, run.solved, seconds,
                    PeakMegabytes());
        std::printf("positions %" PRIu64 "\n", positions);
    }
    return 0;
}

}  // namespace

KESTRION_TOOL(Solve, "solve", Usage, RunSolve);
