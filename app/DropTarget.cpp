// The status line and the drop bands while a drag hovers, and the line kept between drags.

#include "app/DropTarget.h"

#include "platform/qt/WindowMetrics.h"

#include <QDropEvent>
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

DropTarget::DropTarget(QWidget* window, std::function<void()> relayout, std::function<WindowState()> state)
    : QObject(window), m_window(window), m_relayout(std::move(relayout)), m_state(std::move(state)),
      m_line(new QLabel(window)), m_timer(new QTimer(this)), m_bands(nullptr)
{
    // The line takes no room of its own, lets the bar show through and lets the mouse through.
    m_line->setObjectName(QStringLiteral("DropHint"));
    m_line->setAlignment(Qt::AlignCenter);
    m_line->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_line->setAccessibleName(QStringLiteral("Drop"));
    m_line->hide();
    m_timer->setSingleShot(true);
    m_timer->setInterval(RefusedDragLineMs);
    connect(m_timer, &QTimer::timeout, this, &DropTarget::endDrag);
    // The bands cover the whole client area, every control included; the line stays above them
    // (both are children of the window itself).
    m_bands = new DropBandsOverlay(window);
}

int DropTarget::scaled(int value) const
{
    return WindowMetrics(*m_window).px(value);
}

void DropTarget::setBandsDecide(bool on)
{
    m_bandsDecide = on;
    if (!on)
        hideBands();
}

DropAnswer DropTarget::answer(const QMimeData* mime, Qt::KeyboardModifiers keys, const QPoint& pointer) const
{
    const WindowState state = m_state();
    DropQuery query;
    query.folderMode = state.folderMode;
    query.dragged = draggedOf(mime);
    query.keys = keys;
    if (m_bandsDecide)
        query.band = dropBandAt(pointer.y(), m_window->rect());
    query.busy = state.busy;
    return dropRule(query);
}

void DropTarget::dragMove(QDragMoveEvent* event)
{
    const QPoint at = event->position().toPoint();
    const DropAnswer a = answer(event->mimeData(), event->modifiers(), at);
    showDrag(a, at);
    if (a.refusal != DropRefusal::AtEntry) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

std::optional<DropTarget::TakenDrop> DropTarget::takeDrop(QDropEvent* event)
{
    endDrag();
    const DropAnswer a = answer(event->mimeData(), event->modifiers(), event->position().toPoint());
    if (a.refusal == DropRefusal::AtEntry) {
        event->ignore();
        return std::nullopt;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return TakenDrop{firstDraggedPath(event->mimeData()), a.keys};
}

void DropTarget::showDrag(const DropAnswer& answer, const QPoint& pointer)
{
    const bool refusedAtEntry = answer.refusal == DropRefusal::AtEntry;
    if (refusedAtEntry)
        m_timer->start();
    else
        m_timer->stop();
    const bool overBands = m_bandsDecide && !refusedAtEntry;
    if (!overBands)
        hideBands();
    setTextColour(m_line, !answer.operation ? Maroon : answer.shift ? Red : Navy);
    m_line->setText(answer.status);
    if (overBands) {
        const QRect client = m_window->rect();
        const DropBand band = dropBandAt(pointer.y(), client);
        m_bands->showBands(band, m_state().folderMode, answer.refusal == DropRefusal::Kind);
        m_bands->raise();
        m_line->setGeometry(
            dropBandLineRect(band, client, m_line->sizeHint(), pointer, scaled(DragIconSize)));
    }
    m_line->show();
    m_line->raise();
}

void DropTarget::endDrag()
{
    m_timer->stop();
    hideBands();
    m_line->hide();
    m_line->clear();
    showResting();
}

void DropTarget::hideBands()
{
    if (!m_bands->isVisible())
        return;
    m_bands->hide();
    m_relayout(); // the line goes back over the progress bar
}

void DropTarget::setRestingLine(const QString& text)
{
    m_resting = text;
    m_line->hide();
    showResting();
}

void DropTarget::clear()
{
    m_resting.clear();
    m_line->hide();
    m_line->clear();
}

void DropTarget::showResting()
{
    if (m_resting.isEmpty())
        return;
    setTextColour(m_line, Navy);
    m_line->setText(m_resting);
    m_line->show();
    m_line->raise();
}

QString DropTarget::fitted(QString pattern, const QString& name) const
{
    const QFontMetrics metrics(m_line->font());
    const int room =
        scaled(LineRoom) -
        metrics.horizontalAdvance(QString(pattern).remove(QStringLiteral("%1")) + QStringLiteral("\"\""));
    const QString shown = metrics.elidedText(name, Qt::ElideMiddle, std::max(room, scaled(LeastNameRoom)));
    return pattern.replace(QStringLiteral("%1"), QLatin1Char('"') + shown + QLatin1Char('"'));
}

} // namespace orv::ui
