// Sample check of a table side against one move of play, run once before
// the side's first use. A file numbered otherwise (another program's, another
// material's under this name, random bytes) answers the wrong entries, and
// the values it gives then disagree with the values of the positions one
// move on. Plain files carry no checksum, so this also catches most damage.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "board/types.h"
#include "core/platform.h"
#include "tablebases/tbprobe.h"
#include "tablebases/tbstate.h"

namespace tablebases {

namespace {

// Positions whose every child is answered: drawn and decisive ones (by the
// value the file stores); placements tried at most. On a slow disk or a busy
// machine the check stops after its time with fewer.
constexpr int DrawSamples = 4;
constexpr int DecisiveSamples = 8;
constexpr int ChecksPerPlacement = 2;
constexpr int Attempts = 128;
constexpr int MinSamples = 4;
constexpr auto TimeLimit = std::chrono::milliseconds(15);
constexpr int MaxChildren = 128;   // three queens and a king have 89 moves

bool checking = true;

int File(int sq) { return (sq - 1) & 7; }
int Rank(int sq) { return (sq - 1) >> 3; }

// Board steps as (file, rank) offsets.
constexpr int KnightSteps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int KingSteps[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int Diagonals[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
constexpr int Straights[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

// The square (1..64) df files and dr ranks from sq, or 0 off the board.
int Step(int sq, int df, int dr) {
    const int f = File(sq) + df, r = Rank(sq) + dr;
    return f < 0 || f > 7 || r < 0 || r > 7 ? 0 : r * 8 + f + 1;
}

bool SlidesTo(const uint8_t* b, int from, const int (*dirs)[2], int target) {
    for (int d = 0; d < 4; d++)
        for (int s = Step(from, dirs[d][0], dirs[d][1]); s; s = Step(s, dirs[d][0], dirs[d][1])) {
            if (s == target) return true;
            if (b[s]) break;
        }
    return false;
}

// Does any man of `by` attack `target`?
bool Attacked(const uint8_t* b, int target, int by) {
    for (int s = 1; s <= 64; s++) {
        const int code = b[s];
        if (!code || board::ColourOf(code) != by) continue;
        const int df = File(target) - File(s), dr = Rank(target) - Rank(s);
        const int adf = df < 0 ? -df : df, adr = dr < 0 ? -dr : dr;
        switch (code & 7) {
        case 1: if (adf <= 1 && adr <= 1) return true; break;
        case 2: if (adf == 1 && dr == (by == 0 ? 1 : -1)) return true; break;
        case 3: if ((adf == 1 && adr == 2) || (adf == 2 && adr == 1)) return true; break;
        case 5: if (adf == adr && SlidesTo(b, s, Diagonals, target)) return true; break;
        case 6: if ((df == 0 || dr == 0) && SlidesTo(b, s, Straights, target)) return true; break;
        case 7:
            if ((adf == adr && SlidesTo(b, s, Diagonals, target)) ||
                ((df == 0 || dr == 0) && SlidesTo(b, s, Straights, target)))
                return true;
            break;
        default: break;
        }
    }
    return false;
}

int KingOf(const uint8_t* b, int side) {
    for (int s = 1; s <= 64; s++)
        if (b[s] == (side == 0 ? board::WKing : board::BKing)) return s;
    return 0;
}

struct Child {
    uint8_t board[65];
    int ep;   // engine square behind a pawn that just moved two, or 0
};

class Children {
public:
    Children(const uint8_t* b, int side) : b(b), side(side) {}

    // The legal moves' positions; false when there are more than fit.
    bool Generate() {
        for (int s = 1; s <= 64; s++) {
            const int code = b[s];
            if (!code || board::ColourOf(code) != side) continue;
            switch (code & 7) {
            case 1: Steps(s, KingSteps); break;
            case 2: Pawn(s); break;
            case 3: Steps(s, KnightSteps); break;
            case 5: Slides(s, Diagonals); break;
            case 6: Slides(s, Straights); break;
            case 7: Slides(s, Diagonals), Slides(s, Straights); break;
            default: break;
            }
        }
        return !overflow;
    }

    int count = 0;
    Child child[MaxChildren];

private:
    void Add(int from, int to, int code, int ep) {
        if (count == MaxChildren) {
            overflow = true;
            return;
        }
        Child& c = child[count];
        std::memcpy(c.board, b, sizeof c.board);
        c.board[from] = 0;
        c.board[to] = static_cast<uint8_t>(code);
        c.ep = ep;
        if (!Attacked(c.board, KingOf(c.board, side), side ^ 1)) count++;
    }
    void Steps(int from, const int (*steps)[2]) {
        for (int i = 0; i < 8; i++) {
            const int to = Step(from, steps[i][0], steps[i][1]);
            if (to && (!b[to] || board::ColourOf(b[to]) != side)) Add(from, to, b[from], 0);
        }
    }
    void Slides(int from, const int (*dirs)[2]) {
        for (int d = 0; d < 4; d++)
            for (int to = Step(from, dirs[d][0], dirs[d][1]); to; to = Step(to, dirs[d][0], dirs[d][1])) {
                if (b[to] && board::ColourOf(b[to]) == side) break;
                Add(from, to, b[from], 0);
                if (b[to]) break;
            }
    }
    void PawnTo(int from, int to) {
        const int black = side ? board::BlackBit : 0;
        if (Rank(to) == 0 || Rank(to) == 7) {
            for (int code : {board::WQueen, board::WRook, board::WBishop, board::WKnight}) Add(from, to, code + black, 0);
        } else {
            Add(from, to, b[from], 0);
        }
    }
    void Pawn(int from) {
        const int up = side == 0 ? 1 : -1;
        const int one = Step(from, 0, up);
        if (one && !b[one]) {
            PawnTo(from, one);
            const int two = Step(one, 0, up);
            if (Rank(from) == (side == 0 ? 1 : 6) && !b[two]) Add(from, two, b[from], one);
        }
        for (int df : {-1, 1}) {
            const int to = Step(from, df, up);
            if (to && b[to] && board::ColourOf(b[to]) != side) PawnTo(from, to);
        }
    }

    const uint8_t* b;
    int side;
    bool overflow = false;
};

// Values as plies to mate from the side to move's view: won in p plies
// 30000 - p, lost in p plies p - 30000, draw 0.
int PlyValue(int raw) {
    const int d = TbDistance(raw);
    if (d > 0) return board::MateValue - (2 * d - 1);
    if (d < 0) return 2 * (-d - 1) - board::MateValue;
    return 0;
}

// The value one move back from a child's.
int Parent(int child) {
    if (child < 0) return -child - 1;
    if (child > 0) return -child + 1;
    return 0;
}

int MenOf(const uint8_t* b) {
    int n = 0;
    for (int s = 1; s <= 64; s++) n += b[s] != 0;
    return n;
}

enum class Sample { Skipped, Agrees, Contradicts, PairContradicts };

// One position: its stored value against the best over its children.
Sample CheckPosition(int iTb, int fileSide, const uint8_t* b, int side) {
    TbLookup self;
    if (!FTbResolve(b, side, 0, self) || self.iTb != iTb || self.fileSide != fileSide) return Sample::Skipped;
    const int raw = L_TbtProbeTable(self.iTb, self.side, self.entry);
    if (raw == TbtUnknown) return Sample::Skipped;
    // Every legal position has a value; the mark of unreachable entries is wrong here.
    if (raw == BrokenEntry) return Sample::Contradicts;

    Children children(b, side);
    if (!children.Generate()) return Sample::Skipped;
    int expected;
    bool pair = false;
    if (children.count == 0) {
        const bool mated = Attacked(b, KingOf(b, side), side ^ 1);
        expected = mated ? -board::MateValue : 0;
    } else {
        int best = -board::MateValue - 1;
        for (int i = 0; i < children.count; i++) {
            const Child& c = children.child[i];
            int childRaw = 0;
            if (MenOf(c.board) > 2) {
                TbLookup next;
                if (!FTbResolve(c.board, side ^ 1, c.ep, next)) return Sample::Skipped;
                // Another material is checked before it is believed; this
                // table's other side is read as it stands (the pair agrees or not).
                if (next.iTb != iTb) {
                    if (!FTbSideUsable(next.iTb, next.fileSide)) return Sample::Skipped;
                } else {
                    pair |= next.fileSide != fileSide;
                }
                childRaw = L_TbtProbeTable(next.iTb, next.side, next.entry);
                if (childRaw == TbtUnknown || childRaw == BrokenEntry) return Sample::Skipped;
            }
            const int v = Parent(PlyValue(childRaw));
            if (v > best) best = v;
        }
        expected = best;
    }
    if (PlyValue(raw) == expected) return Sample::Agrees;
    return pair ? Sample::PairContradicts : Sample::Contradicts;
}

// Men of a table's name as engine codes, white's first.
int MenCodes(const char* name, uint8_t* codes) {
    static const char Letters[] = "kpnbrq";
    static const uint8_t Codes[] = {board::WKing, board::WPawn, board::WKnight, board::WBishop, board::WRook,
                                    board::WQueen};
    int n = 0, colour = -1;
    for (const char* c = name; *c; c++) {
        colour += *c == 'k';
        const char* at = std::strchr(Letters, *c);
        if (!at) return 0;
        codes[n++] = static_cast<uint8_t>(Codes[at - Letters] + (colour > 0 ? board::BlackBit : 0));
    }
    return n;
}

enum class Verdict { Passed, Failed, PairFailed };

// Men placed at random on free squares (pawns on ranks 2-7); false when a
// square was taken.
// The men at random on the board (pawns on ranks 2-7); false when two of
// them fall on one square.
bool Place(uint8_t* b, const uint8_t* codes, int men, std::mt19937& rng) {
    for (int i = 0; i < men; i++) {
        const bool pawn = (codes[i] & 7) == 2;
        const int sq = pawn ? 9 + static_cast<int>(rng() % 48) : 1 + static_cast<int>(rng() % 64);
        if (b[sq]) return false;
        b[sq] = codes[i];
    }
    return true;
}

// The man that walks the board around each placement: the opponent's last
// piece (its square is the last digit of the entry, so its walk reads one or
// two blocks), else the side to move's last man.
int WalkingMan(const uint8_t* codes, int men, int side) {
    for (int pass = 0; pass < 3; pass++)
        for (int i = men - 1; i >= 0; i--) {
            const int type = codes[i] & 7;
            const bool opponent = board::ColourOf(codes[i]) != side;
            if (type != 1 && (pass == 2 || (opponent && (pass == 1 || type != 2)))) return i;
        }
    return 0;
}

// The value the file stores for a position, or TbtUnknown.
int StoredValue(int iTb, int fileSide, const uint8_t* b) {
    TbLookup self;
    if (!FTbResolve(b, fileSide, 0, self) || self.iTb != iTb || self.fileSide != fileSide) return TbtUnknown;
    return L_TbtProbeTable(self.iTb, self.side, self.entry);
}

Verdict CheckSide(int iTb, int fileSide, int& agreed) {
    uint8_t codes[8];
    const int men = MenCodes(TbDescriptors[iTb].name, codes);
    const int walker = WalkingMan(codes, men, fileSide);
    const bool pawn = (codes[walker] & 7) == 2;
    // The same placements every run, so a verdict can be repeated.
    std::mt19937 rng(static_cast<uint32_t>(iTb * 2 + fileSide + 1));
    agreed = 0;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };

    // A file whose values sit at the wrong entries (numbered otherwise, or
    // entries moved about) mostly shows where it claims a win or a loss that
    // play refutes, or holds the mark of no position at a legal one: draws
    // agree with draws, and many tables are nearly all drawn. So first the
    // stored values are only read, cheaply while the walking man stays
    // within a block or two, to pick the positions worth playing out: the
    // decisive ones, and a few draws.
    uint8_t picked[DecisiveSamples + DrawSamples][65];
    int decisive = 0, draws = 0;
    for (int attempt = 0; attempt < Attempts && (decisive < DecisiveSamples || draws < DrawSamples); attempt++) {
        if (elapsed() > TimeLimit / 2) break;
        uint8_t b[65] = {};
        if (!Place(b, codes, men, rng)) continue;
        int at = 0;
        for (int sq = 1; sq <= 64; sq++)
            if (b[sq] == codes[walker]) at = sq;
        const int first = static_cast<int>(rng() % 64);
        for (int k = 0, taken = 0; k < 64 && taken < ChecksPerPlacement; k++) {
            const int to = 1 + (first + k) % 64;
            if ((b[to] && to != at) || (pawn && (Rank(to) == 0 || Rank(to) == 7))) continue;
            b[at] = 0;
            b[to] = codes[walker];
            at = to;
            if (Attacked(b, KingOf(b, fileSide ^ 1), fileSide)) continue;
            const int raw = StoredValue(iTb, fileSide, b);
            if (raw == TbtUnknown) continue;
            // Every legal position has a value.
            if (raw == BrokenEntry) return Verdict::Failed;
            if (PlyValue(raw) != 0 ? decisive < DecisiveSamples : draws < DrawSamples) {
                std::memcpy(picked[PlyValue(raw) != 0 ? decisive++ : DecisiveSamples + draws++], b, 65);
                taken++;
            }
        }
    }
    // Then each picked position against one move of play, decisive first.
    for (int i = 0; i < DecisiveSamples + DrawSamples; i++) {
        if (i == decisive) i = DecisiveSamples;
        if (i >= DecisiveSamples + draws) break;
        if (agreed >= MinSamples && elapsed() > TimeLimit) break;
        switch (CheckPosition(iTb, fileSide, picked[i], fileSide)) {
        case Sample::Agrees: agreed++; break;
        case Sample::Contradicts: return Verdict::Failed;
        case Sample::PairContradicts: return Verdict::PairFailed;
        case Sample::Skipped: break;
        }
    }
    return Verdict::Passed;
}

void VRejectSide(int iTb, int side) {
    TbSide& s = TbSides[iTb][side];
    if (s.parts == 0) return;
    char text[1200];
    std::snprintf(text, sizeof text, "tablebase %s does not match this engine's numbering, not used",
                  s.part[0].path ? s.part[0].path : TbDescriptors[iTb].name);
    core::SendInfoString(text);
    for (int p = 0; p < s.parts; p++) VTbForgetPart(iTb, side, p);
    s.parts = 0;
}

}  // namespace

void VTbSetSampleCheck(bool on) { checking = on; }

bool FTbSideUsable(int iTb, int fileSide) {
    TbSide& s = TbSides[iTb][fileSide];
    if (s.parts == 0) return false;
    if (!checking || s.check != CheckPending) return true;
    s.check = CheckRunning;
    const Verdict v = CheckSide(iTb, fileSide, s.samplesAgreed);
    s.check = CheckDone;
    if (v == Verdict::Passed) return true;
    VRejectSide(iTb, fileSide);
    // Two sides that disagree cannot tell which of them is wrong: neither
    // is believed.
    if (v == Verdict::PairFailed) {
        TbSides[iTb][fileSide ^ 1].check = CheckDone;
        VRejectSide(iTb, fileSide ^ 1);
    }
    return false;
}

}  // namespace tablebases
