// The decoder's steps and their order on files in memory: the target is asked to accept a head
// before the marker check and to make its output only after it, and every way out is named.

#include "operations/Decode.h"
#include "tests/operations/OpsFixture.h"

#include <string>
#include <vector>

namespace orv::test {
namespace {

constexpr std::int32_t Level = 2;
constexpr std::size_t Chunk = static_cast<std::size_t>(engine::CipherChunk);

// Stops the data loop before the given full chunk (1-based), or never.
class StoppingObserver final : public engine::ChunkObserver {
public:
    explicit StoppingObserver(int stopBefore = -1) : m_stopBefore(stopBefore) {}
    bool beforeFullChunk() override { return ++m_before != m_stopBefore; }

private:
    int m_stopBefore;
    int m_before = 0;
};

// Records what the decoder asked, in order, and answers as the case says.
class RecordingTarget final : public ops::DecodeTarget {
public:
    bool acceptAnswer = true;
    bool openAnswer = true;
    std::vector<std::string> calls;
    std::int64_t openedSize = -1;
    VectorSink sink;

    bool accept(const ops::FoundHead& found) override
    {
        calls.push_back("accept:" + std::string(found.head.markerMatches ? "marker" : "no marker"));
        return acceptAnswer;
    }
    engine::ByteSink* open(const ops::FoundHead&, std::int64_t fileSize) override
    {
        calls.push_back("open");
        openedSize = fileSize;
        return openAnswer ? &sink : nullptr;
    }
};

struct StepCase {
    const char* name;
    std::size_t plainSize;
    std::int32_t readLevel;
    bool acceptAnswer;
    bool openAnswer;
    int stopBeforeChunk;  // -1: never
    std::int64_t shortBy; // bytes the stream gives fewer than it announces
    ops::DecodeEnd end;
    std::vector<std::string> calls;
    bool plainOut; // the sink holds the whole plain text
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}

class DecodeSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(DecodeSteps, AskTheTargetInOrderAndNameTheEnd)
{
    const StepCase& c = GetParam();
    const Bytes plain = randomBytes(c.plainSize, 5);
    const Bytes file = cipherWithEngine(testKey(), Level, engine::Form::Byte, u"odt", plain);
    const Bytes given(file.begin(), file.end() - c.shortBy);

    VectorSource stream(given);
    ops::StreamInput input(stream, static_cast<std::int64_t>(file.size()));
    RecordingTarget target;
    target.acceptAnswer = c.acceptAnswer;
    target.openAnswer = c.openAnswer;
    StoppingObserver observer(c.stopBeforeChunk);
    const ops::DecodeOutcome outcome = ops::decodeCiphered(testKey(), engine::strengthPair(c.readLevel),
                                                           ops::DecodeRequest{}, input, target, observer);

    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(target.calls, c.calls);
    EXPECT_EQ(outcome.found.form, engine::Form::Byte);
    EXPECT_EQ(outcome.found.head.extension, u"odt");
    if (!target.calls.empty() && target.calls.back() == "open") {
        EXPECT_EQ(target.openedSize, static_cast<std::int64_t>(file.size()));
    }
    if (c.plainOut) {
        EXPECT_EQ(target.sink.bytes, plain);
    } else if (c.end != ops::DecodeEnd::Interrupted && c.end != ops::DecodeEnd::SourceEnded) {
        EXPECT_TRUE(target.sink.bytes.empty());
    }
}

const std::vector<std::string> AcceptOpen = {"accept:marker", "open"};

INSTANTIATE_TEST_SUITE_P(Ends, DecodeSteps,
                         ::testing::Values(StepCase{"Decoded", 3 * Chunk + 7, Level, true, true, -1, 0,
                                                    ops::DecodeEnd::Decoded, AcceptOpen, true},
                                           StepCase{"WrongStrengthIsToldAfterAcceptWithoutOutput",
                                                    100,
                                                    Level + 1,
                                                    true,
                                                    true,
                                                    -1,
                                                    0,
                                                    ops::DecodeEnd::WrongCode,
                                                    {"accept:no marker"},
                                                    false},
                                           StepCase{"RefusedHeadStopsBeforeTheMarker",
                                                    100,
                                                    Level + 1,
                                                    false,
                                                    true,
                                                    -1,
                                                    0,
                                                    ops::DecodeEnd::Declined,
                                                    {"accept:no marker"},
                                                    false},
                                           StepCase{"NoOutputMadeStopsBeforeTheData", 100, Level, true, false,
                                                    -1, 0, ops::DecodeEnd::Declined, AcceptOpen, false},
                                           StepCase{"ObserverStopsTheData", 3 * Chunk + 7, Level, true, true,
                                                    2, 0, ops::DecodeEnd::Interrupted, AcceptOpen, false},
                                           StepCase{"StreamShorterThanAnnounced", 2 * Chunk + 7, Level, true,
                                                    true, -1, 10, ops::DecodeEnd::SourceEnded, AcceptOpen,
                                                    false}),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

// The observer stopped before the second full chunk: exactly the first chunk was written.
TEST(Decoder, InterruptedLeavesOnlyTheChunksBeforeThePoll)
{
    const Bytes plain = randomBytes(3 * Chunk + 7, 6);
    const Bytes file = cipherWithEngine(testKey(), Level, engine::Form::Byte, u"odt", plain);
    VectorSource stream(file);
    ops::StreamInput input(stream, static_cast<std::int64_t>(file.size()));
    RecordingTarget target;
    StoppingObserver observer(2);
    const ops::DecodeOutcome outcome = ops::decodeCiphered(testKey(), engine::strengthPair(Level),
                                                           ops::DecodeRequest{}, input, target, observer);
    ASSERT_EQ(outcome.end, ops::DecodeEnd::Interrupted);
    EXPECT_EQ(target.sink.bytes, Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(Chunk)));
}

// A file the tables do not take is never shown to the target; the message comes back as it is.
TEST(Decoder, UnrecognisedFileReachesNoTarget)
{
    const Bytes plain = randomBytes(200, 7);
    VectorSource stream(plain);
    ops::StreamInput input(stream, static_cast<std::int64_t>(plain.size()));
    RecordingTarget target;
    StoppingObserver observer;
    const ops::DecodeOutcome outcome = ops::decodeCiphered(testKey(), engine::strengthPair(Level),
                                                           ops::DecodeRequest{}, input, target, observer);
    EXPECT_EQ(outcome.end, ops::DecodeEnd::NotRecognised);
    EXPECT_EQ(outcome.message, ops::NotCipheredMessage);
    EXPECT_TRUE(target.calls.empty());
}

// The stream input gives the bytes kept for recognition back before the rest, whatever the head
// size, so a letters file (a head longer than the byte form's) reads whole.
TEST(Decoder, StreamInputReplaysTheKeptStartForEveryForm)
{
    const Bytes plain = randomBytes(Chunk + 3, 8);
    for (const engine::Form form : {engine::Form::Byte, engine::Form::Text, engine::Form::Digital}) {
        SCOPED_TRACE(static_cast<int>(form));
        const Bytes file = cipherWithEngine(testKey(), Level, form, u"odt", plain);
        VectorSource stream(file);
        ops::StreamInput input(stream, static_cast<std::int64_t>(file.size()));
        ops::DecodeRequest request;
        request.clues.textTag = form == engine::Form::Text;
        request.clues.digitalTag = form == engine::Form::Digital;
        RecordingTarget target;
        StoppingObserver observer;
        const ops::DecodeOutcome outcome =
            ops::decodeCiphered(testKey(), engine::strengthPair(Level), request, input, target, observer);
        ASSERT_EQ(outcome.end, ops::DecodeEnd::Decoded);
        EXPECT_EQ(outcome.found.form, form);
        EXPECT_EQ(target.sink.bytes, plain);
    }
}

} // namespace
} // namespace orv::test
