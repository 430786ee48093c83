// Run-time index tables, the en-passant configurations and the generic body
// of the index functions.
#include "tablebases/tbindex.h"

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace tablebases {

// Builds the shared index tables once and uses them to count a layout's positions and to compute
// the index of an en-passant position. VInitIndexTables fills IndexData: for each man kind and
// defending-king square, which squares are allowed and their dense numbers; the king-pair
// numbering with and without pawns; and prefix sums of block sizes per pair. BlockStarts caches
// such prefix sums per layout, and NormalEntries and EnPassantEntries multiply them by the radices
// of the later groups. CalcIndex reads IndexData.kingPair directly, so VInitIndexTables must have
// run before it.
IndexTables IndexData;

namespace {

int File(int sq) { return sq & 7; }
int Rank(int sq) { return sq >> 3; }
// Also true when a == b, so callers that need distinct squares test that separately.
bool Adjacent(int a, int b) { return std::abs(File(a) - File(b)) <= 1 && std::abs(Rank(a) - Rank(b)) <= 1; }

// Would a man of this kind on s attack a king on k directly?
bool Attacks(int kind, int s, int k) {
    const int df = std::abs(File(s) - File(k)), dr = std::abs(Rank(s) - Rank(k));
    switch (kind) {
    // A pawn going up from s attacks s + 7 and s + 9. The file tests stop a pawn on the a-file or
    // h-file from wrapping onto the other edge. Sliders count only when they touch the king, and
    // KindPawnFree never attacks.
    case KindPawnUp: return (k == s + 7 && File(s) != 0) || (k == s + 9 && File(s) != 7);
    case KindKnight: return (df == 1 && dr == 2) || (df == 2 && dr == 1);
    case KindBishop: return df == 1 && dr == 1;
    case KindRook: return df + dr == 1;
    case KindQueen: return df <= 1 && dr <= 1 && df + dr > 0;
    default: return false;
    }
}

// Files a-d with rank not above file: 1 + 2 + 3 + 4 = 10 squares.
bool InTriangle(int sq) { return File(sq) <= 3 && Rank(sq) <= File(sq); }

}  // namespace

// The static flag makes later calls return at once, so callers such as BlockStarts can call this
// before each use.
void VInitIndexTables() {
    static bool done = false;
    if (done) return;
    IndexTables& t = IndexData;
    for (int kind = 0; kind < ManKinds; kind++)
        for (int k = 0; k < 64; k++) {
            int n = 0;
            const bool pawn = kind == KindPawnFree || kind == KindPawnUp;
            for (int s = 0; s < 64; s++) {
                // Pawns are kept to ranks 2-7 (squares 8 to 55). Allowed squares are numbered
                // densely in square order, and 255 marks a forbidden one, so count ends as the
                // number of allowed squares.
                const bool ok = (!pawn || (s >= 8 && s < 56)) && s != k && !Attacks(kind, s, k);
                t.allowed[kind][k][s] = ok ? static_cast<uint8_t>(n++) : 255;
            }
            t.count[kind][k] = static_cast<uint8_t>(n);
        }
    for (int num = 0; num < 2; num++) {
        int n = 0;
        for (int K = 0; K < 64; K++)
            for (int k = 0; k < 64; k++) {
                bool ok = K != k && !Adjacent(K, k);
                // With pawns only left-right mirroring is used, so the own king stays on files
                // a-d. Without pawns it stays in the triangle, and on the diagonal the other king
                // must be on or below it. Every other pair gets 4000 and is skipped by all later
                // loops.
                if (num == 0) ok = ok && File(K) <= 3;
                else ok = ok && InTriangle(K) && (Rank(K) != File(K) || File(k) >= Rank(k));
                t.kingPair[num][K * 64 + k] = static_cast<int16_t>(ok ? n++ : 4000);
            }
        TB_ASSERT(n == (num == 0 ? PawnPairs : PieceOnlyPairs));
        for (int kind = 0; kind < ManKinds; kind++)
            for (int c = 1; c <= 3; c++) {
                uint32_t sum = 0;
                for (int K = 0; K < 64; K++)
                    for (int k = 0; k < 64; k++) {
                        const int pair = t.kingPair[num][K * 64 + k];
                        if (pair == 4000) continue;
                        // Prefix sums in pair order, and entry n holds the total, so block p spans
                        // blockStart[p] up to blockStart[p + 1].
                        t.blockStart[num][kind][c - 1][pair] = sum;
                        // Men may not share the own king's square, so that square is removed if it
                        // was allowed. For example, free = 60 and c = 2 give Choose(60, 2) = 1770
                        // placements.
                        const int free = t.count[kind][k] - (t.allowed[kind][k][K] < 255 ? 1 : 0);
                        sum += static_cast<uint32_t>(detail::Choose(static_cast<uint64_t>(free), c));
                    }
                t.blockStart[num][kind][c - 1][n] = sum;
            }
    }
    done = true;
}

// En passant, with the moving side's pawns going up and the ep square on the
// sixth rank: d = ep - 8 is the pawn that moved two squares, the capturer is
// the first of the moving side's pawns (in square order) beside it. Result:
// capture direction and file (14), then the other pawns, each on one of the
// 44 squares of ranks 2-7 that are not d, ep, ep + 8 or the capturer.
namespace {

// Maps a square of ranks 2-7 to 0..43. It subtracts 8 for rank 1, then one for each excluded
// square below s. Example with ep = 44, capturer 35 and s = 50: 50 - 8 - 1 (d = 36) - 1 (44) - 0
// (52) - 1 (35) = 39.
int EpReduce(int s, int sqEnP, int capturer) {
    const int d = sqEnP - 8;
    return s - 8 - (d < s) - (sqEnP < s) - (sqEnP + 8 < s) - (capturer < s);
}

// direction: capturer file - 1 when taking towards the a-file (+7), file + 7 otherwise.
uint32_t EpCore(int capturer, int direction, const int* others, int nOthers, const int* opponents, int nOpponents,
                int sqEnP) {
    // Mixed radix: the other pawns' combination times Choose(44, nOpponents), plus the opponents'
    // combination, then times 14 plus direction. Direction takes 14 values: file - 1 (0..6) for +7
    // captures and file + 7 (7..13) for +9 captures.
    int r[3] = {};
    uint64_t value = 0;
    for (int i = 0; i < nOthers; i++) r[i] = EpReduce(others[i], sqEnP, capturer);
    if (nOthers) value = detail::Combination(r, nOthers);
    value *= nOpponents ? detail::Choose(44, nOpponents) : 1;
    for (int i = 0; i < nOpponents; i++) r[i] = EpReduce(opponents[i], sqEnP, capturer);
    if (nOpponents) value += detail::Combination(r, nOpponents);
    return static_cast<uint32_t>(direction + 14 * value);
}

void Sort2(int& a, int& b) {
    if (a > b) { int t = a; a = b; b = t; }
}

void Sort3(int& a, int& b, int& c) {
    Sort2(a, b), Sort2(b, c), Sort2(a, b);
}

}  // namespace

uint32_t IndEnPassant11W(int sqw, int sqb, int sqEnP) {
    TB_ASSERT(sqb+8 == sqEnP);
    // sqw + 7 == sqEnP means the pawn captures towards the a-file. For example, sqw = 35 and sqEnP
    // = 42 give 3 - 1 = 2.
    if (sqw + 7 == sqEnP && 0 != (sqw & 7)) return static_cast<uint32_t>((sqw & 7) - 1);
    TB_ASSERT(sqw+9 == sqEnP);
    return static_cast<uint32_t>((sqw & 7) + 7);
}

uint32_t IndEnPassant11B(int sqw, int sqb, int sqEnP) {
    TB_ASSERT(sqw-8 == sqEnP);
    if (sqb - 9 == sqEnP && 0 != (sqb & 7)) return static_cast<uint32_t>((sqb & 7) - 1);
    TB_ASSERT(sqb-7 == sqEnP);
    return static_cast<uint32_t>((sqb & 7) + 7);
}

uint32_t IndEnPassant21W(int sqw1, int sqw2, int sqb, int sqEnP) {
    TB_ASSERT(sqb+8 == sqEnP);
    // After sorting, the lower square is tried first as capturer, which matches the
    // first-in-square-order rule.
    Sort2(sqw1, sqw2);
    if (sqw1 + 7 == sqEnP && 0 != (sqw1 & 7)) return EpCore(sqw1, (sqw1 & 7) - 1, &sqw2, 1, nullptr, 0, sqEnP);
    if (sqw1 + 9 == sqEnP && 7 != (sqw1 & 7)) return EpCore(sqw1, (sqw1 & 7) + 7, &sqw2, 1, nullptr, 0, sqEnP);
    if (sqw2 + 7 == sqEnP && 0 != (sqw2 & 7)) return EpCore(sqw2, (sqw2 & 7) - 1, &sqw1, 1, nullptr, 0, sqEnP);
    TB_ASSERT(sqw2+9 == sqEnP && 7 != ((sqw2) & 7));
    return EpCore(sqw2, (sqw2 & 7) + 7, &sqw1, 1, nullptr, 0, sqEnP);
}

uint32_t IndEnPassant12W(int sqw, int sqb1, int sqb2, int sqEnP) {
    // Puts the pawn that just moved two squares (sqEnP - 8) into sqb1, so sqb2 is the one left to
    // encode.
    if (sqb2 + 8 == sqEnP) std::swap(sqb1, sqb2);
    TB_ASSERT(sqb1+8 == sqEnP);
    if (sqw + 7 == sqEnP && 0 != (sqw & 7)) return EpCore(sqw, (sqw & 7) - 1, nullptr, 0, &sqb2, 1, sqEnP);
    TB_ASSERT(sqw+9 == sqEnP && 7 != ((sqw) & 7));
    return EpCore(sqw, (sqw & 7) + 7, nullptr, 0, &sqb2, 1, sqEnP);
}

uint32_t IndEnPassant22W(int sqw1, int sqw2, int sqb1, int sqb2, int sqEnP) {
    if (sqb2 + 8 == sqEnP) std::swap(sqb1, sqb2);
    TB_ASSERT(sqb1+8 == sqEnP);
    Sort2(sqw1, sqw2);
    if (sqw1 + 7 == sqEnP && 0 != (sqw1 & 7)) return EpCore(sqw1, (sqw1 & 7) - 1, &sqw2, 1, &sqb2, 1, sqEnP);
    if (sqw1 + 9 == sqEnP && 7 != (sqw1 & 7)) return EpCore(sqw1, (sqw1 & 7) + 7, &sqw2, 1, &sqb2, 1, sqEnP);
    if (sqw2 + 7 == sqEnP && 0 != (sqw2 & 7)) return EpCore(sqw2, (sqw2 & 7) - 1, &sqw1, 1, &sqb2, 1, sqEnP);
    TB_ASSERT(sqw2+9 == sqEnP && 7 != ((sqw2) & 7));
    return EpCore(sqw2, (sqw2 & 7) + 7, &sqw1, 1, &sqb2, 1, sqEnP);
}

uint32_t IndEnPassant31W(int sqw1, int sqw2, int sqw3, int sqb, int sqEnP) {
    TB_ASSERT(sqb+8 == sqEnP);
    Sort3(sqw1, sqw2, sqw3);
    const int w[3] = {sqw1, sqw2, sqw3};
    for (int i = 0; i < 3; i++) {
        int others[2], n = 0;
        for (int j = 0; j < 3; j++)
            if (j != i) others[n++] = w[j];
        if (w[i] + 7 == sqEnP && 0 != (w[i] & 7)) return EpCore(w[i], (w[i] & 7) - 1, others, 2, nullptr, 0, sqEnP);
        if (w[i] + 9 == sqEnP && 7 != (w[i] & 7)) return EpCore(w[i], (w[i] & 7) + 7, others, 2, nullptr, 0, sqEnP);
    }
    TB_ASSERT(sqw3+9 == sqEnP && 7 != ((sqw3) & 7));
    return 0;
}

// The black-to-move configurations are the white ones on the board seen from
// black's side (ranks flipped), with the colours' roles exchanged.
uint32_t IndEnPassant12B(int sqw, int sqb1, int sqb2, int sqEnP) {
    TB_ASSERT(sqw - 8 == sqEnP);
    Sort2(sqb1, sqb2);
    const bool first = (sqb1 - 9 == sqEnP && 0 != (sqb1 & 7)) || (sqb1 - 7 == sqEnP && 7 != (sqb1 & 7));
    if (!first && !(sqb2 - 9 == sqEnP && 0 != (sqb2 & 7))) TB_ASSERT(sqb2-7 == sqEnP && 7 != ((sqb2) & 7));
    // Xor with 56 flips the rank and keeps the file. For example, sqEnP = 19 becomes 43, and
    // black's pawns become the moving side going up.
    return IndEnPassant21W(sqb1 ^ 56, sqb2 ^ 56, sqw ^ 56, sqEnP ^ 56);
}

uint32_t IndEnPassant21B(int sqw1, int sqw2, int sqb, int sqEnP) {
    // The white pawn that just moved (sqEnP + 8 before the flip) must come first, because
    // IndEnPassant12W expects it as its second argument.
    if (sqw2 - 8 == sqEnP) std::swap(sqw1, sqw2);
    TB_ASSERT(sqw1 - 8 == sqEnP);
    if (!(sqb - 9 == sqEnP && 0 != (sqb & 7))) TB_ASSERT(sqb - 7 == sqEnP && 7 != ((sqb) & 7));
    return IndEnPassant12W(sqb ^ 56, sqw1 ^ 56, sqw2 ^ 56, sqEnP ^ 56);
}

uint32_t IndEnPassant31B(int sqw1, int sqw2, int sqw3, int sqb, int sqEnP) {
    if (sqw2 - 8 == sqEnP) std::swap(sqw1, sqw2);
    if (sqw3 - 8 == sqEnP) std::swap(sqw1, sqw3);
    TB_ASSERT(sqw1 - 8 == sqEnP);
    if (!(sqb - 9 == sqEnP && 0 != (sqb & 7))) TB_ASSERT(sqb-7 == sqEnP && 7 != ((sqb) & 7));
    const int b = sqb ^ 56, ep = sqEnP ^ 56;
    const int others[2] = {sqw2 ^ 56, sqw3 ^ 56};
    // There is only one black pawn, so it is the capturer, and its direction is computed here
    // directly in the flipped frame.
    const int direction = b + 7 == ep ? (b & 7) - 1 : (b & 7) + 7;
    return EpCore(b, direction, nullptr, 0, others, 2, ep);
}

namespace detail {

namespace {

// Maps a square into the normalized frame: xor with mask flips ranks (56) or files (7), then an
// optional transpose swaps file and rank. For example, 13 transposes to (5 << 3) | 1 = 41.
struct View {
    int mask = 0;
    bool transpose = false;
    int operator()(int sq) const {
        const int t = sq ^ mask;
        return transpose ? ((t & 7) << 3) | (t >> 3) : t;
    }
};

// Black to move and fInvert each flip the ranks, so together they cancel. With pawns only the file
// mirror is allowed. Without pawns the own king is moved into the triangle, which matches the
// kingPair numbering for num == 1.
View Orient(const Layout& layout, bool black, int ownKing, int oppKing, int fInvert) {
    View v;
    v.mask = (fInvert ? 56 : 0) ^ (black ? 56 : 0);
    if (File(ownKing) >= 4) v.mask ^= 7;
    if (layout.pawns) return v;
    if (Rank(ownKing ^ v.mask) >= 4) v.mask ^= 56;
    const int K = ownKing ^ v.mask, k = oppKing ^ v.mask;
    v.transpose = Rank(K) > File(K) || (Rank(K) == File(K) && Rank(k) > File(k));
    return v;
}

// Each man already placed takes one of the 64 squares, and the group's count men are chosen from
// the squares left.
uint64_t PieceRadix(int placed, int count) { return Choose(static_cast<uint64_t>(64 - placed), count); }

// Pieces after the pawns: each reduced by the men already placed below it.
uint64_t AddPieces(const Layout& layout, int first, uint64_t value, int* placed, int nPlaced, const int (*men)[3]) {
    for (int g = first; g < layout.groups; g++) {
        const Group& grp = layout.group[g];
        if (grp.type == 1) continue;
        int v[3] = {};
        for (int j = 0; j < grp.count; j++) {
            const int s = men[g][j];
            int below = 0;
            // below counts placed men on lower squares, so v[j] is s's number among the squares
            // still free.
            for (int i = 0; i < nPlaced; i++) below += placed[i] < s;
            v[j] = s - below;
        }
        // Appends this group as the next mixed-radix digit, and its men then count as placed for
        // later groups.
        value = value * PieceRadix(nPlaced, grp.count) + Combination(v, grp.count);
        for (int j = 0; j < grp.count; j++) placed[nPlaced++] = men[g][j];
    }
    return value;
}

}  // namespace

const uint64_t* BlockStarts(const Layout& layout) {
    VInitIndexTables();
    // std::map never moves its elements on insert, so the returned data pointer stays valid after
    // later layouts are added.
    static std::map<std::vector<int>, std::vector<uint64_t>> cache;
    const int num = layout.pawns ? 0 : 1;
    std::vector<int> key = {num};
    // Counts stay below 4, so kind * 4 + count keeps different kind and count pairs apart in the
    // key.
    for (int g = 0; g < layout.blockGroups; g++) key.push_back(LeadKind(layout.group[g]) * 4 + layout.group[g].count);
    std::vector<uint64_t>& starts = cache[key];
    if (!starts.empty()) return starts.data();
    const IndexTables& t = IndexData;
    const int pairs = num == 0 ? PawnPairs : PieceOnlyPairs;
    starts.assign(static_cast<size_t>(pairs) + 1, 0);
    uint64_t sum = 0;
    for (int K = 0; K < 64; K++)
        for (int k = 0; k < 64; k++) {
            const int pair = t.kingPair[num][K * 64 + k];
            if (pair == 4000) continue;
            starts[static_cast<size_t>(pair)] = sum;
            uint64_t size = 1;
            for (int g = 0; g < layout.blockGroups; g++) {
                const int kind = LeadKind(layout.group[g]);
                // Same exclusion as in VInitIndexTables, and every block group is counted against
                // the same kings.
                const int free = t.count[kind][k] - (t.allowed[kind][k][K] < 255 ? 1 : 0);
                size *= Choose(static_cast<uint64_t>(free), layout.group[g].count);
            }
            sum += size;
        }
    starts[static_cast<size_t>(pairs)] = sum;
    return starts.data();
}

TbIndex NormalEntries(const Layout& layout) {
    const int pairs = layout.pawns ? PawnPairs : PieceOnlyPairs;
    // With no groups there is one entry per king pair.
    TbIndex n = layout.groups ? BlockStarts(layout)[pairs] : TbIndex(pairs);
    int placed = 2;
    for (int g = 0; g < layout.groups; g++) {
        const Group& grp = layout.group[g];
        // Block groups are already in the BlockStarts total. Later pawn groups choose among 48 -
        // ownPawns squares, and other groups among the squares left after all earlier men.
        if (g >= layout.blockGroups) {
            if (grp.type == 1) {
                n *= Choose(static_cast<uint64_t>(48 - layout.ownPawns), grp.count);
            } else {
                n *= PieceRadix(placed, grp.count);
            }
        }
        placed += grp.count;
    }
    return n;
}

TbIndex EnPassantEntries(const Layout& layout) {
    // En passant needs a pawn on each side. Otherwise the range is empty and CalcIndex's result
    // has nothing after NormalEntries.
    if (!layout.ownPawns || !layout.oppPawns) return 0;
    TbIndex n = TbIndex(PawnPairs) * EnPassantRange(layout.ownPawns, layout.oppPawns);
    int placed = 2 + layout.ownPawns + layout.oppPawns;
    for (int g = 0; g < layout.groups; g++) {
        const Group& grp = layout.group[g];
        if (grp.type == 1) continue;
        n *= PieceRadix(placed, grp.count);
        placed += grp.count;
    }
    return n;
}

TbIndex CalcIndex(const Layout& layout, bool black, const int* psqW, const int* psqB, int sqEnP, int fInvert) {
    const int* own = black ? psqB : psqW;
    const int* opp = black ? psqW : psqB;

    // Step 1: orientation.
    const View view = Orient(layout, black, own[0], opp[0], fInvert);
    const int K = view(own[0]), k = view(opp[0]);
    int men[6][3];
    for (int g = 0; g < layout.groups; g++) {
        const Group& grp = layout.group[g];
        const int* side = grp.side == 0 ? own : opp;
        // Each man type has four slots in the side arrays, so type t starts at index 4 * t.
        for (int j = 0; j < grp.count; j++) men[g][j] = view(side[4 * grp.type + j]);
    }
    const int num = layout.pawns ? 0 : 1;
    const int pair = IndexData.kingPair[num][K * 64 + k];
    // The orientation must put every legal king pair on a numbered pair, and 4000 would mean it
    // did not.
    TB_ASSERT(pair != 4000);
    int placed[8] = {K, k};
    int nPlaced = 2;

    // Step 4: the capture configuration replaces the pawns.
    TB_ASSERT(sqEnP != NoEnPassant);
    const int piw2 = (black ? layout.oppPawns : layout.ownPawns) ? 1 : 0;
    const int pib2 = (black ? layout.ownPawns : layout.oppPawns) ? 1 : 0;
    if (!black) {
        if (pib2 == 1) TB_ASSERT(1 == piw2);
        else TB_ASSERT(1 == piw2 && 1 == pib2);
    } else {
        if (piw2 == 1) TB_ASSERT(1 == pib2);
        else TB_ASSERT(1 == pib2 && 1 == piw2);
    }
    int w[3], b[3], nw = 0, nb = 0;
    for (int g = 0; g < layout.groups; g++) {
        const Group& grp = layout.group[g];
        if (grp.type != 1) continue;
        const bool white = (grp.side == 0) != black;
        for (int j = 0; j < grp.count; j++) {
            // Black-to-move configurations take the board with white's pawns going up.
            const int s = black ? men[g][j] ^ 56 : men[g][j];
            (white ? w[nw++] : b[nb++]) = s;
            // placed keeps the oriented, unflipped squares, because AddPieces compares pieces in
            // that frame.
            placed[nPlaced++] = men[g][j];
        }
    }
    // The ep square goes through the same view, and also the same rank flip for black, as the
    // pawns.
    const int ep = black ? view(sqEnP) ^ 56 : view(sqEnP);
    uint32_t config = 0;
    if (!black) {
        if (nw == 1 && nb == 1) config = IndEnPassant11W(w[0], b[0], ep);
        else if (nw == 1 && nb == 2) config = IndEnPassant12W(w[0], b[0], b[1], ep);
        else if (nw == 2 && nb == 1) config = IndEnPassant21W(w[0], w[1], b[0], ep);
        else if (nw == 2 && nb == 2) config = IndEnPassant22W(w[0], w[1], b[0], b[1], ep);
        else { TB_ASSERT(nw == 3 && nb == 1); config = IndEnPassant31W(w[0], w[1], w[2], b[0], ep); }
    } else {
        if (nw == 1 && nb == 1) config = IndEnPassant11B(w[0], b[0], ep);
        else if (nw == 1 && nb == 2) config = IndEnPassant12B(w[0], b[0], b[1], ep);
        else if (nw == 2 && nb == 1) config = IndEnPassant21B(w[0], w[1], b[0], ep);
        else { TB_ASSERT(nw == 3 && nb == 1); config = IndEnPassant31B(w[0], w[1], w[2], b[0], ep); }
    }
    // The pair is the most significant digit, and the capture configuration ranges over
    // EnPassantRange. Adding NormalEntries puts every en-passant index after all normal ones.
    const uint64_t value = uint64_t(pair) * EnPassantRange(layout.ownPawns, layout.oppPawns) + config;
    return NormalEntries(layout) + AddPieces(layout, 0, value, placed, nPlaced, men);
}

}  // namespace detail

}  // namespace tablebases
