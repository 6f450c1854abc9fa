#pragma once
// A window that shows nothing and asks nothing: every call does nothing and answers the neutral
// value (the default tags, no code and nothing modified, the interrupt key up, every dialog
// cancelled). Test and benchmark hosts derive from it and override only what they watch or
// answer.

#include "operations/Host.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orv::test {

class NullHost : public ops::Host {
public:
    ops::Tags tags() override { return {}; }
    bool codeModified() override { return false; }
    std::u16string codeText() override { return {}; }
    void setCodeUnmodified() override {}

    void setCodeReadOnly(bool) override {}
    void hideBannersAndPanel() override {}
    void showBanner(ops::Banner) override {}
    void showCounters(const std::string&, const std::string&) override {}
    void setWaitCursor(bool) override {}
    void setInterruptHintVisible(bool) override {}
    void setProgressMaximum(std::int32_t) override {}
    void setProgressPosition(std::int32_t) override {}

    void processEvents() override {}
    bool interruptKeyDown() override { return false; }

    void showMessage(const std::string&) override {}
    void showError(const std::string&, const std::string&) override {}

    std::optional<std::string> chooseOpenFile(ops::FileDialog, const std::string&) override
    {
        return std::nullopt;
    }
    std::optional<std::string> chooseSaveFile(ops::FileDialog, const std::string&,
                                              const std::string&) override
    {
        return std::nullopt;
    }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override
    {
        return std::nullopt;
    }

    void showRemovalDialog() override {}
};

} // namespace orv::test
