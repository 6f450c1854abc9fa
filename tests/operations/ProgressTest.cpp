// The bar's scale and the chunk pacing: the poll every (limit + 1)-th chunk, the pumping and
// the stepping after each chunk.

#include "operations/Progress.h"
#include "tests/operations/OpsFixture.h"

namespace orv::test {
namespace {

// One row of the scale table: a size in bytes and the bar's maximum and step that `progressScale`
// must give for it.
struct ScaleCase {
    std::int64_t size;
    std::int32_t maximum;
    std::int32_t step;
};

class Scale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scale, BytesUpToTheThresholdThenChunks)
{
    // Up to 2147000000 bytes the bar counts bytes with step 12288. Above that it counts in units
    // of 12288 bytes, rounded down, with step 1, and stops at INT32_MAX. For example, 3000000000 /
    // 12288 = 244140.6, which gives 244140.
    const ops::ProgressScale s = ops::progressScale(GetParam().size);
    EXPECT_EQ(s.maximum, GetParam().maximum);
    EXPECT_EQ(s.step, GetParam().step);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Scale,
                         ::testing::Values(ScaleCase{0, 0, 12288}, ScaleCase{200000, 200000, 12288},
                                           ScaleCase{2147000000, 2147000000, 12288},
                                           ScaleCase{2147000001, 174723, 1}, ScaleCase{3000000000, 244140, 1},
                                           ScaleCase{INT64_MAX, INT32_MAX, 1}));

struct PollCase {
    std::int32_t limit;
    std::int32_t chunks;
    int expectedPolls;
};

class Polling : public OpsTest, public ::testing::WithParamInterface<PollCase> {};

// With step 7, `position()` and the host's bar move by 7 per chunk. A poll comes before every
// (limit + 1)-th chunk, so 10 chunks under the cipher limit reach no poll and 11 reach one.
TEST_P(Polling, EveryLimitPlusOneChunks)
{
    const PollCase& c = GetParam();
    ops::ChunkProgress progress(host, c.limit, 7);
    for (std::int32_t i = 0; i < c.chunks; ++i) {
        ASSERT_TRUE(progress.beforeFullChunk());
        progress.afterFullChunk();
    }
    EXPECT_EQ(host.polls, c.expectedPolls);
    EXPECT_EQ(host.pumps, c.chunks + c.expectedPolls); // after each chunk and at each poll
    EXPECT_EQ(progress.position(), 7 * c.chunks);
    EXPECT_EQ(host.progressPosition, 7 * c.chunks);
    EXPECT_FALSE(progress.interrupted());
}

INSTANTIATE_TEST_SUITE_P(Limits, Polling,
                         ::testing::Values(PollCase{ops::CipherPollLimit, 10, 0},
                                           PollCase{ops::CipherPollLimit, 11, 1},
                                           PollCase{ops::CipherPollLimit, 33, 3},
                                           PollCase{ops::RemovalPollLimit, 200, 0},
                                           PollCase{ops::RemovalPollLimit, 402, 2}));

TEST_F(OpsTest, TheKeyIsReadAfterPendingEventsAndStopsBeforeTheChunk)
{
    std::vector<std::string> order;
    host.onProcessEvents = [&] { order.push_back("pump"); };
    // The second poll reports the interrupt key. With limit 1, polls come before chunks 2 and 4.
    host.interruptFromPoll = 2;
    ops::ChunkProgress progress(host, 1, 100);
    std::int32_t done = 0;
    // `beforeFullChunk` returns false at the interrupted poll, so chunk 4 never runs.
    while (progress.beforeFullChunk()) {
        order.push_back("chunk");
        progress.afterFullChunk();
        ++done;
    }
    EXPECT_TRUE(progress.interrupted());
    EXPECT_EQ(done, 3); // chunks 1 and 3 run; the poll before chunk 2 is the first, before 4 the second
    EXPECT_EQ(host.polls, 2);
    EXPECT_EQ(order,
              (std::vector<std::string>{"chunk", "pump", "pump", "chunk", "pump", "chunk", "pump", "pump"}));

    // After a stop, `restart` starts the position again from 0.
    progress.restart(5);
    EXPECT_EQ(progress.position(), 0);
}

TEST_F(OpsTest, PositionStaysWithinTheBar)
{
    // Two steps of INT32_MAX - 1 would overflow an int32, but the position stops at INT32_MAX.
    ops::ChunkProgress progress(host, 1000, INT32_MAX - 1);
    progress.afterFullChunk();
    progress.afterFullChunk();
    EXPECT_EQ(progress.position(), INT32_MAX);
}

} // namespace
} // namespace orv::test
