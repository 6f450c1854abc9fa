#pragma once
// A window's controls at places written for a 96-dpi screen, scaled to the screen in use and
// kept at their distances from the edges they are anchored to as the window grows: a right
// (bottom) anchor follows the right (bottom) edge, anchors on both sides stretch the control, and
// no anchor on an axis keeps the control's share of the growth (centred).

#include <QSize>

#include <vector>

class QWidget;

namespace orv::ui {

enum Anchor : unsigned { Left = 1, Top = 2, Right = 4, Bottom = 8 };

class AnchoredLayout {
public:
    // `scale`: screen pixels per 96-dpi pixel; `design`: the client area the places are written
    // for, at 96 dpi.
    AnchoredLayout(double scale, QSize design) : m_scale(scale), m_design(design) {}

    // A 96-dpi length on this screen.
    int scaled(int value) const;

    // Places `widget` at x, y in its parent; a width or height of 0 takes the widget's own size.
    void place(QWidget* widget, int x, int y, int width, int height, unsigned anchors);

    // The least width of the client area: the design width, or more where a control of its own
    // width that keeps its distance to the left edge would otherwise reach past the right one in
    // the font in use.
    int minimumWidth() const;

    // Sets every placed control's geometry for a client area of `client`.
    void apply(QSize client) const;

private:
    struct Placement {
        QWidget* widget;
        int x, y;          // at 96 dpi, in the parent
        int width, height; // at 96 dpi; 0 = the widget's own size
        unsigned anchors;
    };

    double m_scale;
    QSize m_design;
    std::vector<Placement> m_placements;
};

} // namespace orv::ui
