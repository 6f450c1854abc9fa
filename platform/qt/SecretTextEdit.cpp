// The secret-text editor: marked clipboard contents, and the clipboard emptied behind it.

#include "platform/qt/SecretTextEdit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

namespace orv::ui {

namespace {

// Names the editor that made a clipboard entry, on the entry itself (it lives as long as the
// clipboard holds it).
constexpr const char* MadeBy = "orvSecretTextEdit";

} // namespace

const SecretTextEdit::HistoryMark SecretTextEdit::HistoryMarks[2] = {
    {"x-kde-passwordManagerHint", "secret"},
    {"application/x-copyq-hidden", "1"},
};
const char* const SecretTextEdit::SecretHintType = HistoryMarks[0].type;
const char* const SecretTextEdit::SecretHintValue = HistoryMarks[0].value;

SecretTextEdit::SecretTextEdit(QWidget* parent, bool clearClipboardOnDestroy)
    : QPlainTextEdit(parent), m_clearClipboardOnDestroy(clearClipboardOnDestroy)
{
}

SecretTextEdit::~SecretTextEdit()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!m_clearClipboardOnDestroy || clipboard == nullptr)
        return;
    // Only this program's own entries are visible as the objects it made: once another program
    // has taken the clipboard, its contents are not ours to clear.
    for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        if (mode == QClipboard::Selection && !clipboard->supportsSelection())
            continue;
        const QMimeData* held = clipboard->mimeData(mode);
        if (held != nullptr && held->property(MadeBy).value<quintptr>() == reinterpret_cast<quintptr>(this))
            clipboard->clear(mode);
    }
}

QMimeData* SecretTextEdit::createMimeDataFromSelection() const
{
    // The editor's own entry lists only its rich-text formats until one is read, so a pasting
    // program would never see the marks: a plain entry with the text and the marks is made instead.
    const std::unique_ptr<QMimeData> selection(QPlainTextEdit::createMimeDataFromSelection());
    auto* mime = new QMimeData;
    if (selection != nullptr)
        mime->setText(selection->text());
    for (const HistoryMark& mark : HistoryMarks)
        mime->setData(QString::fromLatin1(mark.type), QByteArray(mark.value));
    mime->setProperty(MadeBy, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    return mime;
}

} // namespace orv::ui
