#pragma once
// A plain-text editor for secret text (the code, the notebook): what it copies, cuts, selects or
// drags out carries the marks by which clipboard managers leave an entry out of their history.

#include <QPlainTextEdit>

namespace orv::ui {

class SecretTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    // `clearClipboardOnDestroy`: when the editor goes (with the program), the clipboard and the
    // selection are emptied if they still hold text this editor put there.
    explicit SecretTextEdit(QWidget* parent = nullptr, bool clearClipboardOnDestroy = false);
    ~SecretTextEdit() override;

    // A mark: a MIME type offered beside the text, with its value.
    struct HistoryMark {
        const char* type;
        const char* value;
    };
    // Every mark that keeps the entry out of a manager's history: the password managers' secret
    // hint (Klipper, CopyQ 7.1 and later, and wl-paste's "sensitive" clipboard state that cliphist
    // reads), and CopyQ's own hidden-item format, the one CopyQ 6 honours (it then neither stores
    // nor shows the entry).
    static const HistoryMark HistoryMarks[2];

    // The secret hint alone, the first of the marks.
    static const char* const SecretHintType;
    static const char* const SecretHintValue;

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    bool m_clearClipboardOnDestroy;
};

} // namespace orv::ui
