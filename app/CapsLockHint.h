#pragma once
// A short line that says Caps Lock is on while a field (the code) has the keyboard focus, where
// the platform can tell Caps Lock's state; nothing where it cannot.

#include <QLabel>

#include <functional>
#include <optional>

namespace orv::ui {

// The rule: the hint shows while the field has the focus and Caps Lock is known to be on.
bool capsLockHintShown(bool fieldHasFocus, std::optional<bool> capsLockOn);

// Caps Lock's state from the windowing system: on X11 the server's lock modifier; unknown on
// every other platform (Wayland tells a program no such thing outside its key events).
std::optional<bool> platformCapsLockState();

class CapsLockHint : public QLabel {
    Q_OBJECT
public:
    using StateSource = std::function<std::optional<bool>()>;

    // Watches `field`'s focus and the Caps Lock key pressed in it; asks `source` for the state.
    CapsLockHint(QWidget* field, QWidget* parent, StateSource source = platformCapsLockState);

    // Asks for the state again and shows or hides the hint.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_field;
    StateSource m_source;
};

} // namespace orv::ui
