// What the program leaves behind and shows about the code, offscreen: Qt's dialogs record no
// folders, copied secret text is marked for clipboard managers and the code is taken back from
// the clipboard at exit, the code's fingerprint follows the key, and the Caps Lock hint's rule.

#include "app/CapsLockHint.h"
#include "app/Unit1.h"
#include "engine/CodeFingerprint.h"
#include "notebook/Unit5.h"
#include "platform/qt/NoSettingsTrace.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace orv;

namespace {

const QString SecretHint = QStringLiteral("x-kde-passwordManagerHint");
const QString CopyqHidden = QStringLiteral("application/x-copyq-hidden");

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QString fingerprintOf(const char16_t* code)
{
    return QString::fromStdString(engine::codeFingerprint(code));
}

} // namespace

class PrivacyTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_config; // stands in for the user's settings folder
    QTemporaryDir m_files;  // where the file dialogs look

    // A shown main window with its code field and fingerprint.
    struct Window {
        std::unique_ptr<ui::TForm1> form = std::make_unique<ui::TForm1>();
        QPlainTextEdit* memo = form->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
        QLabel* fingerprint = form->findChild<QLabel*>(QStringLiteral("CodeFingerprint"));
    };

    static std::unique_ptr<Window> shownWindow()
    {
        auto w = std::make_unique<Window>();
        w->form->show();
        if (!QTest::qWaitForWindowExposed(w->form.get()))
            return nullptr;
        return w;
    }

    // Waits until the fingerprint has caught up with the code: shown with `words`, or hidden.
    static bool fingerprintSettles(const Window& w, const QString& words)
    {
        return QTest::qWaitFor(
            [&] {
                const bool shown = w.fingerprint->isVisibleTo(w.form.get());
                return words.isEmpty() ? !shown : shown && w.fingerprint->text() == words;
            },
            5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid() && m_files.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        QDir(m_files.path()).mkpath(QStringLiteral("secret folder"));
    }

    // ---- no trace ----------------------------------------------------------------------------

    void dialogsWriteNoSettings_data()
    {
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<bool>("colourDialog");
        QTest::newRow("file dialog, bare Qt (the test can see a write)") << false << false;
        QTest::newRow("file dialog") << true << false;
        QTest::newRow("colour dialog with a custom colour") << true << true;
    }

    void dialogsWriteNoSettings()
    {
        QFETCH(bool, guarded);
        QFETCH(bool, colourDialog);
        for (const QString& name : filesIn(m_config.path()))
            QFile::remove(m_config.filePath(name));
        {
            std::optional<ui::NoSettingsTrace> noTrace;
            if (guarded)
                noTrace.emplace();
            if (colourDialog) {
                QColorDialog::setCustomColor(0, QColor(0x12, 0x34, 0x56));
                QColorDialog dialog;
                dialog.setOption(QColorDialog::DontUseNativeDialog);
            } else {
                QFileDialog dialog(nullptr, QStringLiteral("Open"),
                                   m_files.filePath(QStringLiteral("secret folder")));
                dialog.setOption(QFileDialog::DontUseNativeDialog);
                dialog.show();
                QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            }
        }
        if (guarded)
            QCOMPARE(filesIn(m_config.path()), QStringList());
        else
            QCOMPARE(filesIn(m_config.path()), QStringList{QStringLiteral("QtProject.conf")});
        // The settings of the rest of the program are where they were.
        QCOMPARE(ui::NoSettingsTrace::userPath(QSettings::NativeFormat), m_config.path());
        QCOMPARE(ui::NoSettingsTrace::userPath(QSettings::IniFormat), m_config.path());
    }

    void fileDialogsStartInTheLastFolderWithinARun()
    {
        const QString folder = m_files.filePath(QStringLiteral("secret folder"));
        {
            const ui::NoSettingsTrace noTrace;
            QFileDialog dialog(nullptr, QStringLiteral("Open"), folder);
            dialog.setOption(QFileDialog::DontUseNativeDialog);
        }
        const ui::NoSettingsTrace noTrace;
        QFileDialog next(nullptr, QStringLiteral("Open"));
        next.setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(next.directory().absolutePath(), QDir(folder).absolutePath());
    }

    // ---- clipboard ---------------------------------------------------------------------------

    void copiedSecretTextIsMarked_data()
    {
        QTest::addColumn<bool>("notebook");
        QTest::addColumn<bool>("cut");
        QTest::newRow("code copied") << false << false;
        QTest::newRow("code cut") << false << true;
        QTest::newRow("notebook text copied") << true << false;
        QTest::newRow("notebook text cut") << true << true;
    }

    void copiedSecretTextIsMarked()
    {
        QFETCH(bool, notebook);
        QFETCH(bool, cut);
        ui::TForm1 form;
        std::unique_ptr<ui::TForm5> notebookWindow;
        QPlainTextEdit* edit = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
        if (notebook) {
            notebookWindow = std::make_unique<ui::TForm5>(form.state(), form.host(), nullptr);
            edit = notebookWindow->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
        }
        QVERIFY(edit != nullptr);
        edit->setPlainText(QStringLiteral("Tiger lily\nat dawn"));
        edit->selectAll();
        if (cut)
            edit->cut();
        else
            edit->copy();
        const QMimeData* held = QGuiApplication::clipboard()->mimeData();
        QVERIFY(held != nullptr);
        // Listed among the formats, where a pasting program or a clipboard manager looks first.
        QVERIFY(held->formats().contains(SecretHint));
        QCOMPARE(held->text(), QStringLiteral("Tiger lily\nat dawn"));
        QCOMPARE(held->data(SecretHint), QByteArray("secret"));
        // CopyQ 6 reads no secret hint: its own hidden-item format keeps the entry out of it.
        QCOMPARE(held->data(CopyqHidden), QByteArray("1"));
        if (notebookWindow)
            notebookWindow->discardWithoutClosingSteps();
    }

    void codeOnTheClipboardIsTakenBackAtExit_data()
    {
        QTest::addColumn<QString>("afterCopy");
        QTest::addColumn<QString>("heldAtExit");
        QTest::newRow("code still there: cleared") << QString() << QString();
        QTest::newRow("something else copied since: kept")
            << QStringLiteral("shopping list") << QStringLiteral("shopping list");
    }

    void codeOnTheClipboardIsTakenBackAtExit()
    {
        QFETCH(QString, afterCopy);
        QFETCH(QString, heldAtExit);
        QClipboard* clipboard = QGuiApplication::clipboard();
        {
            ui::TForm1 form;
            auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
            memo->setPlainText(QStringLiteral("Tiger lily"));
            memo->selectAll();
            memo->copy();
            QCOMPARE(clipboard->text(), QStringLiteral("Tiger lily"));
            if (!afterCopy.isEmpty())
                clipboard->setText(afterCopy);
        }
        QCOMPARE(clipboard->text(), heldAtExit);
    }

    void notebookTextStaysOnTheClipboardAtExit()
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        {
            ui::TForm1 form;
            ui::TForm5 notebook(form.state(), form.host(), nullptr);
            auto* edit = notebook.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
            edit->setPlainText(QStringLiteral("notes"));
            edit->selectAll();
            edit->copy();
            notebook.discardWithoutClosingSteps();
        }
        QCOMPARE(clipboard->text(), QStringLiteral("notes"));
    }

    // ---- fingerprint -------------------------------------------------------------------------

    void fingerprintFollowsTheCode()
    {
        const auto w = shownWindow();
        QVERIFY(w && w->memo && w->fingerprint);
        QCOMPARE(w->fingerprint->accessibleName(), QStringLiteral("Code fingerprint"));
        QVERIFY(fingerprintSettles(*w, QString()));

        w->memo->setFocus();
        QTest::keyClicks(w->memo, QStringLiteral("ab cd"));
        QVERIFY(fingerprintSettles(*w, fingerprintOf(u"abcd")));
        // Lines of the field give the key their text gives without line breaks.
        w->memo->setPlainText(QStringLiteral("ab\ncd\n"));
        QVERIFY(fingerprintSettles(*w, fingerprintOf(u"abcd")));
        w->memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(w->memo, QStringLiteral("e"));
        QVERIFY(fingerprintSettles(*w, fingerprintOf(u"abcde")));
        QVERIFY(fingerprintOf(u"abcde") != fingerprintOf(u"abcd"));

        // Spaces and line breaks alone are no code: no fingerprint.
        w->memo->setPlainText(QStringLiteral("  \n "));
        QVERIFY(fingerprintSettles(*w, QString()));
    }

    void fingerprintShowsWhileHiddenAndLeavesTheKeyAlone()
    {
        const auto w = shownWindow();
        QVERIFY(w && w->memo && w->fingerprint);
        w->memo->setPlainText(QStringLiteral("Tiger lily 7 at dawn"));
        w->memo->document()->setModified(false);
        w->form->Label9Click(); // "Hide"
        QVERIFY(!w->memo->isVisible());
        QVERIFY(fingerprintSettles(*w, fingerprintOf(u"Tiger lily 7 at dawn")));
        // Working it out built no key stream of the window's and left the changed mark alone.
        QVERIFY(w->form->state().key.empty());
        QVERIFY(!w->memo->document()->isModified());
        // Not selectable, so not copied.
        QCOMPARE(w->fingerprint->textInteractionFlags(), Qt::NoTextInteraction);
    }

    // ---- Caps Lock ---------------------------------------------------------------------------

    void capsLockRule_data()
    {
        QTest::addColumn<bool>("focus");
        QTest::addColumn<std::optional<bool>>("capsLock");
        QTest::addColumn<bool>("shown");
        QTest::newRow("focus, on") << true << std::optional<bool>(true) << true;
        QTest::newRow("focus, off") << true << std::optional<bool>(false) << false;
        QTest::newRow("focus, unknown") << true << std::optional<bool>() << false;
        QTest::newRow("no focus, on") << false << std::optional<bool>(true) << false;
        QTest::newRow("no focus, unknown") << false << std::optional<bool>() << false;
    }

    void capsLockRule()
    {
        QFETCH(bool, focus);
        QFETCH(std::optional<bool>, capsLock);
        QFETCH(bool, shown);
        QCOMPARE(ui::capsLockHintShown(focus, capsLock), shown);
    }

    void capsLockHintFollowsFocusAndTheKey()
    {
        QWidget window;
        auto* field = new QPlainTextEdit(&window);
        auto* other = new QPlainTextEdit(&window);
        other->move(0, 120);
        std::optional<bool> capsLock = true;
        auto* hint = new ui::CapsLockHint(field, &window, [&] { return capsLock; });
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        field->setFocus();
        QTRY_VERIFY(hint->isVisible());
        other->setFocus();
        QTRY_VERIFY(!hint->isVisible());
        field->setFocus();
        QTRY_VERIFY(hint->isVisible());
        // Caps Lock pressed in the field: asked again.
        capsLock = false;
        QTest::keyClick(field, Qt::Key_CapsLock);
        QVERIFY(!hint->isVisible());
        capsLock = std::nullopt; // the platform cannot tell
        QTest::keyClick(field, Qt::Key_CapsLock);
        QVERIFY(!hint->isVisible());
    }

    void capsLockIsUnknownOffscreen() { QCOMPARE(ui::platformCapsLockState(), std::optional<bool>()); }
};

QTEST_MAIN(PrivacyTest)
#include "PrivacyTest.moc"
