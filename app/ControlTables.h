#pragma once
// The rows of the main window's control tables and the one way each kind of row becomes its
// control. Places are at 96 dpi in the parent; a width or height of 0 takes the control's own
// size; anchors say which edges the control keeps its distance to when the window grows (see
// AnchoredLayout). A row names the window's member that keeps the control and, for a control
// that acts, the window's handler of its click.

#include "app/AnchoredLayout.h"
#include "platform/qt/ClickableLabel.h"

#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include <functional>
#include <span>

namespace orv::ui {

inline void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

inline void paintBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A caption: a label that acts as a button.
template <class Window> struct CaptionRow {
    ClickableLabel* Window::*member;
    const char* name;
    const char* text;
    QColor colour;
    int pixelSize;
    int x, y, width, height;
    unsigned anchors;
    void (Window::*handler)();
    bool shown;       // at start
    const char* hint; // nullptr: none
};

// A plain label. Its parent is a member of the window (a panel).
template <class Window> struct LabelRow {
    QLabel* Window::*member;
    QWidget* Window::*parent;
    const char* name;
    const char* text; // nullptr: empty until the program fills it
    QColor colour;
    int pixelSize;
    int x, y, width, height;
    unsigned anchors;
    bool shown; // at start
};

// A tag. A parent of nullptr is the window itself (the tag is then raised over the panels).
template <class Window> struct CheckBoxRow {
    QCheckBox* Window::*member;
    QWidget* Window::*parent;
    const char* name;
    const char* text;
    int x, y, width, height;
    unsigned anchors;
    bool checked;              // at start
    void (Window::*handler)(); // on a click; nullptr: none
    const char* hint;
};

// What the rows need of the window: the parent of its captions, its fonts by pixel size at 96
// dpi, and its layout.
struct ControlMaker {
    QWidget* panel;
    std::function<QFont(int)> font;
    AnchoredLayout& layout;
};

template <class Window>
void addCaptions(Window& window, const ControlMaker& maker, std::span<const CaptionRow<Window>> rows)
{
    for (const CaptionRow<Window>& row : rows) {
        auto* label = new ClickableLabel(QString::fromUtf8(row.text), maker.panel);
        label->setObjectName(QString::fromUtf8(row.name));
        label->setFont(maker.font(row.pixelSize));
        setTextColour(label, row.colour);
        if (row.hint != nullptr)
            label->setToolTip(QString::fromUtf8(row.hint));
        // Assistive tools find the caption by its text (the label names itself by it, trimmed).
        QObject::connect(label, &ClickableLabel::clicked, &window, row.handler);
        maker.layout.place(label, row.x, row.y, row.width, row.height, row.anchors);
        if (!row.shown)
            label->hide();
        window.*row.member = label;
    }
}

template <class Window>
void addLabels(Window& window, const ControlMaker& maker, std::span<const LabelRow<Window>> rows)
{
    for (const LabelRow<Window>& row : rows) {
        auto* label = new QLabel(QString::fromUtf8(row.text), window.*row.parent);
        label->setObjectName(QString::fromUtf8(row.name));
        label->setFont(maker.font(row.pixelSize));
        setTextColour(label, row.colour);
        maker.layout.place(label, row.x, row.y, row.width, row.height, row.anchors);
        if (!row.shown)
            label->hide();
        window.*row.member = label;
    }
}

template <class Window>
void addCheckBoxes(Window& window, const ControlMaker& maker, std::span<const CheckBoxRow<Window>> rows)
{
    for (const CheckBoxRow<Window>& row : rows) {
        QWidget* parent = row.parent != nullptr ? window.*row.parent : &window;
        auto* box = new QCheckBox(QString::fromUtf8(row.text), parent);
        box->setObjectName(QString::fromUtf8(row.name));
        box->setFont(maker.font(13));
        box->setToolTip(QString::fromUtf8(row.hint));
        maker.layout.place(box, row.x, row.y, row.width, row.height, row.anchors);
        box->setChecked(row.checked);
        if (row.handler != nullptr)
            QObject::connect(box, &QCheckBox::clicked, &window, row.handler);
        if (row.parent == nullptr)
            box->raise();
        window.*row.member = box;
    }
}

} // namespace orv::ui
