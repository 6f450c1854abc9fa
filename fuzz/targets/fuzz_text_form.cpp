// A letters-form ciphered file as "Decode" reads it with " Text" set (see TextFormCheck.h).

#include "fuzz/TextFormCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return orv::fuzz::checkTextFormFile(data, size, orv::engine::Form::Text);
}
