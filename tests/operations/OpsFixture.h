#pragma once
// A scratch folder per test, a fresh shared state with the scripted host, and small helpers
// to write, read and craft files for the file operations' tests.

#include "engine/CipherStream.h"
#include "engine/KeySchedule.h"
#include "engine/Transform.h"
#include "tests/engine/MemoryStreams.h"
#include "operations/SharedState.h"
#include "tests/support/FakeHost.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace orv::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes randomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng() & 0xFFu);
    return out;
}

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::int64_t fileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

inline bool exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Every entry below `folder`, as paths relative to it, sorted.
inline std::vector<std::string> treeOf(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A ciphered file made by the engine directly, for crafting inputs of the decoder.
inline Bytes cipherWithEngine(const engine::KeyStream& key, std::int32_t strength, engine::Form form,
                              const std::u16string& extension, const Bytes& plain)
{
    const engine::StrengthPair pair = engine::strengthPair(strength);
    const std::string head = engine::encodeHead(form, engine::makeCipherHeader(key, pair, extension),
                                                static_cast<std::int32_t>(extension.size()));
    VectorSink sink;
    sink.bytes.assign(head.begin(), head.end());
    VectorSource source(plain);
    engine::ChunkObserver observer;
    engine::encipherData(key, pair, static_cast<std::int64_t>(plain.size()), form, source, sink, observer);
    return sink.bytes;
}

inline const engine::KeyStream& testKey()
{
    static const engine::KeyStream key = *engine::buildKeyStream(u"test code");
    return key;
}

class OpsTest : public ScratchFolder {
protected:
    void dropPlain(const std::string& p)
    {
        state.DroppedPath = p;
        state.DropPending = true;
        state.DropPlain = true;
        state.DropCtrl = false;
    }
    void dropCtrl(const std::string& p)
    {
        state.DroppedPath = p;
        state.DropPending = true;
        state.DropPlain = false;
        state.DropCtrl = true;
    }

    // The window at rest after an operation, whatever way it ended.
    void expectAtRest() const { test::expectAtRest(host); }

    ops::SharedState state;
    FakeHost host{state};
};

} // namespace orv::test
