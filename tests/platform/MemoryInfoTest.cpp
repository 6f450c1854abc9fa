// The memory free now, read from the text of /proc/meminfo: the MemAvailable line in bytes, and
// nothing for a text that does not say it plainly.

#include "platform/posix/MemoryInfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orv::test {
namespace {

// name becomes the test's suffix through the lambda below; bytes is the expected result, nothing
// where the text must be rejected.
struct MeminfoCase {
    const char* name;
    std::string text;
    std::optional<std::uint64_t> bytes;
};

class MemAvailable : public ::testing::TestWithParam<MeminfoCase> {};

TEST_P(MemAvailable, IsReadInBytesOrNotAtAll)
{
    EXPECT_EQ(platform::memAvailableFromMeminfo(GetParam().text), GetParam().bytes);
}

// Values are given in kB and returned as bytes, times 1024: 9386540 kB gives 9611816960 bytes. A
// non-number, a unit other than kB, or a number larger than std::uint64_t can hold all give
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, MemAvailable,
    ::testing::Values(
        MeminfoCase{"AmongTheOtherLines",
                    "MemTotal:       16314020 kB\nMemFree:         1040352 kB\nMemAvailable:    9386540 kB\n"
                    "Buffers:          345112 kB\n",
                    std::uint64_t{9386540} * 1024},
        MeminfoCase{"LastLineWithoutLineFeed", "MemAvailable: 1 kB", std::uint64_t{1024}},
        MeminfoCase{"Missing", "MemTotal: 100 kB\nMemFree: 50 kB\n", std::nullopt},
        MeminfoCase{"NotANumber", "MemAvailable: lots kB\n", std::nullopt},
        MeminfoCase{"AnotherUnit", "MemAvailable: 100 MB\n", std::nullopt},
        MeminfoCase{"TooLargeForBytes", "MemAvailable: 99999999999999999999 kB\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AvailableMemory, IsKnownWhereTheSystemShowsIt)
{
    // Reads the running system's figures, so only the presence of a positive value can be checked.
    const std::optional<std::uint64_t> free = platform::availableMemory();
    if (!free)
        GTEST_SKIP() << "/proc/meminfo cannot be read here";
    EXPECT_GT(*free, 0u);
}

} // namespace
} // namespace orv::test
