#pragma once
// Window metrics shared by every window: places and sizes are written for a 96-dpi screen and
// scaled by the screen's logical DPI, never below the 96-dpi layout (a smaller scale would cut
// the captions off); fonts are sized in pixels of that same scale, so text and places grow
// together. At 96 dpi every value is used as written.

#include <QFont>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace orv::ui {

class WindowMetrics {
public:
    explicit WindowMetrics(const QWidget& window) : m_scale(std::max(1.0, window.logicalDpiX() / 96.0)) {}

    double scale() const { return m_scale; }

    // A 96-dpi length on this screen.
    int px(int value) const { return static_cast<int>(std::lround(value * m_scale)); }

    QRect rect(int x, int y, int width, int height) const { return {px(x), px(y), px(width), px(height)}; }

    // `base` with its height set to `pixels` 96-dpi pixels.
    QFont pixelFont(const QFont& base, int pixels) const
    {
        QFont font(base);
        font.setPixelSize(px(pixels));
        return font;
    }

private:
    double m_scale;
};

} // namespace orv::ui
