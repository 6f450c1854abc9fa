// The notebook window and its save-changes prompt, driven offscreen: the settings file over
// first use, "Carry", "Font" and a maximized close; the prompt's answers; "File" and "Text";
// Save As followed by Save; an open that fails changing nothing.

#include "notebook/NotebookStorage.h"
#include "notebook/Unit5.h"
#include "notebook/Unit6.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/NullHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>

using orv::ops::SaveAnswerValue;
using orv::ui::TForm5;

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

ino_t inodeOf(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The main window as the notebook sees it: a code, a strength switch, message boxes that are
// only recorded, and file dialogs answered from queues (an unanswered dialog fails the test).
// Each message and dialog records which window owned it.
class TestHost : public orv::test::NullHost {
public:
    orv::ops::Tags currentTags;
    std::u16string code = u"notebook code";
    bool modified = true;
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::deque<std::optional<std::string>> openAnswers;
    std::deque<std::optional<std::string>> saveAnswers;
    std::vector<std::string> filters;
    std::vector<orv::ops::FileDialog> dialogs;
    orv::ops::DialogOwner owner = orv::ops::DialogOwner::MainWindow;
    std::vector<orv::ops::DialogOwner> shownBy; // the owner of every message and dialog shown

    orv::ops::Tags tags() override { return currentTags; }
    bool codeModified() override { return modified; }
    std::u16string codeText() override { return code; }
    void setCodeUnmodified() override { modified = false; }
    void processEvents() override { QCoreApplication::processEvents(); }
    void showMessage(const std::string& text) override
    {
        shownBy.push_back(owner);
        messages.push_back(text);
    }
    void showError(const std::string& path, const std::string& reason) override
    {
        shownBy.push_back(owner);
        errors.push_back(path + "|" + reason);
    }
    std::optional<std::string> chooseOpenFile(orv::ops::FileDialog dialog, const std::string& filter) override
    {
        shownBy.push_back(owner);
        dialogs.push_back(dialog);
        filters.push_back(filter);
        return take(openAnswers);
    }
    std::optional<std::string> chooseSaveFile(orv::ops::FileDialog dialog, const std::string& filter,
                                              const std::string& presetName) override
    {
        shownBy.push_back(owner);
        dialogs.push_back(dialog);
        filters.push_back(filter);
        if (!presetName.empty())
            QTest::qFail("the notebook's save dialog has no preset name", __FILE__, __LINE__);
        return take(saveAnswers);
    }
    orv::ops::DialogOwner setDialogOwner(orv::ops::DialogOwner next) override
    {
        return std::exchange(owner, next);
    }

private:
    static std::optional<std::string> take(std::deque<std::optional<std::string>>& queue)
    {
        if (queue.empty()) {
            QTest::qFail("unscripted dialog", __FILE__, __LINE__);
            return std::nullopt;
        }
        std::optional<std::string> answer = queue.front();
        queue.pop_front();
        return answer;
    }
};

// Stands for the main window: its close runs `onClose` the way ending the program closes the
// other windows.
class MainStandIn : public QWidget {
public:
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        if (onClose)
            onClose();
    }
};

// The notebook with its font and colour dialogs answered from queues; an unanswered dialog
// fails the test.
class ScriptedNotebook : public TForm5 {
public:
    using TForm5::TForm5;

    std::deque<std::optional<FontChoice>> fontAnswers;
    std::deque<std::optional<QColor>> colorAnswers;

    QPlainTextEdit* memo() { return findChild<QPlainTextEdit*>(QStringLiteral("Memo1")); }
    QLabel* label(const char* name) { return findChild<QLabel*>(QString::fromUtf8(name)); }
    // Types at the end of the text, as an edit (the text becomes changed).
    void type(const QString& text)
    {
        memo()->moveCursor(QTextCursor::End);
        memo()->insertPlainText(text);
    }

protected:
    std::optional<FontChoice> chooseFont(const QFont&, const QColor&) override { return take(fontAnswers); }
    std::optional<QColor> chooseColor(const QColor&) override { return take(colorAnswers); }

private:
    template <typename T> static std::optional<T> take(std::deque<std::optional<T>>& queue)
    {
        if (queue.empty()) {
            QTest::qFail("unscripted dialog", __FILE__, __LINE__);
            return std::nullopt;
        }
        std::optional<T> answer;
        answer.swap(queue.front());
        queue.pop_front();
        return answer;
    }
};

} // namespace

class NotebookWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    orv::ops::SharedState m_state;
    TestHost m_host;

    std::string path(const char* name) const
    {
        return (m_dir.path() + QLatin1Char('/')).toStdString() + name;
    }
    std::string settingsPath() const { return orv::notebook::NotebookSettings::pathFor(m_state.StartDir); }

    ScriptedNotebook* newNotebook()
    {
        auto* notebook = new ScriptedNotebook(m_state, m_host, nullptr);
        notebook->show();
        return notebook;
    }

    // Closes the notebook as its close box does, answering the prompt (if one comes) with the
    // button named `answer` ("" = the prompt's own close box). Returns whether it closed.
    bool closeNotebook(TForm5* notebook, const QString& answer, bool* prompted = nullptr)
    {
        bool shown = false;
        orv::test::ModalAnswerer answerer; // dies with this call, so it never answers after it
        answerer.answerOther = [&](QWidget* modal) {
            auto* prompt = qobject_cast<orv::ui::TForm6*>(modal);
            if (prompt == nullptr)
                return false;
            shown = true;
            prompt->setProperty("answered", true);
            if (answer.isEmpty())
                prompt->close();
            else
                QTest::mouseClick(prompt->findChild<QPushButton*>(answer), Qt::LeftButton);
            return true;
        };
        QPointer<TForm5> alive(notebook);
        const bool closed = notebook->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (prompted != nullptr)
            *prompted = shown;
        // A window that closed is destroyed.
        if (closed && !alive.isNull())
            QTest::qFail("a closed notebook is not destroyed", __FILE__, __LINE__);
        return closed;
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path() + QStringLiteral("/start"));
        m_state = orv::ops::SharedState();
        m_state.StartDir = path("start");
        m_host = TestHost();
        m_host.currentTags.strengthLevel = 5;
    }

    void cleanup()
    {
        QVERIFY(m_host.errors.empty());
        // The notebook's dialogs and messages are its own, and it hands them back when done.
        for (const orv::ops::DialogOwner owner : m_host.shownBy)
            QVERIFY(owner == orv::ops::DialogOwner::Notebook);
        QVERIFY(m_host.owner == orv::ops::DialogOwner::MainWindow);
    }

    void firstUseWritesTheSizeThenAnUnchangedCloseWritesNothing()
    {
        ScriptedNotebook* first = newNotebook();
        QVERIFY(m_state.NotebookOpen);
        QCOMPARE(first->size(), QSize(652, 392));
        QCOMPARE(first->memo()->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(!first->label("Label4")->isVisible());
        QVERIFY(closeNotebook(first, QString()));
        QVERIFY(!m_state.NotebookOpen);
        // The design font's size goes with the first write, so the next window shows the same.
        QCOMPARE(readText(settingsPath()), std::string("[fon1]\nab1=12\nab7=652\nab8=392\n"));

        ScriptedNotebook* second = newNotebook();
        QCOMPARE(m_state.notebook.SavedWidth, 652);
        QCOMPARE(m_state.notebook.SavedHeight, 392);
        QCOMPARE(second->size(), QSize(652, 392));
        QCOMPARE(second->memo()->palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(second->memo()->palette().color(QPalette::Text), QColor(Qt::black));
        const ino_t before = inodeOf(settingsPath());
        QVERIFY(closeNotebook(second, QString()));
        QCOMPARE(inodeOf(settingsPath()), before);

        // A resized window stores its new size.
        ScriptedNotebook* third = newNotebook();
        third->resize(700, 500);
        QVERIFY(closeNotebook(third, QString()));
        QCOMPARE(readText(settingsPath()), std::string("[fon1]\nab1=12\nab7=700\nab8=500\n"));
    }

    void carryTwiceReturnsToBothScrollBars()
    {
        ScriptedNotebook* notebook = newNotebook();
        notebook->p6Click();
        QCOMPARE(int(m_state.notebook.CarryState), 1);
        QCOMPARE(notebook->memo()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(notebook->memo()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(readText(settingsPath()), std::string("[fon1]\nab1=12\nab6=1\n"));
        notebook->p6Click();
        QCOMPARE(int(m_state.notebook.CarryState), 0);
        QCOMPARE(notebook->memo()->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(notebook->memo()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(notebook->memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(readText(settingsPath()), std::string("[fon1]\nab1=12\nab6=0\n"));
        QVERIFY(closeNotebook(notebook, QString()));
    }

    void maximizedCloseWritesOnlyTheFlag()
    {
        writeText(settingsPath(), "[fon1]\nab1=12\nab6=1\nab7=700\nab8=450\n");
        ScriptedNotebook* notebook = newNotebook();
        QCOMPARE(notebook->size(), QSize(700, 450));
        QCOMPARE(notebook->memo()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        notebook->setWindowState(notebook->windowState() | Qt::WindowMaximized);
        QVERIFY(closeNotebook(notebook, QString()));
        QCOMPARE(readText(settingsPath()), std::string("[fon1]\nab1=12\nab6=1\nab7=700\nab8=450\nab10=1\n"));

        // The next window opens maximized; closing it so writes nothing more.
        ScriptedNotebook* again = newNotebook();
        QCOMPARE(m_state.notebook.SavedMaximized, 1);
        QVERIFY(again->windowState().testFlag(Qt::WindowMaximized));
        const ino_t before = inodeOf(settingsPath());
        QVERIFY(closeNotebook(again, QString()));
        QCOMPARE(inodeOf(settingsPath()), before);
    }

    void oneFontSizeFromWindowToWindow_data()
    {
        QTest::addColumn<QString>("settings");   // "" = no settings file
        QTest::addColumn<QString>("firstWrite"); // "close" (after a resize), "carry" or "color"
        QTest::addColumn<int>("points");         // the size both windows show
        QTest::addColumn<QString>("written");    // the file afterwards
        QTest::newRow("first use, closed") << ""
                                           << "close" << 12 << "[fon1]\nab1=12\nab7=700\nab8=500\n";
        QTest::newRow("no size stored, carry")
            << "[fon1]\nab7=700\nab8=500\n"
            << "carry" << 12 << "[fon1]\nab7=700\nab8=500\nab1=12\nab6=1\n";
        QTest::newRow("no size stored, colour") << "[fon1]\nab4=2\n"
                                                << "color" << 12 << "[fon1]\nab4=2\nab1=12\nab5=16711680\n";
        QTest::newRow("a size stored stays") << "[fon1]\nab1=9\n"
                                             << "carry" << 9 << "[fon1]\nab1=9\nab6=1\n";
    }

    // The text shows in one size in the first window and every later one: a size missing from the
    // settings file is the design size, and the first write of the settings stores it.
    void oneFontSizeFromWindowToWindow()
    {
        QFETCH(QString, settings);
        QFETCH(QString, firstWrite);
        QFETCH(int, points);
        QFETCH(QString, written);
        if (!settings.isEmpty())
            writeText(settingsPath(), settings.toStdString());
        ScriptedNotebook* first = newNotebook();
        const QFontInfo shown(first->memo()->font());
        QCOMPARE(qRound(shown.pointSizeF()), points);
        if (firstWrite == QStringLiteral("carry")) {
            first->p6Click();
        } else if (firstWrite == QStringLiteral("color")) {
            first->colorAnswers.push_back(QColor(0, 0, 255));
            first->p8Click();
        } else {
            first->resize(700, 500);
        }
        QVERIFY(closeNotebook(first, QString()));
        QCOMPARE(readText(settingsPath()), written.toStdString());

        ScriptedNotebook* second = newNotebook();
        QCOMPARE(QFontInfo(second->memo()->font()).pixelSize(), shown.pixelSize());
        QVERIFY(closeNotebook(second, QString()));
    }

    void fontStoresItsStyleCodeAndComesBack_data()
    {
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("strikeOut");
        QTest::addColumn<int>("code");
        QTest::newRow("regular") << false << false << 1;
        QTest::newRow("bold, strike-out") << true << true << 9;
    }

    void fontStoresItsStyleCodeAndComesBack()
    {
        QFETCH(bool, bold);
        QFETCH(bool, strikeOut);
        QFETCH(int, code);
        ScriptedNotebook* notebook = newNotebook();
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(14);
        font.setBold(bold);
        font.setStrikeOut(strikeOut);
        notebook->fontAnswers.push_back(TForm5::FontChoice{font, QColor(0x12, 0x34, 0x56)});
        notebook->fontAnswers.push_back(std::nullopt); // a cancelled dialog changes nothing
        notebook->p5Click();
        notebook->p5Click();
        const std::string expected = "[fon1]\nab1=14\nab2=" + std::to_string(0x563412) +
                                     "\nab4=" + std::to_string(code) +
                                     "\nab3=" + font.family().toStdString() + "\n";
        QCOMPARE(readText(settingsPath()), expected);
        notebook->colorAnswers.push_back(QColor(0, 0, 255));
        notebook->p8Click();
        QVERIFY(closeNotebook(notebook, QString()));

        ScriptedNotebook* again = newNotebook();
        QCOMPARE(again->memo()->font().pointSize(), 14);
        QCOMPARE(again->memo()->font().bold(), bold);
        QCOMPARE(again->memo()->font().strikeOut(), strikeOut);
        QCOMPARE(again->memo()->font().italic(), false);
        QCOMPARE(again->memo()->palette().color(QPalette::Text), QColor(0x12, 0x34, 0x56));
        QCOMPARE(again->memo()->palette().color(QPalette::Base), QColor(0, 0, 255));
        QVERIFY(closeNotebook(again, QString()));
    }

    void promptAnswers_data()
    {
        QTest::addColumn<QString>("button"); // "" = the prompt's close box
        QTest::addColumn<bool>("hasFile");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("message");
        QTest::newRow("Yes with a current file") << QStringLiteral("Button1") << true << true << QString();
        QTest::newRow("Yes, save dialog cancelled")
            << QStringLiteral("Button1") << false << false << QStringLiteral("The text is not kept");
        QTest::newRow("No") << QStringLiteral("Button2") << false << true << QString();
        QTest::newRow("Cancellation") << QStringLiteral("Button3") << false << false << QString();
        QTest::newRow("close box") << QString() << false << false << QString();
    }

    void promptAnswers()
    {
        QFETCH(QString, button);
        QFETCH(bool, hasFile);
        QFETCH(bool, closes);
        QFETCH(QString, message);

        ScriptedNotebook* notebook = newNotebook();
        if (hasFile) {
            notebook->type(QStringLiteral("first"));
            m_host.saveAnswers.push_back(path("current"));
            notebook->p4Click();
            m_host.openAnswers.push_back(path("current.zel5"));
            notebook->p2Click();
            QCOMPARE(notebook->label("Label3")->text(), QStringLiteral("current.zel5"));
        } else {
            m_host.saveAnswers.push_back(std::nullopt);
        }
        notebook->type(QStringLiteral(" edited"));

        bool prompted = false;
        QPointer<TForm5> alive(notebook);
        QCOMPARE(closeNotebook(notebook, button, &prompted), closes);
        QVERIFY(prompted);
        QCOMPARE(m_host.messages.empty() ? QString() : QString::fromStdString(m_host.messages.back()),
                 message);
        QCOMPARE(m_state.NotebookOpen, !closes);
        if (closes) {
            const std::u16string expected = hasFile ? u"first edited" : u" edited";
            QCOMPARE(m_state.KeptText, expected);
            QCOMPARE(m_state.KeptHasFile, hasFile);
            if (hasFile) {
                orv::ops::SharedState probe;
                TestHost host;
                const auto opened = orv::notebook::openText(host, probe, path("current.zel5"), {});
                QCOMPARE(opened.text, expected);
            }
        } else {
            QCOMPARE(m_state.SaveAnswer, SaveAnswerValue::None);
            QVERIFY(notebook->memo()->document()->isModified());
            // Asked again, "No" lets it go.
            QVERIFY(closeNotebook(notebook, QStringLiteral("Button2")));
        }
    }

    void unchangedOrEmptyTextClosesWithoutAQuestion()
    {
        ScriptedNotebook* notebook = newNotebook();
        notebook->type(QStringLiteral("abc"));
        notebook->memo()->selectAll();
        notebook->memo()->textCursor().removeSelectedText();
        QVERIFY(notebook->memo()->document()->isModified());
        bool prompted = true;
        QVERIFY(closeNotebook(notebook, QString(), &prompted));
        QVERIFY(!prompted);
        QCOMPARE(m_state.KeptText, std::u16string());
    }

    void fileAndTextDoNothingOverASingleSpace()
    {
        // Something to bring back: a kept text and a recorded file.
        ScriptedNotebook* first = newNotebook();
        first->type(QStringLiteral("kept text"));
        m_host.saveAnswers.push_back(path("kept"));
        first->p4Click();
        QVERIFY(closeNotebook(first, QString()));
        m_state.KeptHasFile = true;
        m_state.KeptFile = path("kept.zel5");

        ScriptedNotebook* notebook = newNotebook();
        notebook->type(QStringLiteral(" "));
        notebook->p9Click();
        notebook->p10Click();
        QCOMPARE(notebook->memo()->toPlainText(), QStringLiteral(" "));
        QVERIFY(!m_state.notebook.HasCurrentFile);
        QVERIFY(m_host.messages.empty());

        // Over an empty area each brings its text back, unchanged.
        notebook->memo()->clear();
        notebook->p10Click();
        QCOMPARE(notebook->memo()->toPlainText(), QStringLiteral("kept text"));
        QVERIFY(!notebook->memo()->document()->isModified());
        QCOMPARE(notebook->label("Label3")->text(), QStringLiteral("kept.zel5"));
        QVERIFY(m_state.notebook.HasCurrentFile);
        notebook->memo()->clear();
        notebook->p9Click();
        QCOMPARE(notebook->memo()->toPlainText(), QStringLiteral("kept text"));
        QCOMPARE(m_state.notebook.LastSavedPath, path("kept.zel5"));
        QVERIFY(closeNotebook(notebook, QString()));
    }

    void saveAsThenSaveWritesToTheOpenedFile()
    {
        ScriptedNotebook* notebook = newNotebook();
        // "Save" with no current file asks for a name.
        notebook->type(QStringLiteral("line one\nстрока два 😀"));
        m_host.saveAnswers.push_back(path("a"));
        notebook->p3Click();
        QVERIFY(m_host.saveAnswers.empty());
        QCOMPARE(m_host.filters, std::vector<std::string>{"The ciphered files|*.zel5|"});
        QCOMPARE(m_host.dialogs, std::vector{orv::ops::FileDialog::NotebookSave});
        QVERIFY(notebook->label("Label4")->isVisible());
        QVERIFY(!notebook->memo()->document()->isModified());

        notebook->memo()->clear();
        m_host.openAnswers.push_back(path("a.zel5"));
        notebook->p2Click();
        QCOMPARE(notebook->memo()->toPlainText(), QStringLiteral("line one\nстрока два 😀"));
        QVERIFY(!notebook->label("Label4")->isVisible());

        notebook->type(QStringLiteral(" more"));
        m_host.saveAnswers.push_back(path("b"));
        notebook->p4Click();
        QCOMPARE(orv::notebook::readLastFileRecord(m_state.StartDir), path("b.zel5"));
        QCOMPARE(m_state.notebook.CurrentFile, path("a.zel5"));
        QCOMPARE(notebook->label("Label3")->text(), QStringLiteral("a.zel5"));

        notebook->type(QStringLiteral(" last"));
        notebook->p3Click(); // no dialog: writes a.zel5
        QCOMPARE(orv::notebook::readLastFileRecord(m_state.StartDir), path("a.zel5"));
        orv::ops::SharedState probe;
        TestHost host;
        const auto opened = orv::notebook::openText(host, probe, path("a.zel5"), {});
        QCOMPARE(opened.text, std::u16string(u"line one\r\nстрока два 😀 more last"));
        QVERIFY(m_host.messages.empty());
        QVERIFY(closeNotebook(notebook, QString()));
    }

    // A line started with Shift+Return is stored as a line like one started with Return, as the
    // code field takes it, and comes back as a line of its own.
    void everyLineStartOnScreenIsStoredAsALine()
    {
        ScriptedNotebook* notebook = newNotebook();
        notebook->type(QStringLiteral("a"));
        QTest::keyClick(notebook->memo(), Qt::Key_Return, Qt::ShiftModifier);
        notebook->type(QStringLiteral("b"));
        QTest::keyClick(notebook->memo(), Qt::Key_Return);
        notebook->type(QStringLiteral("c"));
        m_host.saveAnswers.push_back(path("lines"));
        notebook->p3Click();

        orv::ops::SharedState probe;
        TestHost host;
        QCOMPARE(orv::notebook::openText(host, probe, path("lines.zel5"), {}).text,
                 std::u16string(u"a\r\nb\r\nc"));
        notebook->memo()->clear();
        m_host.openAnswers.push_back(path("lines.zel5"));
        notebook->p2Click();
        QCOMPARE(notebook->memo()->document()->blockCount(), 3);
        QVERIFY(closeNotebook(notebook, QString()));
    }

    void failedOpenChangesNothing()
    {
        ScriptedNotebook* notebook = newNotebook();
        notebook->type(QStringLiteral("saved"));
        m_host.saveAnswers.push_back(path("c"));
        notebook->p4Click();
        m_host.openAnswers.push_back(path("c.zel5"));
        notebook->p2Click();

        notebook->memo()->setPlainText(QStringLiteral("keep me"));
        m_host.currentTags.strengthLevel = 2;
        m_host.openAnswers.push_back(path("c.zel5"));
        notebook->p2Click();
        QCOMPARE(m_host.messages, std::vector<std::string>{"With this code the file will not be decoded"});
        QCOMPARE(notebook->memo()->toPlainText(), QStringLiteral("keep me"));
        QCOMPARE(m_state.notebook.CurrentFile, path("c.zel5"));
        QCOMPARE(notebook->label("Label3")->text(), QStringLiteral("c.zel5"));
        QVERIFY(closeNotebook(notebook, QStringLiteral("Button2")));
    }

    void refusedWhileTheMainWindowIsBusy()
    {
        ScriptedNotebook* notebook = newNotebook();
        notebook->type(QStringLiteral("text"));
        m_state.Busy = true;
        notebook->p4Click(); // no dialog is scripted: asking would fail the test
        notebook->p2Click();
        QVERIFY(m_host.messages.empty());
        // The prompt's "Yes" cannot save meanwhile: the text is not kept and the window stays.
        QVERIFY(!closeNotebook(notebook, QStringLiteral("Button1")));
        QCOMPARE(m_host.messages, std::vector<std::string>{"The text is not kept"});
        m_state.Busy = false;
        QVERIFY(closeNotebook(notebook, QStringLiteral("Button2")));
    }

    void closedWithTheProgramWithoutClosingSteps()
    {
        // Ending the program closes the main window, and the application then closes every
        // other window while the main window's close is still under way.
        MainStandIn mainWindow;
        mainWindow.show();
        QPointer<ScriptedNotebook> notebook = new ScriptedNotebook(m_state, m_host, &mainWindow);
        notebook->show();
        notebook->type(QStringLiteral("unsaved"));
        bool notebookClosed = false;
        bool prompted = false;
        orv::test::ModalAnswerer answerer; // would answer a prompt, were one shown
        answerer.watch = [&prompted](QWidget*) { prompted = true; };
        mainWindow.onClose = [&] { notebookClosed = notebook->close(); };
        QVERIFY(mainWindow.close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(notebookClosed);
        QVERIFY(!prompted);
        QVERIFY(notebook.isNull());
        QVERIFY(!QFile::exists(QString::fromStdString(settingsPath())));
        QCOMPARE(m_state.KeptText, std::u16string());

        // A notebook whose main window stays goes through its closing steps as usual.
        QTest::qWait(1);
        auto* next = new ScriptedNotebook(m_state, m_host, &mainWindow);
        next->show();
        QVERIFY(closeNotebook(next, QString()));
        QVERIFY(QFile::exists(QString::fromStdString(settingsPath())));
    }

    void discardedWithTheProgramWithoutClosingSteps()
    {
        ScriptedNotebook* notebook = newNotebook();
        notebook->type(QStringLiteral("unsaved"));
        QPointer<TForm5> alive(notebook);
        notebook->discardWithoutClosingSteps();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive.isNull());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(!QFile::exists(QString::fromStdString(settingsPath())));
        QCOMPARE(m_state.KeptText, std::u16string());
    }
};

QTEST_MAIN(NotebookWindowTest)
#include "NotebookWindowTest.moc"
