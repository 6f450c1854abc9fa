#pragma once
// Main-window operations for window tests that only watch what was started: every caption and
// drop runs `started` with the operation's name ("cipherFile", "decodeFile", "cipherFolder",
// "decodeFolder", "removeFile", "removeFolder") and the host and shared state it was given.

#include "app/Unit1.h"
#include "operations/Host.h"
#include "operations/SharedState.h"

#include <functional>

namespace orv::test {

using StartedOperation = std::function<void(const char* name, ops::Host&, ops::SharedState&)>;

inline ui::MainOperations recordingOperations(const StartedOperation& started)
{
    auto record = [started](const char* name) {
        return [started, name](ops::Host& host, ops::SharedState& state) { started(name, host, state); };
    };
    ui::MainOperations o;
    o.cipherFile = record("cipherFile");
    o.decodeFile = record("decodeFile");
    o.cipherFolder = record("cipherFolder");
    o.decodeFolder = record("decodeFolder");
    o.removeFile = record("removeFile");
    o.removeFolder = record("removeFolder");
    return o;
}

} // namespace orv::test
