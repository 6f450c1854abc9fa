#pragma once
// The one way secret bytes are cleared (keys, codes, passphrases and their copies): every byte is
// overwritten through a volatile pointer in a function of its own, so the compiler cannot drop
// the stores as writes to memory that dies right after. Strings are cleared over their whole
// capacity, since a string that shrank, or that holds a short text inside the object itself,
// keeps the earlier bytes beyond its length.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace orv::engine {

// Overwrites `size` bytes at `data` with zeros.
void clearSecret(void* data, std::size_t size) noexcept;

template <typename T> void clearSecret(std::span<T> bytes) noexcept
{
    clearSecret(bytes.data(), bytes.size_bytes());
}

// Overwrites the whole buffer of `text` (its capacity, not only its length) and empties it; the
// buffer is kept.
template <typename C> void clearSecret(std::basic_string<C>& text) noexcept
{
    text.resize(text.capacity()); // within the capacity: no new buffer, the old bytes stay in place
    clearSecret(text.data(), text.size() * sizeof(C));
    text.clear();
}

// Overwrites the whole buffer of `bytes` (its capacity) and frees it.
template <typename T> void clearSecret(std::vector<T>& bytes) noexcept
{
    bytes.resize(bytes.capacity());
    clearSecret(bytes.data(), bytes.size() * sizeof(T));
    bytes.clear();
    bytes.shrink_to_fit();
}

} // namespace orv::engine
