// The tar codec over memory streams: what the writer puts in a header (pax records where ustar
// falls short, no owners), round trips through the reader, the compressed forms the real tools
// make, and the errors of damaged archives.

#include "archive/Tar.h"
#include "tests/engine/MemoryStreams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orv::test {
namespace {

using archive::Entry;
using archive::EntryType;
using Bytes = std::vector<std::uint8_t>;

Entry fileEntry(const std::string& path, std::int64_t size, std::uint32_t permissions = 0644)
{
    Entry entry;
    entry.path = path;
    entry.size = size;
    entry.permissions = permissions;
    entry.mtimeSeconds = 1700000000;
    return entry;
}

std::string textOf(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

struct Read {
    Entry entry;
    Bytes data;
};

std::vector<Read> readAll(const Bytes& archiveBytes)
{
    VectorSource source(archiveBytes);
    archive::TarReader reader(source);
    std::vector<Read> entries;
    while (auto entry = reader.next()) {
        Read read{*entry, {}};
        std::uint8_t buffer[4096];
        while (const std::size_t got = reader.readData(buffer, sizeof buffer))
            read.data.insert(read.data.end(), buffer, buffer + got);
        entries.push_back(std::move(read));
    }
    return entries;
}

TEST(TarWriter, ASizePastTheUstarLimitGetsAPaxSizeRecordAndNoOwnerIsWritten)
{
    VectorSink sink;
    {
        archive::TarWriter writer(sink);
        writer.add(fileEntry("big/file.bin", 9LL * 1024 * 1024 * 1024, 06755));
        // Abandoned before any data: nothing is padded out to nine gigabytes.
    }
    const std::string header = textOf(sink.bytes);
    ASSERT_GE(header.size(), 1024u);
    EXPECT_LE(header.size(), 2048u);
    EXPECT_NE(header.find("size=9663676416\n"), std::string::npos);
    // The ustar header after the pax one: mode without set-id bits, owner ids 0, no names.
    const std::string ustar = header.substr(header.size() - 512);
    const auto octal = [&](std::size_t at) { return std::strtol(ustar.substr(at, 8).c_str(), nullptr, 8); };
    EXPECT_EQ(octal(100), 0755);
    EXPECT_EQ(octal(108), 0); // uid
    EXPECT_EQ(octal(116), 0); // gid
    EXPECT_EQ(ustar.substr(257, 5), "ustar");
    EXPECT_EQ(ustar[265], '\0'); // uname
    EXPECT_EQ(ustar[297], '\0'); // gname
    EXPECT_EQ(header.find("atime"), std::string::npos);
    EXPECT_EQ(header.find("ctime"), std::string::npos);
}

TEST(TarWriter, LongUtf8AndOddNamesComeBackAsWritten)
{
    const std::vector<std::string> names = {
        "tree",
        "tree/a name with spaces.txt",
        "tree/Привет мир ✓.odt",
        "tree/" + std::string(200, 'n'),
        "tree/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/d13/d14/d15/d16/d17/d18/d19/d20/" +
            std::string(120, 'x'),
        std::string("tree/bad\xff\xfe name"),
        "tree/empty"};
    VectorSink sink;
    archive::TarWriter writer(sink);
    for (const std::string& name : names) {
        Entry entry = fileEntry(name, name == "tree/empty" ? 0 : static_cast<std::int64_t>(name.size()));
        if (name == "tree")
            entry.type = EntryType::Folder, entry.size = 0, entry.permissions = 0750;
        writer.add(entry);
        if (entry.type == EntryType::File)
            writer.writeData(reinterpret_cast<const std::uint8_t*>(name.data()),
                             static_cast<std::size_t>(entry.size));
    }
    writer.finish();

    const std::vector<Read> read = readAll(sink.bytes);
    ASSERT_EQ(read.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string path = read[i].entry.path;
        if (read[i].entry.type == EntryType::Folder && path.ends_with('/'))
            path.pop_back();
        EXPECT_EQ(path, names[i]);
        EXPECT_EQ(read[i].entry.mtimeSeconds, 1700000000);
        if (i == 0) {
            EXPECT_EQ(read[i].entry.type, EntryType::Folder);
            EXPECT_EQ(read[i].entry.permissions, 0750u);
        } else {
            EXPECT_EQ(read[i].entry.type, EntryType::File);
            EXPECT_EQ(textOf(read[i].data), names[i] == "tree/empty" ? "" : names[i]);
        }
    }
}

// Archives of the real tar, plain and compressed, read alike.
TEST(TarReader, ReadsWhatTheRealTarWritesPlainAndCompressed)
{
    if (std::system("tar --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no tar";
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("orv-tar-" + std::to_string(::getpid()));
    fs::create_directories(folder / "t" / "sub");
    std::ofstream(folder / "t" / "sub" / "f.txt") << "hello";
    for (const std::string option : {"", "z", "J", "--zstd"}) {
        const std::string flag = option.size() == 1 ? "-c" + option + "f" : "-cf";
        const std::string extra = option.size() > 1 ? option : "";
        const std::string command =
            "cd '" + folder.string() + "' && tar " + extra + " " + flag + " out.tar t";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(folder / "out.tar", std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(archive::startsArchive(bytes)) << option;
        const std::vector<Read> read = readAll(bytes);
        ASSERT_EQ(read.size(), 3u) << option;
        EXPECT_EQ(read[2].entry.path, "t/sub/f.txt");
        EXPECT_EQ(textOf(read[2].data), "hello");
    }
    fs::remove_all(folder);
}

TEST(TarReader, DamagedAndForeignStreamsAreErrorsNotEntries)
{
    VectorSink sink;
    archive::TarWriter writer(sink);
    writer.add(fileEntry("t/a", 3000));
    const Bytes data(3000, 7);
    writer.writeData(data.data(), data.size());
    writer.finish();

    EXPECT_FALSE(archive::startsArchive(Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_FALSE(archive::startsArchive(Bytes(1024, 0))); // an end of archive alone holds nothing
    EXPECT_TRUE(archive::startsArchive(sink.bytes));

    Bytes cut(sink.bytes.begin(), sink.bytes.begin() + 1500);
    EXPECT_THROW(readAll(cut), archive::ArchiveError);
    Bytes badChecksum = sink.bytes;
    badChecksum[0] ^= 1;
    EXPECT_THROW(readAll(badChecksum), archive::ArchiveError);
}

// A source's own exception passes through the codec unchanged.
TEST(TarReader, TheSourcesExceptionPassesThrough)
{
    struct Failing : engine::ByteSource {
        std::size_t read(std::uint8_t*, std::size_t) override { throw std::logic_error("source broke"); }
    } failing;
    try {
        archive::TarReader reader(failing);
        reader.next();
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "source broke");
    }
}

} // namespace
} // namespace orv::test
