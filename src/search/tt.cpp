/*
 * Keeps the two-tier search hash and the board's auxiliary table: a Hash size in megabytes becomes
 * kilobytes split between these tables and the evaluation tables, then allocated all or nothing
 * with a fallback size. Each entry packs value, depth and flags into a data word, and a check word
 * that is the XOR of the key and the other three words, so a probe recovers the key and compares
 * it. StoreSearch writes tier 1 and may push the previous occupant into tier 2; ProbeSearch reads
 * tier 1 before tier 2. NewSearchNumber and RecordSignature must run before a search's stores,
 * which carry the current search number in their flags.
 */
#include "search/tt.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "board/makemove.h"
#include "core/memory.h"
#include "core/platform.h"
#include "eval/cache.h"

namespace search {

SearchEntry* SearchTables[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
uint32_t SearchEntries = 0;
core::SlotDivisor SearchSlots;
int searchKilobytes = 0;
int searchNumber = FirstSn;
uint32_t hashWrites = 0;

namespace {

// Bounds are clamped so that a bound never looks like a mate score.
constexpr int BoundClamp = 29700;
constexpr int64_t MaxHashKilobytes = int64_t(MaxHashMegabytes) * 1024;
// Below this the Hash option is ignored; up to the minimum it is raised to it.
constexpr int64_t IgnoredKilobytes = 1024;
constexpr int64_t MinHashKilobytes = int64_t(MinHashMegabytes) * 1024;

// Indexed by an entry's search number; slot 0 and LearnedSn are set on every RecordSignature call.
uint32_t signatures[32];  // by search number
uint32_t currentSignature = 0;

void FreeSearchSet() {
    for (auto& tier : SearchTables)
        for (auto& table : tier) {
            // std::free on nullptr does nothing, so a half-built set from TrySearchSet is freed
            // the same way.
            std::free(table);
            table = nullptr;
        }
    SearchEntries = 0;
    searchKilobytes = 0;
}

// The four search tables together take the given kilobytes; all or nothing.
int TrySearchSet(int kilobytes) {
    // Each of the four tables gets a quarter of the bytes; for example 820 kilobytes is 839680
    // bytes, 209920 per table.
    uint64_t entries = uint64_t(kilobytes) * 1024 / (4 * sizeof(SearchEntry));
    if (entries == 0 || entries > UINT32_MAX) return 0;
    for (auto& tier : SearchTables)
        for (auto& table : tier) {
            table = static_cast<SearchEntry*>(core::AllocateTable(entries, sizeof(SearchEntry)));
            // One failed table frees the ones already allocated, so SearchEntries is never nonzero
            // with a missing table.
            if (!table) {
                FreeSearchSet();
                return 0;
            }
        }
    SearchEntries = uint32_t(entries);
    searchKilobytes = kilobytes;
    return 1;
}

// The entry image for a store: bound kind from the window, clamped bounds and
// exact mate scores made relative to the node.
SearchEntry MakeStoreImage(const board::NodeRecord* node, board::Move best, uint32_t move2,
                           int score, int alpha, int beta, int depth, int flags) {
    if (score <= alpha) {
        flags |= EntryUpper;
        if (score < -BoundClamp) score = -BoundClamp;
    } else if (score >= beta) {
        flags |= EntryLower;
        if (score > BoundClamp) score = BoundClamp;
    } else if (score > board::MateBound) {
        score += node->ply - 1;
    } else if (score < -board::MateBound) {
        score -= node->ply - 1;
    }
    return EncodeEntry(node->key[1], best, move2, score, depth, flags);
}

void Decode(const SearchEntry& e, int tier, SearchEntry* slot, ProbeResult& out) {
    out.move = e.move;
    // The second-move word carries both a move and marks, split by the two masks.
    out.move2 = e.move2 & SecondMoveMask;
    out.marks = e.move2 & CarriedMarks;
    out.value = EntryValue(e);
    out.depth = EntryDepth(e);
    out.flags = EntryFlags(e);
    out.sn = EntrySn(e);
    out.tier = tier;
    out.slot = slot;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sizing and allocation

void SplitKilobytes(int64_t totalKilobytes, int& searchShare, int& evalShare) {
    // For 1024 kilobytes: s = (4096 + 4) / 5 = 820 and e = 204. For 1 kilobyte s is raised to 4
    // and e to 1, so the sum can exceed the total.
    int64_t s = (4 * totalKilobytes + 4) / 5;  // ceiling of 4/5
    if (s < 4) s = 4;
    int64_t e = totalKilobytes - s;
    if (e < 1) e = 1;
    searchShare = int(s);
    evalShare = int(e);
}

int64_t HashKilobytesFor(int megabytes) {
    int64_t kilobytes = int64_t(megabytes) * 1024;
    // One megabyte is 1024 kilobytes and gives 0, which SetHashSize reads as "leave the tables
    // alone".
    if (kilobytes <= IgnoredKilobytes) return 0;
    if (kilobytes < MinHashKilobytes) return MinHashKilobytes;
    if (kilobytes > MaxHashKilobytes) return MaxHashKilobytes;
    return kilobytes;
}

int AllocateSearchTables(int kilobytes) {
    FreeSearchSet();
    if (TrySearchSet(kilobytes)) return 1;
    core::SendInfoString("Not enough memory for Hash");
    // Returns 0 when both sizes fail, or when the failed size already was the fallback.
    return kilobytes != FallbackSearchKilobytes && TrySearchSet(FallbackSearchKilobytes);
}

int AllocateHash(int totalKilobytes) {
    int s, e;
    SplitKilobytes(totalKilobytes, s, e);
    int ok = AllocateSearchTables(s);
    // Both allocations always run; the result is 1 only if both succeeded.
    ok &= eval::AllocateEvalTables(e);
    return ok;
}

int SetHashSize(int megabytes) {
    int64_t total = HashKilobytesFor(megabytes);
    if (total == 0) return 0;
    int s, e;
    SplitKilobytes(total, s, e);
    // Fresh blocks come zeroed from the allocator, so no clearing pass is needed.
    int renewed = 0;
    // A missing table forces allocation even when the size is unchanged. The return value reports
    // only the search tables being renewed.
    if (s != searchKilobytes || !SearchTables[0][0]) {
        AllocateSearchTables(s);
        renewed = 1;
    }
    if (e != eval::evalKilobytes || !eval::EvalTables[0]) eval::AllocateEvalTables(e);
    return renewed;
}

bool HashAllocated() {
    return SearchEntries > 0 && SearchTables[0][0] && SearchTables[0][1] && SearchTables[1][0] &&
           SearchTables[1][1];
}

void ClearSearchTables() {
    if (!SearchEntries) return;
    for (auto& tier : SearchTables)
        for (auto* table : tier) std::memset(table, 0, size_t(SearchEntries) * sizeof(SearchEntry));
}

void FreeHashTables() {
    FreeSearchSet();
    eval::FreeEvalTables();
}

// ---------------------------------------------------------------------------
// Per-board tables

int AllocateBoardTables(board::Tree& tree) {
    FreeBoardTables(tree);
    // The auxiliary table is allocated only after the evaluation caches; any failure frees both
    // and returns 0.
    if (eval::AllocateCaches(tree))
        tree.auxTable = static_cast<uint64_t*>(core::AllocateTable(AuxEntries, sizeof(uint64_t)));
    if (tree.auxTable) return 1;
    FreeBoardTables(tree);
    return 0;
}

void ClearAuxTable(board::Tree& tree) {
    if (tree.auxTable) std::memset(tree.auxTable, 0, size_t(AuxEntries) * sizeof(uint64_t));
}

void ClearAllTables(board::Tree& tree) {
    ClearSearchTables();
    eval::ClearEvalTables();
    eval::ClearPawnCache(tree);
    ClearAuxTable(tree);
    eval::ClearMaterialTable(tree);
}

void FreeBoardTables(board::Tree& tree) {
    eval::FreeCaches(tree);
    std::free(tree.auxTable);
    tree.auxTable = nullptr;
}

// ---------------------------------------------------------------------------
// Search numbers and signatures

void NewSearchNumber() {
    // Wraps from LastSn back to FirstSn; the write count restarts so HashFull measures this search
    // only.
    searchNumber = searchNumber >= LastSn ? FirstSn : searchNumber + 1;
    hashWrites = 0;
}

void RecordSignature(uint32_t signature) {
    currentSignature = signature;
    signatures[0] = signature;
    signatures[LearnedSn] = signature;
    signatures[searchNumber & SnMask] = signature;
}

int SignatureMatches(int sn) {
    // Search numbers outside 0..SnMask never match, so an out-of-range value cannot index past the
    // array.
    return sn >= 0 && sn <= SnMask && signatures[sn] == currentSignature;
}

// ---------------------------------------------------------------------------
// Entries, probe and store

SearchEntry EncodeEntry(uint32_t upperKey, board::Move move, uint32_t move2, int value, int depth,
                        int flags) {
    // Value and depth are clamped to 16 and 8 signed bits: value low 16 bits, depth bits 16 to 23,
    // flags bits 24 to 31; a value of -5 stores as 0xfffb.
    if (value > INT16_MAX) value = INT16_MAX;
    if (value < INT16_MIN) value = INT16_MIN;
    if (depth > INT8_MAX) depth = INT8_MAX;
    if (depth < INT8_MIN) depth = INT8_MIN;
    SearchEntry e;
    e.move = move;
    e.move2 = move2;
    e.data = (uint32_t(value) & 0xffff) | ((uint32_t(depth) & 0xff) << 16) |
             (uint32_t(flags & 0xff) << 24);
    e.check = upperKey ^ e.move ^ e.move2 ^ e.data;
    return e;
}

int EntryMatches(const SearchEntry& e, uint32_t upperKey) {
    // Zeroed tables give search number 0, which marks an empty slot whatever its key bits.
    return EntrySn(e) != 0 && EntryKey(e) == upperKey;
}

uint32_t IndexKey(const board::NodeRecord* node) {
    // The en passant state is folded into the index key, so positions differing only in it may
    // land in different slots.
    return node->key[0] ^ board::EnPassantKey[node->flags & board::EpMask];
}

SearchEntry EntryWithData(uint32_t upperKey, board::Move move, uint32_t move2, uint32_t data) {
    return SearchEntry{upperKey ^ move ^ move2 ^ data, move, move2, data};
}

void SetEntryData(SearchEntry& e, uint32_t data) {
    // XORing out the old data word and in the new one keeps the check valid without knowing the
    // key.
    e.check ^= e.data ^ data;
    e.data = data;
}

int ProbeSearch(const board::NodeRecord* node, ProbeResult& out) {
    if (!SearchEntries) return 0;
    uint32_t index = HashIndex(node);
    for (int tier = 0; tier < 2; ++tier) {
        SearchEntry* slot = &SearchTables[tier][node->side][index];
        // A single copy is both tested and decoded, so the key check and the fields come from the
        // same words.
        SearchEntry copy = *slot;  // decode a copy, never the slot itself
        if (EntryMatches(copy, node->key[1])) {
            // Tiers are reported as 1 and 2, not 0 and 1.
            Decode(copy, tier + 1, slot, out);
            return 1;
        }
    }
    return 0;
}

void PrefetchSearch(const board::NodeRecord* node, int tiers) {
    if (!SearchEntries) return;
    uint32_t index = HashIndex(node);
    for (int tier = 0; tier < tiers; ++tier) __builtin_prefetch(&SearchTables[tier][node->side][index]);
}

int ProbeQuiesce(const board::NodeRecord* node, ProbeResult& out) {
    if (!SearchEntries) return 0;
    // Quiescence probes look only at tier 1.
    SearchEntry* slot = &SearchTables[0][node->side][HashIndex(node)];
    SearchEntry copy = *slot;
    if (!EntryMatches(copy, node->key[1])) return 0;
    Decode(copy, 1, slot, out);
    return 1;
}

void StoreSearch(const board::NodeRecord* node, board::Move best, int score, int alpha, int beta,
                 int depth, int mateThreat, uint32_t marks) {
    if (!SearchEntries) return;
    // 1. Flags and 2. the second-move word carrying only the marks.
    int flags = searchNumber | (mateThreat ? EntryMateThreat : 0);
    uint32_t move2 = marks & CarriedMarks;
    uint32_t index = HashIndex(node);
    SearchEntry* t1 = &SearchTables[0][node->side][index];
    SearchEntry* t2 = &SearchTables[1][node->side][index];
    SearchEntry old = *t1;
    int oldSn = EntrySn(old);

    // 3. Replacement. A deeper entry of this search keeps tier 1.
    if (oldSn == searchNumber && EntryDepth(old) > depth) {
        *t2 = MakeStoreImage(node, best, move2, score, alpha, beta, depth, flags);
        return;
    }
    int samePosition = EntryMatches(old, node->key[1]);
    // A learned entry in tier 1 stays unless the new result is for its own position and at least
    // as deep; it then keeps the learned number.
    if (oldSn == LearnedSn) {
        // Learned entries yield only to results at least as deep for their position.
        if (!samePosition) {
            *t2 = MakeStoreImage(node, best, move2, score, alpha, beta, depth, flags);
        } else if (depth >= EntryDepth(old)) {
            flags = (flags & ~SnMask) | LearnedSn;
            *t1 = MakeStoreImage(node, best, move2, score, alpha, beta, depth, flags);
        }
        return;
    }
    // The old entry of another position moves to tier 2 rather than being lost; a same-position
    // entry is simply overwritten.
    if (oldSn != 0 && !samePosition) *t2 = old;
    // Only a slot taken from an earlier search, or a shallow one, counts as a new write for
    // HashFull.
    if (oldSn != searchNumber || EntryDepth(old) < 1) ++hashWrites;
    // 4. Encode and write the whole record.
    *t1 = MakeStoreImage(node, best, move2, score, alpha, beta, depth, flags);
}

void StoreQuiesce(const board::NodeRecord* node, board::Move best, int score, int alpha, int beta,
                  int qdepth) {
    if (!SearchEntries) return;
    SearchEntry* t1 = &SearchTables[0][node->side][HashIndex(node)];
    int oldSn = EntrySn(*t1);
    // A quiescence result never replaces a full-depth entry of this search or a learned one.
    if (EntryDepth(*t1) > 0 && (oldSn == searchNumber || oldSn == LearnedSn)) return;
    *t1 = MakeStoreImage(node, best, 0, score, alpha, beta, qdepth, searchNumber);
}

int HashFull() {
    if (!SearchEntries) return 0;
    // With 1000 writes over 4000 entries this gives 125; the result is capped at 1000.
    uint64_t permille = uint64_t(hashWrites) * 500 / SearchEntries;
    return permille > 1000 ? 1000 : int(permille);
}

}  // namespace search
