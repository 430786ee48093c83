// Allocation of the engine's big tables (hash tables, evaluation caches).
#pragma once
#include <cstddef>
#include <cstdint>

namespace core {

// Every table allocation goes through this calloc-like hook, so tests can
// make requests fail; it defaults to a calloc that asks for large pages.
using TableAllocator = void* (*)(size_t count, size_t size);
extern TableAllocator hashAllocator;

// calloc through the hook, refusing sizes that do not fit this machine's size_t
// (null for a zero count or size). Free the block with std::free.
void* AllocateTable(uint64_t count, uint64_t size);

// x % d for a table's entry count d without a division instruction, which
// would stand on the path of every probe: d's 64-bit reciprocal times x,
// times d again, is exact for every 32-bit x and d (0 for d = 0).
struct SlotDivisor {
    uint32_t divisor = 0;
    uint64_t reciprocal = 0;
    void Set(uint32_t d) {
        divisor = d;
        reciprocal = d ? UINT64_MAX / d + 1 : 0;
    }
    uint32_t Slot(uint32_t x) const {
#if defined(__SIZEOF_INT128__)
        __extension__ typedef unsigned __int128 Wide;
        return uint32_t((Wide(reciprocal * x) * divisor) >> 64);
#else
        return divisor ? x % divisor : 0;
#endif
    }
};

}  // namespace core
