// Placeholder until the removals are built: they do nothing yet.

#include "removal/Removal.h"

namespace orv::removal {

void removeFileOperation(ops::Host&, ops::SharedState&) {}
void removeFolderOperation(ops::Host&, ops::SharedState&) {}

} // namespace orv::removal
