#pragma once
// The fingerprint shown while sealed files are made: two words of the code as a passphrase,
// from its exact text. The key's fingerprint, shown otherwise, is the engine's.

#include "engine/CodeFingerprint.h"

#include <string>
#include <string_view>

namespace orv::ops {

// The fingerprint of the code as a sealed file's passphrase: of its exact text, every space and
// line break counting ("a b" and "ab" differ). Empty for an empty text.
std::string passphraseCodeFingerprint(std::u16string_view code);

} // namespace orv::ops
