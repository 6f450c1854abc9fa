#pragma once
// A caption that acts as a button: hand cursor, and `clicked` when the left button is pressed
// and released on it. It is also a button for the keyboard and for assistive tools: Tab reaches
// it (a mouse click does not move the focus), Enter, Return or Space activate it, a thin
// underline shows the focus, and it reports itself as a push button named by its trimmed text,
// with a press action.

#include <QLabel>

namespace orv::ui {

class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(const QString& text, QWidget* parent = nullptr);

    // Activates the caption as a click does: emits `clicked` when it is enabled.
    void click();

    // The name assistive tools read: the accessible name when one is set, else the caption's
    // text without its surrounding spaces.
    QString buttonName() const;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_pressed = false;
};

} // namespace orv::ui
