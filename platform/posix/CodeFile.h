#pragma once
// The code file: a plain text file holding the code, read and written by the code panel's
// "Open" and "Save". Reading honours a byte-order mark (UTF-8, UTF-16 LE, UTF-16 BE); a file
// without one is read in the locale's encoding. Writing is always UTF-16 LE with a byte-order
// mark and CR LF after every line.

#include <cstdint>
#include <string>
#include <vector>

namespace orv::platform {

// Decodes a code file's bytes into its lines (UTF-16 code units, no line ends). Lines end at
// CR LF, CR or LF; a line end at the very end of the text opens no further line, so an empty
// file (or a bare byte-order mark) gives no line at all. Bytes that are not valid in their
// encoding become U+FFFD; a lone last byte of a UTF-16 file becomes U+FFFD as well.
// `localeCodeset` names the encoding of a file without a byte-order mark, as iconv knows it;
// when it is null, the current locale's (nl_langinfo(CODESET)) is used.
std::vector<std::u16string> decodeCodeFile(const std::vector<std::uint8_t>& bytes,
                                           const char* localeCodeset = nullptr);

// Encodes lines as a code file: FF FE, then every line in UTF-16 LE followed by CR LF.
std::vector<std::uint8_t> encodeCodeFile(const std::vector<std::u16string>& lines);

// Largest code file "Open" reads; a larger one is refused with a SystemError.
inline constexpr std::int64_t MaxCodeFileBytes = 64 * 1024 * 1024;

// Reads and decodes a code file. Throws SystemError (path and reason) when it cannot be read.
std::vector<std::u16string> readCodeFile(const std::string& path);

// Writes a new code file readable by its owner only (0600); an existing name is refused.
// Throws SystemError when it cannot be created or written.
void writeCodeFile(const std::string& path, const std::vector<std::u16string>& lines);

} // namespace orv::platform
