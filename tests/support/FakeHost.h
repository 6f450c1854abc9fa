#pragma once
// A scripted stand-in for the window: records every call in order as a line of text, answers
// dialogs and questions from queues the test fills, and fails the test on a call nobody
// scripted (a dialog with an empty queue).

#include "engine/OwnedThread.h"
#include "operations/Host.h"
#include "operations/SharedState.h"
#include "tests/support/NullHost.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::test {

class FakeHost : public NullHost {
public:
    explicit FakeHost(ops::SharedState& state) : m_state(state) {}

    // Inputs the test sets.
    ops::Tags currentTags;
    std::u16string code = u"test code";
    bool modified = true;

    // Answers, taken front first. std::nullopt answers "cancel".
    std::deque<std::optional<std::string>> openAnswers;
    std::deque<std::optional<std::string>> saveAnswers;
    std::deque<std::optional<std::string>> folderAnswers;
    struct RemovalAnswer {
        bool confirmed;
        std::uint8_t passes;
    };
    std::deque<RemovalAnswer> removalAnswers;

    // Interrupt key: held from the n-th poll on (counted from 1); 0 = never.
    int interruptFromPoll = 0;
    // Called at every processEvents(), for tests that look between chunks or passes.
    std::function<void()> onProcessEvents;

    // What happened.
    std::vector<std::string> calls;    // every call, in order
    std::vector<std::string> messages; // showMessage texts
    std::vector<std::string> errors;   // "path|reason"
    std::vector<ops::Banner> banners;
    std::vector<std::string> filters;        // filter of every file dialog shown
    std::vector<std::string> presetNames;    // preset name of every save dialog
    std::vector<std::string> folderCaptions; // caption of every folder dialog
    std::vector<std::string> folderPreselected;
    std::vector<std::string> removalQuestions;
    int polls = 0;
    int pumps = 0;
    bool readOnly = false;
    bool waitCursor = false;
    bool hintVisible = false;
    std::int32_t progressMaximum = 0;
    std::int32_t progressPosition = 0;
    std::int32_t progressPeak = 0;
    std::string counterLine1, counterLine2;
    bool countersShown = false;
    ops::DialogOwner dialogOwner = ops::DialogOwner::MainWindow;

    ops::Tags tags() override { return currentTags; }
    bool codeModified() override { return modified; }
    std::u16string codeText() override { return code; }
    void setCodeUnmodified() override
    {
        modified = false;
        calls.push_back("setCodeUnmodified");
    }

    void setCodeReadOnly(bool value) override
    {
        readOnly = value;
        calls.push_back(value ? "readOnly" : "writable");
    }
    void hideBannersAndPanel() override
    {
        countersShown = false;
        calls.push_back("hideBannersAndPanel");
    }
    void showBanner(ops::Banner banner) override
    {
        banners.push_back(banner);
        calls.push_back("banner");
    }
    void showCounters(const std::string& line1, const std::string& line2) override
    {
        counterLine1 = line1;
        counterLine2 = line2;
        countersShown = true;
        calls.push_back("counters");
    }
    void setWaitCursor(bool wait) override
    {
        waitCursor = wait;
        calls.push_back(wait ? "waitCursor" : "defaultCursor");
    }
    void setInterruptHintVisible(bool visible) override
    {
        hintVisible = visible;
        calls.push_back(visible ? "showHint" : "hideHint");
    }
    void setProgressMaximum(std::int32_t maximum) override { progressMaximum = maximum; }
    void setProgressPosition(std::int32_t position) override
    {
        expectOnWindowThread();
        progressPosition = position;
        if (position > progressPeak)
            progressPeak = position;
    }
    void processEvents() override
    {
        expectOnWindowThread();
        ++pumps;
        if (onProcessEvents)
            onProcessEvents();
    }
    bool interruptKeyDown() override
    {
        expectOnWindowThread();
        ++polls;
        return interruptFromPoll > 0 && polls >= interruptFromPoll;
    }
    void showMessage(const std::string& text) override
    {
        expectOnWindowThread();
        messages.push_back(text);
        calls.push_back("message:" + text);
    }
    void showError(const std::string& path, const std::string& reason) override
    {
        errors.push_back(path + "|" + reason);
        calls.push_back("error");
    }
    std::optional<std::string> chooseOpenFile(ops::FileDialog, const std::string& filter) override
    {
        filters.push_back(filter);
        calls.push_back("openDialog");
        return take(openAnswers, "open dialog");
    }
    std::optional<std::string> chooseSaveFile(ops::FileDialog, const std::string& filter,
                                              const std::string& presetName) override
    {
        filters.push_back(filter);
        presetNames.push_back(presetName);
        calls.push_back("saveDialog");
        return take(saveAnswers, "save dialog");
    }
    std::optional<std::string> chooseFolder(const std::string& caption,
                                            const std::string& preselected) override
    {
        folderCaptions.push_back(caption);
        folderPreselected.push_back(preselected);
        calls.push_back("folderDialog:" + caption);
        return take(folderAnswers, "folder dialog");
    }
    ops::DialogOwner setDialogOwner(ops::DialogOwner owner) override
    {
        return std::exchange(dialogOwner, owner);
    }
    void showRemovalDialog() override
    {
        removalQuestions.push_back(m_state.RemovalQuestion);
        calls.push_back("removalDialog");
        m_state.RemovalConfirmed = false;
        if (removalAnswers.empty()) {
            ADD_FAILURE() << "unscripted removal dialog";
            return;
        }
        const RemovalAnswer answer = removalAnswers.front();
        removalAnswers.pop_front();
        m_state.RemovalPasses = answer.passes;
        m_state.RemovalConfirmed = answer.confirmed;
    }

private:
    static std::optional<std::string> take(std::deque<std::optional<std::string>>& queue, const char* what)
    {
        if (queue.empty()) {
            ADD_FAILURE() << "unscripted " << what;
            return std::nullopt;
        }
        auto answer = queue.front();
        queue.pop_front();
        return answer;
    }
    // The window's calls come from the thread that runs the operation, never from its workers.
    void expectOnWindowThread() const
    {
        EXPECT_TRUE(m_windowThread.isCurrent())
            << "a window call from the thread \"" << engine::currentThreadRole() << '"';
    }

    ops::SharedState& m_state;
    engine::OwningThread m_windowThread;
};

// The window at rest after an operation, whatever way it ended: writable code field, default
// cursor, no F3 hint, bar at 0.
inline void expectAtRest(const FakeHost& host)
{
    EXPECT_FALSE(host.readOnly);
    EXPECT_FALSE(host.waitCursor);
    EXPECT_FALSE(host.hintVisible);
    EXPECT_EQ(host.progressPosition, 0);
}

} // namespace orv::test
