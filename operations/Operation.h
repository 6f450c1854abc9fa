#pragma once
// What every operation shares at its edges: refusing a second operation while one runs, the
// key-stream protocol, and turning a system failure into one error box with the window put
// back at rest.

#include "operations/Host.h"
#include "operations/SharedState.h"

#include <functional>

namespace orv::ops {

inline constexpr char NoCodeMessage[] = "There is no code";

// The key-stream protocol: when the code changed since the key stream was built, rebuild it
// (busy cursor meanwhile, "Modified" cleared on success). Returns false when the code is empty:
// the message has been shown, CodeMissing is set and the old key stream is kept.
bool ensureKeyStream(Host& host, SharedState& state);

enum class RunResult { Ran, Refused };

// Runs `body` as one operation. Refused (nothing done) while another operation runs. A system
// failure thrown by the body ends it with one error box naming the path and the reason, after
// the window is put back at rest: default cursor, F3 hint hidden, bar at 0, code field writable.
RunResult runOperation(Host& host, SharedState& state, const std::function<void()>& body);

} // namespace orv::ops
