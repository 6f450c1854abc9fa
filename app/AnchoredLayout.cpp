// Places at 96 dpi, scaled and anchored.

#include "app/AnchoredLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace orv::ui {

int AnchoredLayout::scaled(int value) const
{
    return static_cast<int>(std::lround(value * m_scale));
}

void AnchoredLayout::place(QWidget* widget, int x, int y, int width, int height, unsigned anchors)
{
    m_placements.push_back(Placement{widget, x, y, width, height, anchors});
}

int AnchoredLayout::minimumWidth() const
{
    int minimum = scaled(m_design.width());
    for (const Placement& p : m_placements) {
        if ((p.anchors & Left) && !(p.anchors & Right) && p.width == 0)
            minimum = std::max(minimum, scaled(p.x) + p.widget->sizeHint().width());
    }
    return minimum;
}

void AnchoredLayout::apply(QSize client) const
{
    const int dx = client.width() - scaled(m_design.width());
    const int dy = client.height() - scaled(m_design.height());
    for (const Placement& p : m_placements) {
        int x = scaled(p.x);
        int y = scaled(p.y);
        const QSize hint = p.widget->sizeHint();
        int w = p.width > 0 ? scaled(p.width) : hint.width();
        int h = p.height > 0 ? scaled(p.height) : hint.height();
        // A control of its own height on the bottom row keeps to the design height, where the
        // style's margins round its box past the bottom edge (its text stays centred in it).
        if (p.height == 0 && (p.anchors & Bottom) && !(p.anchors & Top))
            h = std::min(h, scaled(m_design.height()) - scaled(p.y));
        if ((p.anchors & Left) && (p.anchors & Right))
            w += dx;
        else if (p.anchors & Right)
            x += dx;
        else if (!(p.anchors & Left))
            x += dx / 2;
        if ((p.anchors & Top) && (p.anchors & Bottom))
            h += dy;
        else if (p.anchors & Bottom)
            y += dy;
        else if (!(p.anchors & Top))
            y += dy / 2;
        p.widget->setGeometry(x, y, w, h);
    }
}

} // namespace orv::ui
