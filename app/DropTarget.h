#pragma once
// The main window as a drop target: it answers every drag by the drop rule (the band under the
// pointer standing for the keys where bands decide) and shows the answer: the status line (drawn
// over the progress bar, or in the band under the pointer), the bands themselves, and the timer
// that takes down the line of a drag refused at its entry. Between drags it shows the line the
// window keeps (what became of a path given at start). A drop it takes goes to the window.

#include "app/DropBands.h"
#include "app/Drops.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QMimeData;
class QTimer;

namespace orv::ui {

class DropTarget : public QObject {
    Q_OBJECT
public:
    // What the rule needs of the window besides the drag: its folder mode and whether an
    // operation runs.
    struct WindowState {
        bool folderMode = false;
        bool busy = false;
    };

    // The line and the bands are children of `window`; `relayout` puts the line back over the
    // progress bar (the window's layout places it there); `state` tells the window's state.
    DropTarget(QWidget* window, std::function<void()> relayout, std::function<WindowState()> state);

    // Whether the band a drop lands on chooses its operation (a Wayland session) instead of the
    // keys held.
    bool bandsDecide() const { return m_bandsDecide; }
    void setBandsDecide(bool on);

    // A drag enters or moves over the window: says what a drop here would do, and takes the
    // drag unless the rule refuses it at its entry.
    void dragMove(QDragMoveEvent* event);

    // A drop: taken at once (its first item and the keys it stands for, read from the event
    // itself), so the dragging program is released; nothing when the rule refuses it at entry.
    struct TakenDrop {
        QString path;
        Qt::KeyboardModifiers keys;
    };
    std::optional<TakenDrop> takeDrop(QDropEvent* event);

    QLabel* line() const { return m_line; }
    DropBandsOverlay* bands() const { return m_bands; }

    // The drag is over: the bands and its line go, the resting line comes back.
    void endDrag();
    void hideBands();

    // The line kept between drags, shown now; empty for none.
    void setRestingLine(const QString& text);
    bool hasRestingLine() const { return !m_resting.isEmpty(); }
    // Forgets the resting line and hides the line.
    void clear();

    // `pattern` with "%1" replaced by `name` in quotes, the name giving up its middle so the
    // whole fits over the progress bar.
    QString fitted(QString pattern, const QString& name) const;

    // The line of a drag refused at its entry goes after this long (it gets no leave event).
    static constexpr int RefusedDragLineMs = 3000;

private:
    DropAnswer answer(const QMimeData* mime, Qt::KeyboardModifiers keys, const QPoint& pointer) const;
    // A drag hovers at `pointer`: the line says what the answer says. Over the bands the bands
    // show with the band under the pointer lit, or dimmed when its drop is refused, and the line
    // goes into it; a drag refused at its entry shows no bands and its line goes by time.
    void showDrag(const DropAnswer& answer, const QPoint& pointer);
    void showResting();
    int scaled(int value) const;

    QWidget* m_window;
    std::function<void()> m_relayout;
    std::function<WindowState()> m_state;
    bool m_bandsDecide = false;
    QLabel* m_line;
    QTimer* m_timer;
    DropBandsOverlay* m_bands;
    QString m_resting;
};

} // namespace orv::ui
