#pragma once
// Where libcrypto's large blocks come from. scrypt reads its 256 MiB table at random, 1 KiB at a
// time, so with the system's usual 4 KiB pages nearly every step misses the processor's address
// cache. Blocks of LargeAllocationBytes and more are therefore mapped on their own, aligned to
// and asked for huge pages (where the system gives them on request); smaller ones come from
// malloc as before. The policy is installed before libcrypto allocates anything, when the
// program starts; should libcrypto already have allocated, it stays with malloc.

#include <cstddef>

namespace orv::sealed {

inline constexpr std::size_t LargeAllocationBytes = std::size_t{16} << 20;

// True when libcrypto's allocations go through the policy above.
bool largeAllocationsUseHugePages();

} // namespace orv::sealed
