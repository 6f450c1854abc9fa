#pragma once
// The code's fingerprint beside the code field: two words naming the key the code gives, so
// the user sees that a hidden code is the one used before. Worked out on a thread of its own a
// moment after typing stops; shown while the code field is hidden; never stored or copied.
//
// The work runs as a task with a watcher: the label owns the one thread working at a time, the
// result comes back to the label on the user-interface thread, a result for a code that changed
// meanwhile is dropped, and the label waits for its thread when it goes (a short wait: one
// fingerprint's key schedule or its small scrypt run).

#include "engine/OwnedThread.h"

#include <QLabel>

#include <cstdint>

class QPlainTextEdit;
class QTimer;

namespace orv::ui {

class CodeFingerprintLabel : public QLabel {
    Q_OBJECT
public:
    // Follows `code` (the code field); reads only its text, never its changed mark.
    CodeFingerprintLabel(QPlainTextEdit* code, QWidget* parent);
    ~CodeFingerprintLabel() override;

    // Whether the words come from the code's exact text (every space counting, as a sealed
    // file's passphrase) instead of from the key it gives. Works the words out anew.
    void setExactText(bool exact);

    // Quiet time after the last change before the fingerprint is worked out.
    static constexpr int SettleMs = 250;

private:
    void codeChanged();
    void start();
    void finished(std::uint64_t generation, const QString& words);

    QPlainTextEdit* m_code;
    QTimer* m_settle;
    std::uint64_t m_generation = 0; // counts changes of the code
    bool m_running = false;         // the worker is busy
    bool m_again = false;           // the code changed while it was
    bool m_exact = false;           // words of the exact text, not of the key
    engine::OwnedThread m_worker;   // the last worker started; joined before the next and at the end
};

} // namespace orv::ui
