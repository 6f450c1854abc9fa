#pragma once
// The operations the main window's captions and drops start.

#include "operations/Host.h"
#include "operations/SharedState.h"

#include <functional>

namespace orv::ui {

// The operations the captions and drops start. The window uses the real ones; a test may hand
// in its own to watch what is started and with which drop flags.
struct MainOperations {
    using Operation = std::function<void(ops::Host&, ops::SharedState&)>;
    Operation cipherFile;   // Label4
    Operation decodeFile;   // Label5
    Operation cipherFolder; // Label15
    Operation decodeFolder; // Label16
    Operation removeFile;   // Label12
    Operation removeFolder; // Label14

    static MainOperations real();
};

} // namespace orv::ui
