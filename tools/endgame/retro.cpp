// Retrograde analysis of one table.
//
// Iteration d finds every position mated in exactly d plies: from the
// positions found at d - 1 it walks un-moves to their predecessors, which
// win at d when the successor was lost. When the successor was won, the
// predecessor's count of moves not yet known to lose drops by one; it is
// lost at d when that count reaches zero and its captures and promotions
// lose by then too. Captures and promotions lead into finished tables;
// their values are fixed, so each position remembers the iteration at which
// they decide it (its trigger).
//
// Counting needs every move of a position to be met exactly once as an
// un-move from its successor's entry. A few positions break that and are
// instead re-checked by their forward moves when a successor is won: those
// whose kings both stand on the long diagonal without pawns (such a
// position may have two entries, and may be its own mirror image), and
// those with a double step after which en passant is possible (that move's
// value is not just its successor's).
//
// A double step after which the opponent may take en passant reaches a
// position outside the table; its value is the better of the same position
// without the right and the en-passant captures.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <sys/mman.h>

#include "solver.h"

namespace endgame {

namespace {

inline uint8_t Load(const uint8_t* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
inline void Store(uint8_t* p, uint8_t v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }

const uint32_t ChunkSize = 1 << 15;
// Move counts are at most 8 + 2 * 27 for five men; the values above that
// mark positions outside the counting.
const uint8_t Uncounted = 253;  // counted when a successor is first won
const uint8_t Held = 254;       // a capture or promotion draws or wins for it
const uint8_t Checked = 255;    // re-checked by its forward moves instead

// Positions resolved by this thread in its current chunk; summed into
// Retro::found per chunk rather than per position, which the threads would
// fight over.
thread_local uint64_t foundHere = 0;

// Un-moves and move checks read the arrays at random: with 4 KB pages
// nearly every read of a large table also misses the TLB, so ask for huge
// pages before the first write touches the memory.
template <class T>
void AssignHuge(std::vector<T>& v, size_t n) {
    v = std::vector<T>();
    v.reserve(n);
#ifdef MADV_HUGEPAGE
    const uintptr_t huge = uintptr_t(1) << 21;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(v.data()) + huge - 1) & ~(huge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(v.data() + n)) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
    v.assign(n, T(0));
}

struct Pending {
    uint32_t index;
    uint8_t side;
    uint16_t plies;
};

class Retro {
public:
    Retro(Table& t, const SolveOptions& options) : t(t), options(options), men(t.Men()), pawnless(true) {
        for (int i = 0; i < men; i++) {
            type[i] = t.Type(i);
            colour[i] = t.ColourOf(i);
            stride[i] = t.Stride(i);
            if (type[i] == Pawn) pawnless = false;
        }
    }

    bool Run(std::string& error);

private:
    Table& t;
    const SolveOptions& options;
    int men;
    PieceType type[MaxMen];
    Colour colour[MaxMen];
    uint32_t stride[MaxMen];
    bool pawnless;
    std::vector<uint8_t> trigger[2];
    // Per position, its moves within the table not yet known to lose, or
    // Uncounted, Held or Checked.
    std::vector<uint8_t> count[2];
    // Checked positions that may have become lost this iteration, each
    // checked once.
    std::vector<uint32_t> candidates;
    std::mutex pendingLock;
    std::vector<Pending> pending;
    int lastTrigger = 0;
    std::atomic<uint64_t> found{0};
    std::atomic<bool> overflow{false};

    bool SquareAttacked(const uint8_t* sq, int target, Colour by, int skip, Bitboard occ) const {
        for (int i = 0; i < men; i++)
            if (i != skip && colour[i] == by && Attacks(type[i], by, sq[i], target, occ)) return true;
        return false;
    }

    static Bitboard Occupancy(const uint8_t* sq, int n) {
        Bitboard b = 0;
        for (int i = 0; i < n; i++) b |= Bit(sq[i]);
        return b;
    }

    // Score for the side to move in the child a link leads to.
    static int LinkScore(const Link& l, const uint8_t* after, Colour next) {
        if (!l.table) return 0;
        uint8_t child[MaxMen];
        uint8_t flip = l.flip ? 56 : 0;
        const int n = std::min(l.table->Men(), MaxMen);  // never more than MaxMen; said for -O3
        for (int j = 0; j < n; j++) child[j] = after[l.from[j]] ^ flip;
        return ScoreOf(l.table->Value(Colour(next ^ l.flip), l.table->Index(child)));
    }

    // Best score for `side` of its en-passant captures onto `target` of the
    // pawn in slot `victim`; false when none is legal.
    bool EnPassant(const uint8_t* sq, Colour side, int target, int victim, int& best) const {
        bool any = false;
        int top = 0;
        for (int i = 0; i < men; i++) {
            if (type[i] != Pawn || colour[i] != side || !((PawnAttacks[side][sq[i]] >> target) & 1)) continue;
            uint8_t after[MaxMen];
            std::memcpy(after, sq, MaxMen);
            after[i] = uint8_t(target);
            Bitboard occ = (Occupancy(sq, men) & ~Bit(sq[i]) & ~Bit(sq[victim])) | Bit(target);
            if (SquareAttacked(after, after[side], Colour(side ^ 1), victim, occ)) continue;
            int s = Parent(LinkScore(t.LinkFor(victim, -1, NoPiece), after, Colour(side ^ 1)));
            if (!any || s > top) top = s;
            any = true;
        }
        if (any) best = top;
        return any;
    }

    // A cheap filter for Table::MirrorIndex: a pawnless position whose kings
    // could both fold onto a1-h8 (either diagonal).
    bool DiagonalKings(const uint8_t* sq) const {
        auto diagonal = [](int q) { return FileOf(q) == RankOf(q) || FileOf(q) + RankOf(q) == 7; };
        return pawnless && diagonal(sq[0]) && diagonal(sq[1]);
    }

    // Decoded squares of a pawnless entry with both kings on a1-h8.
    bool KingsOnLongDiagonal(const uint8_t* sq) const {
        return pawnless && FileOf(sq[0]) == RankOf(sq[0]) && FileOf(sq[1]) == RankOf(sq[1]);
    }

    // Index of a decoded entry after its man `man` moved to `to`, no capture.
    uint32_t Moved(const uint8_t* sq, uint32_t index, int man, int to) const {
        if (type[man] == King) {
            uint8_t after[MaxMen];
            std::memcpy(after, sq, MaxMen);
            after[man] = uint8_t(to);
            return t.Index(after);
        }
        return index + uint32_t(to - sq[man]) * stride[man];
    }

    // Score, for the side to move after it, of a legal move by `mover` from
    // the decoded entry `index`.
    int ChildScore(const uint8_t* sq, uint32_t index, Colour mover, const Move& m) const {
        Colour next = Colour(mover ^ 1);
        if (m.victim >= 0 || m.promo != NoPiece) {
            uint8_t after[MaxMen];
            std::memcpy(after, sq, MaxMen);
            after[m.man] = m.to;
            return LinkScore(t.LinkFor(m.victim, m.promo != NoPiece ? m.man : -1, m.promo), after, next);
        }
        int s = ScoreOf(Load(&t.values[next][Moved(sq, index, m.man, m.to)]));
        int e;
        if (m.doubleStep) {
            uint8_t after[MaxMen];
            std::memcpy(after, sq, MaxMen);
            after[m.man] = m.to;
            if (EnPassant(after, next, (sq[m.man] + m.to) / 2, m.man, e)) s = std::max(s, e);
        }
        return s;
    }

    // Lowers the count of the position on `sq` with `us` to move by one,
    // counting its moves first if still Uncounted (most positions that win
    // never are); true when that made it zero.
    bool CountDown(uint8_t* c, const uint8_t* sq, Colour us) const {
        const bool shared = options.threads > 1;
        if (Load(c) == Uncounted) {
            uint8_t n = uint8_t(InsideMoves(sq, us) - 1);
            uint8_t expected = Uncounted;
            if (!shared) *c = n;
            if (!shared || __atomic_compare_exchange_n(c, &expected, n, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
                return n == 0;
        }
        if (shared) return __atomic_sub_fetch(c, 1, __ATOMIC_RELAXED) == 0;
        return --*c == 0;
    }
    // Legal moves of `us` that neither capture nor promote.
    int InsideMoves(const uint8_t* sq, Colour us) const {
        Colour them = Colour(us ^ 1);
        Bitboard occ = Occupancy(sq, men);
        int n = 0;
        if (SquareAttacked(sq, sq[us], them, -1, occ)) {
            ForEachMove(t.ToPosition(sq, us), false, [&](const Move& m) {
                n += m.victim < 0 && m.promo == NoPiece;
                return true;
            });
            return n;
        }
        for (int j = 0; j < men; j++) {
            if (colour[j] != us) continue;
            int from = sq[j];
            Bitboard lifted = occ & ~Bit(from);
            if (j == us) {
                Bitboard danger = 0;
                for (int i = 0; i < men; i++)
                    if (colour[i] == them) danger |= Attacks(type[i], them, sq[i], lifted);
                n += __builtin_popcountll(KingAttacks[from] & ~occ & ~danger);
                continue;
            }
            Bitboard to;
            if (type[j] == Pawn) {
                to = 0;
                int up = us == White ? 8 : -8, one = from + up;
                if (!(occ & Bit(one)) && RankOf(one) != 0 && RankOf(one) != 7) {
                    to = Bit(one);
                    if (RankOf(from) == (us == White ? 1 : 6) && !(occ & Bit(one + up))) to |= Bit(one + up);
                }
            } else {
                to = Attacks(type[j], us, from, occ) & ~occ;
            }
            if (to && SquareAttacked(sq, sq[us], them, -1, lifted)) {
                // Pinned: only moves along the pin stay legal.
                while (to) n += !SquareAttacked(sq, sq[us], them, -1, lifted | Bit(PopLsb(to)));
            } else {
                n += __builtin_popcountll(to);
            }
        }
        return n;
    }
    void InitRange(uint32_t begin, uint32_t end, Colour, int);
    void StepRange(uint32_t begin, uint32_t end, Colour moved, int d);
    void UnMoves(const uint8_t* sq, uint32_t index, Colour toMove, int d);
    bool LostBy(const uint8_t* sq, uint32_t index, Colour side, int d) const;
    void Resolve(Colour side, uint32_t index, int plies, int d);
    // Most marks hit a word that already has the bit: read before the
    // locked write.
    void MarkCandidate(uint32_t index) {
        uint32_t* word = &candidates[index >> 5];
        uint32_t bit = 1u << (index & 31);
        if (!(__atomic_load_n(word, __ATOMIC_RELAXED) & bit)) __atomic_fetch_or(word, bit, __ATOMIC_RELAXED);
    }
    void CheckRange(uint32_t begin, uint32_t end, Colour side, int d);
    bool Parallel(const char* step, void (Retro::*fn)(uint32_t, uint32_t, Colour, int), Colour c, int d);
};

bool Retro::Parallel(const char* step, void (Retro::*fn)(uint32_t, uint32_t, Colour, int), Colour c, int d) {
    uint32_t size = t.Size();
    uint32_t chunks = (size + ChunkSize - 1) / ChunkSize;
    std::atomic<uint32_t> next{0}, done{0};
    auto work = [&]() {
        for (uint32_t k; (k = next.fetch_add(1)) < chunks;) {
            uint32_t begin = k * ChunkSize;
            foundHere = 0;
            (this->*fn)(begin, std::min(size, begin + ChunkSize), c, d);
            found.fetch_add(foundHere, std::memory_order_relaxed);
            done.fetch_add(1);
        }
    };
    std::vector<std::thread> workers;
    for (int i = 1; i < options.threads; i++) workers.emplace_back(work);
    if (!options.progress) {
        work();
    } else {
        // The calling thread reports while the others work.
        std::thread last(work);
        auto start = std::chrono::steady_clock::now();
        while (done.load() < chunks) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            double fraction = double(done.load()) / chunks;
            double rate = fraction * size / std::max(secs, 1e-3);
            double left = fraction > 0 ? secs / fraction - secs : 0;
            options.progress({t.GetMaterial().Name(), step, fraction, rate, left});
        }
        last.join();
    }
    for (std::thread& w : workers) w.join();
    return !overflow.load();
}

// Marks broken entries and checkmates, counts each position's moves within
// the table, and sets its trigger from its captures, promotions and
// en-passant-exposing double steps.
void Retro::InitRange(uint32_t begin, uint32_t end, Colour, int) {
    uint8_t sq[MaxMen] = {};
    for (uint32_t i = begin; i < end; i++) {
        if (!t.Decode(i, sq)) {
            t.values[White][i] = t.values[Black][i] = Broken;
            continue;
        }
        Position p = t.ToPosition(sq, White);
        Bitboard occ = Occupancy(sq, men);
        const bool diagonal = KingsOnLongDiagonal(sq);
        for (int side = White; side <= Black; side++) {
            Colour us = Colour(side), them = Colour(side ^ 1);
            if (SquareAttacked(sq, sq[them], us, -1, occ)) {
                t.values[us][i] = Broken;
                continue;
            }
            p.stm = us;
            // Out of check, quiet moves are counted when a successor is
            // first won, or here when captures or promotions could decide.
            bool inCheck = SquareAttacked(sq, sq[us], them, -1, occ);
            int bestWin = 0, longestLoss = 0, legal = 0, inside = 0;
            bool fixed = false, allLose = true, saved = false, exposes = false;
            ForEachMove(p, !inCheck, [&](const Move& m) {
                legal++;
                uint8_t after[MaxMen];
                std::memcpy(after, sq, MaxMen);
                after[m.man] = m.to;
                int s;
                if (m.victim >= 0 || m.promo != NoPiece) {
                    s = Parent(LinkScore(t.LinkFor(m.victim, m.promo != NoPiece ? m.man : -1, m.promo), after, them));
                } else if (m.doubleStep) {
                    inside += inCheck;
                    // Only an en-passant capture that wins for the opponent
                    // fixes this move's value in advance.
                    int e;
                    bool ep = EnPassant(after, them, (sq[m.man] + m.to) / 2, m.man, e);
                    exposes = exposes || ep;
                    if (!ep || e <= 0) {
                        allLose = false;
                        return true;
                    }
                    s = Parent(e);
                } else {
                    inside++;  // only met in check
                    return true;
                }
                fixed = true;
                saved = saved || s >= 0;
                if (s > 0) {
                    if (!bestWin || Plies(s) < bestWin) bestWin = Plies(s);
                } else if (s == 0) {
                    allLose = false;
                } else {
                    longestLoss = std::max(longestLoss, Plies(s));
                }
                return true;
            });
            count[us][i] = Held;
            if (inCheck && legal == 0) {
                t.values[us][i] = Encode(0);
                continue;
            }
            const bool checked = exposes || diagonal;
            if (!saved)
                count[us][i] = checked ? Checked
                               : inCheck ? uint8_t(inside)
                               : fixed   ? uint8_t(InsideMoves(sq, us))
                                         : Uncounted;
            // A counted position is lost once its count is zero and its
            // captures and promotions lose by then; a checked one is looked
            // at when they all lose, if no other move holds it.
            int when = bestWin ? bestWin : (fixed && !saved && (allLose || !checked) ? longestLoss : 0);
            if (when > MaxPlies) overflow = true;
            trigger[us][i] = uint8_t(std::min(when, MaxPlies));
            t.values[us][i] = 0;
        }
    }
}

void Retro::Resolve(Colour side, uint32_t index, int plies, int d) {
    if (plies == d) {
        if (Load(&t.values[side][index]) != 0) return;
        Store(&t.values[side][index], Encode(d));
        foundHere++;
    } else {
        std::lock_guard<std::mutex> lock(pendingLock);
        pending.push_back({index, uint8_t(side), uint16_t(plies)});
    }
}

// True when every legal move of `side` reaches a position the opponent wins
// in at most d - 1 plies.
bool Retro::LostBy(const uint8_t* sq, uint32_t index, Colour side, int d) const {
    Position p = t.ToPosition(sq, side);
    bool any = false;
    bool all = ForEachMove(p, false, [&](const Move& m) {
        any = true;
        int s = ChildScore(sq, index, side, m);
        return s > 0 && Plies(s) <= d - 1;
    });
    return all && any;
}

// Predecessors of a position with `toMove` to move found at d - 1: the
// opponent's non-capturing, non-promoting moves taken back.
void Retro::UnMoves(const uint8_t* sq, uint32_t at, Colour toMove, int d) {
    Colour mover = Colour(toMove ^ 1);
    int score = ScoreOf(Encode(d - 1));
    Bitboard occ = Occupancy(sq, men);
    uint8_t prev[MaxMen];
    std::memcpy(prev, sq, MaxMen);
    const uint8_t* values = t.values[mover].data();
    uint8_t* counts = count[mover].data();
    const bool losing = !(d & 1);
    // A counted predecessor must meet each of its moves once. With both
    // kings on the long diagonal this entry may have a twin (its mirror
    // image, solved alike): then only the lower of the two takes king moves
    // back into counted positions. Or it may be its own mirror image: then
    // each king move taken back has a mirrored twin, and only the one from
    // below the diagonal counts. Other men moving back lead to checked
    // positions, which do not count.
    bool twinKings = false, halfKings = false;
    if (losing && KingsOnLongDiagonal(sq)) {
        uint32_t mirror;
        if (t.MirrorIndex(sq, mirror)) twinKings = mirror < at;
        else halfKings = true;
    }
    // Legal un-moves are gathered first and their entries fetched ahead, so
    // that the cache misses overlap. A side has at most four men here, each
    // with at most 27 un-moves.
    struct Back {
        uint32_t index, mirror;
        bool twin;
        uint8_t man, from;
    } backs[128];
    int n = 0;
    for (int j = 0; j < men; j++) {
        if (colour[j] != mover) continue;
        int to = sq[j];
        Bitboard froms;
        bool pawn = type[j] == Pawn;
        int back = mover == White ? -8 : 8;
        if (pawn) {
            froms = 0;
            int rank = mover == White ? RankOf(to) : 7 - RankOf(to);
            if (rank >= 2 && !(occ & Bit(to + back))) {
                froms |= Bit(to + back);
                if (rank == 3 && !(occ & Bit(to + 2 * back))) froms |= Bit(to + 2 * back);
            }
        } else {
            froms = Attacks(type[j], mover, to, occ) & ~occ;
            // Kings never touch, not even in an entry (pawnless tables have
            // none for such pairs).
            if (type[j] == King) froms &= ~KingAttacks[sq[toMove]];
        }
        // An un-move that leaves the opponent's king attacked reaches a
        // broken entry, which the value test below skips: no need to look
        // for the attack here.
        while (froms) {
            int from = PopLsb(froms);
            prev[j] = uint8_t(from);
            Back& b = backs[n++];
            b.index = Moved(sq, at, j, from);
            // Only entries with both kings on the long diagonal have twins.
            b.twin = DiagonalKings(prev) && t.MirrorIndex(prev, b.mirror);
            b.man = uint8_t(j);
            b.from = uint8_t(from);
            __builtin_prefetch(&values[b.index]);
            if (losing) __builtin_prefetch(&counts[b.index], 1);
        }
        prev[j] = uint8_t(to);
    }
    for (int k = 0; k < n; k++) {
        const Back& b = backs[k];
        if (Load(&values[b.index]) != 0) continue;
        if (losing) {
            uint8_t c = Load(&counts[b.index]);
            if (c == Held) continue;
            if (c != Checked) {
                if (type[b.man] == King && (twinKings || (halfKings && RankOf(b.from) > FileOf(b.from)))) continue;
                prev[b.man] = b.from;
                bool zero = CountDown(&counts[b.index], prev, mover);
                prev[b.man] = uint8_t(sq[b.man]);
                if (zero && trigger[mover][b.index] <= d) Resolve(mover, b.index, d, d);
                continue;
            }
        }
        int s = score, e, to = sq[b.man], back = mover == White ? -8 : 8;
        if (type[b.man] == Pawn && b.from == to + 2 * back && EnPassant(sq, toMove, to + back, b.man, e))
            s = std::max(s, e);
        int ps = Parent(s);
        if (ps > 0) {
            Resolve(mover, b.index, Plies(ps), d);
            if (b.twin) Resolve(mover, b.mirror, Plies(ps), d);
        } else if (ps < 0) {
            MarkCandidate(b.index);
            if (b.twin) MarkCandidate(b.mirror);
        }
    }
}

// Checks the candidates of `side` marked in this half iteration.
void Retro::CheckRange(uint32_t begin, uint32_t end, Colour side, int d) {
    uint8_t sq[MaxMen] = {};
    for (uint32_t w = begin >> 5; w < (end + 31) >> 5; w++) {
        uint32_t bits = candidates[w];
        if (!bits) continue;
        candidates[w] = 0;
        while (bits) {
            uint32_t i = (w << 5) + __builtin_ctz(bits);
            bits &= bits - 1;
            if (t.values[side][i] != 0 || count[side][i] != Checked || !t.Decode(i, sq)) continue;
            if (LostBy(sq, i, side, d)) Resolve(side, i, d, d);
        }
    }
}

// One half of iteration d: un-moves from the positions of `moved`'s
// opponent found at d - 1, and the triggers of `moved` due at d.
void Retro::StepRange(uint32_t begin, uint32_t end, Colour moved, int d) {
    Colour toMove = Colour(moved ^ 1);
    uint8_t sq[MaxMen] = {};
    const uint8_t target = Encode(d - 1);
    const uint8_t* values = t.values[toMove].data();
    uint8_t* mine = t.values[moved].data();
    const uint8_t* due = trigger[moved].data();
    const uint8_t* counts = count[moved].data();
    // Most of the table is untouched in a given iteration: skip eight
    // entries at a time when no byte matches.
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const uint64_t findValue = ones * target, findDue = ones * uint8_t(d);
    for (uint32_t i = begin; i < end;) {
        if (i + 8 <= end) {
            uint64_t v, u;
            std::memcpy(&v, values + i, 8);
            std::memcpy(&u, due + i, 8);
            v ^= findValue;
            u ^= findDue;
            if (!(((v - ones) & ~v & highs) | ((u - ones) & ~u & highs))) {
                i += 8;
                continue;
            }
        }
        for (uint32_t stop = std::min(end, i + 8); i < stop; i++) {
            if (values[i] == target && t.Decode(i, sq)) UnMoves(sq, i, toMove, d);
            if (due[i] == d && Load(&mine[i]) == 0) {
                uint8_t c = Load(&counts[i]);
                if (d & 1 || c == 0) Resolve(moved, i, d, d);
                else if (c == Checked) MarkCandidate(i);
            }
        }
    }
}

bool Retro::Run(std::string& error) {
    uint32_t size = t.Size();
    for (int s = 0; s < 2; s++) {
        AssignHuge(t.values[s], size);
        AssignHuge(trigger[s], size);
        AssignHuge(count[s], size);
    }
    AssignHuge(candidates, size / 32 + 1);
    if (!Parallel("setup", &Retro::InitRange, White, 0)) {
        error = t.GetMaterial().Name() + ": a capture or promotion leads to a mate beyond " +
                std::to_string(MaxPlies) + " plies";
        return false;
    }
    for (int s = 0; s < 2; s++)
        for (uint32_t i = 0; i < size; i++) lastTrigger = std::max<int>(lastTrigger, trigger[s][i]);
    for (int d = 1;; d++) {
        found = 0;
        std::vector<Pending> due;
        {
            std::lock_guard<std::mutex> lock(pendingLock);
            for (size_t k = 0; k < pending.size();) {
                if (pending[k].plies == d) {
                    due.push_back(pending[k]);
                    pending[k] = pending.back();
                    pending.pop_back();
                } else {
                    k++;
                }
            }
        }
        for (const Pending& p : due)
            if (t.values[p.side][p.index] == 0) {
                t.values[p.side][p.index] = Encode(d);
                found++;
            }
        std::string step = "ply " + std::to_string(d);
        for (int moved = White; moved <= Black; moved++) {
            Parallel(step.c_str(), &Retro::StepRange, Colour(moved), d);
            if (!(d & 1)) Parallel(step.c_str(), &Retro::CheckRange, Colour(moved), d);
        }
        int later = lastTrigger;
        for (const Pending& p : pending) later = std::max<int>(later, p.plies);
        if (found.load() > 0 && d > MaxPlies) {
            error = t.GetMaterial().Name() + ": a mate longer than " + std::to_string(MaxPlies) + " plies";
            return false;
        }
        if (found.load() == 0 && d >= later) break;
    }
    candidates = std::vector<uint32_t>();
    count[0] = std::vector<uint8_t>();
    count[1] = std::vector<uint8_t>();
    trigger[0] = std::vector<uint8_t>();
    trigger[1] = std::vector<uint8_t>();
    return true;
}

}  // namespace

bool SolveTable(Table& t, const SolveOptions& options, std::string& error) {
    Retro retro(t, options);
    return retro.Run(error);
}

}  // namespace endgame
