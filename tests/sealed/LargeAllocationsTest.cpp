// libcrypto's large blocks come from their own huge-page-aligned mappings and keep their bytes
// through every kind of resize; small ones stay with malloc.

#include "sealed/LargeAllocations.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>

namespace orv::sealed {
namespace {

constexpr std::uintptr_t HugePage = std::uintptr_t{2} << 20;

void fill(void* block, std::size_t size, std::uint8_t seed)
{
    auto* bytes = static_cast<std::uint8_t*>(block);
    for (std::size_t i = 0; i < size; i += 4093)
        bytes[i] = static_cast<std::uint8_t>(seed + i / 4093);
}

bool holds(const void* block, std::size_t size, std::uint8_t seed)
{
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    for (std::size_t i = 0; i < size; i += 4093)
        if (bytes[i] != static_cast<std::uint8_t>(seed + i / 4093))
            return false;
    return true;
}

TEST(LargeAllocations, AreInstalledBeforeLibcryptoAllocates)
{
    EXPECT_TRUE(largeAllocationsUseHugePages());
}

TEST(LargeAllocations, ALargeBlockStartsOnAHugePageAndKeepsItsBytesThroughResizes)
{
    const std::size_t large = LargeAllocationBytes;
    void* block = OPENSSL_malloc(large);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % HugePage, 0U);
    fill(block, large, 7);

    // Larger: moved to a new mapping with the bytes.
    void* grown = OPENSSL_realloc(block, 2 * large);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(grown) % HugePage, 0U);
    EXPECT_TRUE(holds(grown, large, 7));
    fill(grown, 2 * large, 9);

    // Smaller but still large: kept where it is.
    void* shrunk = OPENSSL_realloc(grown, large + 1);
    EXPECT_EQ(shrunk, grown);
    EXPECT_TRUE(holds(shrunk, large + 1, 9));

    // Small: back to malloc, with the bytes that fit.
    void* small = OPENSSL_realloc(shrunk, 100000);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(holds(small, 100000, 9));

    // And large again from a malloc'd block.
    void* again = OPENSSL_realloc(small, large);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again) % HugePage, 0U);
    EXPECT_TRUE(holds(again, 100000, 9));
    OPENSSL_clear_free(again, large);
}

TEST(LargeAllocations, SmallBlocksAndNullAreAsMallocMakesThem)
{
    void* block = OPENSSL_malloc(64);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xA5, 64);
    void* grown = OPENSSL_realloc(block, 4096);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(static_cast<const std::uint8_t*>(grown)[63], 0xA5);
    OPENSSL_free(grown);
    OPENSSL_free(nullptr);
    void* fresh = OPENSSL_realloc(nullptr, LargeAllocationBytes);
    ASSERT_NE(fresh, nullptr);
    OPENSSL_free(fresh);
}

} // namespace
} // namespace orv::sealed
