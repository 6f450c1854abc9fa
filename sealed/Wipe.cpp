// Wiping secrets held in strings, over their whole buffer.

#include "sealed/Wipe.h"

#include "engine/SecretMemory.h"

namespace orv::sealed {

void wipe(std::string& secret)
{
    engine::clearSecret(secret);
}

} // namespace orv::sealed
