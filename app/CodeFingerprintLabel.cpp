// The code's fingerprint label: debounced, worked out off the user-interface thread.

#include "app/CodeFingerprintLabel.h"

#include "engine/SecretMemory.h"

#include "operations/CodeFingerprint.h"
#include "platform/qt/EditorText.h"

#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <thread>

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

// What a worker shares with the label: the label while it lives. A worker that finishes after
// the label is gone drops its result.
struct CodeFingerprintLabel::Channel {
    std::mutex lock;
    CodeFingerprintLabel* label = nullptr;
};

CodeFingerprintLabel::CodeFingerprintLabel(QPlainTextEdit* code, QWidget* parent)
    : QLabel(parent), m_code(code), m_settle(new QTimer(this)), m_channel(std::make_shared<Channel>())
{
    m_channel->label = this;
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

CodeFingerprintLabel::~CodeFingerprintLabel()
{
    const std::lock_guard<std::mutex> guard(m_channel->lock);
    m_channel->label = nullptr;
}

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
    if (m_running) {
        m_again = true;
        return;
    }
    m_running = true;
    m_again = false;
    const std::uint64_t generation = m_generation;
    std::thread([channel = m_channel, generation, exact = m_exact,
                 text = m_code->document()->toRawText()]() mutable {
        std::u16string code = textFromEditor(text);
        const QString words = QString::fromStdString(exact ? ops::passphraseCodeFingerprint(code)
                                                           : engine::codeFingerprint(code));
        engine::clearSecret(code);
        text.fill(QChar(u'\0'));
        const std::lock_guard<std::mutex> guard(channel->lock);
        if (channel->label != nullptr)
            QMetaObject::invokeMethod(
                channel->label,
                [label = channel->label, generation, words] { label->finished(generation, words); },
                Qt::QueuedConnection);
    }).detach();
}

void CodeFingerprintLabel::finished(std::uint64_t generation, const QString& words)
{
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
