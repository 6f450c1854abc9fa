// The edges every operation shares: the busy flag, the key-stream protocol, the error path.

#include "operations/Operation.h"

#include "engine/KeySchedule.h"
#include "platform/posix/SystemError.h"

namespace orv::ops {

bool ensureKeyStream(Host& host, SharedState& state)
{
    // Without a key stream yet, the code counts as changed whatever the field says.
    if (!host.codeModified() && !state.key.empty())
        return true;
    state.CodeMissing = false;
    const std::u16string code = host.codeText();
    host.setWaitCursor(true);
    auto key = engine::buildKeyStream(code);
    host.setWaitCursor(false);
    if (!key) {
        host.showMessage(NoCodeMessage);
        state.CodeMissing = true;
        return false;
    }
    state.key = std::move(*key);
    host.setCodeUnmodified();
    return true;
}

namespace {

struct BusyFlag {
    explicit BusyFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~BusyFlag() { m_flag = false; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;
    bool& m_flag;
};

void restoreWindow(Host& host)
{
    host.setProgressPosition(0);
    host.setWaitCursor(false);
    host.setInterruptHintVisible(false);
    host.setCodeReadOnly(false);
}

} // namespace

RunResult runOperation(Host& host, SharedState& state, const std::function<void()>& body)
{
    if (state.Busy)
        return RunResult::Refused;
    BusyFlag busy(state.Busy);
    try {
        body();
    } catch (const platform::SystemError& error) {
        restoreWindow(host);
        host.showError(error.path(), error.reason());
    } catch (const std::bad_alloc&) {
        restoreWindow(host);
        host.showError(std::string(), "Not enough memory");
    }
    return RunResult::Ran;
}

} // namespace orv::ops
