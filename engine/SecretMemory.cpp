// Clearing secret bytes with stores the compiler must keep.

#include "engine/SecretMemory.h"

namespace orv::engine {

void clearSecret(void* data, std::size_t size) noexcept
{
    volatile unsigned char* byte = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        byte[i] = 0;
}

} // namespace orv::engine
