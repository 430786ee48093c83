// bitbases probe|info|bench: the loaded bitbases as the engine sees them.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bbgen/builder.h"
#include "bbgen/diagram.h"
#include "bitbases/hooks.h"
#include "bitbases/probe.h"
#include "bitbases/set.h"
#include "board/movegen.h"
#include "board/position.h"
#include "command.h"
#include "core/settings.h"

namespace {

constexpr const char* Usage =
    "bitbases probe INI|TBE (FENs on standard input) | info INI|TBE [--levels] | bench INI|TBE [POSITIONS]\n"
    "           | verify INI|TBE --solver-dir DIR [--threads N] [--only MATERIAL]\n"
    "           | build MATERIAL...|--men N [--out DIR] [--threads N] [--solver-dir DIR] [--absolute] [--keep-sides]\n"
    "             [--fresh] [--sample-orders] [--thorough-orders] [--forcing-from MEN]\n"
    "           | sizes MATERIAL --solver-dir DIR [--set INI] [--side w|b] [--sub N] [--fold w|b] [--levels]";

// Loads the set named by an index or bitbase file path; the count of tables.
int Load(const char* path, int report) {
    // The check uses >= because the buffer also needs a byte for the terminating null, so a buffer
    // of N bytes holds a path of at most N-1 characters; a longer path is refused rather than cut
    // short by snprintf.
    if (std::strlen(path) >= sizeof core::settings.bitbasePath) {
        std::fprintf(stderr, "bitbases: path too long\n");
        return -1;
    }
    // LoadBitbases is given only the report flag, so the path has to be in
    // core::settings.bitbasePath before the call.
    std::snprintf(core::settings.bitbasePath, sizeof core::settings.bitbasePath, "%s", path);
    bitbases::LoadBitbases(report);
    // Callers treat zero or fewer tables as nothing loaded and stop.
    return bitbases::Set().count;
}

// Writes one verdict line to stdout for each non-blank FEN line on stdin, in input order. A FEN
// that does not parse and a position the set cannot answer both print "none". The count of
// answered lines goes to stderr, so stdout holds nothing but verdicts.
int Probe() {
    char line[1024];
    long answered = 0;
    while (std::fgets(line, sizeof line, stdin)) {
        // strcspn gives the index of the first CR or LF, or the length if there is neither, so
        // both Unix and CRLF line endings are removed.
        line[std::strcspn(line, "\r\n")] = 0;
        if (!line[0]) continue;
        board::GameRecord game;
        const char* verdict = "none";
        if (board::ReadFen(line, game)) {
            // The en passant bits are masked out of the start flags and passed with the side to
            // move.
            int answer = bitbases::ProbeScore(game.board, int(game.startSide), int(game.startFlags & board::EpMask));
            if (answer != board::NoAnswer) {
                // Only the sign of the score is used: above zero is a win, below zero a loss, zero
                // a draw.
                verdict = answer > 0 ? "win" : answer < 0 ? "loss" : "draw";
                answered++;
            }
        }
        std::printf("%s\n", verdict);
    }
    std::fflush(stdout);
    std::fprintf(stderr, "answered %ld\n", answered);
    return 0;
}

// The material of a table as its letters, "kqkr" and the like.
std::string MaterialName(const bitbases::BitbaseTable& t) {
    // Letters is indexed by piece code, white codes before black ones. The kings' letters are
    // written once each, and the loops start at WQ and BQ, so king counts are never appended. One
    // white queen and one black rook give "k" + "q" and "k" + "r", which is "kqkr".
    static const char Letters[] = " kqrbnpkqrbnp";
    std::string white = "k", black = "k";
    for (int code = bitbases::WQ; code <= bitbases::WP; code++) white.append(size_t(t.pieceCounts[code]), Letters[code]);
    for (int code = bitbases::BQ; code <= bitbases::BP; code++) black.append(size_t(t.pieceCounts[code]), Letters[code]);
    return white + black;
}

// For each table and side, prints how many sub-tables have a diagram, their total levels and their
// bytes. With detail it also prints each sub-table's fold king, its key-bit to level map and every
// level from the top down. The closing total adds each table's Memory(), which can differ from the
// sum of diagram sizes.
int Info(bool detail) {
    const bitbases::BitbaseSet& set = bitbases::Set();
    uint64_t total = 0;
    for (int i = 0; i < set.count; i++) {
        const bitbases::BitbaseTable& t = *set.tables[i];
        for (int side = 0; side < 2; side++) {
            // A null array means that side has no diagrams, and it is reported as 0 of subCount.
            bitbases::DecisionDiagram** d = t.Diagrams(side == 0);
            int present = 0, levels = 0;
            uint64_t bytes = 0;
            for (int s = 0; s < t.subCount; s++)
                if (d && d[s]) {
                    present++;
                    levels += d[s]->levelCount;
                    bytes += d[s]->Size();
                }
            std::printf("%-6s %s to move: %d of %d sub-tables, %d levels, %llu bytes\n", MaterialName(t).c_str(),
                        side == 0 ? "white" : "black", present, int(t.subCount), levels, (unsigned long long)bytes);
            for (int s = 0; detail && d && s < t.subCount; s++) {
                if (!d[s]) continue;
                const uint8_t* map = (side == 0 ? t.bitMapsWtm : t.bitMapsBtm)[s];
                std::printf("  sub %d (fold by the %s king): %llu bytes; key bit -> level", s,
                            (side == 0 ? t.foldWhiteKingWtm : t.foldWhiteKingBtm) ? "white" : "black",
                            (unsigned long long)d[s]->Size());
                for (int j = 0; j < d[s]->levelCount; j++) std::printf(" %d", map[j]);
                std::printf("\n");
                // The l-- > 0 form counts from levelCount-1 down to 0, so the top level prints
                // first.
                for (int l = d[s]->levelCount; l-- > 0;) {
                    const bitbases::DiagramLevel& lv = d[s]->levels[size_t(l)];
                    uint32_t twoWay = d[s]->twoWayCounts[size_t(l)];
                    // Nodes are entries minus two-way entries. Bytes are whole 32-bit words: width
                    // 10 and 100 entries make 1000 bits, which is 32 words or 128 bytes.
                    std::printf("    level %2d: %9u nodes, %8u two-way, %2u bits, %10llu bytes\n", l,
                                lv.entryCount - twoWay, twoWay, lv.width,
                                (unsigned long long)(4 * ((uint64_t(lv.width) * lv.entryCount + 31) / 32)));
                }
            }
        }
        // The total is the memory of the whole table, not only the diagram bytes printed above.
        total += t.Memory();
    }
    std::printf("tables %d, largest %d men\n", set.count, set.maxPieces);
    std::printf("bytes %llu\n", (unsigned long long)total);
    return 0;
}

// Attack test on a bare board for the random legal positions of the bench.
bool Attacked(const uint8_t* b, int target, int byBlack) {
    // Squares run from 1 to 64, so one is subtracted before the file is taken mod 8 and the rank
    // divided by 8.
    const int tf = (target - 1) % 8, tr = (target - 1) / 8;
    for (int sq = 1; sq <= 64; sq++) {
        int code = b[sq];
        // Bit 8 of a code marks a black piece, so pieces of the other colour are skipped.
        if (!code || ((code & 8) != 0) != (byBlack != 0)) continue;
        int kind = code & 7, f = (sq - 1) % 8, r = (sq - 1) / 8, df = tf - f, dr = tr - r;
        int adf = df < 0 ? -df : df, adr = dr < 0 ? -dr : dr;
        // Kind 1 attacks the eight neighbouring squares. adf || adr leaves out the king's own
        // square.
        if (kind == 1 && adf <= 1 && adr <= 1 && (adf || adr)) return true;
        // Kind 2 attacks one file to either side. Its rank step is +1 for white and -1 for black,
        // so white pawns attack toward higher ranks.
        if (kind == 2 && adf == 1 && dr == (byBlack ? -1 : 1)) return true;
        if (kind == 3 && ((adf == 1 && adr == 2) || (adf == 2 && adr == 1))) return true;
        // Diagonal needs equal, non-zero file and rank distances. Straight needs exactly one of
        // the two to be zero. Kind 5 tests diagonal lines, 6 straight lines and 7 both.
        bool diagonal = adf == adr && adf, straight = (adf == 0) != (adr == 0);
        if (((kind == 5 || kind == 7) && diagonal) || ((kind == 6 || kind == 7) && straight)) {
            // The step is the sign of each distance. From square 1 to square 19 both distances are
            // 2, so the step is 9: the walk visits 10 and then reaches 19. It stops at the first
            // occupied square, and it hits the target only when the line between is empty.
            int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0), s = sq + sf + 8 * sr;
            while (s != target && !b[s]) s += sf + 8 * sr;
            if (s == target) return true;
        }
    }
    return false;
}

// For every table, makes `positions` random legal boards of its material and then times one probe
// per board. It prints the mean, the median and the 99th percentile in microseconds, then the mean
// over all tables. The fixed seed gives the same boards on every run.
int Bench(int positions) {
    // Turns each bitbases piece code into the board byte that Attacked and ProbeScore read: the
    // kind in the low three bits, plus 8 for black. The kings become 1 and 9, the same values used
    // below.
    static const int EngineCode[bitbases::CodeCount] = {0, 1, 7, 6, 5, 3, 2, 9, 15, 14, 13, 11, 10};
    const bitbases::BitbaseSet& set = bitbases::Set();
    std::mt19937 random(12345);
    double totalNs = 0;
    long totalProbes = 0;
    for (int i = 0; i < set.count; i++) {
        const bitbases::BitbaseTable& t = *set.tables[i];
        std::vector<int> men;
        // Starting at code 2 and skipping BK leaves out both kings, which are placed separately.
        for (int code = 2; code < bitbases::CodeCount; code++)
            if (code != bitbases::BK)
                for (int n = 0; n < t.pieceCounts[code]; n++) men.push_back(EngineCode[code]);
        // Random legal positions first, so that only the probes are timed.
        std::vector<std::vector<uint8_t>> boards;
        std::vector<int> sides;
        while (int(boards.size()) < positions) {
            std::vector<uint8_t> b(65, 0);
            int wk = int(random() % 64) + 1, bk = int(random() % 64) + 1;
            int df = (wk - 1) % 8 - (bk - 1) % 8, dr = (wk - 1) / 8 - (bk - 1) / 8;
            // df² and dr² both at most 1 means the kings touch, so such boards are drawn again.
            // Equal squares are caught first.
            if (wk == bk || (df * df <= 1 && dr * dr <= 1)) continue;
            b[size_t(wk)] = 1;
            b[size_t(bk)] = 9;
            bool ok = true;
            for (int code : men) {
                int sq = int(random() % 64) + 1;
                // An occupied square, or a pawn on squares 1–8 or 57–64, throws away the whole
                // board and a new one is drawn.
                if (b[size_t(sq)] || ((code & 7) == 2 && (sq <= 8 || sq > 56))) {
                    ok = false;
                    break;
                }
                b[size_t(sq)] = uint8_t(code);
            }
            int side = int(random() % 2);
            // A side to move of 1 tests whether black attacks the white king. A board where the
            // side not to move is in check is illegal and is drawn again.
            if (!ok || Attacked(b.data(), side ? wk : bk, side)) continue;
            boards.push_back(b);
            sides.push_back(side);
        }
        // Each probe timed alone, for the median and the tail; the clock's
        // own cost (some tens of ns) is in every figure.
        long answered = 0;
        // Each probe is timed by itself so the times can be sorted. With 1000 boards the median is
        // ns[500] and the 99th percentile is ns[990].
        std::vector<double> ns(boards.size());
        for (size_t k = 0; k < boards.size(); k++) {
            auto start = std::chrono::steady_clock::now();
            // The comparison yields 0 or 1, so answered counts the probes that got an answer. En
            // passant is always 0 here.
            answered += bitbases::ProbeScore(boards[k].data(), sides[k], 0) != board::NoAnswer;
            ns[k] = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        }
        double sum = 0;
        for (double x : ns) sum += x;
        std::sort(ns.begin(), ns.end());
        std::printf("%-6s %d positions, %ld answered, %.3f us per probe, median %.3f, 99th percentile %.3f\n",
                    MaterialName(t).c_str(), positions, answered, sum / positions / 1000.0, ns[ns.size() / 2] / 1000.0,
                    ns[ns.size() * 99 / 100] / 1000.0);
        totalNs += sum;
        totalProbes += positions;
    }
    // The guard keeps a set with no tables from dividing by zero.
    std::printf("us per probe %.3f\n", totalProbes ? totalNs / double(totalProbes) / 1000.0 : 0.0);
    return 0;
}

// The solver's folder, made if missing (its parent must exist).
bool SolverDirectory(const std::string& dir) {
    // An existing entry counts as success. The mode 0777 is still reduced by the process umask.
    if (mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) return true;
    std::fprintf(stderr, "bitbases: cannot create directory %s: %s\n", dir.c_str(), std::strerror(errno));
    return false;
}

// build: solves what it needs and writes one ".tbe" per material and the
// "bases.ini" naming them; the last line is the bytes of all files.
int Build(int argc, char** argv) {
    std::vector<bbgen::BitbaseMaterial> materials;
    bbgen::BuildOptions options;
    // The engine reads plain names in "bases.ini" relative to the index, so
    // a set stays usable wherever it is moved; --absolute names full paths.
    bool relative = true;
    // Materials are added in the order given. A material named twice, or also covered by --men, is
    // added twice.
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--men" && more) {
            int men = std::atoi(argv[++i]);
            if (men < bitbases::MinMen || men > bitbases::MaxMen) {
                std::fprintf(stderr, "bitbases build: --men takes 3, 4 or 5\n");
                return 2;
            }
            for (const bbgen::BitbaseMaterial& m : bbgen::AllMaterials(men)) materials.push_back(m);
        } else if (a == "--out" && more) {
            options.out = argv[++i];
        } else if (a == "--threads" && more) {
            options.threads = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--solver-dir" && more) {
            options.solverDir = argv[++i];
        } else if (a == "--relative") {
            relative = true;
        } else if (a == "--absolute") {
            relative = false;
        } else if (a == "--keep-sides") {
            options.omitSideBytes = 0;
        } else if (a == "--sample-orders") {
            options.sampleFromMen = bitbases::MaxMen;
        } else if (a == "--thorough-orders") {
            options.thoroughOrders = true;
        } else if (a == "--forcing-from" && more) {
            options.forcingFromMen = std::atoi(argv[++i]);
        } else if (a == "--fresh") {
            options.resume = false;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "usage: kestrion-tool %s\n", Usage);
            return 2;
        } else {
            bbgen::BitbaseMaterial m;
            std::string error;
            if (!bbgen::ParseBitbaseMaterial(a, m, error)) {
                std::fprintf(stderr, "bitbases build: %s\n", error.c_str());
                return 2;
            }
            materials.push_back(m);
        }
    }
    if (materials.empty()) {
        std::fprintf(stderr, "usage: kestrion-tool %s\n", Usage);
        return 2;
    }
    if (!relative) {
        // realpath needs the output directory to exist already. Its result is malloc'd, which is
        // why free is called below.
        char* full = realpath(options.out.c_str(), nullptr);
        if (!full) {
            std::fprintf(stderr, "bitbases build: no directory %s\n", options.out.c_str());
            return 1;
        }
        // The trailing slash lets file names be added directly after this prefix in the index.
        options.indexPrefix = std::string(full) + "/";
        std::free(full);
    }
    if (!options.solverDir.empty() && !SolverDirectory(options.solverDir)) return 1;
    const bool terminal = isatty(2);
    if (terminal)
        options.progress = [](const std::string& step) {
            // The carriage return goes back to column 0, and padding to 78 columns blots out a
            // longer earlier step.
            std::fprintf(stderr, "\r%-78s", step.c_str());
            std::fflush(stderr);
        };
    // One line per material as it is done, on a terminal or in a log.
    options.finished = [terminal](const bbgen::MaterialResult& r) {
        // Blanks the progress line and returns to column 0, so the result line does not mix with a
        // half-overwritten step.
        if (terminal) std::fprintf(stderr, "\r%-78s\r", "");
        std::fprintf(stderr, "%-6s %10llu bytes, built in %.1f s\n", r.name.c_str(), (unsigned long long)r.fileBytes,
                     r.seconds);
    };
    options.notice = [terminal](const std::string& text) {
        if (terminal) std::fprintf(stderr, "\r%-78s\r", "");
        std::fprintf(stderr, "bitbases build: %s\n", text.c_str());
    };
    auto start = std::chrono::steady_clock::now();
    std::vector<bbgen::MaterialResult> results;
    std::string error;
    // BuildSet fills `results` with one entry per material; on failure it reports through `error`.
    bool ok = bbgen::BuildSet(materials, options, results, error);
    if (terminal) std::fprintf(stderr, "\r%-78s\r", "");
    if (!ok) {
        std::fprintf(stderr, "bitbases build: %s\n", error.c_str());
        return 1;
    }
    // The last stdout line is the summed file bytes, after a line with the material count, memory
    // and wall time.
    uint64_t bytes = 0, memory = 0;
    for (const bbgen::MaterialResult& r : results) {
        std::printf("%-6s %10llu bytes, memory %llu%s\n", r.name.c_str(), (unsigned long long)r.fileBytes,
                    (unsigned long long)r.memoryBytes, r.kept ? " (kept from an earlier run)" : "");
        bytes += r.fileBytes;
        memory += r.memoryBytes;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("materials %zu, memory %llu, %.1f s\n", results.size(), (unsigned long long)memory, seconds);
    std::printf("bytes %llu\n", (unsigned long long)bytes);
    return 0;
}

// verify: every legal position of every material the index loads, probed
// through the set against the solved tables; the last line is the count of
// wrong answers.
int Verify(int argc, char** argv) {
    endgame::SolveOptions solveOptions;
    int threads = 1;
    std::string only;  // one material of the set, read with all the others loaded
    // Options are read as name-value pairs from argv[3]. The first unknown name ends parsing,
    // because i jumps to argc.
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--solver-dir") solveOptions.dir = argv[i + 1];
        else if (a == "--threads") threads = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--only") only = argv[i + 1];
        else i = argc;
    }
    // After the subcommand and path, the arguments must come in pairs, so argc must be odd.
    // --solver-dir is required.
    if (argc < 3 || solveOptions.dir.empty() || argc % 2 == 0) {
        std::fprintf(stderr,
                     "usage: kestrion-tool bitbases verify INI|TBE --solver-dir DIR [--threads N] [--only MATERIAL]\n");
        return 2;
    }
    board::InitBoardTables();
    if (Load(argv[2], 0) <= 0) {
        std::fprintf(stderr, "bitbases: nothing loaded from %s\n", argv[2]);
        return 1;
    }
    if (!SolverDirectory(solveOptions.dir)) return 1;
    solveOptions.threads = threads;
    endgame::Solver solver(solveOptions);
    uint64_t allPositions = 0, allWrong = 0;
    std::vector<std::string> names;
    // Names are gathered first, so each material is parsed back from the same letters MaterialName
    // prints.
    for (int i = 0; i < bitbases::Set().count; i++) names.push_back(MaterialName(*bitbases::Set().tables[i]));
    for (const std::string& name : names) {
        if (!only.empty() && name != only) continue;
        bbgen::BitbaseMaterial m;
        std::string error, first;
        uint64_t positions = 0, wrong = 0;
        auto start = std::chrono::steady_clock::now();
        // Any failure while parsing, solving or verifying stops the whole run with exit status 1,
        // even if some materials were already checked.
        if (!bbgen::ParseBitbaseMaterial(name, m, error) || !solver.Get(m.Solver(), error) ||
            !bbgen::VerifyMaterial(m, solver, threads, positions, wrong, first, error)) {
            std::fprintf(stderr, "bitbases verify: %s: %s\n", name.c_str(), error.c_str());
            return 1;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The temporary string built in the conditional lives until the end of the full statement,
        // so its c_str() is still valid while printf runs.
        std::printf("%-6s %" PRIu64 " positions in %.1f s, %s\n", name.c_str(), positions, seconds,
                    wrong ? ("wrong " + std::to_string(wrong) + ", first " + first).c_str() : "all right");
        std::fflush(stdout);
        allPositions += positions;
        allWrong += wrong;
        solver.Release();
    }
    std::printf("positions %" PRIu64 "\n", allPositions);
    std::printf("wrong %" PRIu64 "\n", allWrong);
    // The exit status is 1 when any position was wrong, so scripts can check the result without
    // reading the output.
    return allWrong ? 1 : 0;
}

// sizes: where the bytes of one material go, per side and sub-table: its
// keys, how many are free, the verdicts, the diagram in the plain key order
// and in the order the builder picks, and with --levels the nodes of every
// level. With --set, the wins a capture or promotion gives by that set are
// counted too. The last line is the bytes of all diagrams in the picked
// orders.
int Sizes(int argc, char** argv) {
    endgame::SolveOptions solveOptions;
    std::string setPath, only;
    int onlySide = -1, onlySub = -1, fold = -1;
    bool levels = false;
    // An unknown argument sets argc to 0. That ends the loop and also fails the argc < 3 check
    // below, so usage is printed.
    for (int i = 3; i < argc; i++) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--solver-dir" && more) solveOptions.dir = argv[++i];
        else if (a == "--set" && more) setPath = argv[++i];
        else if (a == "--side" && more) onlySide = argv[++i][0] == 'b' ? 1 : 0;
        else if (a == "--sub" && more) onlySub = std::atoi(argv[++i]);
        else if (a == "--fold" && more) fold = argv[++i][0] == 'b' ? 1 : 0;
        else if (a == "--levels") levels = true;
        else argc = 0;
    }
    bbgen::BitbaseMaterial m;
    std::string error;
    if (argc < 3 || solveOptions.dir.empty() || !bbgen::ParseBitbaseMaterial(argv[2], m, error)) {
        if (!error.empty()) std::fprintf(stderr, "bitbases sizes: %s\n", error.c_str());
        std::fprintf(stderr, "usage: kestrion-tool %s\n", Usage);
        return 2;
    }
    board::InitBoardTables();
    endgame::InitBoard();
    if (!setPath.empty() && Load(setPath.c_str(), 1) <= 0) {
        std::fprintf(stderr, "bitbases: nothing loaded from %s\n", setPath.c_str());
        return 1;
    }
    if (!SolverDirectory(solveOptions.dir)) return 1;
    endgame::Solver solver(solveOptions);
    if (!solver.Get(m.Solver(), error)) {
        std::fprintf(stderr, "bitbases sizes: %s\n", error.c_str());
        return 1;
    }
    const int bits = bbgen::KeyBits(m);
    uint8_t identity[32] = {};
    // The identity map keeps each key bit at its own level, which is the plain order.
    for (int j = 0; j < bits; j++) identity[j] = uint8_t(j);
    uint64_t total = 0;
    std::vector<uint8_t> values, forcing;
    for (int side = 0; side < 2; side++) {
        if (onlySide >= 0 && side != onlySide) continue;
        // The fold the builder would take: the one smaller in the plain order.
        uint64_t foldBytes[2] = {0, 0};
        // Only when --fold is absent, every sub-table is built in the plain order under both
        // folds, and the bytes are summed per fold. With --fold given this is skipped, and both
        // printed byte counts stay 0.
        for (int f = 0; f < 2 && fold < 0; f++)
            for (int sub = 0; sub < m.SubTables(); sub++) {
                if (!bbgen::SubTableValues(m, solver, side == 0, f == 0, sub, values, error)) {
                    std::fprintf(stderr, "bitbases sizes: %s\n", error.c_str());
                    return 1;
                }
                foldBytes[f] += bbgen::BuildDiagram(values, bits, identity).FileBytes();
            }
        // f == 0 stands for the white king's fold. Ties go to white because of <=.
        const bool foldWhite = fold >= 0 ? fold == 0 : foldBytes[0] <= foldBytes[1];
        std::printf("%s %s to move: fold by the %s king (plain order %llu against %llu bytes)\n", m.name.c_str(),
                    side == 0 ? "white" : "black", foldWhite ? "white" : "black",
                    (unsigned long long)foldBytes[foldWhite ? 0 : 1], (unsigned long long)foldBytes[foldWhite ? 1 : 0]);
        for (int sub = 0; sub < m.SubTables(); sub++) {
            if (onlySub >= 0 && sub != onlySub) continue;
            if (!bbgen::SubTableValues(m, solver, side == 0, foldWhite, sub, values, error)) {
                std::fprintf(stderr, "bitbases sizes: %s\n", error.c_str());
                return 1;
            }
            uint64_t count[4] = {};
            // Values index count directly, so each must be below 4. DontCare is 3.
            for (uint8_t v : values) count[v]++;
            uint64_t forced = 0;
            if (!setPath.empty()) {
                if (!bbgen::SubTableValues(m, solver, side == 0, foldWhite, sub, forcing, error, &bitbases::Set())) {
                    std::fprintf(stderr, "bitbases sizes: %s\n", error.c_str());
                    return 1;
                }
                // Counts the keys whose verdict changes when the loaded set is passed to
                // SubTableValues.
                for (size_t k = 0; k < values.size(); k++) forced += values[k] != forcing[k];
            }
            uint8_t map[32];
            bbgen::BuiltDiagram plain = bbgen::BuildDiagram(values, bits, identity);
            // SmallestDiagram is called with its defaults, unsampled and not thorough. `map`
            // receives the order it picked.
            bbgen::BuiltDiagram best = bbgen::SmallestDiagram(values, bbgen::FieldBits(m), map);
            total += best.FileBytes();
            const double keys = double(values.size());
            std::printf("  sub %d: %.0f keys, free %.1f%%, win %.1f%% draw %.1f%% loss %.1f%%", sub, keys,
                        100 * count[bbgen::DontCare] / keys, 100 * count[bitbases::Win] / keys,
                        100 * count[bitbases::Draw] / keys, 100 * count[bitbases::Loss] / keys);
            if (!setPath.empty()) {
                uint8_t forcingMap[32];
                // The forcing verdicts get their own search, so their map can differ from `map`.
                std::printf(", forcing wins %.1f%% (picked %llu bytes with them free)", 100 * forced / keys,
                            (unsigned long long)bbgen::SmallestDiagram(forcing, bbgen::FieldBits(m), forcingMap)
                                .FileBytes());
            }
            // What the picked order gives without merging compatible blocks.
            uint64_t unmerged = bbgen::BuildDiagram(values, bits, map).FileBytes();
            // The smallest of the plain build and MergeFreeBlocks with 64-key and 16-key blocks,
            // comparing against at most 4096 classes each, all in the picked order.
            for (int blockBits : {6, 4})
                unmerged = std::min(unmerged, bbgen::MergeFreeBlocks(values, bits, map, blockBits, 4096).FileBytes());
            std::printf("; plain %llu, picked %llu bytes (%llu unmerged); key bit -> level",
                        (unsigned long long)plain.FileBytes(), (unsigned long long)best.FileBytes(),
                        (unsigned long long)unmerged);
            for (int j = 0; j < bits; j++) std::printf(" %d", map[j]);
            std::printf("\n");
            if (!levels) continue;
            // Levels print from the top down. Bytes are four per packed word.
            for (size_t l = best.levels.size(); l-- > 0;) {
                const bbgen::BuiltLevel& lv = best.levels[l];
                std::printf("    level %2zu: %9u nodes, %8u two-way, %2u bits, %10llu bytes\n", l,
                            lv.entryCount - lv.twoWay, lv.twoWay, lv.width, 4ull * lv.words.size());
            }
        }
    }
    // Only the sides and sub-tables that were printed are in this total, so --side or --sub
    // shrinks it.
    std::printf("bytes %llu\n", (unsigned long long)total);
    return 0;
}

int Bitbases(int argc, char** argv) {
    // build, sizes and verify read their own arguments, so they are dispatched before the path
    // check below.
    if (argc >= 2 && std::string(argv[1]) == "build") return Build(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "sizes") return Sizes(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "verify") return Verify(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: kestrion-tool %s\n", Usage);
        return 2;
    }
    std::string command = argv[1];
    // Board tables are set up before loading, whichever of the three commands follows.
    board::InitBoardTables();
    if (command != "probe" && command != "info" && command != "bench") {
        std::fprintf(stderr, "usage: kestrion-tool %s\n", Usage);
        return 2;
    }
    if (Load(argv[2], command == "info" ? 1 : 0) <= 0) {
        std::fprintf(stderr, "bitbases: nothing loaded from %s\n", argv[2]);
        return 1;
    }
    if (command == "probe") return Probe();
    if (command == "info") return Info(argc > 3 && std::string(argv[3]) == "--levels");
    // atoi gives 0 for text that is not a number, so a missing, zero, negative or unreadable count
    // falls back to 1000000.
    int positions = argc > 3 ? std::atoi(argv[3]) : 1000000;
    return Bench(positions > 0 ? positions : 1000000);
}

}  // namespace

// Registers Bitbases under the name "bitbases", with Usage as its help text, through the
// KESTRION_TOOL macro.
KESTRION_TOOL(BitbasesTool, "bitbases", Usage, Bitbases);
