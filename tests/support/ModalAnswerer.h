#pragma once
// The window tests' one way to answer the modal windows an operation brings up. While it lives,
// a timer looks at the active modal window every few milliseconds: a message box is read and
// closed with OK; a file dialog notes the folder it started in and gets the next queued name (or
// is cancelled when none is left); any other window is first offered to the test's own answer
// and otherwise noted by its object name and closed.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

namespace orv::test {

class ModalAnswerer : public QObject {
public:
    ModalAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
        m_timer.start(5);
    }

    QStringList boxes;             // texts of every message box, in order
    QStringList messages;          // texts of the plain message boxes
    QStringList criticalTexts;     // texts of the error boxes
    QStringList otherWindows;      // object names of other modal windows closed
    int fileDialogs = 0;           // file dialogs shown
    QStringList startFolders;      // the folder each file dialog showed at its start
    std::deque<QString> fileNames; // full paths typed into "File name", front first

    // The test's own answer to a modal window that is no message box or file dialog: returns
    // true when it took the window.
    std::function<bool(QWidget*)> answerOther;
    // Sees every modal window once, before it is answered (a file dialog's answer is queued:
    // only its first look counts).
    std::function<void(QWidget*)> watch;

private:
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal->property("answered").toBool())
            return;
        if (watch)
            watch(modal);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes << box->text();
            (box->icon() == QMessageBox::Critical ? criticalTexts : messages) << box->text();
            box->button(QMessageBox::Ok)->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            // Its answer is queued: the dialog is answered once, however often the timer looks.
            dialog->setProperty("answered", true);
            ++fileDialogs;
            startFolders << dialog->directory().absolutePath();
            if (fileNames.empty()) {
                dialog->reject();
                return;
            }
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(fileNames.front());
            fileNames.pop_front();
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        } else if (!answerOther || !answerOther(modal)) {
            otherWindows << modal->objectName();
            modal->close();
        }
    }
    QTimer m_timer;
};

} // namespace orv::test
