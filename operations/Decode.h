#pragma once
// The one way a ciphered file is read back: recognise its form, read its head and restore the
// stored extension, let the caller name (or refuse) an output, check the marker, and only then
// let the caller make the output and decipher the data into it. The file decode, the folder
// decode and the notebook's Open all run it; it touches no file and no window itself, so a test
// or a fuzzer drives exactly what ships with bytes in memory.

#include "engine/CipherFormat.h"
#include "engine/CipherStream.h"
#include "operations/DecodeRecognition.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace orv::ops {

// The ciphered file being read.
class CipheredInput {
public:
    virtual ~CipheredInput() = default;

    struct Start {
        std::int64_t size = 0; // the file's length in bytes
        std::size_t got = 0;   // bytes put in the buffer: min(size, buffer size) unless it shrank
    };
    // The file's length and its first bytes, read from its start.
    virtual Start readStart(std::span<std::uint8_t> buffer) = 0;

    struct Data {
        engine::ByteSource& source; // positioned at the first byte after the head
        std::int64_t size;          // the file's length as it is now
    };
    // The data that follows a head of `headSize` bytes. Called once, after the marker check
    // and before the output is made.
    virtual Data openData(std::int64_t headSize) = 0;
};

// What the decoder found in a recognised file.
struct FoundHead {
    engine::Form form = engine::Form::Byte;
    engine::StoredHead stored; // as the file holds it
    engine::DecodedHead head;  // unmasked, extension restored, marker checked
};

// Where the deciphered data goes, asked for in two steps around the marker check.
class DecodeTarget {
public:
    virtual ~DecodeTarget() = default;
    // The head is read and its extension restored, the marker not yet checked: the place to
    // choose and check an output name. False stops the decoder (Declined), nothing is made.
    virtual bool accept(const FoundHead& found)
    {
        (void)found;
        return true;
    }
    // The marker matched and the data is open, in a file now `fileSize` bytes long: makes the
    // output and returns the sink for the deciphered bytes, or nullptr to stop (Declined).
    virtual engine::ByteSink* open(const FoundHead& found, std::int64_t fileSize) = 0;
};

// A target given as two functions; without `accept` every head is accepted.
class TargetFunctions final : public DecodeTarget {
public:
    using Accept = std::function<bool(const FoundHead& found)>;
    using Open = std::function<engine::ByteSink*(const FoundHead& found, std::int64_t fileSize)>;
    TargetFunctions(Accept accept, Open open) : m_accept(std::move(accept)), m_open(std::move(open)) {}
    bool accept(const FoundHead& found) override { return !m_accept || m_accept(found); }
    engine::ByteSink* open(const FoundHead& found, std::int64_t fileSize) override
    {
        return m_open(found, fileSize);
    }

private:
    Accept m_accept;
    Open m_open;
};

// How a decode ended.
enum class DecodeEnd {
    NotRecognised, // not a file of the form looked for: `message` is what to show ("" for nothing)
    Declined,      // the target refused the head (accept) or made no output (open)
    WrongCode,     // the marker check failed: wrong code or wrong strength level; no output made
    Decoded,       // every data byte was deciphered into the sink
    Interrupted,   // the observer stopped the data loop before a full chunk
    SourceEnded,   // the file ended before its length (it shrank while it was read)
};

struct DecodeOutcome {
    DecodeEnd end = DecodeEnd::NotRecognised;
    std::string message; // NotRecognised: the recognition's message, "" for none
    FoundHead found;     // from Declined on: the form and the head
};

// The rule that tells a file's form from its size and first bytes.
using Recogniser = Recognition (*)(const RecognitionInput& input);

// The tags, the drop and the name that the file decode's tables use; the size and the prefix
// are filled in from the input.
struct DecodeRequest {
    Recogniser recognise = recogniseCipheredFile;
    RecognitionInput clues;
    // The byte form's data deciphered in place in blocks (transformByteForm), over a helper thread
    // where there are several processors: the input's source and the target's sink are then
    // called from two threads in turn. Otherwise the engine's chunk loop on the calling thread.
    bool bytesInPlace = false;
};

// Reads `input` as a ciphered file with the given key and strength: recognition by
// `request`, then target.accept, the marker check, input.openData, target.open, and the data
// loop with `observer` seeing every full chunk. Exceptions of the input, the target and the
// sink pass through unchanged.
DecodeOutcome decodeCiphered(const engine::KeyStream& key, engine::StrengthPair pair,
                             const DecodeRequest& request, CipheredInput& input, DecodeTarget& target,
                             engine::ChunkObserver& observer);

// A ciphered file given as a stream that is read once from its first byte (memory, a file
// already open): the start is kept and given back before the rest of the stream.
class StreamInput final : public CipheredInput {
public:
    // `size` is the length the stream announces.
    StreamInput(engine::ByteSource& stream, std::int64_t size);
    Start readStart(std::span<std::uint8_t> buffer) override;
    Data openData(std::int64_t headSize) override;

private:
    class Rest final : public engine::ByteSource {
    public:
        explicit Rest(StreamInput& input) : m_input(input) {}
        std::size_t read(std::uint8_t* buffer, std::size_t n) override;

    private:
        StreamInput& m_input;
    };

    engine::ByteSource& m_stream;
    std::int64_t m_size;
    std::array<std::uint8_t, RecognitionPrefix> m_start{};
    std::size_t m_got = 0;
    std::size_t m_next = 0; // next byte of m_start to give back
    Rest m_rest{*this};
};

} // namespace orv::ops
