#pragma once
// Tells the desktop how an operation ended when it worked long while the user was elsewhere: a
// cipher, decode or wipe whose busy time passed LongJobMs and that ends while the main window
// is not the active window sends one notification with what the window shows at its end (the
// banner, or the message box's text, with the counters under it where the window shows them).
// Nothing else goes into it: no file name or path the window does not show.

#include <QString>

#include <cstdint>
#include <functional>
#include <utility>

namespace orv::ui {

class JobEndNotice {
public:
    using Send = std::function<void(const QString& summary, const QString& body)>;
    using WindowActive = std::function<bool()>;
    using Clock = std::function<std::int64_t()>; // milliseconds; only differences count

    // Busy time an operation must pass for its end to be told.
    static constexpr std::int64_t LongJobMs = 5000;

    // The clock is the system's monotonic one unless a test hands in its own.
    JobEndNotice(Send send, WindowActive windowActive, Clock clock = {});

    void setSend(Send send) { m_send = std::move(send); }
    void setWindowActive(WindowActive windowActive) { m_windowActive = std::move(windowActive); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // An operation starts (begin) and has returned (end). Outside them everything below is
    // ignored: the code panel and the notebook show their messages through the same window.
    void begin();
    void end();

    // The window enters or leaves its busy state (the hourglass): only that time counts.
    void busy(bool working);

    // What the window shows. A banner and the counters stay up: they are told when the
    // operation ends. A message box waits for the user: it is told before it opens, as the
    // operation does not end until the box is answered.
    void banner(const QString& text);
    void counters(const QString& lines);
    void message(const QString& text);

    std::int64_t busyMs() const;

private:
    void tell(const QString& text);

    Send m_send;
    WindowActive m_windowActive;
    Clock m_clock;

    bool m_open = false;
    bool m_told = false;
    bool m_working = false;
    std::int64_t m_workStart = 0;
    std::int64_t m_worked = 0;
    QString m_banner;
    QString m_counters;
};

} // namespace orv::ui
