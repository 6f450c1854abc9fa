#pragma once
// What every operation shares at its edges: refusing a second operation while one runs, the
// key-stream protocol, and turning a system failure into one error box with the window put
// back at rest.

#include "operations/Host.h"
#include "operations/SharedState.h"

#include <functional>

namespace orv::ops {

inline constexpr char NoCodeMessage[] = "There is no code";

// The key-stream protocol of the own format: when the code changed since the key stream was
// built, or there is none, build it (busy cursor meanwhile, "Modified" cleared on success); the
// sealed file keys of the run are forgotten only when the code changed. Returns false when the
// code is empty: the message has been shown, CodeMissing is set and the old key stream is kept.
[[nodiscard]] bool ensureKeyStream(Host& host, SharedState& state);
// The same protocol for an operation that may not need the key stream (a sealed one, or a decode
// before it knows the format): the same check, message and forgetting, but no key stream built.
// A changed code drops the key stream of the code before, so ensureKeyStream() builds it anew.
[[nodiscard]] bool ensureCode(Host& host, SharedState& state);

// Marks something as running for the scope's duration: the main window's operation (Busy of the
// shared state) or the notebook's own save or open.
class BusyFlag {
public:
    explicit BusyFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~BusyFlag() { m_flag = false; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

private:
    bool& m_flag;
};

// The window's state during one operation. lockCode() makes the code field read-only, busy()
// shows the hourglass and the F3 hint, waitCursor() the hourglass alone (short work, such as
// building the key or reading a small file); rest() puts back what this scope changed (bar at 0
// and default cursor and hint hidden after busy(), the default cursor after waitCursor(), code
// field writable after lockCode()), and so does the end of the scope, so an early return or a
// failure leaves the window at rest too. Nothing this scope did not change is touched: an early
// stop before busy() only makes the code field writable again.
class WindowRest {
public:
    explicit WindowRest(Host& host) : m_host(host) {}
    ~WindowRest() { rest(); }
    WindowRest(const WindowRest&) = delete;
    WindowRest& operator=(const WindowRest&) = delete;

    void lockCode();
    void busy();
    void waitCursor();
    // Default cursor and hint hidden, the code field still read-only: the end of long work
    // that is told before the operation ends.
    void idle();
    void rest();

private:
    Host& m_host;
    bool m_codeLocked = false;
    bool m_busy = false;
    bool m_waitCursor = false;
};

// What an operation that ciphers or decodes needs made ready before it starts: the code looked
// at (ensureCode: a sealed operation's), or the own format's key stream.
enum class Needs { Code, KeyStream };

// What such an operation needs first: with "Sealed" set only the code (a decode or an open builds
// the key stream later, once its source turns out to be of the own format).
inline Needs keyWorkFor(const Tags& tags)
{
    return tags.sealed ? Needs::Code : Needs::KeyStream;
}

// What `needs` asks: ensureCode or the key-stream protocol (ensureKeyStream). False: there is no
// code (the message was shown).
[[nodiscard]] bool ensureKeyWork(Host& host, SharedState& state, Needs needs);

// The start every operation of the main window shares, in this order: the code field read-only
// (through `window`, so the scope's end makes it writable again), then the banners and the
// counters hidden. Enough for an operation that needs no code (a removal).
void beginOperation(Host& host, WindowRest& window);
// The same start followed by ensureKeyWork(`needs`). False: the operation stops here (there is
// no code; the message was shown).
[[nodiscard]] bool beginOperation(Host& host, SharedState& state, WindowRest& window, Needs needs);

// Puts the whole window at rest whatever state it is in: bar at 0, default cursor, F3 hint
// hidden, code field writable.
void restWindow(Host& host);

enum class RunResult { Ran, Refused };

// Runs `body` as one operation. Refused (nothing done) while another operation runs. A failure
// thrown by the body ends it with one error box, after the window is put back at rest (default
// cursor, F3 hint hidden, bar at 0, code field writable): a system failure names its path and
// reason; lack of memory says "Not enough memory"; any other standard exception names no path
// and gives its what() as the reason, as it knows of no file.
RunResult runOperation(Host& host, SharedState& state, const std::function<void()>& body);

} // namespace orv::ops
