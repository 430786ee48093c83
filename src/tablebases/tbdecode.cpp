// Compressed tablebase files: header check, prefix-code tables and block
// decoding. The file is untrusted: every count, size, length and distance it
// supplies is checked before use.
#include "tablebases/tbdecode.h"

#include <sys/types.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "tablebases/bitreader.h"
#include "tablebases/tbassert.h"

namespace tablebases {

namespace {

// Slicing by eight: slice[0] is the common reflected table and slice[k]
// carries a byte k places further. Ours adds the polynomial in every round
// the common one does not, and leaves it out where the common one adds it,
// so each of its entries is the common entry xor a constant (byteConstant,
// its entry for 0). Eight bytes at a time thus go through the common tables
// and then take the constant that eight zero bytes would have added.
struct CrcTables {
    uint32_t slice[8][256];
    uint32_t byteConstant;    // our table's entry for 0
    uint32_t eightConstant;   // eight zero bytes through our table from 0
    constexpr CrcTables() : slice(), byteConstant(0), eightConstant(0) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t x = i;
            for (int round = 0; round < 8; round++) x = (x & 1) ? (x >> 1) ^ 0xEDB88320u : (x >> 1);
            slice[0][i] = x;
        }
        for (int k = 1; k < 8; k++)
            for (uint32_t i = 0; i < 256; i++)
                slice[k][i] = (slice[k - 1][i] >> 8) ^ slice[0][slice[k - 1][i] & 255];
        uint32_t c = 0;
        for (int round = 0; round < 8; round++) c = (c & 1) ? (c >> 1) : ((c >> 1) ^ 0xEDB88320u);
        byteConstant = c;
        uint32_t z = 0;
        for (int n = 0; n < 8; n++) z = (z >> 8) ^ slice[0][z & 255] ^ byteConstant;
        eightConstant = z;
    }
};
constexpr CrcTables Crc;

constexpr bool LittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

uint32_t Le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return LittleEndian ? v : __builtin_bswap32(v);
}

uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The block decoder's bit reader: the same bit order as BitReader, but a
// 64-bit window refilled eight bytes at a time, so that one refill covers a
// whole token (a code of at most 31 bits and at most 17 extra bits). Bytes
// past the end read as 0; Overrun() tells whether any were used.
class BlockBits {
public:
    BlockBits(const uint8_t* data, uint32_t size) : data_(data), size_(size), fastEnd_(size < 8 ? 0 : size - 7) {}

    // At least 56 unread bits in the window afterwards.
    void Refill() {
        if (pos_ < fastEnd_) {
            uint64_t word;
            std::memcpy(&word, data_ + pos_, 8);
            if (LittleEndian) word = __builtin_bswap64(word);
            // Bits below the unread ones may already hold some of these
            // bytes: the same values, so or-ing them again changes nothing.
            window_ |= word >> count_;
            pos_ += static_cast<uint32_t>((63 - count_) >> 3);
            count_ |= 56;
            return;
        }
        for (; count_ <= 56; count_ += 8, pos_++)
            window_ |= uint64_t(pos_ < size_ ? data_[pos_] : 0) << (56 - count_);
    }
    // Starts `bits` bits in, as if they had been read.
    void Start(uint32_t bits) {
        pos_ = bits / 8;
        Refill();
        Skip(static_cast<int>(bits % 8));
    }
    uint32_t Peek(int n) const { return static_cast<uint32_t>(window_ >> (64 - n)); }
    void Skip(int n) {
        window_ <<= n;
        count_ -= n;
    }
    uint32_t Read(int n) {
        if (n == 0) return 0;
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    uint64_t Consumed() const { return uint64_t(pos_) * 8 - uint64_t(count_); }
    bool Overrun() const { return Consumed() > uint64_t(size_) * 8; }

private:
    const uint8_t* data_;
    uint32_t size_;
    uint32_t fastEnd_;       // below it eight whole bytes can be loaded
    uint32_t pos_ = 0;       // next byte to load; may pass size_
    uint64_t window_ = 0;    // unread bits at the top
    int count_ = 0;
};

// Reads one symbol; the table is complete and built by us, so the tree walk
// always ends at a leaf within MaxCodeLength steps.
inline int DecodeSymbol(const huffman_decode& code, BitReader& in) {
    int e = code.table[in.Peek(code.bits)];
    if (e >= 0) {
        in.Skip(e & 31);
        return e >> 5;
    }
    in.Skip(code.bits);
    for (;;) {
        e = code.table[-e + static_cast<int>(in.Read(1))];
        if (e >= 0) return e;
    }
}

// Code-length format: a flag for "all zero"; short lists as W-bit lengths
// with 4-bit zero runs; long lists through two small codes (A: lengths and
// run markers, B: run lengths) whose own 128 lengths come first.
int ReadLengths(BitReader& in, uint8_t* out, int count) {
    if (in.Read(1)) {
        std::memset(out, 0, static_cast<size_t>(count));
        return CompOk;
    }
    if (count <= SmallCodeCount) {
        int width = static_cast<int>(in.Read(5));
        int i = 0;
        while (i < count) {
            uint32_t v = in.Read(width);
            if (v > MaxCodeLength) return CompErrCode;
            out[i++] = static_cast<uint8_t>(v);
            if (v == 0) {
                int zeros = static_cast<int>(in.Read(4));
                if (zeros > count - i) return CompErrCode;
                std::memset(out + i, 0, static_cast<size_t>(zeros));
                i += zeros;
            }
            if (in.overrun()) return CompErrCode;
        }
        return CompOk;
    }

    uint8_t small[2 * LengthCodeSymbols];
    int err = ReadLengths(in, small, 2 * LengthCodeSymbols);
    if (err) return err;
    huffman_decode* codes = new (std::nothrow) huffman_decode[2];
    if (!codes) return CompErrMemory;
    huffman_decode& a = codes[0];
    huffman_decode& b = codes[1];
    err = huffman_decode_create(&a, small, LengthCodeSymbols, LengthCodeLookupBits);
    if (!err) err = huffman_decode_create(&b, small + LengthCodeSymbols, LengthCodeSymbols, LengthCodeLookupBits);
    int i = 0;
    while (!err && i < count) {
        if (a.empty) { err = CompErrCode; break; }
        int sa = DecodeSymbol(a, in);
        if (sa < 32) {
            out[i++] = static_cast<uint8_t>(sa);
        } else {
            if (b.empty) { err = CompErrCode; break; }
            int sb = DecodeSymbol(b, in);
            uint32_t run;
            if (sb < 32) {
                run = static_cast<uint32_t>(sb);
            } else {
                int e = sb - 32;
                if (e > 16) { err = CompErrCode; break; }   // far beyond any list
                run = (1u << e) + in.Read(e) + 31;
            }
            if (run + 2 > static_cast<uint32_t>(count - i)) { err = CompErrCode; break; }
            std::memset(out + i, sa & 31, run + 2);
            i += static_cast<int>(run + 2);
        }
        if (in.overrun()) err = CompErrCode;
    }
    delete[] codes;
    return err;
}

}  // namespace

struct decode_info {
    int32_t magic;
    uint32_t blockCount;
    uint32_t lastSize;                 // decoded size of the last block
    uint32_t distances[DistanceSlots];
    // Offsets: one 64-bit base per group of 16 blocks (plus the end of the
    // data), and per block a 16-bit distance: forward from its group's base
    // for the first 8, back from the next base, less one, for the last 8.
    uint64_t* groupBase;
    uint16_t* blockDelta;
    uint32_t* crcs;                    // decoded and compressed CRC per block, or null
    huffman_decode code;
};

uint32_t comp_crc(const uint8_t* data, uint32_t size, uint32_t crc) {
    const uint32_t (&t)[8][256] = Crc.slice;
    for (; size >= 8; size -= 8, data += 8) {
        const uint32_t lo = crc ^ Le32(data), hi = Le32(data + 4);
        crc = t[7][lo & 255] ^ t[6][(lo >> 8) & 255] ^ t[5][(lo >> 16) & 255] ^ t[4][lo >> 24] ^
              t[3][hi & 255] ^ t[2][(hi >> 8) & 255] ^ t[1][(hi >> 16) & 255] ^ t[0][hi >> 24] ^ Crc.eightConstant;
    }
    for (; size > 0; size--, data++) crc = (crc >> 8) ^ t[0][(crc ^ *data) & 255] ^ Crc.byteConstant;
    return crc;
}

int huffman_decode_create(huffman_decode* code, const uint8_t* lengths, int count, int bits) {
    TB_ASSERT(count >= 1 && count <= SymbolCount && bits >= 1 && bits <= MainLookupBits);
    const int lookup = 1 << bits;
    code->bits = bits;
    code->empty = true;
    std::memset(code->table, 0, sizeof code->table);

    int perLength[MaxCodeLength + 1] = {};
    int used = 0, only = 0;
    for (int s = 0; s < count; s++) {
        if (lengths[s] > MaxCodeLength) return CompErrCode;
        if (lengths[s]) used++, only = s;
        perLength[lengths[s]]++;
    }
    if (used == 0) return CompOk;
    if (used == 1) {
        // A lone symbol costs no bits at all.
        if (lengths[only] != 1) return CompErrCode;
        for (int i = 0; i < lookup; i++) code->table[i] = static_cast<int16_t>(only * 32);
        code->empty = false;
        return CompOk;
    }
    // Complete prefix code: the Kraft sum must be exactly 1.
    uint32_t nodes = 0;
    for (int len = MaxCodeLength; len >= 1; len--) {
        nodes += static_cast<uint32_t>(perLength[len]);
        if (nodes & 1) return CompErrCode;
        nodes >>= 1;
    }
    if (nodes != 1) return CompErrCode;

    // Canonical codes: by length, then by symbol number.
    uint32_t next[MaxCodeLength + 2];
    uint32_t c = 0;
    perLength[0] = 0;
    for (int len = 1; len <= MaxCodeLength; len++) {
        c = (c + static_cast<uint32_t>(perLength[len - 1])) << 1;
        next[len] = c;
    }
    constexpr int16_t Unset = 0x7FFF;
    int free = lookup;
    for (int s = 0; s < count; s++) {
        int len = lengths[s];
        if (!len) continue;
        uint32_t v = next[len]++;
        if (len <= bits) {
            uint32_t first = v << (bits - len);
            for (uint32_t i = 0; i < (1u << (bits - len)); i++)
                code->table[first + i] = static_cast<int16_t>(s * 32 + len);
            continue;
        }
        uint32_t prefix = v >> (len - bits);
        int16_t* slot = &code->table[prefix];
        for (int i = len - bits - 1; i >= 0; i--) {
            // Lookup entries start at 0, tree entries at Unset (0 is symbol 0 there).
            const bool inTree = slot >= code->table + lookup;
            if (inTree ? *slot == Unset : *slot == 0) {
                TB_ASSERT(free + 2 <= lookup + 2 * SymbolCount);
                code->table[free] = code->table[free + 1] = Unset;
                *slot = static_cast<int16_t>(-free);
                free += 2;
            }
            if (*slot >= 0) return CompErrCode;   // cannot happen for a complete canonical code
            const int node = -*slot;
            slot = &code->table[node + ((v >> i) & 1)];
        }
        *slot = static_cast<int16_t>(s);
    }
    code->empty = false;
    return CompOk;
}

int comp_open_file(decode_info** out, FILE* file, int checkCrc) {
    *out = nullptr;
    if (fseeko(file, 0, SEEK_END) != 0) return CompErrRead;
    off_t end = ftello(file);
    if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) return CompErrRead;
    const uint64_t fileSize = static_cast<uint64_t>(end);

    // Step 1: fixed part of the header.
    uint8_t fixed[FixedHeaderBytes];
    if (fread(fixed, 1, FixedHeaderBytes, file) != FixedHeaderBytes) return CompErrRead;
    if (std::memcmp(fixed, Banner, BannerBytes) != 0) return CompErrHeader;
    const uint32_t headerBytes = Be32(fixed + HeaderLengthOffset);
    const int sizeBits = fixed[HeaderSizeBitsOffset];
    const uint32_t blocks = Be32(fixed + HeaderBlocksOffset);
    if (fixed[HeaderSlotsOffset] != DistanceSlots || Be32(fixed + HeaderTagOffset) != FormatTag)
        return CompErrHeader;
    if (sizeBits < 1 || sizeBits > MaxSizeBits) return CompErrHeader;
    if (headerBytes < MinHeaderBytes || blocks == 0) return CompErrSizes;
    if (MinHeaderBytes + uint64_t(8) * blocks > headerBytes) return CompErrSizes;
    if (headerBytes > fileSize) return CompErrRead;

    uint8_t* header = static_cast<uint8_t*>(std::malloc(headerBytes));
    if (!header) return CompErrMemory;
    std::memcpy(header, fixed, FixedHeaderBytes);
    int err = CompOk;
    decode_info* info = nullptr;
    if (fread(header + FixedHeaderBytes, 1, headerBytes - FixedHeaderBytes, file) != headerBytes - FixedHeaderBytes)
        err = CompErrRead;
    else if (comp_crc(header, headerBytes - 4) != Be32(header + headerBytes - 4))
        err = CompErrHeader;
    if (!err) {
        info = new (std::nothrow) decode_info();
        if (!info) err = CompErrMemory;
    }
    if (!err) {
        info->magic = DecodeInfoMagic;
        info->blockCount = blocks;
        const uint32_t groups = (blocks + 15) / 16;
        info->groupBase = new (std::nothrow) uint64_t[groups + 1];
        info->blockDelta = new (std::nothrow) uint16_t[blocks];
        info->crcs = checkCrc ? new (std::nothrow) uint32_t[2 * uint64_t(blocks)] : nullptr;
        if (!info->groupBase || !info->blockDelta || (checkCrc && !info->crcs)) err = CompErrMemory;
    }
    uint8_t* lengths = nullptr;
    uint32_t* sizes = nullptr;
    if (!err) {
        lengths = new (std::nothrow) uint8_t[SymbolCount];
        sizes = new (std::nothrow) uint32_t[blocks];
        if (!lengths || !sizes) err = CompErrMemory;
    }
    if (!err) {
        if (info->crcs)
            for (uint64_t i = 0; i < 2 * uint64_t(blocks); i++) info->crcs[i] = Be32(header + FixedHeaderBytes + 4 * i);

        // Step 2: block sizes, the last block's decoded size and the distances.
        const uint32_t fieldsStart = FixedHeaderBytes + 8 * blocks;
        BitReader fields(header + fieldsStart, headerBytes - 4 - fieldsStart);
        const uint32_t full = 1u << sizeBits;
        for (uint32_t b = 0; b <= blocks; b++) {
            uint32_t size = fields.Read(sizeBits);
            if (size == 0) size = full;
            if (size > BlockSize) err = CompErrSizes;
            if (b < blocks) sizes[b] = size;
            else info->lastSize = size;
        }
        for (int s = 0; s < DistanceSlots; s++) info->distances[s] = fields.Read(sizeBits);
        if (!err && fields.overrun()) err = CompErrSizes;

        // Step 3: the code lengths start at the next byte boundary.
        if (!err) {
            const uint32_t codeStart = fieldsStart + static_cast<uint32_t>((fields.Consumed() + 7) / 8);
            BitReader stream(header + codeStart, headerBytes - 4 - codeStart);
            err = ReadLengths(stream, lengths, SymbolCount);
            if (!err && stream.overrun()) err = CompErrCode;
            if (!err) err = huffman_decode_create(&info->code, lengths, SymbolCount, MainLookupBits);
        }

        // Step 4: block offsets, every block inside the file.
        uint64_t offset = headerBytes;
        for (uint32_t b = 0; b < blocks && !err; b++) {
            if (b % 16 == 0) info->groupBase[b / 16] = offset;
            offset += sizes[b];
        }
        if (!err && offset > fileSize) err = CompErrRead;
        if (!err) {
            info->groupBase[(blocks + 15) / 16] = offset;
            uint64_t at = headerBytes;
            for (uint32_t b = 0; b < blocks; b++) {
                const uint64_t delta = b % 16 < 8 ? at - info->groupBase[b / 16]
                                                  : info->groupBase[b / 16 + 1] - at - 1;
                info->blockDelta[b] = static_cast<uint16_t>(delta);
                at += sizes[b];
            }
        }
    }
    delete[] lengths;
    delete[] sizes;
    std::free(header);
    if (err) {
        comp_close_file(info);
        return err;
    }
    *out = info;
    return CompOk;
}

void comp_close_file(decode_info* info) {
    if (!info) return;
    delete[] info->groupBase;
    delete[] info->blockDelta;
    delete[] info->crcs;
    delete info;
}

uint32_t comp_block_count(const decode_info* info) {
    TB_ASSERT(info->magic == ((int) 0x5abc947fL));
    return info->blockCount;
}

uint32_t comp_block_size(const decode_info* info, uint32_t block) {
    TB_ASSERT(info->magic == ((int) 0x5abc947fL));
    return block + 1 == info->blockCount ? info->lastSize : BlockSize;
}

uint64_t comp_block_offset(const decode_info* info, uint32_t block) {
    TB_ASSERT(info->magic == ((int) 0x5abc947fL));
    TB_ASSERT(block <= info->blockCount);
    if (block == info->blockCount) return info->groupBase[(block + 15) / 16];
    const uint32_t g = block / 16;
    return block % 16 < 8 ? info->groupBase[g] + info->blockDelta[block]
                          : info->groupBase[g + 1] - info->blockDelta[block] - 1;
}

void comp_init_block(decode_block* block, uint8_t* compBuffer, uint8_t* orig) {
    block->magic = DecodeBlockMagic;
    block->comp = compBuffer;
    block->compBuffer = compBuffer;
    block->orig = orig;
    block->compSize = block->origSize = block->decoded = block->bitsUsed = block->number = 0;
}

namespace {

// Decodes block->comp into block->orig, going on from block->decoded bytes
// and block->bitsUsed bits, until at least `need` bytes of the `size` are
// out; a token is never split, so a few more may be. Leaves both counts for
// the next call.
int DecodePrefix(decode_block* block, const decode_info* info, uint32_t size, uint32_t need) {
    // The match copy may write 7 bytes past the block.
    static_assert(DecodeBufferBytes >= BlockSize + 7, "no room for the match copy's overrun");
    TB_ASSERT(size <= BlockSize);
    if (need > size) need = size;
    uint8_t* out = block->orig;
    if (block->compSize == size) {
        // Stored block: the bytes are the block itself.
        std::memcpy(out, block->comp, size);
        block->decoded = size;
        return CompOk;
    }
    if (info->code.empty) return CompErrNoCode;
    const int16_t* table = info->code.table;
    const int lookupBits = info->code.bits;
    uint32_t at = block->decoded;
    TB_ASSERT(at <= size && block->bitsUsed <= uint64_t(block->compSize) * 8);
    BlockBits in(block->comp, block->compSize);
    in.Start(block->bitsUsed);
    // Literals and back-references until enough of the block is out.
    while (at < need) {
        in.Refill();
        int e = table[in.Peek(lookupBits)];
        int s;
        if (e >= 0) {
            in.Skip(e & 31);
            s = e >> 5;
        } else {
            in.Skip(lookupBits);
            do e = table[-e + static_cast<int>(in.Read(1))];
            while (e < 0);
            s = e;
        }
        if (s < LiteralCount) {
            out[at++] = static_cast<uint8_t>(s);
            continue;
        }
        const int v = s - LiteralCount;
        const int g = v % LengthCodes;
        uint32_t length = static_cast<uint32_t>(g) + 1;
        if (g >= ShortLengthCodes) {
            const int n = g - (ShortLengthCodes - 1);
            length = (1u << n) + 14 + in.Read(n);
        }
        const uint32_t distance = info->distances[v / LengthCodes];
        if (distance == 0 || distance > at || length > size - at) return CompErrData;
        uint8_t* to = out + at;
        const uint8_t* from = to - distance;
        at += length;
        if (distance >= 8) {
            // Eight bytes a step, each step's source already written; the
            // last step may run up to 7 bytes past the match, into bytes
            // that come later or into the buffer's slack.
            for (uint32_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
        } else if (distance == 1) {
            std::memset(to, *from, length);
        } else {
            // The source overlaps the bytes being written.
            for (uint32_t i = 0; i < length; i++) to[i] = from[i];
        }
    }
    // The bytes so far must not have needed bits beyond the block's own.
    if (in.Overrun()) return CompErrData;
    block->decoded = at;
    block->bitsUsed = static_cast<uint32_t>(in.Consumed());
    return CompOk;
}

// The decoded CRC can be checked only once the whole block is out.
int CheckDecodedCrc(const decode_block* block, const decode_info* info, uint32_t size, int checkCrc) {
    if (checkCrc && info->crcs && block->decoded == size &&
        comp_crc(block->orig, size) != info->crcs[2 * uint64_t(block->number)])
        return CompErrData;
    return CompOk;
}

}  // namespace

int comp_decode_and_check_crc(decode_block* block, decode_info* info, uint32_t size, int checkCrc) {
    TB_ASSERT(info->magic == ((int) 0x5abc947fL));
    TB_ASSERT(block->magic == ((int) 0x79a3f29dL));
    block->decoded = block->bitsUsed = 0;
    const int err = DecodePrefix(block, info, size, size);
    return err ? err : CheckDecodedCrc(block, info, size, checkCrc);
}

int comp_read_block_prefix(decode_block* block, decode_info* info, FILE* file, uint32_t number, uint32_t need) {
    TB_ASSERT(info->magic == ((int) 0x5abc947fL));
    TB_ASSERT(block->magic == ((int) 0x79a3f29dL));
    if (number >= info->blockCount) return CompErrBlockNumber;
    const uint64_t start = comp_block_offset(info, number);
    const uint64_t length = comp_block_offset(info, number + 1) - start;
    if (length > CompBufferBytes) return CompErrSizes;
    if (fseeko(file, static_cast<off_t>(start), SEEK_SET) != 0) return CompErrRead;
    if (fread(block->compBuffer, 1, length, file) != length) return CompErrRead;
    block->comp = block->compBuffer;
    block->compSize = static_cast<uint32_t>(length);
    block->number = number;
    block->origSize = comp_block_size(info, number);
    // The compressed CRC vouches for every byte read, however much of the
    // block is then decoded.
    if (info->crcs && comp_crc(block->comp, block->compSize) != info->crcs[2 * uint64_t(number) + 1])
        return CompErrData;
    const int err = DecodePrefix(block, info, block->origSize, need);
    return err ? err : CheckDecodedCrc(block, info, block->origSize, info->crcs != nullptr);
}

int comp_read_block(decode_block* block, decode_info* info, FILE* file, uint32_t number) {
    block->decoded = block->bitsUsed = 0;
    return comp_read_block_prefix(block, info, file, number, BlockSize);
}

}  // namespace tablebases
