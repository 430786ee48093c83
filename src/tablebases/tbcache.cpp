// Block cache: blocks of 8192 decoded bytes, found through a hash of table,
// side and block into a bucket per two cached blocks (32 buckets a side
// made chains of hundreds of blocks once a five-men side filled the
// cache), and replaced least recently used first. A block that cannot be
// read gives no value and its file part is dropped, so a damaged file costs
// one failed read and never a wrong answer. A compressed block is decoded
// only as far as the entry that made it miss; a later probe beyond that
// reads it again and decodes the rest.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "tablebases/tbprobe.h"
#include "tablebases/tbstate.h"

namespace tablebases {

namespace {

constexpr uint64_t MinCacheBytes = 1048576;

std::mutex listLock;       // the global list, the free list and the buckets
std::mutex decodeLock;     // the decompression buffer
TbCacheBlock* headers = nullptr;
uint8_t* dataArea = nullptr;
uint8_t* compBuffer = nullptr;
uint32_t blockCount = 0;
TbCacheBlock* mruHead = nullptr;
TbCacheBlock* mruTail = nullptr;
TbCacheBlock* freeList = nullptr;
TbCacheBlock** buckets = nullptr;
int bucketBits = 0;
uint64_t readCount = 0, hitCount = 0;

void VUnlinkMru(TbCacheBlock* b) {
    (b->prevMru ? b->prevMru->nextMru : mruHead) = b->nextMru;
    (b->nextMru ? b->nextMru->prevMru : mruTail) = b->prevMru;
    b->prevMru = b->nextMru = nullptr;
}

void VPushMru(TbCacheBlock* b) {
    b->prevMru = nullptr;
    b->nextMru = mruHead;
    (mruHead ? mruHead->prevMru : mruTail) = b;
    mruHead = b;
}

TbCacheBlock*& Bucket(int iTb, int side, uint64_t block) {
    const uint64_t key = (block << 10 | static_cast<uint64_t>(iTb * 2 + side)) * 0x9E3779B97F4A7C15ull;
    return buckets[key >> (64 - bucketBits)];
}

void VUnlinkBucket(TbCacheBlock* b) {
    TbCacheBlock*& head = Bucket(b->iTb, b->side, b->block);
    (b->prevBucket ? b->prevBucket->nextBucket : head) = b->nextBucket;
    if (b->nextBucket) b->nextBucket->prevBucket = b->prevBucket;
    b->prevBucket = b->nextBucket = nullptr;
}

void VPushBucket(TbCacheBlock* b) {
    TbCacheBlock*& head = Bucket(b->iTb, b->side, b->block);
    b->prevBucket = nullptr;
    b->nextBucket = head;
    if (head) head->prevBucket = b;
    head = b;
}

void VPushFree(TbCacheBlock* b) {
    b->iTb = 0;
    b->nextMru = freeList;
    b->prevMru = nullptr;
    freeList = b;
}

// Reads block `block` of a table side into `b`, decoding at least `need`
// bytes of a compressed one and going on from what `b` holds of it
// already (b->decoded bytes); false on any failure.
bool FReadBlock(int iTb, int side, uint64_t block, uint32_t need, TbCacheBlock* b) {
    TbSide& s = TbSides[iTb][side];
    std::lock_guard<std::mutex> lock(s.fileLock);
    const int p = PartOfBlock(iTb, block);
    const uint64_t within = BlockInPart(iTb, block);
    if (p >= s.parts) return false;
    TbPart& part = s.part[p];
    if (!part.path) return false;
    if (!part.file) {
        // Out of handles, perhaps: close them all and try once more.
        part.file = std::fopen(part.path, "rb");
        if (!part.file) {
            VTbCloseFiles();
            part.file = std::fopen(part.path, "rb");
        }
        if (!part.file) return false;
    }
    const uint64_t start = within * BlockSize;
    if (start >= part.bytes) return false;
    const uint32_t expected = static_cast<uint32_t>(part.bytes - start < BlockSize ? part.bytes - start : BlockSize);
    if (part.info) {
        std::lock_guard<std::mutex> buffers(decodeLock);
        decode_block db;
        comp_init_block(&db, compBuffer, b->data);
        db.decoded = b->decoded;
        db.bitsUsed = b->bitsUsed;
        if (within >= comp_block_count(part.info)) return false;
        if (comp_read_block_prefix(&db, part.info, part.file, static_cast<uint32_t>(within), need) != CompOk)
            return false;
        if (db.origSize != expected) return false;
        b->decoded = db.decoded;
        b->bitsUsed = db.bitsUsed;
    } else {
        if (fseeko(part.file, static_cast<off_t>(start), SEEK_SET) != 0) return false;
        if (std::fread(b->data, 1, expected, part.file) != expected) return false;
        b->decoded = expected;
    }
    b->length = expected;
    readCount++;
    return true;
}

void VDropBlockPart(int iTb, int side, uint64_t block) {
    const int p = PartOfBlock(iTb, block);
    if (p < TbSides[iTb][side].parts) VTbDropPart(iTb, side, p);
}

}  // namespace

bool FTbAllocateCache(uint64_t bytes) {
    VTbFreeCache();
    if (bytes < MinCacheBytes) bytes = MinCacheBytes;
    compBuffer = static_cast<uint8_t*>(std::malloc(CompBufferBytes));
    if (!compBuffer) return false;
    // Halve the size until the memory is there, down to one megabyte.
    for (; bytes >= MinCacheBytes; bytes /= 2) {
        const uint64_t n = bytes / CacheBlockBytes;
        headers = new (std::nothrow) TbCacheBlock[n];
        dataArea = headers ? static_cast<uint8_t*>(std::malloc(n * DecodeBufferBytes)) : nullptr;
        if (dataArea) {
            blockCount = static_cast<uint32_t>(n);
            break;
        }
        delete[] headers;
        headers = nullptr;
    }
    if (!dataArea) {
        VTbFreeCache();
        return false;
    }
    bucketBits = 5;
    while ((uint64_t(1) << bucketBits) < blockCount / 2) bucketBits++;
    buckets = new (std::nothrow) TbCacheBlock*[size_t(1) << bucketBits]();
    if (!buckets) {
        VTbFreeCache();
        return false;
    }
    for (uint32_t i = blockCount; i-- > 0;) {
        headers[i].data = dataArea + uint64_t(i) * DecodeBufferBytes;
        VPushFree(&headers[i]);
    }
    return true;
}

void VTbFreeCache() {
    std::lock_guard<std::mutex> lock(listLock);
    delete[] headers;
    std::free(dataArea);
    std::free(compBuffer);
    headers = nullptr;
    dataArea = compBuffer = nullptr;
    blockCount = 0;
    mruHead = mruTail = freeList = nullptr;
    readCount = hitCount = 0;
    delete[] buckets;
    buckets = nullptr;
    bucketBits = 0;
}

int TbtProbeTable(int iTb, int side, uint64_t block, uint32_t offset) {
    std::lock_guard<std::mutex> lock(listLock);
    if (!headers) return TbtUnknown;

    // 1. A cached block moves to the front of both lists.
    for (TbCacheBlock* b = Bucket(iTb, side, block); b; b = b->nextBucket) {
        if (b->block != block || b->iTb != iTb || b->side != side) continue;
        hitCount++;
        VUnlinkMru(b);
        VPushMru(b);
        VUnlinkBucket(b);
        VPushBucket(b);
        if (offset >= b->length) return TbtUnknown;
        if (offset < b->decoded) return b->data[offset];
        // Decoded only part way: read it again and decode the rest, so that
        // a block is read at most twice and decoded once.
        if (FReadBlock(iTb, side, block, BlockSize, b)) return b->data[offset];
        VUnlinkMru(b);
        VUnlinkBucket(b);
        VDropBlockPart(iTb, side, block);
        VPushFree(b);
        return TbtUnknown;
    }

    // 2. A free block, else the least recently used one.
    TbCacheBlock* b = freeList;
    if (b) {
        freeList = b->nextMru;
        b->nextMru = nullptr;
    } else {
        b = mruTail;
        TB_ASSERT(nullptr != b);
        VUnlinkMru(b);
        VUnlinkBucket(b);
    }

    // 3. Read it, up to the entry (and the second byte of a wide one); a
    // failure drops the part for good.
    b->decoded = b->bitsUsed = 0;
    if (!FReadBlock(iTb, side, block, (offset | 1) + 1, b)) {
        VDropBlockPart(iTb, side, block);
        VPushFree(b);
        return TbtUnknown;
    }
    b->iTb = iTb;
    b->side = side;
    b->block = block;
    VPushMru(b);
    VPushBucket(b);
    return offset < b->length ? b->data[offset] : TbtUnknown;
}

int L_TbtProbeTable(int iTb, int side, uint64_t entry) {
    TB_ASSERT(iTb > 0 && iTb <= TableCount);
    const TbDescriptor& d = TbDescriptors[iTb];
    const int fileSide = FileSide(iTb, side);
    if (TbSides[iTb][fileSide].parts == 0) return TbtUnknown;
    if (entry >= (fileSide == 0 ? d.entriesW : d.entriesB)) return TbtUnknown;

    if (d.flags & TbWideEntries) {
        const uint64_t block = entry / (BlockSize / 2);
        const uint32_t at = static_cast<uint32_t>(entry % (BlockSize / 2)) * 2;
        const int low = TbtProbeTable(iTb, fileSide, block, at);
        if (low == TbtUnknown) return TbtUnknown;
        const int high = TbtProbeTable(iTb, fileSide, block, at + 1);
        if (high == TbtUnknown) return TbtUnknown;
        return static_cast<int16_t>(static_cast<uint16_t>(high << 8 | low));
    }

    // Seven kppkp positions, black to move, are lost in more moves than a
    // byte can say.
    static const uint64_t LongLosses[] = {56802428, 56811076, 56849992, 56858640, 59592489, 67775659, 71071628};
    constexpr int KppkpTable = 36;
    if (iTb == KppkpTable && side == 1)
        for (uint64_t e : LongLosses)
            if (entry == e) return -32639;
    const int v = TbtProbeTable(iTb, fileSide, entry / BlockSize, static_cast<uint32_t>(entry % BlockSize));
    if (v == TbtUnknown) return TbtUnknown;
    return TbMapByte(static_cast<int8_t>(static_cast<uint8_t>(v)));
}

TbCacheStats TbCacheFigures() {
    std::lock_guard<std::mutex> lock(listLock);
    TbCacheStats stats{blockCount, 0, readCount, hitCount};
    for (TbCacheBlock* b = freeList; b; b = b->nextMru) stats.freeBlocks++;
    return stats;
}

int CTbMruBlocks(uint32_t* blocks, int max) {
    std::lock_guard<std::mutex> lock(listLock);
    int n = 0;
    for (TbCacheBlock* b = mruHead; b && n < max; b = b->nextMru) blocks[n++] = static_cast<uint32_t>(b->block);
    return n;
}

}  // namespace tablebases
