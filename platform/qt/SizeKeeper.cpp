// Keeping a window's size against the window system's rounding on the Wayland platform.

#include "platform/qt/SizeKeeper.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>

namespace orv::ui {

namespace {

// The most a re-applied size moves an edge, in the window's pixels: each of two frame margins
// rounds by at most half a pixel.
constexpr int RoundingPixels = 1;

bool normalState(const QWidget& window)
{
    return !(window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

bool withinRounding(const QSize& a, const QSize& b)
{
    return std::abs(a.width() - b.width()) <= RoundingPixels &&
           std::abs(a.height() - b.height()) <= RoundingPixels;
}

} // namespace

SizeKeeper::SizeKeeper(QWidget& window, bool enabled) : QObject(&window), m_window(window)
{
    setObjectName(QStringLiteral("SizeKeeper"));
    if (enabled)
        window.installEventFilter(this);
}

bool SizeKeeper::neededOn(const QString& platformName, const QString& scaleFactor,
                          const QString& screenScaleFactors)
{
    if (!platformName.startsWith(QStringLiteral("wayland")))
        return false;
    bool isNumber = false;
    const double factor = scaleFactor.toDouble(&isNumber);
    return (isNumber && factor != 1.0) || !screenScaleFactors.trimmed().isEmpty();
}

void SizeKeeper::keep(QWidget& window)
{
    new SizeKeeper(window, neededOn(QGuiApplication::platformName(), qEnvironmentVariable("QT_SCALE_FACTOR"),
                                    qEnvironmentVariable("QT_SCREEN_SCALE_FACTORS")));
}

void SizeKeeper::restore()
{
    if (!m_restoring)
        return;
    const QSize size = *m_restoring;
    m_restoring.reset();
    if (normalState(m_window) && m_window.size() != size)
        m_window.resize(size);
}

bool SizeKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_window)
        return false;
    if (event->type() == QEvent::Show && !m_kept) {
        m_kept = m_window.size();
    } else if (event->type() == QEvent::Resize && m_kept) {
        // The window has its new size already (the event the window system forwards may still
        // carry an older one).
        const QSize now = m_window.size();
        if (event->spontaneous() && normalState(m_window) && now != *m_kept && withinRounding(now, *m_kept)) {
            // Put back once this resize has been handled, not from inside it.
            m_restoring = *m_kept;
            QMetaObject::invokeMethod(this, &SizeKeeper::restore, Qt::QueuedConnection);
        } else if (normalState(m_window)) {
            m_kept = now;
        }
    }
    return false;
}

} // namespace orv::ui
