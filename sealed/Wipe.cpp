// Wiping secrets held in strings, through libcrypto's cleanse.

#include "sealed/Wipe.h"

#include <openssl/crypto.h>

namespace orv::sealed {

void wipe(std::string& secret)
{
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

} // namespace orv::sealed
