// A file opened in the notebook: the extension length byte, the kind tag, the marker check
// under every strength level, the stored extension, then the data read back as UTF-16 text.
// A file that opens gives one code unit per two data bytes (an odd last byte dropped).

#include "fuzz/FuzzSupport.h"
#include "notebook/NotebookStorage.h"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const engine::KeyStream& key = fuzz::fuzzKey();
    const std::vector<std::uint8_t> file(data, data + size);
    for (std::int32_t level = 0; level <= 5; ++level) {
        test::VectorSource source(file);
        test::CountingObserver observer;
        const std::optional<notebook::ReadResult> result = notebook::readNotebookData(
            source, static_cast<std::int64_t>(size), key, engine::strengthPair(level), observer);
        ORV_FUZZ_CHECK(result.has_value()); // the memory source never shrinks
        using notebook::ReadStatus;
        if (size < engine::HeadSize || data[engine::ByteHead.length] != 3) {
            ORV_FUZZ_CHECK(result->status == ReadStatus::Ignored);
            return 0;
        }
        if (!engine::hasKindTag(engine::Form::Byte, {data, size})) {
            ORV_FUZZ_CHECK(result->status == ReadStatus::NotCiphered);
            return 0;
        }
        ORV_FUZZ_CHECK(result->status != ReadStatus::Ignored && result->status != ReadStatus::NotCiphered);
        if (result->status == ReadStatus::Opened)
            ORV_FUZZ_CHECK(result->text.size() == (size - engine::HeadSize) / 2);
        else
            ORV_FUZZ_CHECK(result->text.empty());
    }
    return 0;
}
