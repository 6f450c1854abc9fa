// The code's fingerprint label: debounced, worked out off the user-interface thread.

#include "app/CodeFingerprintLabel.h"

#include "engine/SecretMemory.h"

#include "operations/CodeFingerprint.h"
#include "platform/qt/EditorText.h"

#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <cassert>

namespace orv::ui {

namespace {

const QColor Current(0x30, 0x30, 0x30);
const QColor Stale(0x90, 0x90, 0x90);

void setColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

CodeFingerprintLabel::CodeFingerprintLabel(QPlainTextEdit* code, QWidget* parent)
    : QLabel(parent), m_code(code), m_settle(new QTimer(this))
{
    setObjectName(QStringLiteral("CodeFingerprint"));
    setAccessibleName(QStringLiteral("Code fingerprint"));
    setToolTip(QStringLiteral("The same code always shows the same two words"));
    // Shown only: no selecting, no copying.
    setTextInteractionFlags(Qt::NoTextInteraction);
    setContextMenuPolicy(Qt::NoContextMenu);
    setColour(this, Current);
    hide();
    m_settle->setSingleShot(true);
    m_settle->setInterval(SettleMs);
    connect(m_settle, &QTimer::timeout, this, &CodeFingerprintLabel::start);
    connect(m_code, &QPlainTextEdit::textChanged, this, &CodeFingerprintLabel::codeChanged);
}

// The worker ends before the label does: a result it posted meanwhile goes with the label's
// pending events.
CodeFingerprintLabel::~CodeFingerprintLabel() = default;

// On the keystroke path: only marks the words shown as out of date and restarts the wait.
void CodeFingerprintLabel::codeChanged()
{
    ++m_generation;
    if (palette().color(QPalette::WindowText) != Stale)
        setColour(this, Stale);
    m_settle->start();
}

void CodeFingerprintLabel::setExactText(bool exact)
{
    if (exact == m_exact)
        return;
    m_exact = exact;
    codeChanged();
}

void CodeFingerprintLabel::start()
{
    assert(engine::onMainThread());
    if (m_running) {
        m_again = true;
        return;
    }
    m_running = true;
    m_again = false;
    // The worker before this one has posted its result, so its thread is ending or has ended.
    m_worker.join();
    const std::uint64_t generation = m_generation;
    m_worker = engine::OwnedThread("fingerprint", [label = this, generation, exact = m_exact,
                                                   text = m_code->document()->toRawText()]() mutable {
        std::u16string code = textFromEditor(text);
        const QString words = QString::fromStdString(exact ? ops::passphraseCodeFingerprint(code)
                                                           : engine::codeFingerprint(code));
        engine::clearSecret(code);
        text.fill(QChar(u'\0'));
        // Delivered on the label's thread; the label outlives this thread.
        QMetaObject::invokeMethod(
            label, [label, generation, words] { label->finished(generation, words); }, Qt::QueuedConnection);
    });
}

void CodeFingerprintLabel::finished(std::uint64_t generation, const QString& words)
{
    assert(engine::onMainThread());
    m_running = false;
    if (m_again) {
        start();
        return;
    }
    if (generation != m_generation)
        return; // a newer change is waiting for its own quiet time
    setText(words);
    setAccessibleDescription(words);
    setColour(this, Current);
    setVisible(!words.isEmpty());
    adjustSize();
}

} // namespace orv::ui
