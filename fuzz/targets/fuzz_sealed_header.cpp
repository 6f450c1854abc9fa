// A sealed file as the decoder opens it: recognition, the strict header and armor, the scrypt
// stanza under the fuzz passphrase, the header MAC, and then every payload chunk. The fuzzing
// build opens work factors up to 4 only, so a mutated stanza costs no more than a moment. Checks
// that the outcome agrees with recognition, that chunks are full but for the last, that nothing
// comes out of a file longer than its input, that a binary file which reads to its end is
// exactly as long as its header and payload say, and that the reader stays at its end.

#include "fuzz/FuzzSupport.h"
#include "sealed/Sealed.h"

#include <algorithm>
#include <string_view>

using namespace orv;

namespace {

// The binary header's length: up to and including the MAC line's line end.
std::size_t binaryHeaderSize(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t mac = text.find("\n--- ");
    ORV_FUZZ_CHECK(mac != std::string_view::npos);
    const std::size_t end = text.find('\n', mac + 1);
    ORV_FUZZ_CHECK(end != std::string_view::npos);
    return end + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Keys opened before are found again, so mutations of the payload skip scrypt.
    static sealed::FileKeyCache cache;

    test::VectorSource source(std::vector<std::uint8_t>(data, data + size));
    sealed::OpenReader reader(source);
    const sealed::OpenError error = reader.open(fuzz::FuzzPassphrase, &cache);
    const auto recognised = sealed::recognise({data, std::min(size, sealed::RecognitionPrefix)});
    ORV_FUZZ_CHECK((error == sealed::OpenError::NotSealed) == !recognised.has_value());
    if (error != sealed::OpenError::None)
        return 0;
    ORV_FUZZ_CHECK(reader.encoding() == *recognised);

    std::size_t total = 0;
    bool sawShortChunk = false;
    std::span<const std::uint8_t> plain;
    sealed::OpenReader::Step step;
    while ((step = reader.next(plain)) == sealed::OpenReader::Step::Chunk) {
        ORV_FUZZ_CHECK(!sawShortChunk); // only the last chunk may be short
        ORV_FUZZ_CHECK(plain.size() <= sealed::ChunkSize);
        sawShortChunk = plain.size() < sealed::ChunkSize;
        total += plain.size();
        ORV_FUZZ_CHECK(total <= size);
    }
    ORV_FUZZ_CHECK(plain.empty());
    if (step == sealed::OpenReader::Step::End && reader.encoding() == sealed::Encoding::Binary)
        ORV_FUZZ_CHECK(static_cast<std::int64_t>(size) == sealed::sealedSize(binaryHeaderSize(data, size),
                                                                             static_cast<std::int64_t>(total),
                                                                             sealed::Encoding::Binary));
    // The reader stays where it ended.
    ORV_FUZZ_CHECK(reader.next(plain) == step && plain.empty());
    return 0;
}
