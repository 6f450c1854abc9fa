// The status line and the drop bands while a drag hovers, and the line kept between drags.

#include "app/DropFeedback.h"

#include "platform/qt/WindowMetrics.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace orv::ui {

namespace {

constexpr QColor Navy(0x00, 0x00, 0x80);
constexpr QColor Red(0xFF, 0x00, 0x00);
constexpr QColor Maroon(0x80, 0x00, 0x00);

constexpr int DragIconSize = 48; // the most a dragging program's icon takes beside the pointer
constexpr int LineRoom = 500;    // what the line may take of the window's width, at 96 dpi
constexpr int LeastNameRoom = 60;

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

DropFeedback::DropFeedback(QWidget* window, std::function<void()> relayout)
    : QObject(window), m_window(window), m_relayout(std::move(relayout)), m_line(new QLabel(window)),
      m_timer(new QTimer(this)), m_bands(nullptr)
{
    // The line takes no room of its own, lets the bar show through and lets the mouse through.
    m_line->setObjectName(QStringLiteral("DropHint"));
    m_line->setAlignment(Qt::AlignCenter);
    m_line->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_line->setAccessibleName(QStringLiteral("Drop"));
    m_line->hide();
    m_timer->setSingleShot(true);
    m_timer->setInterval(RefusedDragLineMs);
    connect(m_timer, &QTimer::timeout, this, &DropFeedback::endDrag);
    // The bands cover the whole client area, every control included; the line stays above them
    // (both are children of the window itself).
    m_bands = new DropBandsOverlay(window);
}

int DropFeedback::scaled(int value) const
{
    return WindowMetrics(*m_window).px(value);
}

void DropFeedback::showDrag(const DropAnswer& answer, std::optional<DropBand> band, bool folders,
                            const QPoint& pointer)
{
    const bool refusedAtEntry = answer.refusal == DropRefusal::AtEntry;
    if (refusedAtEntry)
        m_timer->start();
    else
        m_timer->stop();
    const bool overBands = band && !refusedAtEntry;
    if (!overBands)
        hideBands();
    setTextColour(m_line, !answer.operation ? Maroon : answer.shift ? Red : Navy);
    m_line->setText(answer.status);
    if (overBands) {
        const QRect client = m_window->rect();
        m_bands->showBands(*band, folders, answer.refusal == DropRefusal::Kind);
        m_bands->raise();
        m_line->setGeometry(
            dropBandLineRect(*band, client, m_line->sizeHint(), pointer, scaled(DragIconSize)));
    }
    m_line->show();
    m_line->raise();
}

void DropFeedback::endDrag()
{
    m_timer->stop();
    hideBands();
    m_line->hide();
    m_line->clear();
    showResting();
}

void DropFeedback::hideBands()
{
    if (!m_bands->isVisible())
        return;
    m_bands->hide();
    m_relayout(); // the line goes back over the progress bar
}

void DropFeedback::setRestingLine(const QString& text)
{
    m_resting = text;
    m_line->hide();
    showResting();
}

void DropFeedback::clear()
{
    m_resting.clear();
    m_line->hide();
    m_line->clear();
}

void DropFeedback::showResting()
{
    if (m_resting.isEmpty())
        return;
    setTextColour(m_line, Navy);
    m_line->setText(m_resting);
    m_line->show();
    m_line->raise();
}

QString DropFeedback::fitted(QString pattern, const QString& name) const
{
    const QFontMetrics metrics(m_line->font());
    const int room =
        scaled(LineRoom) -
        metrics.horizontalAdvance(QString(pattern).remove(QStringLiteral("%1")) + QStringLiteral("\"\""));
    const QString shown = metrics.elidedText(name, Qt::ElideMiddle, std::max(room, scaled(LeastNameRoom)));
    return pattern.replace(QStringLiteral("%1"), QLatin1Char('"') + shown + QLatin1Char('"'));
}

} // namespace orv::ui
