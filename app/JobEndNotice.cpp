// When and what an operation's end tells the desktop.

#include "app/JobEndNotice.h"

#include <QStringList>

#include <chrono>

namespace orv::ui {

namespace {

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

JobEndNotice::JobEndNotice(Send send, WindowActive windowActive, Clock clock)
    : m_send(std::move(send)), m_windowActive(std::move(windowActive)),
      m_clock(clock ? std::move(clock) : Clock(steadyMs))
{
}

void JobEndNotice::begin()
{
    m_open = true;
    m_told = false;
    m_working = false;
    m_worked = 0;
    m_banner.clear();
    m_counters.clear();
}

void JobEndNotice::end()
{
    if (!m_open)
        return;
    busy(false);
    if (!m_banner.isEmpty())
        tell(m_banner);
    else if (!m_counters.isEmpty())
        tell(QString());
    m_open = false;
}

void JobEndNotice::busy(bool working)
{
    if (!m_open || working == m_working)
        return;
    const std::int64_t now = m_clock();
    if (working)
        m_workStart = now;
    else if (now > m_workStart)
        m_worked += now - m_workStart;
    m_working = working;
}

std::int64_t JobEndNotice::busyMs() const
{
    if (!m_working)
        return m_worked;
    const std::int64_t now = m_clock();
    return m_worked + (now > m_workStart ? now - m_workStart : 0);
}

void JobEndNotice::banner(const QString& text)
{
    if (m_open)
        m_banner = text;
}

void JobEndNotice::counters(const QString& lines)
{
    if (m_open)
        m_counters = lines;
}

void JobEndNotice::message(const QString& text)
{
    if (m_open)
        tell(text);
}

// One notice per operation: the first line of what the window shows is its summary, the other
// lines (and the counters, when they are up) its body.
void JobEndNotice::tell(const QString& text)
{
    if (m_told || busyMs() <= LongJobMs || !m_send || (m_windowActive && m_windowActive()))
        return;
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines += m_counters.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return;
    m_told = true;
    const QString summary = lines.takeFirst();
    m_send(summary, lines.join(QLatin1Char('\n')));
}

} // namespace orv::ui
