// Clearing secrets: every byte a string or a vector ever held in its buffer is overwritten, not
// only the bytes of its present length.

#include "engine/SecretMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>

namespace {

using orv::engine::clearSecret;

bool allZero(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

// A code typed long and then shortened keeps its old tail beyond the length, in the same buffer.
TEST(SecretMemory, StringIsClearedOverItsWholeCapacity)
{
    std::u16string code(40, u'k');
    code.resize(3);
    const char16_t* buffer = code.data();
    const std::size_t capacity = code.capacity();
    ASSERT_GE(capacity, 40U);

    clearSecret(code);

    EXPECT_TRUE(code.empty());
    EXPECT_EQ(code.data(), buffer) << "the buffer is kept, so the bytes looked at are the old ones";
    EXPECT_TRUE(allZero(buffer, capacity * sizeof(char16_t)));
}

// A short text lives inside the string object itself: the object's own bytes are cleared.
TEST(SecretMemory, ShortStringInsideTheObjectIsCleared)
{
    alignas(std::string) unsigned char storage[sizeof(std::string)];
    auto* text = new (storage) std::string("hunter2-13byt");
    ASSERT_LT(text->capacity(), 16U) << "held inside the object";
    clearSecret(*text);
    text->~basic_string();
    const std::string seen(reinterpret_cast<const char*>(storage), sizeof storage);
    EXPECT_EQ(seen.find("hunter2"), std::string::npos);
}

} // namespace
