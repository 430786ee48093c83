// LZ77 over a file-wide set of 24 back-reference distances, then one
// canonical prefix code over literals and (distance slot, length code)
// pairs. Each 8192-byte block is coded on its own so that the reader can
// decode any block without its neighbours; a block that does not shrink is
// stored as it is.
#include "tbgen/tbencode.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <utility>

#include "tablebases/format.h"

namespace tablebases {

namespace {

// ParseBlock emits a match only when it covers at least two bytes; a single repeated byte is
// cheaper as one literal symbol than as a match symbol.
constexpr uint32_t MinMatch = 2;
// Caps on code lengths: 24 for the main code, 15 for the two codes that pack its length list.
// Build indexes arrays of MaxCodeLength + 1, so neither cap may exceed MaxCodeLength.
constexpr int MainCodeLimit = 24;
constexpr int SmallCodeLimit = 15;
// ChooseDistances scans every block of files up to 256 blocks long. Longer files are sampled with
// a stride of blocks / 256, so at least 256 blocks are scanned; for example, 1000 blocks give
// stride 3 and blocks 0, 3, ..., 999.
constexpr uint32_t SampleBlocks = 256;

// Bits gather in acc_ and reach out_ only as whole bytes, so out_ lacks the last partial byte
// until Align is called.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Appends the low n bits of v, most significant first (n <= 32).
    void Put(uint32_t v, int n) {
        // Put(5, 3) shifts in the bits 1, 0, 1 in that order.
        for (int i = n - 1; i >= 0; i--) {
            acc_ = static_cast<uint8_t>((acc_ << 1) | ((v >> i) & 1));
            if (++fill_ == 8) {
                out_.push_back(acc_);
                acc_ = 0;
                fill_ = 0;
            }
        }
        bits_ += static_cast<uint64_t>(n);
    }
    // Pads with zero bits to the next byte boundary; with fill_ at 3 it adds 5 zero bits, and at 0
    // it adds nothing.
    void Align() {
        if (fill_) Put(0, 8 - fill_);
    }
    uint64_t Bits() const { return bits_; }

private:
    std::vector<uint8_t>& out_;
    uint8_t acc_ = 0;
    int fill_ = 0;
    uint64_t bits_ = 0;
};

// Canonical codes from lengths, the same assignment the reader makes.
struct PrefixCode {
    std::vector<uint8_t> length;
    std::vector<uint32_t> code;
    bool lone = false;   // one used symbol: it is written with no bits

    // Each length's first code is (first code of the previous length + that length's count) << 1,
    // and equal lengths take consecutive codes in symbol order. Example: lengths {1,2,2} give
    // codes 0, 10, 11.
    void Build(const uint64_t* freq, int count, int limit) {
        length.assign(static_cast<size_t>(count), 0);
        huffman_encode_lengths(freq, count, limit, length.data());
        code.assign(static_cast<size_t>(count), 0);
        int used = 0;
        uint32_t perLength[MaxCodeLength + 1] = {};
        for (int s = 0; s < count; s++) {
            perLength[length[s]]++;
            used += length[s] != 0;
        }
        // A single used symbol gets length 1 from huffman_encode_lengths, but Put never emits it.
        lone = used == 1;
        uint32_t next[MaxCodeLength + 1] = {};
        uint32_t c = 0;
        // Unused symbols were counted under length 0; clearing that count keeps them from shifting
        // the length-1 codes.
        perLength[0] = 0;
        for (int len = 1; len <= MaxCodeLength; len++) {
            c = (c + perLength[len - 1]) << 1;
            next[len] = c;
        }
        for (int s = 0; s < count; s++)
            if (length[s]) code[s] = next[length[s]]++;
    }
    void Put(BitWriter& w, int s) const {
        if (!lone) w.Put(code[s], length[s]);
    }
};

// symbol is either a literal byte value or a match symbol. For a match, extra holds the low part
// of the length in extraBits bits.
struct Token {
    uint16_t symbol;
    uint8_t extraBits;
    uint32_t extra;
};

// A token in 26 bits: symbol (10), extra bits (4), extra (12).
static_assert(SymbolCount <= 1024 && BlockSize <= 8192, "token fields too narrow");
// Pass 1 caches its tokens as one uint32 each in this packed form.
uint32_t PackToken(const Token& t) { return uint32_t(t.symbol) | uint32_t(t.extraBits) << 10 | t.extra << 14; }
Token UnpackToken(uint32_t v) { return Token{uint16_t(v & 1023), uint8_t((v >> 10) & 15), v >> 14}; }

// Length code and extra bits of a match length.
Token LengthToken(int slot, uint32_t length) {
    // Match symbols sit after the literals, LengthCodes per distance slot. Short lengths map
    // directly to a code with no extra bits. For a longer length, n is chosen so that 2^n + 14 <=
    // length < 2^(n+1) + 14. Example: length 20 gives n = 2 and extra 20 - 4 - 14 = 2, written in
    // 2 bits.
    Token t{};
    if (length <= ShortLengthCodes) {
        t.symbol = static_cast<uint16_t>(LiteralCount + slot * LengthCodes + int(length) - 1);
        return t;
    }
    int n = 1;
    while ((2u << n) + 14 <= length) n++;   // 2^n + 14 <= length < 2^(n+1) + 14
    t.symbol = static_cast<uint16_t>(LiteralCount + slot * LengthCodes + n + ShortLengthCodes - 1);
    t.extraBits = static_cast<uint8_t>(n);
    t.extra = length - (1u << n) - 14;
    return t;
}

// Greedy parse of one block with the file's distances.
void ParseBlock(const uint8_t* block, uint32_t size, const uint32_t* distances, std::vector<Token>& tokens) {
    // Greedy: at each byte it takes the longest match over all slots, and a strict > keeps the
    // earlier slot on ties. Matches never reach before the block's start, so the block decodes on
    // its own.
    tokens.clear();
    uint32_t at = 0;
    while (at < size) {
        uint32_t best = 0;
        int bestSlot = 0;
        for (int slot = 0; slot < DistanceSlots; slot++) {
            const uint32_t d = distances[slot];
            if (d == 0 || d > at) continue;
            const uint8_t* from = block + at - d;
            uint32_t n = 0;
            const uint32_t room = size - at;
            while (n < room && from[n] == block[at + n]) n++;
            if (n > best) best = n, bestSlot = slot;
            if (n == room) break;   // no later slot can match more
        }
        // A failed or one-byte match becomes a literal whose symbol is the byte value.
        if (best >= MinMatch) {
            tokens.push_back(LengthToken(bestSlot, best));
            at += best;
        } else {
            tokens.push_back(Token{block[at], 0, 0});
            at++;
        }
    }
}

// The 24 distances that the best matches of a sample of blocks use most.
void ChooseDistances(const uint8_t* data, uint64_t size, uint32_t* distances) {
    // For each sampled block, a hash chain over 3-byte prefixes (32768 buckets, at most 32 probes
    // per position) finds the longest earlier match inside the block. That match adds its length -
    // 1 to its distance's weight, since one match symbol replaces that many literals. The 24
    // heaviest distances win.
    const uint64_t blocks = (size + BlockSize - 1) / BlockSize;
    const uint64_t step = blocks > SampleBlocks ? blocks / SampleBlocks : 1;
    std::vector<uint64_t> weight(BlockSize, 0);
    std::vector<int32_t> head(1 << 15), chain(BlockSize);
    for (uint64_t b = 0; b < blocks; b += step) {
        const uint8_t* block = data + b * BlockSize;
        // The file's last block may be shorter than BlockSize.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(BlockSize, size - b * BlockSize));
        std::fill(head.begin(), head.end(), -1);
        auto hash = [&](uint32_t i) {
            return ((uint32_t(block[i]) << 10) ^ (uint32_t(block[i + 1]) << 5) ^ block[i + 2]) & 0x7FFF;
        };
        uint32_t i = 0;
        uint32_t inserted = 0;
        // The hash reads three bytes, so fewer than three remaining bytes end the scan.
        while (i + 2 < n) {
            // Positions are inserted lazily up to i, including those skipped inside a match. The
            // chains therefore hold only earlier positions, and every found distance is at least
            // 1.
            for (; inserted < i; inserted++) {
                if (inserted + 2 >= n) break;
                const uint32_t h = hash(inserted);
                chain[inserted] = head[h];
                head[h] = static_cast<int32_t>(inserted);
            }
            uint32_t best = 0, bestDistance = 0;
            int probes = 32;
            // Chains run newest first, so among equal lengths the nearest distance is kept.
            for (int32_t p = head[hash(i)]; p >= 0 && probes-- > 0; p = chain[p]) {
                uint32_t len = 0;
                while (i + len < n && block[p + len] == block[i + len]) len++;
                if (len > best) best = len, bestDistance = i - static_cast<uint32_t>(p);
            }
            // Matches shorter than 3 add no weight, and the scan moves on by one byte.
            if (best >= 3) {
                weight[bestDistance] += best - 1;
                i += best;
            } else {
                i++;
            }
        }
    }
    std::vector<std::pair<uint64_t, uint32_t>> ranked;
    for (uint32_t d = 1; d < BlockSize; d++)
        if (weight[d]) ranked.push_back({weight[d], d});
    // The sort is stable over an ascending list of distances, so equal weights keep the smaller
    // distance first.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    int used = 0;
    for (const auto& r : ranked) {
        if (used == DistanceSlots) break;
        distances[used++] = r.second;
    }
    // Unused slots get the nearest distances not yet taken.
    for (uint32_t d = 1; used < DistanceSlots; d++)
        if (std::find(distances, distances + used, d) == distances + used) distances[used++] = d;
    // Slots end in ascending order whatever their weights. If only five distances had weight, the
    // other 19 slots get the smallest distances from 1 up that were not taken.
    std::sort(distances, distances + DistanceSlots);
}

// Writes big-endian into bytes that already exist; the caller must resize first.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Bits needed to write v: 0 gives 0, 5 gives 3, 8192 gives 14.
int BitLength(uint32_t v) {
    int n = 0;
    while (v >> n) n++;
    return n;
}

// Lists of up to 128 lengths: a W-bit length each, 4-bit runs after zeros.
void WriteShortLengths(BitWriter& w, const uint8_t* lengths, int count) {
    // count must be positive. One flag bit marks an all-zero list; otherwise a 5-bit width
    // precedes the lengths. Example: {3,0,0,0,2} writes 0, width 2, then 3, 0, a run of 2, and 2.
    const uint8_t top = *std::max_element(lengths, lengths + count);
    if (top == 0) {
        w.Put(1, 1);
        return;
    }
    w.Put(0, 1);
    const int width = BitLength(top);
    w.Put(static_cast<uint32_t>(width), 5);
    for (int i = 0; i < count;) {
        w.Put(lengths[i], width);
        if (lengths[i++] != 0) continue;
        int zeros = 0;
        while (zeros < 15 && i + zeros < count && lengths[i + zeros] == 0) zeros++;
        w.Put(static_cast<uint32_t>(zeros), 4);
        i += zeros;
    }
}

// Long lists: literal lengths and runs, packed with two small codes.
void WriteLongLengths(BitWriter& w, const uint8_t* lengths, int count) {
    // Runs shorter than 3 become plain length items. Longer runs become item 32 + length plus run
    // - 2, written directly below 32 or as 32 + e with e extra bits. Example: a run of 40 gives r
    // = 38, e = 2, symbol 34, extra 38 - 31 - 4 = 3.
    if (*std::max_element(lengths, lengths + count) == 0) {
        w.Put(1, 1);
        return;
    }
    w.Put(0, 1);
    struct Item { int a; int b; uint32_t extra; int extraBits; };
    std::vector<Item> items;
    for (int i = 0; i < count;) {
        int run = 1;
        while (i + run < count && lengths[i + run] == lengths[i]) run++;
        if (run < 3) {
            items.push_back({lengths[i], -1, 0, 0});
            i++;
            continue;
        }
        const uint32_t r = static_cast<uint32_t>(run - 2);
        if (r < 32) {
            items.push_back({32 + lengths[i], static_cast<int>(r), 0, 0});
        } else {
            int e = 0;
            while ((2u << e) + 31 <= r) e++;   // 2^e + 31 <= r < 2^(e+1) + 31
            items.push_back({32 + lengths[i], 32 + e, r - 31 - (1u << e), e});
        }
        i += run;
    }
    uint64_t fa[LengthCodeSymbols] = {}, fb[LengthCodeSymbols] = {};
    for (const Item& it : items) {
        fa[it.a]++;
        if (it.b >= 0) fb[it.b]++;
    }
    // The two small codes' lengths go first, as one short list, and then the items coded with
    // them.
    PrefixCode a, b;
    a.Build(fa, LengthCodeSymbols, SmallCodeLimit);
    b.Build(fb, LengthCodeSymbols, SmallCodeLimit);
    uint8_t small[2 * LengthCodeSymbols];
    std::copy(a.length.begin(), a.length.end(), small);
    std::copy(b.length.begin(), b.length.end(), small + LengthCodeSymbols);
    WriteShortLengths(w, small, 2 * LengthCodeSymbols);
    for (const Item& it : items) {
        a.Put(w, it.a);
        if (it.b < 0) continue;
        b.Put(w, it.b);
        if (it.extraBits) w.Put(it.extra, it.extraBits);
    }
}

}  // namespace

// Zero frequencies get length 0, and a single used symbol gets length 1. The heap orders ties by
// node number, so the same input always gives the same lengths. A tree deeper than maxLength is
// rebuilt from weights halved with rounding up. Weights settle at 1 and give depth ceil(log2
// used), so the loop ends only if that fits maxLength.
void huffman_encode_lengths(const uint64_t* freqIn, int count, int maxLength, uint8_t* lengths) {
    std::vector<uint64_t> freq(freqIn, freqIn + count);
    std::fill(lengths, lengths + count, 0);
    int used = 0, only = 0;
    for (int s = 0; s < count; s++)
        if (freq[s]) used++, only = s;
    if (used == 0) return;
    if (used == 1) {
        lengths[only] = 1;
        return;
    }
    for (;;) {
        // Plain Huffman over a heap of (weight, node); nodes >= count are merges.
        std::vector<int> parent(2 * static_cast<size_t>(count), -1);
        using Entry = std::pair<uint64_t, int>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
        for (int s = 0; s < count; s++)
            if (freq[s]) heap.push({freq[s], s});
        int next = count;
        while (heap.size() > 1) {
            Entry x = heap.top();
            heap.pop();
            Entry y = heap.top();
            heap.pop();
            parent[x.second] = parent[y.second] = next;
            heap.push({x.first + y.first, next++});
        }
        int longest = 0;
        for (int s = 0; s < count; s++) {
            if (!freq[s]) continue;
            int depth = 0;
            for (int n = s; parent[n] >= 0; n = parent[n]) depth++;
            lengths[s] = static_cast<uint8_t>(depth);
            longest = std::max(longest, depth);
        }
        if (longest <= maxLength) return;
        // Too deep: flatten the weights and try again.
        for (uint64_t& f : freq)
            if (f) f = (f + 1) / 2;
    }
}

// out is cleared first, so it stays empty when the function returns false: for empty input or more
// than 0xFFFFFFF blocks. The image is the header followed by every block's stored bytes in order.
bool comp_encode_buffer(const uint8_t* data, uint64_t size, std::vector<uint8_t>& out) {
    out.clear();
    if (size == 0) return false;
    const uint64_t blockCount64 = (size + BlockSize - 1) / BlockSize;
    if (blockCount64 > 0xFFFFFFF) return false;
    const uint32_t blocks = static_cast<uint32_t>(blockCount64);
    // Example: 20000 bytes give 3 blocks, and the last holds 20000 - 16384 = 3616; a multiple of
    // 8192 gives a full last block.
    const uint32_t lastSize = static_cast<uint32_t>(size - uint64_t(blocks - 1) * BlockSize);

    uint32_t distances[DistanceSlots];
    ChooseDistances(data, size, distances);

    // Pass 1: symbol frequencies of the whole file. The parse is the
    // costly part, so its tokens are kept for pass 2, packed, up to half a
    // token per input byte and 512 MB; blocks past that are parsed again.
    std::vector<Token> tokens;
    std::vector<uint64_t> freq(SymbolCount, 0);
    auto blockAt = [&](uint32_t b) { return data + uint64_t(b) * BlockSize; };
    auto sizeOf = [&](uint32_t b) { return b + 1 == blocks ? lastSize : BlockSize; };
    std::vector<uint32_t> kept;
    std::vector<uint64_t> keptStart(1, 0);
    // A block's tokens are kept only if every earlier block's were. Kept blocks therefore form a
    // prefix, and keptStart[b] .. keptStart[b + 1] bounds block b's tokens.
    const uint64_t keepLimit = std::min<uint64_t>(size / 2, uint64_t(1) << 27);
    for (uint32_t b = 0; b < blocks; b++) {
        ParseBlock(blockAt(b), sizeOf(b), distances, tokens);
        for (const Token& t : tokens) freq[t.symbol]++;
        if (keptStart.size() == b + 1 && kept.size() + tokens.size() <= keepLimit) {
            for (const Token& t : tokens) kept.push_back(PackToken(t));
            keptStart.push_back(kept.size());
        }
    }
    PrefixCode code;
    code.Build(freq.data(), SymbolCount, MainCodeLimit);

    // Pass 2: code each block; keep it as it is when that is no smaller.
    std::vector<uint8_t> body;
    std::vector<uint32_t> compSizes(blocks), crcs(2 * size_t(blocks));
    std::vector<uint8_t> coded;
    for (uint32_t b = 0; b < blocks; b++) {
        const uint8_t* block = blockAt(b);
        const uint32_t n = sizeOf(b);
        // Block b was kept exactly when keptStart has an entry past b.
        if (b + 1 < keptStart.size()) {
            tokens.clear();
            for (uint64_t i = keptStart[b]; i < keptStart[b + 1]; i++) tokens.push_back(UnpackToken(kept[i]));
        } else {
            ParseBlock(block, n, distances, tokens);
        }
        coded.clear();
        // Each block gets its own writer and alignment, so it starts on a byte and its byte size
        // is its stored size.
        BitWriter w(coded);
        for (const Token& t : tokens) {
            code.Put(w, t.symbol);
            if (t.extraBits) w.Put(t.extra, t.extraBits);
        }
        w.Align();
        // A block that codes to nothing (one lone literal) is stored too: a
        // size field of 0 would read as 2^S.
        const bool shrinks = !coded.empty() && coded.size() < n;
        const uint8_t* stored = shrinks ? coded.data() : block;
        const uint32_t storedSize = shrinks ? static_cast<uint32_t>(coded.size()) : n;
        compSizes[b] = storedSize;
        // Two CRCs per block: one over the plain bytes and one over the bytes actually stored,
        // which are the same bytes for a block stored as it is.
        crcs[2 * size_t(b)] = comp_crc(block, n);
        crcs[2 * size_t(b) + 1] = comp_crc(stored, storedSize);
        body.insert(body.end(), stored, stored + storedSize);
    }

    // Header: fixed part, CRC pairs, size and distance fields, code lengths.
    uint32_t widest = lastSize;
    // One field width serves every stored size, the last block's size and every distance; a widest
    // value of 8192 gives 14 bits.
    for (uint32_t s : compSizes) widest = std::max(widest, s);
    for (uint32_t d : distances) widest = std::max(widest, d);
    const int sizeBits = BitLength(widest);

    std::vector<uint8_t>& h = out;
    h.assign(FixedHeaderBytes, 0);
    std::memcpy(h.data(), Banner, BannerBytes);
    h[HeaderBlockSizeOffset] = static_cast<uint8_t>(BlockSize >> 8);
    h[HeaderBlockSizeOffset + 1] = static_cast<uint8_t>(BlockSize & 255);
    h[HeaderSizeBitsOffset] = static_cast<uint8_t>(sizeBits);
    h[HeaderSlotsOffset] = DistanceSlots;
    Put32(h, HeaderBlocksOffset, blocks);
    Put32(h, HeaderTagOffset, FormatTag);
    // The CRC pairs follow the fixed part at 4 big-endian bytes each, in block order.
    for (uint32_t c : crcs) {
        h.resize(h.size() + 4);
        Put32(h, h.size() - 4, c);
    }
    {
        // Separate aligned writers let the size fields and the code-length list each start on a
        // byte.
        BitWriter w(h);
        for (uint32_t s : compSizes) w.Put(s, sizeBits);
        w.Put(lastSize, sizeBits);
        for (uint32_t d : distances) w.Put(d, sizeBits);
        w.Align();
    }
    {
        BitWriter w(h);
        WriteLongLengths(w, code.length.data(), SymbolCount);
        w.Align();
    }
    // The header's last 4 bytes hold its CRC. The header length is written before the CRC is
    // taken, so the CRC covers it.
    h.resize(h.size() + 4);
    const uint32_t headerBytes = static_cast<uint32_t>(h.size());
    Put32(h, HeaderLengthOffset, headerBytes);
    Put32(h, headerBytes - 4, comp_crc(h.data(), headerBytes - 4));
    h.insert(h.end(), body.begin(), body.end());
    return true;
}

// The whole image is built in memory before any write. The result is false if encoding fails, the
// write is short or the flush fails; the file is left open.
bool comp_encode_file(const uint8_t* data, uint64_t size, FILE* file) {
    std::vector<uint8_t> image;
    if (!comp_encode_buffer(data, size, image)) return false;
    return fwrite(image.data(), 1, image.size(), file) == image.size() && fflush(file) == 0;
}

}  // namespace tablebases
