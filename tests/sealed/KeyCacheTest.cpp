// The cache of opened file keys: a tree sealed in one operation costs one scrypt to open, the
// keys are held for one passphrase, and a cached key still has to pass the header MAC.

#include "sealed/Sealed.h"
#include "tests/sealed/SealedSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace orv::test {
namespace {

using sealed::Encoding;
using sealed::OpenError;

constexpr char Code[] = "tree code";

class KeyCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto key = sealed::SealingKey::make(Code, 9);
        ASSERT_TRUE(key);
        for (std::size_t i = 0; i < 3; ++i) {
            plains.push_back(patternBytes(100 + 70000 * i));
            files.push_back(sealBytes(*key, i == 1 ? Encoding::Armored : Encoding::Binary, plains.back()));
        }
    }

    // Opens every file with `passphrase` through the cache; returns the scrypt runs it took.
    std::uint64_t openAll(std::string_view passphrase, OpenError expected = OpenError::None)
    {
        const std::uint64_t before = sealed::scryptRuns();
        for (std::size_t i = 0; i < files.size(); ++i) {
            const Opened opened = openBytes(files[i], passphrase, &cache);
            EXPECT_EQ(opened.error, expected) << "file " << i;
            if (expected == OpenError::None) {
                EXPECT_EQ(opened.plain, plains[i]) << "file " << i;
            }
        }
        return sealed::scryptRuns() - before;
    }

    std::vector<std::vector<std::uint8_t>> plains;
    std::vector<std::vector<std::uint8_t>> files;
    sealed::FileKeyCache cache;
};

TEST_F(KeyCache, ATreeSealedInOneOperationCostsOneScrypt)
{
    EXPECT_EQ(openAll(Code), 1u);
    EXPECT_EQ(openAll(Code), 0u);
    // Without the cache every file runs scrypt.
    const std::uint64_t before = sealed::scryptRuns();
    for (const auto& file : files)
        EXPECT_EQ(openBytes(file, Code).error, OpenError::None);
    EXPECT_EQ(sealed::scryptRuns() - before, files.size());
}

TEST_F(KeyCache, AnotherPassphraseFindsNothingAndForgetsTheKeys)
{
    EXPECT_EQ(openAll(Code), 1u);
    EXPECT_EQ(openAll("tree code!", OpenError::WrongPassphrase), files.size());
    EXPECT_EQ(openAll(Code), 1u);
}

TEST_F(KeyCache, ClearForgetsEverything)
{
    EXPECT_EQ(openAll(Code), 1u);
    cache.clear();
    EXPECT_EQ(openAll(Code), 1u);
}

TEST_F(KeyCache, AWrongPassphraseLeavesNothingBehind)
{
    EXPECT_EQ(openAll("wrong", OpenError::WrongPassphrase), files.size());
    EXPECT_EQ(openAll(Code), 1u);
}

TEST_F(KeyCache, ACachedKeyStillChecksTheHeaderMac)
{
    EXPECT_EQ(openAll(Code), 1u);
    std::vector<std::uint8_t> altered = files[0];
    const std::size_t mac = textOf(altered).find("\n--- ") + 5;
    altered[mac] = altered[mac] == 'A' ? 'B' : 'A';
    const std::uint64_t before = sealed::scryptRuns();
    EXPECT_EQ(openBytes(altered, Code, &cache).error, OpenError::BadMac);
    EXPECT_EQ(sealed::scryptRuns(), before);
}

TEST_F(KeyCache, KeysAreFoundByTheWholeStanza)
{
    EXPECT_EQ(openAll(Code), 1u);
    const std::string stanza = textOf(files[0]).substr(22, textOf(files[0]).find("---") - 22);
    EXPECT_TRUE(cache.find(stanza, Code).has_value());
    EXPECT_FALSE(cache.find(stanza + " ", Code).has_value());
}

TEST_F(KeyCache, SharedByThreadsOpeningTheTree)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (std::size_t t = 0; t < failures.size(); ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < files.size(); ++i) {
                const Opened opened = openBytes(files[(i + t) % files.size()], Code, &cache);
                if (opened.error != OpenError::None || opened.plain != plains[(i + t) % files.size()])
                    ++failures[t];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    EXPECT_EQ(openAll(Code), 0u); // the key is held after all
}

} // namespace
} // namespace orv::test
