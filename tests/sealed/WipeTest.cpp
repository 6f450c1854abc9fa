// A passphrase held in a WipedString leaves no copy behind: neither in the string it was moved
// out of (a short passphrase lives inside the object, where a move does not clear it) nor in
// the object that held it once it is gone.

#include "sealed/Wipe.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <utility>

namespace {

using orv::sealed::WipedString;

std::string bytesOf(const unsigned char* storage, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(storage), size);
}

TEST(WipedString, MovedFromAndDestroyedObjectsKeepNoCopy)
{
    for (const char* code : {"13-byte-code!", "15-byte-code!!!"}) {
        SCOPED_TRACE(code);
        alignas(WipedString) unsigned char from[sizeof(WipedString)];
        alignas(WipedString) unsigned char to[sizeof(WipedString)];
        auto* source = new (from) WipedString(std::string(code));
        auto* moved = new (to) WipedString(std::move(*source));
        EXPECT_EQ(moved->str(), code);
        EXPECT_TRUE(source->str().empty());
        EXPECT_EQ(bytesOf(from, sizeof from).find("code"), std::string::npos) << "the moved-from object";

        WipedString assigned;
        assigned = std::move(*moved);
        EXPECT_EQ(assigned.str(), code);
        source->~WipedString();
        moved->~WipedString();
        EXPECT_EQ(bytesOf(from, sizeof from).find("code"), std::string::npos);
        EXPECT_EQ(bytesOf(to, sizeof to).find("code"), std::string::npos) << "the moved-from object";
    }
}

} // namespace
