#pragma once
// Drops on a Wayland session: the window under the pointer learns no keys during a drag that
// started in another program, so the window itself offers the three choices as bands, one
// third of its height each, top to bottom: cipher, decode, wipe.

#include <QRect>
#include <QString>
#include <QWidget>

namespace orv::ui {

enum class DropBand { Cipher = 0, Decode = 1, Wipe = 2 };

// Whether drops must be chosen by band: the Qt platform is Wayland ("wayland", "wayland-egl"),
// or the program runs on X11 ("xcb") inside a Wayland session (WAYLAND_DISPLAY set, or
// XDG_SESSION_TYPE "wayland"). Other platforms (offscreen, minimal) have no session: keys.
bool isWaylandSession(const QString& platformName, const QString& waylandDisplay, const QString& sessionType);

// The same for this process: its Qt platform and its environment.
bool runningInWaylandSession();

// The band `band` covers in `client`: a third of its height each, the three together cover
// every row exactly once.
QRect dropBandRect(DropBand band, const QRect& client);

// The band under the row `y` of `client` (rows above or below count as the nearest band).
DropBand dropBandAt(int y, const QRect& client);

// The keys whose drop the band stands for: none (cipher), Ctrl (decode), Shift (wipe).
Qt::KeyboardModifiers dropBandKeys(DropBand band);

// Where a band's caption is drawn in `client`: centred in the upper two thirds of the band.
QRect dropBandCaptionRect(DropBand band, const QRect& client);

// The width of the border drawn round the lit band in `client`.
int dropBandBorder(const QRect& client);

// Where the icon of a drag may cover the window while the pointer is at `pointer`: a square of
// `iconSize` the dragging program hangs at the pointer, from centred on it to below and right of
// it (its hot spot a quarter in from the top left corner), so the room of both.
QRect dropBandIconRect(const QPoint& pointer, int iconSize);

// Where the line that says what a drop on `band` does (or why it is refused) goes: a line as
// wide as the band and as tall as its `text` (whose size is given), inside the band's border,
// where the drag's icon (dropBandIconRect) leaves the centred text clear: right under the
// caption, else on the band's edge away from the pointer, else on its other edge; only in a
// band too low for any of them where the icon hides least.
QRect dropBandLineRect(DropBand band, const QRect& client, const QSize& text, const QPoint& pointer,
                       int iconSize);

// The three bands drawn over the window while a drag hovers; the one under the pointer is
// highlighted. It lets the mouse and the drag through to the window below.
class DropBandsOverlay : public QWidget {
    Q_OBJECT
public:
    explicit DropBandsOverlay(QWidget* parent);

    // Shows the bands with `highlighted` lit, or, when a drop there would be `refused`, dimmed;
    // `folders` makes them read for folders.
    void showBands(DropBand highlighted, bool folders, bool refused = false);
    DropBand highlighted() const { return m_highlighted; }
    bool folders() const { return m_folders; }
    bool refused() const { return m_refused; }

    // The caption a band shows.
    static QString caption(DropBand band, bool folders);

    // How a band is filled: not under the pointer, lit under it, dimmed under it when its drop
    // would be refused.
    enum class Look { Plain, Lit, Refused };
    static QColor fill(DropBand band, Look look);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DropBand m_highlighted = DropBand::Cipher;
    bool m_folders = false;
    bool m_refused = false;
};

} // namespace orv::ui
