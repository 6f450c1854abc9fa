#pragma once
// Knows whether one key (F3, the interrupt key) is held: an application-wide event filter
// records its presses and releases, skipping the auto-repeated ones a held key produces. When
// the application loses the keyboard, the key counts as released, since its release would go
// elsewhere.

#include <QObject>

namespace orv::ui {

class KeyTracker : public QObject {
    Q_OBJECT
public:
    explicit KeyTracker(int key, QObject* parent = nullptr); // installs itself on the application
    ~KeyTracker() override;

    bool isDown() const { return m_down; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_key;
    bool m_down = false;
};

} // namespace orv::ui
