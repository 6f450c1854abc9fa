#pragma once
// Keeps the desktop from treating the computer as idle (screen saver, sleep) while the program
// runs: asks the session's org.freedesktop.ScreenSaver service to inhibit idleness, with a
// reason naming the program, and lifts it again when destroyed. Without a session bus or
// without that service it quietly does nothing; a later keepAwake() tries again.

#include <QObject>

#include <cstdint>

namespace orv::ui {

class IdleInhibitor : public QObject {
    Q_OBJECT
public:
    explicit IdleInhibitor(QObject* parent = nullptr);
    ~IdleInhibitor() override;

    // Asks for the inhibition unless it is held or being asked for. Never blocks.
    void keepAwake();
    bool isHeld() const { return m_held; }

private:
    bool m_held = false;
    bool m_pending = false;
    std::uint32_t m_cookie = 0;
};

} // namespace orv::ui
