// Keys of every sub-table from the solver's values, diagrams from the keys,
// files from the diagrams.
#include "bbgen/builder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include "bbgen/diagram.h"
#include "bitbases/hooks.h"
#include "bitbases/probe.h"

namespace bbgen {

using namespace bitbases;

namespace {

// Indexed by man code: white codes from 1, the black ones 6 higher, with index 0 unused.
const char Letters[CodeCount + 1] = " kqrbnpkqrbnp";
// Weights the reader normalises colours by, per white code.
const int Weight[7] = {0, 0, 10000, 1000, 100, 10, 1};
// Squares of the pawnless fold triangle by index.
const int TriangleSquare[10] = {0, 1, 2, 3, 9, 10, 11, 18, 19, 27};

// True when the squares are the same or next to each other; a square's file is in its low three
// bits and its rank above them.
inline bool Touch(int a, int b) {
    int df = (a & 7) - (b & 7), dr = (a >> 3) - (b >> 3);
    return df >= -1 && df <= 1 && dr >= -1 && dr <= 1;
}

// Men (codes) of both sides in the reader's colours, ascending.
void Normalise(std::vector<int> white, std::vector<int> black, BitbaseMaterial& out) {
    // The side with more men, or on a tie the heavier side by Weight, becomes white: white rook
    // against black queen weighs 1000 - 10000 < 0, so the colours swap and the queen side is
    // white.
    int weight = 0;
    for (int c : white) weight += Weight[c];
    for (int c : black) weight -= Weight[c - 6];
    if (white.size() < black.size() || (white.size() == black.size() && weight < 0)) {
        std::swap(white, black);
        for (int& c : white) c -= 6;
        for (int& c : black) c += 6;
    }
    std::vector<int> all = white;
    all.insert(all.end(), black.begin(), black.end());
    std::sort(all.begin(), all.end());
    out.count = int(all.size());
    out.pawns = false;
    out.name = "k";
    for (int i = 0; i < out.count; i++) {
        out.codes[i] = all[size_t(i)];
        out.pawns = out.pawns || all[size_t(i)] == WP || all[size_t(i)] == BP;
        // A second 'k' goes before the first black code: codes {q, black r} give "kq", then "k",
        // then "r" make "kqkr"; with no black men the 'k' is appended after the loop, giving e.g.
        // "kqk".
        if (all[size_t(i)] > BK && (i == 0 || all[size_t(i - 1)] < BK)) out.name += 'k';
        out.name += Letters[all[size_t(i)]];
    }
    if (black.empty()) out.name += 'k';
}

}  // namespace

// Kings are added separately because `codes` holds only the other men; each code is turned into a
// piece type by taking off its side's offset.
endgame::Material BitbaseMaterial::Solver() const {
    endgame::Material m;
    m.count[endgame::White][endgame::King] = 1;
    m.count[endgame::Black][endgame::King] = 1;
    for (int i = 0; i < count; i++) {
        bool black = codes[i] > BK;
        m.count[black ? endgame::Black : endgame::White][codes[i] - (black ? 7 : 1)]++;
    }
    return m;
}

// Letters are case-folded; the first 'k' starts white's men and the second black's. A man before
// any king or a third king stops the scan and is refused; "KRkq" reads as white rook, black queen,
// then normalises to "kqkr".
bool ParseBitbaseMaterial(const std::string& text, BitbaseMaterial& out, std::string& error) {
    std::vector<int> side[2];
    int kings = 0;
    for (char ch : text) {
        char c = char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        static const char Pieces[] = "kqrbnp";
        // Returns a pointer into Pieces or null; its index plus one is the white code.
        const char* at = std::char_traits<char>::find(Pieces, 6, c);
        if (!at) {
            error = "unknown man '" + std::string(1, ch) + "' in " + text;
            return false;
        }
        if (c == 'k') {
            if (++kings > 2) break;
            continue;
        }
        if (kings == 0) break;
        side[kings - 1].push_back(int(at - Pieces) + 1);
    }
    int men = int(side[0].size() + side[1].size()) + 2;
    if (kings != 2 || text.empty() || (text[0] != 'k' && text[0] != 'K')) {
        error = "a material names two kings, each before its side's men: " + text;
        return false;
    }
    if (men < MinMen || men > MaxMen) {
        error = "bitbases hold 3 to 5 men: " + text;
        return false;
    }
    // Black men take the black codes, 6 above the white ones.
    for (int& c : side[1]) c += 6;
    Normalise(side[0], side[1], out);
    return true;
}

// Walks every non-decreasing sequence of n white codes from queen to pawn (each multiset once) and
// every split of it between the sides by mask; splits that normalise to the same name are kept
// once, e.g. three men give five materials.
std::vector<BitbaseMaterial> AllMaterials(int men) {
    std::vector<BitbaseMaterial> out;
    std::set<std::string> seen;
    const int n = men - 2;
    // Every multiset of n men, split in every way between the sides.
    std::vector<int> pick(size_t(n), WQ);
    for (;;) {
        for (int mask = 0; mask < (1 << n); mask++) {
            std::vector<int> white, black;
            for (int i = 0; i < n; i++) (((mask >> i) & 1) ? black : white).push_back(pick[size_t(i)] + ((mask >> i) & 1) * 6);
            BitbaseMaterial m;
            Normalise(white, black, m);
            if (seen.insert(m.name).second) out.push_back(m);
        }
        int i = n - 1;
        while (i >= 0 && pick[size_t(i)] == WP) i--;
        if (i < 0) break;
        pick[size_t(i)]++;
        for (int j = i + 1; j < n; j++) pick[size_t(j)] = pick[size_t(i)];
    }
    return out;
}

// Key width: one man takes 16 bits, or 17 with a pawn; otherwise 8 + 6 per man, e.g. three men
// take 26 bits.
int KeyBits(const BitbaseMaterial& m) {
    if (m.count == 1) return m.pawns ? 17 : 16;
    return 8 + 6 * m.count;
}

// The field widths always add up to KeyBits: 6 + 6 + 4 = 16 for one man, and (count + 1) * 6 + 2
// otherwise.
std::vector<int> FieldBits(const BitbaseMaterial& m) {
    std::vector<int> fields;
    if (m.count == 1) {
        fields = {6, 6, m.pawns ? 5 : 4};
    } else {
        fields.assign(size_t(m.count) + 1, 6);
        fields.push_back(2);
    }
    return fields;
}

namespace {

// Calls visit(key, position) for every key of the sub-table that the reader
// makes of a legal position, with that position.
template <typename Visit>
void ForEachPosition(const BitbaseMaterial& m, bool whiteToMove, bool foldWhiteKing, int sub, Visit visit) {
    // Key layout from the top: fold index, 6 bits for the other king, then 6 bits per man with man
    // 0 highest; with more than one man only 2 fold bits remain, so each sub-table covers four
    // fold indexes.
    const int bits = KeyBits(m);
    const uint32_t size = uint32_t(1) << bits;
    const int manBits = 6 * m.count;
    for (uint32_t key = 0; key < size; key++) {
        // Undo the key: fold index, other king, men in code order.
        int t = m.count == 1 ? int(key >> 12) : sub * 4 + int(key >> (manBits + 6));
        // Fold indexes past the region are unused: 32 squares on files a to d with pawns, the 10
        // triangle squares without.
        if (t >= (m.pawns ? 32 : 10)) continue;
        // With pawns t is rank times four plus file, e.g. t = 13 gives rank 3, file 1, square 25.
        int fold = m.pawns ? (t >> 2) * 8 + (t & 3) : TriangleSquare[t];
        int other = int(key >> manBits) & 63;
        if (fold == other || Touch(fold, other)) continue;
        int squares[4], ep = 0;
        bool clash = false;
        uint64_t used = (uint64_t(1) << fold) | (uint64_t(1) << other);
        for (int i = 0; i < m.count && !clash; i++) {
            // Man i sits at bits 6 * (count - 1 - i), so man 0 is read from the highest field.
            int s = int(key >> (6 * (m.count - 1 - i))) & 63;
            squares[i] = s;
            // A pawn on its own back rank stands for one that may be taken
            // en passant (4 and 5 men only).
            if (m.count > 1 && m.codes[i] == (whiteToMove ? BP : WP) && (s >> 3) == (whiteToMove ? 7 : 0)) {
                if (ep) clash = true;
                squares[i] = whiteToMove ? s - 24 : s + 24;
                ep = whiteToMove ? s - 16 : s + 16;
            }
            clash = clash || (used >> squares[i] & 1);
            used |= uint64_t(1) << squares[i];
        }
        if (clash) continue;
        int wk = foldWhiteKing ? fold : other, bk = foldWhiteKing ? other : fold;
        int keySub;
        uint32_t again;
        // PositionKey rebuilds the key from the decoded position; any key the reader would map
        // elsewhere is skipped, so each position is visited only under its own key.
        if (!PositionKey(m.pawns, foldWhiteKing, wk, bk, whiteToMove, ep, m.count, m.codes, squares, keySub, again) ||
            keySub != sub || again != key)
            continue;  // not the key the reader makes of this position
        // Kings take slots 0 and 1 and the men follow in key order from slot 2.
        endgame::Position p;
        p.count = 2 + m.count;
        p.type[0] = p.type[1] = endgame::King;
        p.colour[0] = endgame::White;
        p.colour[1] = endgame::Black;
        p.square[0] = uint8_t(wk);
        p.square[1] = uint8_t(bk);
        for (int i = 0; i < m.count; i++) {
            bool black = m.codes[i] > BK;
            p.type[2 + i] = endgame::PieceType(m.codes[i] - (black ? 7 : 1));
            p.colour[2 + i] = black ? endgame::Black : endgame::White;
            p.square[2 + i] = uint8_t(squares[i]);
        }
        p.stm = whiteToMove ? endgame::White : endgame::Black;
        p.ep = ep ? ep : -1;
        if (!endgame::IsLegal(p)) continue;
        // A visitor answering false ends the whole walk.
        if (!visit(key, p)) return;
    }
}

}  // namespace

// Keys of no legal position stay DontCare; the others take Win, Loss or Draw from the sign of the
// solver's score. With `forcing`, a win the look-ahead over built materials already finds is also
// set to DontCare; a solver miss ends the walk and returns false.
bool SubTableValues(const BitbaseMaterial& m, const endgame::Solver& solver, bool whiteToMove, bool foldWhiteKing,
                    int sub, std::vector<uint8_t>& values, std::string& error, const BitbaseSet* forcing) {
    values.assign(size_t(1) << KeyBits(m), DontCare);
    bool ok = true;
    ForEachPosition(m, whiteToMove, foldWhiteKing, sub, [&](uint32_t key, const endgame::Position& p) {
        int score;
        if (!solver.Probe(p, score)) {
            error = "the solver has no value for " + endgame::WriteFen(p);
            // The assignment returns false, which stops the walk.
            return ok = false;
        }
        values[key] = uint8_t(score > 0 ? Win : score < 0 ? Loss : Draw);
        if (forcing && score > 0) {
            int codes[4] = {}, squares[4] = {};
            for (int j = 0; j < m.count; j++) {
                codes[j] = m.codes[j];
                squares[j] = p.square[2 + j];
            }
            // En passant square 0 when the position has none, since the position stores -1 then.
            if (ForcingVerdict(*forcing, p.square[0], p.square[1], whiteToMove, p.ep > 0 ? p.ep : 0, m.count, codes,
                               squares) == Win)
                values[key] = DontCare;
        }
        return true;
    });
    return ok;
}

namespace {

// A sub-table's diagram and the key-bit map SmallestDiagram chose for it.
struct Part {
    BuiltDiagram diagram;
    uint8_t map[32] = {};
};

// Appends least significant byte first.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

// One material's file: every sub-table of white to move, then of black;
// `omit` names a side left out (0 white, 1 black, -1 none).
std::vector<uint8_t> MaterialFile(const BitbaseMaterial& m, const std::vector<Part>& parts, const bool foldWhite[2],
                                  int omit, uint32_t flags) {
    // Magic, version and a checksum placeholder at bytes 8 to 11; then per sub-table a
    // length-prefixed masked name such as "kqkr.wtm.0w", flags, map, zeroed spare bytes, level
    // count, each level's width, entry count and words, and last every level's twoWay value.
    std::vector<uint8_t> out;
    Put32(out, FileMagic);
    Put32(out, FileVersion);
    Put32(out, 0);  // checksum, below
    for (int side = 0; side < 2; side++)
        for (int sub = 0; sub < m.SubTables() && side != omit; sub++) {
            const Part& part = parts[size_t(side * m.SubTables() + sub)];
            std::string name = m.name + (side == 0 ? ".wtm." : ".btm.") + std::to_string(sub) +
                               (foldWhite[side] ? "w" : "b");
            out.push_back(uint8_t(name.size()));
            for (char c : name) out.push_back(uint8_t(c) ^ NameMask);
            Put32(out, flags);
            out.insert(out.end(), part.map, part.map + BitMapBytes);
            out.insert(out.end(), DiagramSpareBytes, 0);
            const std::vector<BuiltLevel>& levels = part.diagram.levels;
            Put32(out, uint32_t(levels.size()));
            for (const BuiltLevel& l : levels) {
                Put32(out, l.width);
                Put32(out, l.entryCount);
                for (uint32_t w : l.words) Put32(out, w);
            }
            for (const BuiltLevel& l : levels) Put32(out, l.twoWay);
        }
    uint32_t sum = 0;
    // The checksum covers everything after HeaderBytes, counting positions from there, and
    // overwrites the placeholder least significant byte first.
    for (size_t i = HeaderBytes; i < out.size(); i++) sum = ChecksumStep(sum, i - HeaderBytes, out[i]);
    for (int i = 0; i < 4; i++) out[8 + size_t(i)] = uint8_t(sum >> (8 * i));
    return out;
}

// A fixed base and a share per sub-table, then for every part not on the left-out side a fixed
// share plus per level a fixed share and 4 bytes per word; k divided by SubTables gives the part's
// side.
uint64_t MemoryFigure(const BitbaseMaterial& m, const std::vector<Part>& parts, int omit) {
    uint64_t bytes = 67 + 64 * uint64_t(m.SubTables());
    for (size_t k = 0; k < parts.size(); k++) {
        const Part& p = parts[k];
        if (int(k) / m.SubTables() == omit) continue;
        bytes += 12;
        for (const BuiltLevel& l : p.diagram.levels) bytes += 12 + 4 * uint64_t(l.words.size());
    }
    return bytes;
}

// Under a temporary name first, flushed, then renamed: a file under the
// final name is always whole, which is what lets a later run keep it.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    // The data is flushed and fsynced before the rename, so the final name never points at
    // unwritten bytes; any failing step removes the temporary file and reports errno.
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = ok && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    // The file is closed even after a failed write, and a failing close also counts as failure.
    if (f && std::fclose(f) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
    }
    return ok;
}

// Any path stat can read counts, directories included.
bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

uint64_t FileSize(const std::string& path) {
    struct stat st;
    // Size 0 when the path cannot be read.
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

int PawnCount(const BitbaseMaterial& m) {
    int n = 0;
    for (int i = 0; i < m.count; i++) n += m.codes[i] == WP || m.codes[i] == BP;
    return n;
}

}  // namespace

bool BuildSet(const std::vector<BitbaseMaterial>& materials, const BuildOptions& options,
              std::vector<MaterialResult>& results, std::string& error) {
    endgame::InitBoard();
    endgame::SolveOptions solveOptions;
    // At least one thread, even if fewer are asked for.
    solveOptions.threads = std::max(1, options.threads);
    solveOptions.dir = options.solverDir;
    // Read by the progress callback through the reference and set before each solve.
    std::string solving;  // the material being built, for the solver's progress
    if (options.progress)
        solveOptions.progress = [&](const endgame::Progress& p) {
            char text[160];
            std::snprintf(text, sizeof text, "%s: solving %s, %s %.0f%%", solving.c_str(), p.table.c_str(),
                          p.step.c_str(), 100 * p.fraction);
            options.progress(text);
        };
    endgame::Solver solver(solveOptions);

    // Runs job(k) for k < count on the threads; every job writes only its
    // own slot, so the result does not depend on which thread ran it.
    std::atomic<bool> failed(false);
    std::mutex lock;
    std::string firstError;
    // The caller's thread works too, beside threads - 1 more; each worker reuses its own values
    // buffer, and the first failing job's message is kept under the lock.
    auto parallel = [&](size_t count, const std::function<bool(size_t, std::vector<uint8_t>&, std::string&)>& job) {
        std::atomic<size_t> next(0);
        auto work = [&]() {
            std::vector<uint8_t> values;
            std::string jobError;
            // next++ hands out each index once; no thread takes new work after any job fails.
            for (size_t k; !failed && (k = next++) < count;)
                if (!job(k, values, jobError)) {
                    std::lock_guard<std::mutex> guard(lock);
                    if (!failed) firstError = jobError;
                    failed = true;
                }
        };
        std::vector<std::thread> pool;
        for (int i = 1; i < options.threads; i++) pool.emplace_back(work);
        work();
        for (std::thread& t : pool) t.join();
        return !failed;
    };

    // Smaller materials first, and those with fewer pawns before more: a
    // capture or a promotion then always leads into a material already
    // built, which the check of a left-out side reads.
    std::vector<size_t> order(materials.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const BitbaseMaterial &x = materials[a], &y = materials[b];
        return x.Men() != y.Men() ? x.Men() < y.Men() : PawnCount(x) < PawnCount(y);
    });
    // Work per material for the time left: keys of all its sub-tables.
    auto work = [&](const BitbaseMaterial& m) { return double(uint64_t(1) << KeyBits(m)) * m.SubTables(); };
    double allWork = 0, doneWork = 0, builtWork = 0, builtSeconds = 0;
    for (const BitbaseMaterial& m : materials) allWork += work(m);
    auto since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    };
    auto report = [&](const std::string& text) {
        if (!options.progress) return;
        // Worker threads report too, so the line is built under the same lock that guards errors.
        std::lock_guard<std::mutex> guard(lock);
        std::string line = text;
        char tail[64];
        std::snprintf(tail, sizeof tail, "; all %.0f%%", 100 * doneWork / std::max(allWork, 1.0));
        line += tail;
        if (builtWork > 0) {
            // Time left is the remaining work at the rate measured on built materials; kept files
            // are left out of that rate. E.g. 2e9 built in 100 s with 6e9 left gives 300 s,
            // printed 0:05:00.
            long left = long((allWork - doneWork) * builtSeconds / builtWork + 0.5);
            std::snprintf(tail, sizeof tail, ", %ld:%02ld:%02ld left", left / 3600, left / 60 % 60, left % 60);
            line += tail;
        }
        options.progress(line);
    };

    // Starts empty, so checks only see tables loaded in this run.
    BitbaseSet& set = Set();
    set.UnloadAll();
    std::vector<MaterialResult> byMaterial(materials.size());
    for (size_t n = 0; n < order.size(); n++) {
        const size_t i = order[n];
        const BitbaseMaterial& m = materials[i];
        const std::string path = options.out + "/" + m.name + ".tbe";
        const std::string counter = "[" + std::to_string(n + 1) + "/" + std::to_string(order.size()) + "] " + m.name;
        byMaterial[i].name = m.name;
        // Step 1: a whole file from an earlier run stands as it is.
        if (options.resume && FileExists(path)) {
            const int before = set.count;
            if (LoadFile(path.c_str()) == 0 && set.count == before + 1) {
                byMaterial[i].fileBytes = FileSize(path);
                byMaterial[i].memoryBytes = set.tables[set.count - 1]->Memory();
                byMaterial[i].kept = true;
                doneWork += work(m);
                continue;
            }
            if (options.notice) options.notice(path + " does not load; building it again");
        }
        const auto start = std::chrono::steady_clock::now();
        // Step 2: its solved table, solved now if need be.
        solving = counter;
        // Solves or loads this material's solution; a failure ends the whole build.
        if (!solver.Get(m.Solver(), error)) return false;

        // Wins by a capture or promotion are read one move on from the
        // materials built before this one.
        const BitbaseSet* forcing = m.Men() >= options.forcingFromMen ? &set : nullptr;
        const uint32_t flags = forcing ? FlagForcingMoves : 0;
        std::vector<std::array<int, 2>> tasks;  // side, sub-table
        for (int side = 0; side < 2; side++)
            for (int sub = 0; sub < m.SubTables(); sub++) tasks.push_back({side, sub});
        // Step 3: which king folds the board, per side: the one whose
        // diagrams come out smaller in the plain key order.
        std::vector<uint64_t> trial(2 * tasks.size());
        std::atomic<size_t> done(0);
        const size_t steps = trial.size() + tasks.size();
        auto stepText = [&]() { return counter + " step " + std::to_string(++done) + "/" + std::to_string(steps); };
        if (!parallel(trial.size(), [&](size_t k, std::vector<uint8_t>& values, std::string& jobError) {
                const std::array<int, 2>& task = tasks[k / 2];
                if (!SubTableValues(m, solver, task[0] == 0, k % 2 == 0, task[1], values, jobError, forcing))
                    return false;
                uint8_t identity[32];
                // Key bit j maps to j; the entries past KeyBits are zero.
                for (int j = 0; j < 32; j++) identity[j] = uint8_t(j < KeyBits(m) ? j : 0);
                trial[k] = BuildDiagram(values, KeyBits(m), identity).FileBytes();
                report(stepText());
                return true;
            })) {
            error = firstError;
            return false;
        }
        uint64_t foldBytes[2][2] = {};
        for (size_t k = 0; k < trial.size(); k++) foldBytes[tasks[k / 2][0]][k % 2] += trial[k];
        // Sizes are summed per side; a tie picks the white king, e.g. 1200 against 1500 bytes
        // folds the white king.
        const bool foldWhite[2] = {foldBytes[0][0] <= foldBytes[0][1], foldBytes[1][0] <= foldBytes[1][1]};

        // Step 4: every sub-table's diagram in the best order found.
        std::vector<Part> parts(tasks.size());
        if (!parallel(tasks.size(), [&](size_t k, std::vector<uint8_t>& values, std::string& jobError) {
                const std::array<int, 2>& task = tasks[k];
                if (!SubTableValues(m, solver, task[0] == 0, foldWhite[task[0]], task[1], values, jobError, forcing))
                    return false;
                // Sampled orders are used from options.sampleFromMen men upward.
                parts[k].diagram = SmallestDiagram(values, FieldBits(m), parts[k].map, m.Men() >= options.sampleFromMen,
                                                 options.thoroughOrders);
                report(stepText());
                return true;
            })) {
            error = firstError;
            return false;
        }

        // Step 5: a side whose movers are a king and pawns has few moves, so
        // the reader's one-move look-ahead answers it for a handful of
        // probes: leave such a side out where it is large, unless the
        // look-ahead through the materials built so far answers any of its
        // positions wrongly.
        int omit = -1;
        if (options.omitSideBytes > 0) {
            uint64_t sideBytes[2] = {0, 0};
            // Tasks run side by side, so k divided by SubTables is the side.
            for (size_t k = 0; k < parts.size(); k++) sideBytes[k / size_t(m.SubTables())] += parts[k].diagram.FileBytes();
            // The larger of the sides that qualify: with wins by forcing
            // moves left free the king-and-pawns side need not be the
            // larger one.
            for (int side = 0; side < 2; side++) {
                bool kingAndPawns = true;
                for (int j = 0; j < m.count; j++)
                    if ((m.codes[j] > BK) == (side == 1) && m.codes[j] != (side ? BP : WP)) kingAndPawns = false;
                if (m.Men() > MinMen && kingAndPawns && sideBytes[side] >= options.omitSideBytes &&
                    (omit < 0 || sideBytes[side] > sideBytes[omit]))
                    omit = side;
            }
        }
        if (omit >= 0) {
            // The file without the side is written and loaded, then each position of that side is
            // probed through the set and compared with the solver.
            if (!WriteBytes(path, MaterialFile(m, parts, foldWhite, omit, flags), error)) return false;
            if (LoadFile(path.c_str()) != 0) {
                error = "cannot load " + path + " back";
                return false;
            }
            std::atomic<bool> wrong(false);
            done = 0;
            bool ok = parallel(size_t(m.SubTables()), [&](size_t sub, std::vector<uint8_t>&, std::string& jobError) {
                bool solved = true;
                ForEachPosition(m, omit == 0, foldWhite[omit], int(sub), [&](uint32_t, const endgame::Position& p) {
                    int score;
                    if (!solver.Probe(p, score)) {
                        jobError = "the solver has no value for " + endgame::WriteFen(p);
                        return solved = false;
                    }
                    int codes[4] = {}, squares[4] = {};
                    for (int j = 0; j < m.count; j++) {
                        codes[j] = int(p.type[2 + j]) + (p.colour[2 + j] == endgame::Black ? BK : WK);
                        squares[j] = p.square[2 + j];
                    }
                    int got = Probe(set, p.square[0], p.square[1], omit == 0, p.ep > 0 ? p.ep : 0, codes, squares);
                    // A match continues the walk unless another thread already found a wrong
                    // answer; a mismatch marks `wrong` and stops this walk.
                    if (got == (score > 0 ? Win : score < 0 ? Loss : Draw)) return !wrong.load();
                    wrong = true;
                    return false;
                });
                report(counter + " checking the left-out side " + std::to_string(++done) + "/" +
                       std::to_string(m.SubTables()));
                // Wrong answers are not a failure here; only a solver miss fails the job.
                return solved;
            });
            if (!ok) {
                error = firstError;
                return false;
            }
            // Every earlier material in build order, kept or built, has its file in the output
            // directory, so reloading them rebuilds the set without the rejected file.
            if (wrong) {
                // The set cannot drop one table: reload the others.
                omit = -1;
                set.UnloadAll();
                for (size_t e = 0; e < n; e++) {
                    std::string other = options.out + "/" + materials[order[e]].name + ".tbe";
                    if (LoadFile(other.c_str()) != 0) {
                        error = "cannot load " + other + " back";
                        return false;
                    }
                }
            }
        }
        // Step 6: the file, and the table into the set for the checks of
        // the materials to come.
        if (omit < 0) {
            if (!WriteBytes(path, MaterialFile(m, parts, foldWhite, -1, flags), error)) return false;
            if (LoadFile(path.c_str()) != 0) {
                error = "cannot load " + path + " back";
                return false;
            }
        }
        byMaterial[i].fileBytes = FileSize(path);
        // Estimated from the parts, whereas a kept file takes the loaded table's own figure.
        byMaterial[i].memoryBytes = MemoryFigure(m, parts, omit);
        byMaterial[i].seconds = since(start);
        doneWork += work(m);
        builtWork += work(m);
        builtSeconds += byMaterial[i].seconds;
        if (options.finished) options.finished(byMaterial[i]);
        // Frees the solver's memory before the next material.
        solver.Release();
    }
    set.UnloadAll();

    std::string index = "# Kestrion bitbases: one file per material, win/draw/loss for either side to move.\n";
    // The index lists every material in the caller's order, each with the caller's prefix.
    for (const BitbaseMaterial& m : materials) index += options.indexPrefix + m.name + ".tbe\n";
    if (!WriteBytes(options.out + "/bases.ini", std::vector<uint8_t>(index.begin(), index.end()), error)) return false;
    // Results are handed back only after the whole build succeeded.
    results = byMaterial;
    return true;
}

// Checks every legal position against the loaded set, counting positions and mismatches and
// keeping the first mismatch as text; only a solver miss makes it return false.
bool VerifyMaterial(const BitbaseMaterial& m, const endgame::Solver& solver, int threads, uint64_t& positions,
                    uint64_t& wrong, std::string& first, std::string& error) {
    std::atomic<uint64_t> seen(0), bad(0);
    std::atomic<bool> failed(false);
    std::mutex lock;
    // Every legal position has a key under either fold; the white king's
    // keys visit each once.
    std::vector<std::array<int, 2>> tasks;
    for (int side = 0; side < 2; side++)
        for (int sub = 0; sub < m.SubTables(); sub++) tasks.push_back({side, sub});
    std::atomic<size_t> next(0);
    auto work = [&]() {
        for (size_t k; !failed && (k = next++) < tasks.size();) {
            const bool wtm = tasks[k][0] == 0;
            ForEachPosition(m, wtm, true, tasks[k][1], [&](uint32_t, const endgame::Position& p) {
                int score;
                if (!solver.Probe(p, score)) {
                    std::lock_guard<std::mutex> guard(lock);
                    error = "the solver has no value for " + endgame::WriteFen(p);
                    failed = true;
                    return false;
                }
                int codes[4] = {}, squares[4] = {};
                for (int j = 0; j < m.count; j++) {
                    codes[j] = int(p.type[2 + j]) + (p.colour[2 + j] == endgame::Black ? BK : WK);
                    squares[j] = p.square[2 + j];
                }
                int got = Probe(Set(), p.square[0], p.square[1], wtm, p.ep > 0 ? p.ep : 0, codes, squares);
                seen++;
                // Only the first mismatch fills `first`; a negative answer from the set is printed
                // as "nothing".
                if (got != (score > 0 ? Win : score < 0 ? Loss : Draw) && bad++ == 0) {
                    std::lock_guard<std::mutex> guard(lock);
                    static const char* Names[] = {"win", "draw", "loss"};
                    first = endgame::WriteFen(p) + ": the set says " + (got >= 0 ? Names[got] : "nothing") +
                            ", the solver " + Names[score > 0 ? Win : score < 0 ? Loss : Draw];
                }
                return true;
            });
        }
    };
    std::vector<std::thread> pool;
    // The calling thread works beside threads - 1 more, all taking tasks from `next`.
    for (int i = 1; i < threads; i++) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    positions = seen;
    wrong = bad;
    return !failed;
}

}  // namespace bbgen
