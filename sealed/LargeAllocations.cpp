// libcrypto's allocation functions: large blocks mapped on their own and advised to huge pages,
// the rest from malloc.

#include "sealed/LargeAllocations.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <sys/mman.h>
#include <vector>

namespace orv::sealed {
namespace {

constexpr std::size_t HugePageBytes = std::size_t{2} << 20;

// The mapped blocks alive now. They are few (one per running scrypt), so a list under a mutex
// will do; a free or realloc of a malloc'd block skips it while none is alive.
struct Mapping {
    void* block;
    void* base;
    std::size_t length;
    std::size_t size;
};
std::mutex g_mutex;
std::vector<Mapping> g_mappings;
std::atomic<std::size_t> g_mapped{0};

void* mapLarge(std::size_t size)
{
    // The mapping is a huge page longer, so the block can start on a huge page's boundary.
    const std::size_t length = size + HugePageBytes;
    if (length < size)
        return nullptr;
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    void* block = reinterpret_cast<void*>((start + HugePageBytes - 1) & ~(HugePageBytes - 1));
    // Advice only: without huge pages the block is an ordinary mapping.
    (void)::madvise(block, size, MADV_HUGEPAGE);
    try {
        const std::lock_guard lock(g_mutex);
        g_mappings.push_back({block, base, length, size});
    } catch (...) {
        ::munmap(base, length);
        return nullptr;
    }
    g_mapped.fetch_add(1);
    return block;
}

// Takes `block` out of the list when it is a mapped one; its mapping, else nothing.
bool takeMapping(void* block, Mapping& found)
{
    if (block == nullptr || g_mapped.load() == 0)
        return false;
    const std::lock_guard lock(g_mutex);
    const auto it = std::find_if(g_mappings.begin(), g_mappings.end(),
                                 [block](const Mapping& m) { return m.block == block; });
    if (it == g_mappings.end())
        return false;
    found = *it;
    g_mappings.erase(it);
    g_mapped.fetch_sub(1);
    return true;
}

void* allocate(std::size_t size, const char*, int)
{
    return size >= LargeAllocationBytes ? mapLarge(size) : std::malloc(size);
}

void release(void* block, const char*, int)
{
    Mapping mapping{};
    if (takeMapping(block, mapping))
        ::munmap(mapping.base, mapping.length);
    else
        std::free(block);
}

void* reallocate(void* block, std::size_t size, const char* file, int line)
{
    Mapping mapping{};
    const bool mapped = takeMapping(block, mapping);
    if (!mapped && size < LargeAllocationBytes)
        return std::realloc(block, size);
    if (mapped && mapping.size >= size && size >= LargeAllocationBytes) {
        // Shrunk in place: the block keeps its mapping.
        const std::lock_guard lock(g_mutex);
        g_mappings.push_back(mapping);
        g_mapped.fetch_add(1);
        return block;
    }
    void* moved = allocate(size, file, line);
    if (moved == nullptr) {
        if (mapped) {
            const std::lock_guard lock(g_mutex);
            g_mappings.push_back(mapping);
            g_mapped.fetch_add(1);
        }
        return nullptr;
    }
    if (block != nullptr) {
        const std::size_t old = mapped ? mapping.size : ::malloc_usable_size(block);
        std::memcpy(moved, block, std::min(old, size));
        if (mapped)
            ::munmap(mapping.base, mapping.length);
        else
            std::free(block);
    }
    return moved;
}

// Installed while the program starts, before anything can have called libcrypto.
const bool g_installed = CRYPTO_set_mem_functions(allocate, reallocate, release) == 1;

} // namespace

bool largeAllocationsUseHugePages()
{
    return g_installed;
}

} // namespace orv::sealed
