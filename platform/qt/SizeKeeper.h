#pragma once
// Keeps a resizable top-level window at its size on Qt 6.4's Wayland platform under a scale
// factor (QT_SCALE_FACTOR=2). Whenever the compositor configures a window without giving it a
// size (weston does so each time the window becomes active or inactive: a dialog opens or
// closes, another window takes the keyboard), that platform re-applies the window's size as
// it reads it back through scaled (logical) pixels; the margins of its own title bar (3 and 30
// pixels) do not divide by the factor and round up, so the window grows by a pixel each way
// at every such change. A change the window system makes by at most that pixel each way is
// taken back; a larger one (the user resizing, maximising) and the program's own stay.

#include <QObject>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace orv::ui {

class SizeKeeper : public QObject {
    Q_OBJECT
public:
    // Watches the top-level `window` (and is owned by it) when `enabled`.
    SizeKeeper(QWidget& window, bool enabled);

    // Whether windows need keeping: on a Wayland platform (`platformName`) with a scale factor
    // other than 1 given by the environment (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS).
    static bool neededOn(const QString& platformName, const QString& scaleFactor,
                         const QString& screenScaleFactors);

    // Keeps `window` when this process needs it.
    static void keep(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restore();

    QWidget& m_window;
    std::optional<QSize> m_kept;      // the size the window keeps, once shown
    std::optional<QSize> m_restoring; // the size a posted restore puts back
};

} // namespace orv::ui
