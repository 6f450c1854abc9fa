#pragma once
// A plain-text editor for secret text (the code, the notebook): what it copies, cuts, selects or
// drags out is marked for clipboard managers as a secret, so their histories skip it.

#include <QPlainTextEdit>

namespace orv::ui {

class SecretTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    // `clearClipboardOnDestroy`: when the editor goes (with the program), the clipboard and the
    // selection are emptied if they still hold text this editor put there.
    explicit SecretTextEdit(QWidget* parent = nullptr, bool clearClipboardOnDestroy = false);
    ~SecretTextEdit() override;

    // The MIME type and value clipboard managers read to leave an entry out of their history.
    static const char* const SecretHintType;
    static const char* const SecretHintValue;

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    bool m_clearClipboardOnDestroy;
};

} // namespace orv::ui
