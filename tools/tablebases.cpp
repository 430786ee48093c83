// tablebases build|probe|bench: writes our tables from the endgame solver,
// and answers positions or measures probes through the engine's own
// tablebase code.
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "board/types.h"
#include "command.h"
#include "tablebases/tbprobe.h"
#include "tablebases/tbtables.h"
#include "tbgen/audit.h"
#include "tbgen/writer.h"

namespace {

// Printed by every usage error and handed to the tool registration at the end of the file; each
// subcommand parses its own options below.
constexpr const char* Usage =
    "tablebases build MATERIAL... | --men N [--out DIR] [--compress] [--threads N] [--solver-dir DIR]\n"
    "         | probe DIR [--cache MB] (FENs on standard input) | bench DIR [POSITIONS] [--cache MB] [--only NAME]\n"
    "         | check DIR [--cache MB] | tamper DIR [TRIALS] (a plain set) | verify DIR (compressed files) | sizes";

// Uses steady_clock, so changes to the system clock cannot bend build or bench timings.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Every file of every side of the table is in the output directory.
bool Written(int iTb, const tbgen::WriteOptions& options) {
    const tablebases::TbDescriptor& d = tablebases::TbDescriptors[iTb];
    // A symmetric table has files for only one side, so only side 0 is looked for.
    const int sides = (d.flags & tablebases::TbSymmetric) ? 1 : 2;
    for (int side = 0; side < sides; side++)
        for (int part = 0; part < tablebases::CTbParts(iTb, side); part++) {
            char name[1024];
            struct stat st;
            // Fails on the first part whose name does not fit the buffer or that stat cannot find;
            // only existence is tested, not size or content.
            if (!tablebases::FTbFileName(name, sizeof name, options.dir.c_str(), iTb, side, part, options.compress) ||
                stat(name, &st) != 0)
                return false;
        }
    return true;
}

int Build(int argc, char** argv) {
    std::vector<int> tables;
    tbgen::WriteOptions options;
    endgame::SolveOptions solve;
    // Arguments are read in order. An option given without its value fails the `i + 1 < argc`
    // test, and because it starts with '-' it ends in the usage error.
    for (int i = 2; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) {
            options.dir = argv[++i];
        } else if (arg == "--compress") {
            options.compress = true;
        } else if (arg == "--solver-dir" && i + 1 < argc) {
            solve.dir = argv[++i];
        } else if (arg == "--threads" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, which the range check then rejects.
            solve.threads = std::atoi(argv[++i]);
            if (solve.threads < 1 || solve.threads > 64) {
                std::fprintf(stderr, "tablebases: --threads takes 1 to 64\n");
                return 2;
            }
        } else if (arg == "--men" && i + 1 < argc) {
            const int men = std::atoi(argv[++i]);
            if (men < 3 || men > endgame::MaxMen) {
                std::fprintf(stderr, "tablebases: --men takes 3 to %d\n", endgame::MaxMen);
                return 2;
            }
            // Appends every table with that many men; it can be mixed with named materials, and a
            // table named twice is listed twice.
            for (int t : tbgen::TablesWithMen(men)) tables.push_back(t);
        } else if (!arg.empty() && arg[0] != '-') {
            const int t = tbgen::TableNumber(arg);
            // TableNumber answers 0 for unknown material; real table numbers start at 1.
            if (t == 0) {
                std::fprintf(stderr, "tablebases: no table for the material %s\n", arg.c_str());
                return 2;
            }
            tables.push_back(t);
        } else {
            std::fprintf(stderr, "usage: kestrion-tool %s\n", Usage);
            return 2;
        }
    }
    if (tables.empty()) {
        std::fprintf(stderr, "tablebases: no material given\nusage: kestrion-tool %s\n", Usage);
        return 2;
    }
    // Creates the output and solver directories when they are named; one that already exists is
    // accepted. mkdir makes only the last path component.
    for (const std::string& dir : {options.dir, solve.dir})
        if (!dir.empty() && mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "tablebases: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
            return 1;
        }
    // The writer uses the same thread count as the solver.
    options.threads = solve.threads;
    // Progress is drawn only on a terminal, so stderr redirected to a file does not fill with
    // carriage-return lines.
    const bool terminal = isatty(STDERR_FILENO) != 0;
    if (terminal)
        options.progress = [](const char* table, const char* step, double fraction) {
            // The leading "\r" redraws the same line; a fraction of 0.5 shows as "50.0%".
            std::fprintf(stderr, "\r%-8s %-17s %5.1f%%   ", table, step, 100 * fraction);
            std::fflush(stderr);
        };
    // With the solved tables on disk, each table gets a solver of its own:
    // only it and the tables it leads into are in memory at a time, and a
    // table whose files are all written already is not made again.
    std::unique_ptr<endgame::Solver> solver(new endgame::Solver(solve));
    // Only files and bytes are summed over all tables; positions and entries are reported per
    // table only.
    tbgen::WriteStats stats;
    int kept = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int t : tables) {
        std::string error;
        tbgen::WriteStats one;
        // Skipping already written tables happens only when a solver directory is given; without
        // one, every listed table is built.
        if (!solve.dir.empty()) {
            if (Written(t, options)) {
                std::printf("%-8s written before\n", tablebases::TbDescriptors[t].name);
                kept++;
                continue;
            }
            // Replacing the solver releases whatever the previous table's solver held.
            solver.reset(new endgame::Solver(solve));
        }
        if (!tbgen::WriteTable(*solver, t, options, one, error)) {
            // The progress line is 8+1+17+1+5+1+3 = 36 characters wide, so 40 spaces between
            // carriage returns blank it before the error is printed.
            if (terminal) std::fprintf(stderr, "\r%40s\r", "");
            std::fprintf(stderr, "tablebases: %s\n", error.c_str());
            return 1;
        }
        if (terminal) std::fprintf(stderr, "\r%40s\r", "");
        std::printf("%-8s %d files, %llu bytes, %llu of %llu entries from positions\n",
                    tablebases::TbDescriptors[t].name, one.files, (unsigned long long)one.bytes,
                    (unsigned long long)one.positions, (unsigned long long)one.entries);
        std::fflush(stdout);
        stats.files += one.files;
        stats.bytes += one.bytes;
    }
    std::printf("tables %zu (%d written before), files %d, seconds %.1f\n", tables.size(), kept, stats.files,
                Seconds(start));
    std::printf("bytes %llu\n", (unsigned long long)stats.bytes);
    return 0;
}

// Registers the tables as the engine does at isready.
int Register(const char* dir, int cacheMb) {
    // Closing everything first means a second Register, as bench does, starts from an empty
    // registry and an empty cache. The result is the count of tables registered, and callers treat
    // 0 as nothing found.
    tablebases::VTbCloseAll();
    return tablebases::IInitializeTb(dir, cacheMb);
}

std::string Verdict(int score) {
    if (score == tablebases::TbNoAnswer) return "none";
    if (score == 0) return "draw";
    // A score 6 below MateValue prints "mate 3".
    if (score > 0) return "mate " + std::to_string((board::MateValue - score) / 2);
    // -2d - 30002 with d = -(moves + 1): being mated now is "mated 0".
    return "mated " + std::to_string((score + board::MateValue) / 2);
}

// Writes one verdict per non-empty input line, in input order; a line that ReadFen rejects prints
// "none".
int Probe() {
    char line[1024];
    long answered = 0, lines = 0;
    while (std::fgets(line, sizeof line, stdin)) {
        // Strips a trailing CR or LF, so files with CRLF line ends still parse.
        line[std::strcspn(line, "\r\n")] = 0;
        // Blank lines give no output and are not counted.
        if (!line[0]) continue;
        lines++;
        board::GameRecord game;
        int score = tablebases::TbNoAnswer;
        if (board::ReadFen(line, game))
            score = tablebases::TbProbeScore(game.board, int(game.startSide), int(game.startFlags & board::EpMask));
        answered += score != tablebases::TbNoAnswer;
        std::printf("%s\n", Verdict(score).c_str());
    }
    std::fflush(stdout);
    // The summary goes to stderr, so stdout holds nothing but one verdict per counted line.
    std::fprintf(stderr, "answered %ld of %ld\n", answered, lines);
    return 0;
}

// Engine board layout as filled below: a piece on square s is stored at index s+1, and empty
// squares stay 0.
struct BenchBoard {
    uint8_t board[65];
    int side;
};

// Random legal positions of a table's material, as engine boards.
std::vector<BenchBoard> RandomBoards(const char* name, int count, std::mt19937& random) {
    // Letters and Codes must list the piece types in the same order, because a letter's index is
    // used as the type and then as the index into Codes.
    static const char Letters[] = "kqrbnp";                  // the solver's piece types
    static const uint8_t Codes[] = {board::WKing, board::WQueen, board::WRook, board::WBishop, board::WKnight,
                                    board::WPawn};
    endgame::Position p;
    int colour = -1;
    for (const char* c = name; *c; c++) {
        // colour starts at -1 and each 'k' raises it. In "kqk", the first k and the q get colour 0
        // and the second k gets colour 1, so a name must start with 'k'.
        colour += *c == 'k';
        p.type[p.count] = endgame::PieceType(std::strchr(Letters, *c) - Letters);
        p.colour[p.count++] = endgame::Colour(colour);
    }
    endgame::InitBoard();
    std::vector<BenchBoard> out;
    // Rejection sampling: random placements are retried until IsLegal accepts one, so exactly
    // `count` boards are returned.
    while (int(out.size()) < count) {
        // mt19937 yields 32-bit values, and 2^32 is a multiple of 64, so `% 64` and `% 2` give
        // uniform results.
        for (int i = 0; i < p.count; i++) p.square[i] = uint8_t(random() % 64);
        p.stm = endgame::Colour(random() % 2);
        if (!endgame::IsLegal(p)) continue;
        BenchBoard b = {};
        for (int i = 0; i < p.count; i++)
            b.board[p.square[i] + 1] = uint8_t(Codes[p.type[i]] + (p.colour[i] ? board::BlackBit : 0));
        b.side = p.stm;
        out.push_back(b);
    }
    return out;
}

int Bench(const char* dir, int positions, int cacheMb, const std::string& only) {
    // A fixed seed means every run samples the same positions, so timings can be compared.
    std::mt19937 random(2024);
    std::vector<BenchBoard> boards;
    int tables = 0;
    for (int i = 1; i <= tablebases::TableCount; i++) {
        // Sampling stops at the first table whose name has more letters than CTbMaxMen(); none of
        // the tables after it are sampled.
        if (int(std::strlen(tablebases::TbDescriptors[i].name)) > tablebases::CTbMaxMen()) break;
        if (!only.empty() && only != tablebases::TbDescriptors[i].name) continue;
        const std::vector<BenchBoard> some = RandomBoards(tablebases::TbDescriptors[i].name, positions, random);
        boards.insert(boards.end(), some.begin(), some.end());
        tables++;
    }
    // Cold: a fresh registration, so every block is read and decoded once.
    Register(dir, cacheMb);
    long answered = 0;
    // Wall and processor time: on a busy machine only the second means much.
    auto start = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
    // The en passant argument is 0 because the random boards never set an en passant square.
    for (const BenchBoard& b : boards) answered += tablebases::TbProbeScore(b.board, b.side, 0) != tablebases::TbNoAnswer;
    const double cold = Seconds(start), coldCpu = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    // Taken as a snapshot; the warm figures below subtract it, so they count only the reads made
    // during the warm pass.
    const tablebases::TbCacheStats afterCold = tablebases::TbCacheFigures();
    // Warm: the same positions again, their blocks now cached (as far as the
    // cache holds them).
    start = std::chrono::steady_clock::now();
    cpu = std::clock();
    // These results are ignored, since answered was already counted in the cold pass.
    for (const BenchBoard& b : boards) tablebases::TbProbeScore(b.board, b.side, 0);
    const double warm = Seconds(start), warmCpu = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    const tablebases::TbCacheStats afterWarm = tablebases::TbCacheFigures();
    const double n = double(boards.size());
    std::printf("tables %d, positions %zu, answered %ld, cache %d MB (%u blocks)\n", tables, boards.size(), answered,
                cacheMb, afterWarm.blocks);
    std::printf("cold: %.3f us per probe (%.3f us of processor time), %llu blocks read\n", 1e6 * cold / n,
                1e6 * coldCpu / n, (unsigned long long)afterCold.reads);
    std::printf("warm: %.3f us per probe (%.3f us of processor time), %llu blocks read\n", 1e6 * warm / n,
                1e6 * warmCpu / n, (unsigned long long)(afterWarm.reads - afterCold.reads));
    // The warm figure again, on a line of its own.
    std::printf("us per warm probe %.3f\n", 1e6 * warm / n);
    return 0;
}

// Entries and file parts of every table side; the 3-5-men total last (a
// symmetric table's one file counted once).
int Sizes() {
    // Descriptors are set up here because sizes runs without registering any directory.
    tablebases::VInitTbDescriptors();
    unsigned long long total = 0;
    for (int i = 1; i <= tablebases::TableCount; i++) {
        const tablebases::TbDescriptor& d = tablebases::TbDescriptors[i];
        const bool symmetric = (d.flags & tablebases::TbSymmetric) != 0;
        // For a symmetric table the white count is shown in both columns.
        const unsigned long long w = d.entriesW, b = symmetric ? d.entriesW : d.entriesB;
        std::printf("%s %llu %llu %d %d\n", d.name, w, b, tablebases::CTbParts(i, 0), tablebases::CTbParts(i, 1));
        // Only names of up to 5 letters, kings included, go into the total, and a symmetric table
        // counts once.
        if (std::strlen(d.name) <= 5) total += symmetric ? w : w + b;
    }
    std::printf("entries %llu\n", total);
    return 0;
}

// "sizes" needs no directory; every other subcommand takes the directory as argv[2].
int Tablebases(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "sizes") == 0) return Sizes();
    if (argc < 3) {
        std::fprintf(stderr, "usage: kestrion-tool %s\n", Usage);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "build") return Build(argc, argv);
    if (command == "verify") {
        // VerifyFiles returns a negative number when it finds no compressed files and a fault
        // count otherwise; any non-zero result exits with 1.
        const long bad = tbgen::VerifyFiles(argv[2], 7);
        if (bad < 0) std::fprintf(stderr, "tablebases: no compressed files in %s\n", argv[2]);
        return bad == 0 ? 0 : 1;
    }
    if (command == "tamper") {
        // Defaults to 100 trials; text that is not a number parses as 0 and gets the usage error.
        const int trials = argc > 3 ? std::atoi(argv[3]) : 100;
        if (trials < 1) {
            std::fprintf(stderr, "usage: kestrion-tool %s\n", Usage);
            return 2;
        }
        board::InitBoardTables();
        return tbgen::TamperSet(argv[2], trials, 31) ? 0 : 1;
    }
    if (command != "probe" && command != "bench" && command != "check") {
        std::fprintf(stderr, "usage: kestrion-tool %s\n", Usage);
        return 2;
    }
    // Bench defaults to a 256 MB cache and 20000 positions per table; probe and check default to 1
    // MB.
    int cacheMb = command == "bench" ? 256 : 1, positions = 20000;
    std::string only;
    for (int i = 3; i < argc; i++) {
        if (std::strcmp(argv[i], "--cache") == 0 && i + 1 < argc) {
            cacheMb = std::atoi(argv[++i]);
            if (cacheMb < 1 || cacheMb > 256) {
                std::fprintf(stderr, "tablebases: --cache takes 1 to 256\n");
                return 2;
            }
        } else if (command == "bench" && std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (command == "bench" && std::atoi(argv[i]) > 0) {
            positions = std::atoi(argv[i]);
        } else {
            std::fprintf(stderr, "usage: kestrion-tool %s\n", Usage);
            return 2;
        }
    }
    board::InitBoardTables();
    // Registration happens before dispatch, so probe, check and bench all stop early when the
    // directory gives no tables.
    if (Register(argv[2], cacheMb) == 0) {
        std::fprintf(stderr, "tablebases: no tables registered from %s\n", argv[2]);
        return 1;
    }
    if (command == "probe") return Probe();
    // Only the -1 meaning nothing registered fails; a set with dropped sides still exits 0.
    if (command == "check") return tbgen::CheckSet(argv[2], cacheMb) < 0 ? 1 : 0;
    return Bench(argv[2], positions, cacheMb, only);
}

}  // namespace

// Registers the subcommand with the tool under the name "tablebases".
KESTRION_TOOL(TablebasesTool, "tablebases", Usage, Tablebases);
