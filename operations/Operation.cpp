// The edges every operation shares: the busy flag, the key-stream protocol, the error path.

#include "operations/Operation.h"

#include "engine/KeySchedule.h"
#include "engine/SecretMemory.h"
#include "platform/posix/SystemError.h"

#include <exception>
#include <new>
#include <optional>
#include <string>

namespace orv::ops {

namespace {

// The code protocol: a code changed since it was last taken in is looked at anew (and the sealed
// file keys of the code before are forgotten); the own format's key stream is built from it only
// with `buildKey`, and otherwise dropped as the old code's.
bool takeInCode(Host& host, SharedState& state, bool buildKey)
{
    // Without a key stream yet (none built, or dropped by a sealed operation that took in a new
    // code), the code is looked at as it stands.
    const bool changed = host.codeModified();
    if (!changed && !state.key.empty())
        return true;
    state.CodeMissing = false;
    if (changed)
        state.sealedKeys->clear();
    std::u16string code = host.codeText();
    std::optional<engine::KeyStream> key;
    bool present = false;
    if (buildKey) {
        WindowRest window(host);
        window.waitCursor();
        key = engine::buildKeyStream(code);
        present = key.has_value();
    } else {
        present = engine::isCode(code);
    }
    engine::clearSecret(code);
    if (!present) {
        host.showMessage(NoCodeMessage);
        state.CodeMissing = true;
        return false;
    }
    state.CodeTaken = true;
    if (key) {
        state.key = std::move(*key);
        host.setCodeUnmodified();
    } else if (changed) {
        state.key.wipe(); // the code before's: the next own-format operation builds it anew
        host.setCodeUnmodified();
    }
    return true;
}

} // namespace

bool ensureKeyStream(Host& host, SharedState& state)
{
    return takeInCode(host, state, true);
}

bool ensureCode(Host& host, SharedState& state)
{
    return takeInCode(host, state, false);
}

void WindowRest::lockCode()
{
    m_host.setCodeReadOnly(true);
    m_codeLocked = true;
}

void WindowRest::busy()
{
    m_host.setWaitCursor(true);
    m_host.setInterruptHintVisible(true);
    m_busy = true;
}

void WindowRest::waitCursor()
{
    m_host.setWaitCursor(true);
    m_waitCursor = true;
}

void WindowRest::idle()
{
    if (!m_busy)
        return;
    m_busy = false;
    m_host.setProgressPosition(0);
    m_host.setWaitCursor(false);
    m_host.setInterruptHintVisible(false);
}

void WindowRest::rest()
{
    idle();
    if (m_waitCursor) {
        m_waitCursor = false;
        m_host.setWaitCursor(false);
    }
    if (m_codeLocked) {
        m_codeLocked = false;
        m_host.setCodeReadOnly(false);
    }
}

bool ensureKeyWork(Host& host, SharedState& state, Needs needs)
{
    return needs == Needs::Code ? ensureCode(host, state) : ensureKeyStream(host, state);
}

void beginOperation(Host& host, WindowRest& window)
{
    window.lockCode();
    host.hideBannersAndPanel();
}

bool beginOperation(Host& host, SharedState& state, WindowRest& window, Needs needs)
{
    beginOperation(host, window);
    return ensureKeyWork(host, state, needs);
}

void restWindow(Host& host)
{
    host.setProgressPosition(0);
    host.setWaitCursor(false);
    host.setInterruptHintVisible(false);
    host.setCodeReadOnly(false);
}

namespace {

struct Failure {
    std::string path;
    std::string reason;
};

// What the error box says of the failure in flight; a failure that is no standard exception
// goes on up.
Failure currentFailure()
{
    try {
        throw;
    } catch (const platform::SystemError& error) {
        return {error.path(), error.reason()};
    } catch (const std::bad_alloc&) {
        return {std::string(), "Not enough memory"};
    } catch (const std::exception& error) {
        return {std::string(), error.what()};
    }
}

} // namespace

RunResult runOperation(Host& host, SharedState& state, const std::function<void()>& body)
{
    if (state.Busy)
        return RunResult::Refused;
    const BusyFlag busy(state.Busy);
    try {
        body();
    } catch (...) {
        const Failure failure = currentFailure();
        restWindow(host);
        host.showError(failure.path, failure.reason);
    }
    return RunResult::Ran;
}

} // namespace orv::ops
