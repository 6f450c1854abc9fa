// The notebook's command panels for the keyboard and assistive tools, offscreen: Tab walks the
// top bar from left to right, Enter, Return and Space run a panel's command, and each panel is
// a push button named by its caption, with a press action.

#include "notebook/Unit5.h"
#include "tests/support/NullHost.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QtTest>

#include <memory>

using orv::ui::TForm5;

namespace {

// The main window as the notebook sees it; these tests reach none of its dialogs or messages.
class QuietHost : public orv::test::NullHost {
public:
    std::u16string codeText() override { return u"code"; }
    void showMessage(const std::string& text) override { QTest::qFail(text.c_str(), __FILE__, __LINE__); }
    void showError(const std::string& path, const std::string&) override
    {
        QTest::qFail(path.c_str(), __FILE__, __LINE__);
    }
};

} // namespace

class NotebookKeyboardTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir; // a fresh start folder (and settings file) per notebook
    orv::ops::SharedState m_state;
    QuietHost m_host;

    std::unique_ptr<TForm5> newNotebook()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_state.StartDir = m_dir->path().toStdString();
        auto notebook = std::make_unique<TForm5>(m_state, m_host, nullptr);
        notebook->setAttribute(Qt::WA_DeleteOnClose, false);
        notebook->show();
        QApplication::setActiveWindow(notebook.get());
        if (!QTest::qWaitForWindowActive(notebook.get()))
            qWarning("the notebook did not become active");
        return notebook;
    }

    static QWidget* child(TForm5& notebook, const char* name)
    {
        QWidget* w = notebook.findChild<QWidget*>(QString::fromLatin1(name));
        if (w == nullptr)
            qFatal("no widget %s", name);
        return w;
    }

    static QPlainTextEdit* memo(TForm5& notebook)
    {
        return notebook.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    }

private slots:
    // Left to right along the bar, then "THE TEXT IS KEPT " when it is up, then round to the
    // text area; Shift+Tab walks back. The text area has the focus at start and keeps its Tab.
    void tabOrder_data()
    {
        QTest::addColumn<bool>("keptLabelUp");
        QTest::newRow("bar only") << false;
        QTest::newRow("with THE TEXT IS KEPT") << true;
    }

    void tabOrder()
    {
        QFETCH(bool, keptLabelUp);
        auto notebook = newNotebook();
        QCOMPARE(QApplication::focusWidget(), memo(*notebook));
        QTest::keyClick(memo(*notebook), Qt::Key_Tab);
        QCOMPARE(memo(*notebook)->toPlainText(), QStringLiteral("\t"));
        if (keptLabelUp)
            child(*notebook, "Label4")->show();
        // Ctrl+Tab leaves the text for the bar; Ctrl+Shift+Tab goes to the last command.
        QTest::keyClick(memo(*notebook), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), child(*notebook, "p2"));
        memo(*notebook)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(memo(*notebook), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), child(*notebook, keptLabelUp ? "Label4" : "p10"));
        QCOMPARE(memo(*notebook)->toPlainText(), QStringLiteral("\t"));

        QStringList expected{QStringLiteral("p3"), QStringLiteral("p4"), QStringLiteral("p5"),
                             QStringLiteral("p8"), QStringLiteral("p6"), QStringLiteral("p7"),
                             QStringLiteral("p9"), QStringLiteral("p10")};
        if (keptLabelUp)
            expected << QStringLiteral("Label4");
        expected << QStringLiteral("Memo1");
        child(*notebook, "p2")->setFocus(Qt::TabFocusReason);
        QStringList met;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            met << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(met, expected);

        child(*notebook, "p10")->setFocus(Qt::TabFocusReason);
        QStringList back;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            back << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(back, (QStringList{QStringLiteral("p9"), QStringLiteral("p7"), QStringLiteral("p6"),
                                    QStringLiteral("p8"), QStringLiteral("p5"), QStringLiteral("p4"),
                                    QStringLiteral("p3"), QStringLiteral("p2")}));
    }

    void accessibleButton_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("p2") << "p2"
                            << "Open" << QString();
        QTest::newRow("p3") << "p3"
                            << "Save" << QString();
        QTest::newRow("p4") << "p4"
                            << "Save As" << QString();
        QTest::newRow("p5") << "p5"
                            << "Font" << QString();
        QTest::newRow("p8") << "p8"
                            << "Color" << QString();
        QTest::newRow("p6") << "p6"
                            << "Carry" << QString();
        QTest::newRow("p7") << "p7"
                            << "Allocate the text" << QString();
        QTest::newRow("p9") << "p9"
                            << "File"
                            << "To open last file";
        QTest::newRow("p10") << "p10"
                             << "Text"
                             << "To open last text";
        QTest::newRow("Label4") << "Label4"
                                << "THE TEXT IS KEPT" << QString();
    }

    void accessibleButton()
    {
        QFETCH(QString, panel);
        QFETCH(QString, name);
        QFETCH(QString, description);
        auto notebook = newNotebook();
        QWidget* widget = child(*notebook, panel.toLatin1().constData());
        QVERIFY(widget->focusPolicy() & Qt::TabFocus);
        QCOMPARE(widget->cursor().shape(), Qt::PointingHandCursor);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(iface != nullptr);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QCOMPARE(iface->text(QAccessible::Description), description);
        QVERIFY(iface->actionInterface() != nullptr);
        QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QCOMPARE(bool(iface->state().invisible), !widget->isVisible());
    }

    // Each of the three keys, and the press action, runs the panel's command: "Carry" switches
    // the wrapping, "Allocate the text" selects the text, "Text" brings back the last text, and
    // "THE TEXT IS KEPT " hides itself and passes the focus on. Other keys do nothing.
    void activation_data()
    {
        QTest::addColumn<int>("key"); // 0: the press action
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("press action") << 0;
    }

    void activation()
    {
        QFETCH(int, key);
        m_state = orv::ops::SharedState();
        m_state.KeptText = u"kept line";
        m_state.KeptHasFile = false;
        auto notebook = newNotebook();
        auto activate = [&](const char* name) {
            QWidget* w = child(*notebook, name);
            if (key == 0) {
                QAccessible::queryAccessibleInterface(w)->actionInterface()->doAction(
                    QAccessibleActionInterface::pressAction());
                return;
            }
            w->setFocus(Qt::TabFocusReason);
            QVERIFY2(w->hasFocus(), name);
            QTest::keyClick(w, Qt::Key_X);
            QTest::keyClick(w, Qt::Key(key), Qt::AltModifier);
            QTest::keyClick(w, Qt::Key(key));
        };

        activate("p6");
        QCOMPARE(m_state.notebook.CarryState, std::uint8_t{1});
        QCOMPARE(memo(*notebook)->lineWrapMode(), QPlainTextEdit::WidgetWidth);

        activate("p10");
        QCOMPARE(memo(*notebook)->toPlainText(), QStringLiteral("kept line"));

        activate("p7");
        QVERIFY(memo(*notebook)->hasFocus());
        QCOMPARE(memo(*notebook)->textCursor().selectedText(), QStringLiteral("kept line"));

        QWidget* kept = child(*notebook, "Label4");
        kept->show();
        activate("Label4");
        QVERIFY(!kept->isVisible());
        QVERIFY(!kept->hasFocus());

        memo(*notebook)->document()->setModified(false); // closes without the save prompt
    }
};

QTEST_MAIN(NotebookKeyboardTest)
#include "NotebookKeyboardTest.moc"
