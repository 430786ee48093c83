// State shared by the registry, the cache and the probe: per table side the
// file parts and their check. Internal to the tablebase code.
#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "tablebases/tbdecode.h"
#include "tablebases/tbtables.h"

namespace tablebases {

constexpr int MaxParts = 18;
constexpr uint32_t CacheBlockBytes = 8260;     // what one cached block costs
constexpr uint32_t BlocksPerPart = 262144;     // 2^31 bytes of 8192-byte blocks

struct TbCacheBlock {
    int iTb;
    int side;
    uint64_t block;
    uint32_t length;                    // bytes of the block
    uint32_t decoded;                   // leading bytes of data decoded so far
    uint32_t bitsUsed;                  // compressed bits they took
    TbCacheBlock* prevMru;
    TbCacheBlock* nextMru;              // also the free-list link
    TbCacheBlock* prevBucket;
    TbCacheBlock* nextBucket;
    uint8_t* data;                      // DecodeBufferBytes bytes
};

struct TbPart {
    char* path = nullptr;               // null: missing or dropped
    FILE* file = nullptr;
    decode_info* info = nullptr;        // null for a plain file
    uint64_t bytes = 0;                 // decoded bytes this part must hold
};

// Sample check of a side against one move of play: not yet run, running
// (its own positions' children read it unchecked), or done.
enum TbCheck : int { CheckPending = 0, CheckRunning = 1, CheckDone = 2 };

struct TbSide {
    int parts = 0;                      // parts registered
    int check = CheckPending;
    int samplesAgreed = 0;              // positions the check could answer in full
    TbPart part[MaxParts];
    std::mutex fileLock;
};

extern TbSide TbSides[TableCount + 1][2];

// The file part holding a block, and the block's number within it: only
// split tables are cut into parts of 2^31 bytes.
inline int PartOfBlock(int iTb, uint64_t block) {
    return (TbDescriptors[iTb].flags & TbSplit) ? static_cast<int>(block / BlocksPerPart) : 0;
}
inline uint64_t BlockInPart(int iTb, uint64_t block) {
    return (TbDescriptors[iTb].flags & TbSplit) ? block % BlocksPerPart : block;
}

// Side whose file answers a probe: white for a symmetric table.
inline int FileSide(int iTb, int side) { return (TbDescriptors[iTb].flags & TbSymmetric) ? 0 : side; }

// Cache life cycle, run by the registry.
bool FTbAllocateCache(uint64_t bytes);
void VTbFreeCache();
// Closes every open file; they reopen on demand.
void VTbCloseFiles();
// Forgets a part that failed to read: it is missing from now on.
void VTbDropPart(int iTb, int side, int part);
// The same without telling the host.
void VTbForgetPart(int iTb, int side, int part);

// Stored value of entries that no legal position reaches.
constexpr int BrokenEntry = 32767;

// Where a position's value is stored: the table, the side to move as the
// table sees it, the file side that holds it and the entry.
struct TbLookup {
    int iTb = 0;
    int side = 0;
    int fileSide = 0;
    TbIndex entry = 0;
};
// False when no registered table side can hold the position.
bool FTbResolve(const uint8_t* board, int side, int epSquare, TbLookup& out);

}  // namespace tablebases
