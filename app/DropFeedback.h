#pragma once
// What the main window shows of drags: the status line (drawn over the progress bar, or over
// the drop bands in the band under the pointer), the bands themselves, the timer that takes down
// the line of a drag refused at its entry, and the line the window keeps between drags (what
// became of a path given at start). What to say comes from the drop rule's answer.

#include "app/DropBands.h"
#include "app/Drops.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QTimer;

namespace orv::ui {

class DropFeedback : public QObject {
    Q_OBJECT
public:
    // The line and the bands are children of `window`; `relayout` puts the line back over the
    // progress bar (the window's layout places it there).
    DropFeedback(QWidget* window, std::function<void()> relayout);

    QLabel* line() const { return m_line; }
    DropBandsOverlay* bands() const { return m_bands; }

    // A drag hovers at `pointer`: the line says what the answer says. Over the bands (`band`
    // set) the bands show with that band lit, or dimmed when its drop is refused, and the line
    // goes into it; a drag refused at its entry shows no bands and its line goes by time.
    void showDrag(const DropAnswer& answer, std::optional<DropBand> band, bool folders,
                  const QPoint& pointer);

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
    void showResting();
    int scaled(int value) const;

    QWidget* m_window;
    std::function<void()> m_relayout;
    QLabel* m_line;
    QTimer* m_timer;
    DropBandsOverlay* m_bands;
    QString m_resting;
};

} // namespace orv::ui
