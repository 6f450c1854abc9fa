// The main window offscreen: start state, places and anchoring, tags and folder mode, banners,
// the code panel, the drop dispatch, refusing a second operation, the error path, and the host's
// cursor, pump and interrupt key.

#include "app/QtHost.h"
#include "app/Unit1.h"
#include "engine/KeySchedule.h"
#include "notebook/Unit5.h"
#include "platform/posix/SystemError.h"
#include "platform/qt/EditorText.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/RecordingOperations.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <stdexcept>

using namespace orv;
using orv::test::ModalAnswerer;
using orv::ui::TForm1;

namespace {

// What an operation saw when the window started it.
struct Started {
    QString operation;
    // Copies of the window's drop flags as they stood when the operation began. A test can check
    // them even after the window has changed the shared state again.
    bool pending, plain, ctrl, shift;
    // The dropped path as bytes; drop() compares it with QFile::encodeName of the path it dropped.
    std::string path;
};

// Types text key by key, as a keyboard does (any script; QTest's own typing knows ASCII only).
void typeText(QWidget* widget, const QString& text)
{
    // Each character goes out as its own click with Key_unknown and the character as event text,
    // so the editor inserts it through its normal key handling. Later tests rely on this for
    // Cyrillic text and U+00A0.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Returns the file's bytes as lowercase hex, so tests can compare binary content as a QString. A
// file that cannot be opened and an empty file both give an empty string.
QString readAll(const QString& path)
{
    QFile file(path);
    // toHex yields ASCII only, so fromLatin1 converts it without loss.
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().toHex()) : QString();
}

} // namespace

// Each private slot is one test case, run by QTEST_MAIN in declaration order after initTestCase.
// Data slots ending in _data feed the slot of the same name row by row. Every case builds a fresh
// window through makeForm, so no widget state carries over between cases.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Made the current folder in initTestCase and kept for the whole run; QTemporaryDir removes it
    // when the test object is destroyed.
    QTemporaryDir m_workFolder;
    // One entry per operation the window actually started, appended by the recording operations
    // and cleared by makeForm.
    std::vector<Started> m_started;
    // Optional hook run inside each recorded operation with the live host and state, so a test can
    // act while the window is busy; makeForm resets it to null.
    std::function<void(ops::Host&, ops::SharedState&)> m_duringOperation;

    // Every operation in the returned set records itself and then runs the hook. The lambda
    // captures this, so these operations must not outlive the test object.
    ui::MainOperations recordingOperations()
    {
        return test::recordingOperations([this](const char* name, ops::Host& host, ops::SharedState& state) {
            // The record is pushed before the hook runs. Any operation wrongly started from inside
            // the hook would therefore show up as a second entry.
            m_started.push_back(Started{QString::fromLatin1(name), state.DropPending, state.DropPlain,
                                        state.DropCtrl, state.DropShift, state.DroppedPath});
            if (m_duringOperation)
                m_duringOperation(host, state);
        });
    }

    // Records and hook are reset first, so nothing left by an earlier case leaks in.
    // realOperations switches to the real ciphering set, which only the round-trip case uses. The
    // window is shown so that layout, geometry and event delivery behave as on screen.
    std::unique_ptr<TForm1> makeForm(bool realOperations = false)
    {
        m_started.clear();
        m_duringOperation = nullptr;
        auto form =
            std::make_unique<TForm1>(realOperations ? ui::MainOperations::real() : recordingOperations());
        form->show();
        return form;
    }

    // Looks a widget up by objectName and aborts the whole run with qFatal when it is missing. A
    // renamed widget then stops the tests at once instead of crashing on a null pointer.
    template <typename T> static T* child(TForm1& form, const char* name)
    {
        T* w = form.findChild<T*>(QString::fromLatin1(name));
        if (w == nullptr)
            qFatal("no widget %s", name);
        return w;
    }

    static bool shown(TForm1& form, const char* name)
    {
        // Checks visibility relative to the window rather than the screen, so the result does not
        // depend on the offscreen platform mapping the window.
        return child<QWidget>(form, name)->isVisibleTo(&form);
    }

    static void click(TForm1& form, const char* name)
    {
        // QTest clicks at the widget's centre when no position is given.
        QTest::mouseClick(child<QWidget>(form, name), Qt::LeftButton);
    }

    // Drags the URLs over the window and drops them with the given keys held; returns whether the
    // window took the drop. The operation it starts runs from the event loop right after.
    static bool drop(TForm1& form, const QList<QUrl>& urls, Qt::KeyboardModifiers modifiers)
    {
        // The mime data lives on the stack; both events only point to it while they are being
        // sent.
        QMimeData mime;
        mime.setUrls(urls);
        // A point inside the 520 by 314 window.
        const QPoint at(200, 200);
        // The enter event is sent before the drop, because the window must accept the drag before
        // it can take the drop; the same modifiers go with both events.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, modifiers);
        QApplication::sendEvent(&form, &enter);
        QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, modifiers);
        QApplication::sendEvent(&form, &dropEvent);
        // Lets the operation that the drop queued start right away; the drop test still waits with
        // QTRY in case it needs more passes.
        QCoreApplication::processEvents();
        // True only if both events were accepted; a non-local URL, for example, gives false.
        return enter.isAccepted() && dropEvent.isAccepted();
    }

private slots:
    // The window takes the working folder as its start folder, where an opened notebook keeps
    // its settings: work in a scratch folder, never in the folder the tests were started from.
    void initTestCase()
    {
        QVERIFY(m_workFolder.isValid());
        // Every later relative path, and the notebook settings the window keeps in its start
        // folder, now land in the scratch folder.
        QVERIFY(QDir::setCurrent(m_workFolder.path()));
    }

    void startState()
    {
        auto form = makeForm();
        QCOMPARE(form->windowTitle(), QStringLiteral(" 011"));
        // Widgets visible on a fresh window in file mode.
        for (const char* name : {"Label4", "Label5", "Label12", "Memo1", "Label9", "Label1", "ProgressBar1",
                                 "Label6", "Label7", "Label10", "Label18", "Label11", "Label3", "CheckBox4"})
            QVERIFY2(shown(*form, name), name);
        // Hidden at start: the banners, the folder-mode labels and panel, the interrupt hint and
        // the label that shows the code again.
        for (const char* name :
             {"Label15", "Label16", "Label14", "Label2", "Label13", "Label17", "Label21", "Panel1", "Label8"})
            QVERIFY2(!shown(*form, name), name);
        auto* memo = child<QPlainTextEdit>(*form, "Memo1");
        QVERIFY(memo->toPlainText().isEmpty());
        QVERIFY(memo->document()->isModified()); // the first operation builds the key stream
        // The code field does not accept drops itself.
        QVERIFY(!memo->acceptDrops());
        QVERIFY(child<QCheckBox>(*form, "CheckBox3")->isChecked());
        QVERIFY(child<QRadioButton>(*form, "RadioButton5")->isChecked());
        // The tags start from the controls: strength 5 from RadioButton5 and Format from the
        // checked CheckBox3.
        const ops::Tags tags = form->host().tags();
        QCOMPARE(tags.strengthLevel, 5);
        QVERIFY(tags.format && !tags.text && !tags.digital && !tags.folder);
        QCOMPARE(child<QProgressBar>(*form, "ProgressBar1")->value(), 0);
        // Compared as std::uint8_t to match the field's type, since QCOMPARE needs both sides of
        // one type.
        QCOMPARE(form->state().RemovalPasses, std::uint8_t{2});
        QVERIFY(!form->state().DropPending && !form->state().NotebookOpen);
        QCOMPARE(child<QLabel>(*form, "Label4")->toolTip(), QStringLiteral("File dragging the Left button"));
        QCOMPARE(child<QLabel>(*form, "Label21")->text(), QStringLiteral("To stop process, press key  F3"));
    }

    void strengthLevelFollowsTheSelectedButton()
    {
        auto form = makeForm();
        // The index into this array is the level: RadioButton6 gives 0, and RadioButton1 through
        // RadioButton5 give 1 through 5.
        const char* names[6] = {"RadioButton6", "RadioButton1", "RadioButton2",
                                "RadioButton3", "RadioButton4", "RadioButton5"};
        for (int level = 0; level < 6; ++level) {
            child<QRadioButton>(*form, names[level])->click();
            QCOMPARE(form->host().tags().strengthLevel, level);
        }
    }

    void placesAndAnchoring()
    {
        auto form = makeForm();
        // Expected positions are in pixels at 96 dpi; at another dpi the layout scales and the
        // numbers would not hold.
        if (form->logicalDpiX() != 96)
            QSKIP("places are checked at 96 dpi");
        QCOMPARE(form->size(), QSize(520, 314));
        QCOMPARE(form->minimumSize(), QSize(520, 314));
        auto pos = [&](const char* name) { return child<QWidget>(*form, name)->pos(); };
        QCOMPARE(pos("Label4"), QPoint(420, 24));
        QCOMPARE(pos("Label10"), QPoint(443, 190));
        QCOMPARE(pos("CheckBox4"), QPoint(445, 296));
        QCOMPARE(child<QWidget>(*form, "Memo1")->geometry(), QRect(10, 128, 425, 161));

        // Each anchored widget keeps its distance to the edges it is tied to. Label4 is tied to
        // the right edge, so x goes from 420 to 520. Memo1 is tied to all four edges, so it grows
        // from 425 by 161 to 525 by 261.
        form->resize(620, 414); // 100 wider, 100 taller
        // The backing panel fills the whole client area.
        QCOMPARE(child<QWidget>(*form, "Panel1a")->geometry(), QRect(0, 0, 620, 414));
        QCOMPARE(pos("Label4"), QPoint(520, 24));    // top right
        QCOMPARE(pos("Label12"), QPoint(16, 48));    // left top
        QCOMPARE(pos("Label6"), QPoint(546, 212));   // right bottom
        QCOMPARE(pos("CheckBox1"), QPoint(12, 395)); // left bottom
        QCOMPARE(pos("Label1"), QPoint(258, 108));   // top, centred
        QCOMPARE(child<QWidget>(*form, "Memo1")->geometry(), QRect(10, 128, 525, 261));
        QCOMPARE(child<QWidget>(*form, "ProgressBar1")->geometry(), QRect(4, 88, 613, 17));
    }

    // Checking one of the two boxes clears the other one, but clearing a box never sets the other.
    void textAndDigitalExcludeEachOther()
    {
        auto form = makeForm();
        auto* text = child<QCheckBox>(*form, "CheckBox1");
        auto* digital = child<QCheckBox>(*form, "CheckBox4");
        text->click();
        digital->click();
        QVERIFY(digital->isChecked() && !text->isChecked());
        text->click();
        QVERIFY(text->isChecked() && !digital->isChecked());
        text->click(); // clearing one leaves the other alone
        QVERIFY(!text->isChecked() && !digital->isChecked());
    }

    void folderTagSwitchesTheMode()
    {
        auto form = makeForm();
        auto* text = child<QCheckBox>(*form, "CheckBox1");
        auto* digital = child<QCheckBox>(*form, "CheckBox4");
        text->click();
        // Counters are set and hidden, then the Ready banner is shown again so the folder switch
        // below has a banner to hide.
        form->host().showBanner(ops::Banner::Ready);
        form->host().showCounters("Files: 3", "Folders: 1");
        form->host().hideBannersAndPanel();
        form->host().showBanner(ops::Banner::Ready);

        // Entering folder mode clears and disables Text, disables Digital and swaps the file
        // labels for the folder labels and panel.
        child<QCheckBox>(*form, "CheckBox2")->click();
        QVERIFY(!shown(*form, "Label2"));
        QVERIFY(!text->isChecked() && !text->isEnabled() && !digital->isEnabled());
        for (const char* name : {"Label15", "Label16", "Label14", "Panel1"})
            QVERIFY2(shown(*form, name), name);
        for (const char* name : {"Label4", "Label5", "Label12"})
            QVERIFY2(!shown(*form, name), name);
        // Label19 still holds the counter text set before hideBannersAndPanel.
        QCOMPARE(child<QLabel>(*form, "Label19")->text(), QStringLiteral("Files: 3")); // last totals kept
        QVERIFY(form->host().tags().folder);

        // Leaving folder mode enables both boxes again but does not restore the Text check it
        // cleared.
        child<QCheckBox>(*form, "CheckBox2")->click();
        QVERIFY(text->isEnabled() && digital->isEnabled() && !text->isChecked());
        QVERIFY(shown(*form, "Label4") && !shown(*form, "Label15") && !shown(*form, "Panel1"));
    }

    // "Sealed": clear at start, in a corner of its own, and while set the digits form is cleared
    // and off, "Format" and the strength switch off with their settings kept (also after the
    // folder mode ends); cleared, everything is as before.
    void sealedTag()
    {
        auto form = makeForm();
        auto* sealedTag = child<QCheckBox>(*form, "CheckBoxSealed");
        auto* digital = child<QCheckBox>(*form, "CheckBox4");
        auto* folder = child<QCheckBox>(*form, "CheckBox2");
        auto* format = child<QCheckBox>(*form, "CheckBox3");
        QList<QRadioButton*> strengths;
        for (const char* name :
             {"RadioButton6", "RadioButton1", "RadioButton2", "RadioButton3", "RadioButton4", "RadioButton5"})
            strengths << child<QRadioButton>(*form, name);
        const auto strengthEnabled = [&strengths](bool enabled) {
            return std::all_of(strengths.cbegin(), strengths.cend(),
                               [enabled](const QRadioButton* b) { return b->isEnabled() == enabled; });
        };
        // Format is cleared and strength 2 chosen before sealing, so the test can show that
        // sealing keeps both settings.
        format->click();       // cleared
        strengths[2]->click(); // strength 2
        QVERIFY(!sealedTag->isChecked() && sealedTag->isVisible());
        QCOMPARE(sealedTag->accessibleName(), QStringLiteral("Sealed"));
        QVERIFY(!sealedTag->toolTip().isEmpty());
        QVERIFY(!form->host().tags().sealed);
        // The Sealed box overlaps none of these widgets at the default size.
        for (const char* name :
             {"Label12", "Label21", "Label4", "Label2", "Label17", "Memo1", "ProgressBar1"})
            QVERIFY2(!sealedTag->geometry().intersects(child<QWidget>(*form, name)->geometry()), name);

        // Digital is set first so that sealing has to clear it.
        digital->click();
        sealedTag->click();
        QVERIFY(form->host().tags().sealed);
        QVERIFY(!digital->isChecked() && !digital->isEnabled());
        QVERIFY(!format->isEnabled() && strengthEnabled(false));
        // A sealed folder may be armored: " Text" stays in folder mode while "Sealed" is set.
        auto* text = child<QCheckBox>(*form, "CheckBox1");
        // Folder mode while sealed leaves Text enabled, and Text can then be combined with the
        // folder tag.
        folder->click();
        QVERIFY(text->isEnabled());
        text->click();
        QVERIFY(form->host().tags().text && form->host().tags().folder);
        // Unsealing inside folder mode disables Text and clears its check.
        sealedTag->click(); // without "Sealed" folder mode has no " Text"
        QVERIFY(!text->isEnabled() && !text->isChecked());
        sealedTag->click();
        folder->click();
        QVERIFY(text->isEnabled());
        // Folder mode is entered and left once more while sealed; leaving it must not enable the
        // controls that Sealed switched off.
        folder->click();
        folder->click();
        QVERIFY(!digital->isEnabled()); // still sealed
        QVERIFY(!format->isEnabled() && strengthEnabled(false));
        // Unsealing brings everything back: Format is still cleared, and strength 2 is still
        // selected.
        sealedTag->click();
        QVERIFY(digital->isEnabled() && !form->host().tags().sealed);
        QVERIFY(format->isEnabled() && strengthEnabled(true));
        QVERIFY(!format->isChecked() && !form->host().tags().format);
        QVERIFY(strengths[2]->isChecked());
        QCOMPARE(form->host().tags().strengthLevel, 2);

        // Reached by Tab after the other tags.
        QCOMPARE(child<QWidget>(*form, "CheckBox3")->nextInFocusChain(), static_cast<QWidget*>(sealedTag));
        QVERIFY(sealedTag->focusPolicy() & Qt::TabFocus);
    }

    void bannerHidesWhenClicked_data()
    {
        // The enum is stored as an int column and cast back in the test.
        QTest::addColumn<int>("banner");
        QTest::addColumn<QString>("name");
        QTest::newRow("ready") << int(ops::Banner::Ready) << QStringLiteral("Label2");
        QTest::newRow("file removed") << int(ops::Banner::FileRemoved) << QStringLiteral("Label13");
        QTest::newRow("folder removed") << int(ops::Banner::FolderRemoved) << QStringLiteral("Label17");
    }

    void bannerHidesWhenClicked()
    {
        QFETCH(int, banner);
        QFETCH(QString, name);
        auto form = makeForm();
        form->host().showBanner(static_cast<ops::Banner>(banner));
        auto* label = form->findChild<QLabel*>(name);
        QVERIFY(label->isVisibleTo(form.get()));
        // A click on the banner label itself hides it.
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(!label->isVisibleTo(form.get()));
    }

    void drop_data()
    {
        // folderTag turns on folder mode before the drop. item picks which path is dropped first.
        // modifiers holds the keys held down. operation names the operation expected to start, or
        // is empty when a message is expected instead. plain, ctrl and shift are the drop flags
        // expected afterwards.
        QTest::addColumn<bool>("folderTag");
        QTest::addColumn<QString>("item"); // "file", "folder" or "missing"
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<bool>("shift");
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        const int alt = Qt::AltModifier;
        const QString file = QStringLiteral("file"), folder = QStringLiteral("folder");
        const QString noMessage;
        // Ctrl selects decoding and clears plain. Shift alone selects removal and keeps plain.
        // With Ctrl and Shift together Ctrl wins and the shift flag ends up false. Alt changes
        // nothing.
        QTest::newRow("file") << false << file << none << "cipherFile" << noMessage << true << false << false;
        QTest::newRow("file ctrl") << false << file << ctrl << "decodeFile" << noMessage << false << true
                                   << false;
        QTest::newRow("file shift") << false << file << shift << "removeFile" << noMessage << true << false
                                    << true;
        QTest::newRow("file ctrl shift")
            << false << file << (ctrl | shift) << "decodeFile" << noMessage << false << true << false;
        QTest::newRow("file alt") << false << file << alt << "cipherFile" << noMessage << true << false
                                  << false;
        QTest::newRow("folder") << true << folder << none << "cipherFolder" << noMessage << true << false
                                << false;
        QTest::newRow("folder ctrl") << true << folder << ctrl << "decodeFolder" << noMessage << false << true
                                     << false;
        QTest::newRow("folder shift")
            << true << folder << shift << "removeFolder" << noMessage << true << false << true;
        QTest::newRow("folder ctrl shift")
            << true << folder << (ctrl | shift) << "decodeFolder" << noMessage << false << true << false;
        const QString switchOff = QStringLiteral("Switch off a tag \"Folder\".");
        const QString include = QStringLiteral("Include a tag \"Folder\".");
        // When the kind of the item does not fit the mode, no operation starts and a message
        // appears, yet the flags from the keys are still recorded.
        QTest::newRow("file in folder mode")
            << true << file << none << "" << switchOff << true << false << false;
        // A missing path counts as not a folder in folder mode and as not a file in file mode, so
        // it gets the same message as a wrong kind.
        QTest::newRow("missing in folder mode")
            << true << "missing" << ctrl << "" << switchOff << false << true << false;
        QTest::newRow("folder in file mode")
            << false << folder << none << "" << include << true << false << false;
        QTest::newRow("missing in file mode")
            << false << "missing" << shift << "" << include << true << false << true;
    }

    void drop()
    {
        QFETCH(bool, folderTag);
        QFETCH(QString, item);
        QFETCH(int, modifiers);
        QFETCH(QString, operation);
        QFETCH(QString, message);
        QFETCH(bool, plain);
        QFETCH(bool, ctrl);
        QFETCH(bool, shift);

        // The scratch folder holds an empty file "file", a second empty file "second" and a
        // subfolder "folder"; "missing" is never created.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        // A temporary QFile opened for writing creates the empty file and closes it at the end of
        // the statement.
        QFile(dir.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
        QFile(dir.filePath(QStringLiteral("second"))).open(QIODevice::WriteOnly);
        const QString path = dir.filePath(item);

        auto form = makeForm();
        if (folderTag)
            child<QCheckBox>(*form, "CheckBox2")->click();
        // The FileRemoved banner is shown so the test can check that any drop hides it.
        form->host().showBanner(ops::Banner::FileRemoved);
        // The flag is set before the drop. In the refused case it must come back false, which
        // shows that the window resets it on each drop.
        form->state().DropPending = true; // whatever an earlier drop left is reset
        ModalAnswerer answerer;

        // Two URLs are dropped, and the recorded path must be the first one, so only the first URL
        // is used.
        const QList<QUrl> urls{QUrl::fromLocalFile(path),
                               QUrl::fromLocalFile(dir.filePath(QStringLiteral("second")))};
        QVERIFY(drop(*form, urls, Qt::KeyboardModifiers(modifiers)));
        if (message.isEmpty()) {
            // QTRY waits because the operation starts from the event loop after the drop returns.
            QTRY_COMPARE(m_started.size(), std::size_t{1});
            const Started& s = m_started.front();
            QCOMPARE(s.operation, operation);
            QVERIFY(s.pending);
            QCOMPARE(s.path, QFile::encodeName(path).toStdString());
            QVERIFY(answerer.messages.isEmpty());
        } else {
            QTRY_COMPARE(answerer.messages, QStringList{message});
            QVERIFY(m_started.empty());
            QVERIFY(!form->state().DropPending);
        }
        // The flags are checked on both branches, including refused drops.
        QCOMPARE(form->state().DropPlain, plain);
        QCOMPARE(form->state().DropCtrl, ctrl);
        QCOMPARE(form->state().DropShift, shift);
        QVERIFY(!shown(*form, "Label13"));
        QVERIFY(!shown(*form, "Panel1"));
    }

    void dropOfANonLocalUrlIsRefused()
    {
        auto form = makeForm();
        // Only local files are taken, so the drop is refused.
        QVERIFY(!drop(*form, {QUrl(QStringLiteral("https://example.org/a.txt"))}, Qt::NoModifier));
        // One more pass lets anything the drop might have queued run before the checks.
        QCoreApplication::processEvents();
        QVERIFY(m_started.empty());
        QVERIFY(form->state().DroppedPath.empty());
    }

    void longDroppedPathIsCut()
    {
        auto form = makeForm();
        ModalAnswerer answerer;
        // A 1201-character path that does not exist.
        const QString longPath = QStringLiteral("/") + QString(1200, QLatin1Char('n'));
        form->WMDropFiles(longPath, Qt::NoModifier);
        // The stored path is cut to MaxDroppedPathLength characters.
        QCOMPARE(form->state().DroppedPath.size(), std::size_t(TForm1::MaxDroppedPathLength));
        // The path does not exist and the window is in file mode, so the result is the same
        // message as the "missing in file mode" drop row.
        QCOMPARE(answerer.messages, QStringList{QStringLiteral("Include a tag \"Folder\".")});
    }

    void nothingStartsWhileAnOperationRuns()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("f"));
        QFile(file).open(QIODevice::WriteOnly);
        auto form = makeForm();
        // Inside the running operation: a click, a drop and a code-panel command all come in.
        m_duringOperation = [&](ops::Host& host, ops::SharedState& state) {
            QVERIFY(state.Busy);
            state.DropPending = true;
            click(*form, "Label5");
            QVERIFY(drop(*form, {QUrl::fromLocalFile(file)}, Qt::ShiftModifier) == false);
            form->WMDropFiles(file, Qt::ControlModifier);
            QCoreApplication::processEvents();
            click(*form, "Label6");
            // The nested drops left DropPending as set and recorded none of their keys.
            QVERIFY(state.DropPending && !state.DropCtrl && !state.DropShift);
            // A host pump during an operation still starts nothing.
            host.processEvents();
        };
        ModalAnswerer answerer;
        // The hook runs synchronously inside this click, so by the time the click returns the
        // whole operation, nested attempts included, is over.
        click(*form, "Label4");
        QCOMPARE(m_started.size(), std::size_t{1});
        QCOMPARE(m_started.front().operation, QStringLiteral("cipherFile"));
        QVERIFY(answerer.messages.isEmpty());
        // The nested click on Label6 would otherwise have opened a file dialog.
        QCOMPARE(answerer.fileDialogs, 0);
        QVERIFY(!form->state().Busy);

        m_duringOperation = nullptr;
        // Once Busy is cleared, a click starts an operation again.
        click(*form, "Label5"); // and once it is over, the next one starts
        QCOMPARE(m_started.size(), std::size_t{2});
    }

    void failureInAnOperationShowsOneErrorBoxAndPutsTheWindowAtRest_data()
    {
        QTest::addColumn<bool>("systemError");
        QTest::newRow("system error") << true;
        QTest::newRow("other failure") << false;
    }

    void failureInAnOperationShowsOneErrorBoxAndPutsTheWindowAtRest()
    {
        QFETCH(bool, systemError);
        auto form = makeForm();
        // The hook puts the window into its running look (read-only code, wait cursor, interrupt
        // hint, progress at 40 of 100) and then throws.
        m_duringOperation = [&](ops::Host& host, ops::SharedState&) {
            host.setCodeReadOnly(true);
            host.setWaitCursor(true);
            host.setInterruptHintVisible(true);
            host.setProgressMaximum(100);
            host.setProgressPosition(40);
            if (systemError)
                throw platform::SystemError("/no/such/place", ENOENT);
            throw std::runtime_error("broken");
        };
        ModalAnswerer answerer;
        click(*form, "Label12");
        // Exactly one critical box appears for one failure.
        QCOMPARE(answerer.criticalTexts.size(), 1);
        if (systemError) {
            QVERIFY(answerer.criticalTexts.front().contains(QStringLiteral("/no/such/place")));
            QVERIFY(answerer.criticalTexts.front().contains(QStringLiteral("No such file or directory")));
        } else {
            // Any other exception shows its what() text unchanged.
            QCOMPARE(answerer.criticalTexts.front(), QStringLiteral("broken"));
        }
        // After the failure the window is back at rest: code writable, no override cursor, hint
        // hidden, progress at 0 and Busy cleared.
        QVERIFY(!child<QPlainTextEdit>(*form, "Memo1")->isReadOnly());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(!shown(*form, "Label21"));
        QCOMPARE(child<QProgressBar>(*form, "ProgressBar1")->value(), 0);
        QVERIFY(!form->state().Busy);
    }

    void clickInTheCodeFieldMakesItWritableDuringAnOperation()
    {
        auto form = makeForm();
        auto* memo = child<QPlainTextEdit>(*form, "Memo1");
        bool writableAfterClick = false;
        m_duringOperation = [&](ops::Host& host, ops::SharedState&) {
            host.setCodeReadOnly(true);
            // The click lands inside the text area of the read-only field, at 20, 20 in the
            // viewport.
            QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
            writableAfterClick = !memo->isReadOnly();
        };
        click(*form, "Label4");
        QVERIFY(writableAfterClick);
    }

    void hideShowAndClear()
    {
        auto form = makeForm();
        auto* memo = child<QPlainTextEdit>(*form, "Memo1");
        memo->setPlainText(QStringLiteral("secret"));
        // The modified mark is cleared here so the clear command below can be seen to set it.
        memo->document()->setModified(false);
        click(*form, "Label9");
        QVERIFY(!memo->isVisibleTo(form.get()) && !shown(*form, "Label9") && shown(*form, "Label8"));
        // codeText still returns the field's text while the field is hidden.
        QCOMPARE(form->host().codeText(), std::u16string(u"secret")); // the hidden code still counts
        click(*form, "Label8");
        QVERIFY(memo->isVisibleTo(form.get()) && shown(*form, "Label9") && !shown(*form, "Label8"));
        QCOMPARE(memo->toPlainText(), QStringLiteral("secret"));

        // Label10 empties the field and marks it modified.
        click(*form, "Label10");
        QVERIFY(memo->toPlainText().isEmpty());
        QVERIFY(memo->document()->isModified());
        ModalAnswerer answerer;
        // With empty code Cod returns false, shows the message and sets CodeMissing.
        QVERIFY(!form->Cod());
        QCOMPARE(answerer.messages, QStringList{QStringLiteral("There is no code")});
        QVERIFY(form->state().CodeMissing);
    }

    void codeTextJoinsLinesWithCrLf()
    {
        auto form = makeForm();
        auto* memo = child<QPlainTextEdit>(*form, "Memo1");
        memo->setFocus();
        // Return starts a new paragraph; codeText joins paragraphs with CRLF.
        QTest::keyClicks(memo, QStringLiteral("ab"));
        QTest::keyClick(memo, Qt::Key_Return);
        // U+00A0 is kept as it is and not turned into an ordinary space.
        typeText(memo, QStringLiteral("c\u00A0d"));
        QCOMPARE(form->host().codeText(), std::u16string(u"ab\r\nc\u00A0d"));
        QVERIFY(memo->document()->isModified());
    }

    void saveAndOpenTheCode()
    {
        QTemporaryDir dir;
        auto form = makeForm();
        auto* memo = child<QPlainTextEdit>(*form, "Memo1");
        memo->setPlainText(QStringLiteral("first\nКод два"));
        memo->document()->setModified(false);
        form->host().showBanner(ops::Banner::Ready);
        ModalAnswerer answerer;

        // The queued name is the answer to the next file dialog. It has no extension, so the file
        // is saved under the same name with .txt added.
        answerer.fileNames.push_back(dir.filePath(QStringLiteral("code"))); // no extension typed
        click(*form, "Label7");
        const QString saved = dir.filePath(QStringLiteral("code.txt"));
        // The whole saved file is compared as hex. The check after the refused save relies on the
        // same leading bytes to show the file was left untouched.
        QCOMPARE(readAll(saved), QStringLiteral("fffe"
                                                "660069007200730074000d000a00"
                                                "1a043e0434042000340432043004"
                                                "0d000a00"));
        // The saved file's permission bits must be exactly 0600, meaning read and write for the
        // owner only.
        struct stat st {};
        QCOMPARE(stat(QFile::encodeName(saved).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777u, 0600u);
        QVERIFY(!memo->document()->isModified()); // saving leaves the mark alone
        // Saving also hides the Ready banner shown above.
        QVERIFY(!shown(*form, "Label2"));

        // Saving onto an existing name writes nothing.
        memo->setPlainText(QStringLiteral("other"));
        // Choosing the existing name shows the message and writes nothing, so the file still
        // starts with the first save's bytes.
        answerer.fileNames.push_back(saved);
        click(*form, "Label7");
        QCOMPARE(answerer.messages, QStringList{QStringLiteral(
                                        "The file with such name already exists. Replace a name of a file")});
        QVERIFY(readAll(saved).startsWith(QStringLiteral("fffe6600")));

        memo->document()->setModified(false);
        answerer.fileNames.push_back(saved);
        // Opening the saved file loads its text, with its line ends shown as newlines, and marks
        // the code modified.
        click(*form, "Label6");
        QCOMPARE(memo->toPlainText(), QStringLiteral("first\nКод два"));
        QVERIFY(memo->document()->isModified());

        // A typed name that does not exist keeps the text but still marks it changed.
        memo->document()->setModified(false);
        answerer.fileNames.push_back(dir.filePath(QStringLiteral("missing.txt")));
        click(*form, "Label6");
        QCOMPARE(memo->toPlainText(), QStringLiteral("first\nКод два"));
        QVERIFY(memo->document()->isModified());

        // Cancel changes nothing.
        memo->document()->setModified(false);
        click(*form, "Label6");
        QVERIFY(!memo->document()->isModified());
        QVERIFY(answerer.criticalTexts.isEmpty());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void openedUtf8CodeGivesTheSameKeyStreamAsTypedCode()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("code.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The UTF-8 byte order mark goes first. The opened text compared below has no such
        // character, so opening skips it.
        file.write("\xEF\xBB\xBF");
        file.write(QStringLiteral("Пароль\r\nвторая строка").toUtf8());
        file.close();

        auto form = makeForm();
        ModalAnswerer answerer;
        answerer.fileNames.push_back(path);
        click(*form, "Label6");
        QCOMPARE(child<QPlainTextEdit>(*form, "Memo1")->toPlainText(),
                 QStringLiteral("Пароль\nвторая строка"));
        // Cod builds the key stream from the opened code; its digits are kept for comparison.
        QVERIFY(form->Cod());
        const std::vector<std::uint8_t> opened = form->state().key.KeyDigits;
        QVERIFY(!opened.empty());

        // A second window gets the same text typed in, with Return between the lines.
        auto typed = makeForm();
        auto* memo = child<QPlainTextEdit>(*typed, "Memo1");
        memo->setFocus();
        typeText(memo, QStringLiteral("Пароль"));
        QTest::keyClick(memo, Qt::Key_Return);
        typeText(memo, QStringLiteral("вторая строка"));
        QVERIFY(typed->Cod());
        QVERIFY(typed->state().key.KeyDigits == opened);
        // Building the key stream also clears the field's modified mark.
        QVERIFY(!memo->document()->isModified());
        // Building straight from the CRLF text gives the same digits, so both the opened and the
        // typed code reach the engine in that form.
        const auto direct = engine::buildKeyStream(u"Пароль\r\nвторая строка");
        QVERIFY(direct && direct->KeyDigits == opened);
    }

    void helpOpensModallyEachTime()
    {
        auto form = makeForm();
        ModalAnswerer answerer;
        form->host().showBanner(ops::Banner::Ready);
        click(*form, "Label11");
        click(*form, "Label11");
        // Each click opens the help window modally once; the answerer records each modal window's
        // name.
        QCOMPARE(answerer.otherWindows, (QStringList{QStringLiteral("Form2"), QStringLiteral("Form2")}));
        QVERIFY(shown(*form, "Label2")); // help leaves the banners alone
    }

    void notebookOpensOnce()
    {
        auto form = makeForm();
        form->host().showBanner(ops::Banner::Ready);
        // Opening the notebook hides the Ready banner and sets NotebookOpen.
        click(*form, "Label18");
        QVERIFY(form->state().NotebookOpen);
        QVERIFY(!shown(*form, "Label2"));
        // A second click while the notebook is open adds no second TForm5.
        click(*form, "Label18");
        const auto notebooks = form->findChildren<ui::TForm5*>();
        QCOMPARE(notebooks.size(), 1);
        notebooks.front()->close();
        // QTRY waits because the closed notebook goes away only through the event loop;
        // NotebookOpen is cleared with it.
        QTRY_VERIFY(form->findChildren<ui::TForm5*>().isEmpty());
        QVERIFY(!form->state().NotebookOpen);
        // After closing, a click opens a new notebook.
        click(*form, "Label18");
        QCOMPARE(form->findChildren<ui::TForm5*>().size(), 1);
    }

    void notebookCommandsShowTheirDialogsOverTheNotebook()
    {
        auto form = makeForm();
        click(*form, "Label18");
        auto* notebook = form->findChild<ui::TForm5*>();
        QVERIFY(notebook != nullptr);
        // Every modal window, as "class over owner", answered at once.
        QStringList seen;
        bool nativeDialog = false;
        ModalAnswerer answerer;
        // Called for every modal widget before the answerer answers it. It records the widget's
        // class and its parent's objectName, and notes any file dialog that would use the native
        // dialog.
        answerer.watch = [&](QWidget* modal) {
            const QWidget* owner = modal->parentWidget();
            seen << QString::fromLatin1(modal->metaObject()->className()) + QStringLiteral(" over ") +
                        (owner != nullptr ? owner->objectName() : QString());
            if (auto* dialog = qobject_cast<QFileDialog*>(modal))
                nativeDialog = nativeDialog || !dialog->testOption(QFileDialog::DontUseNativeDialog);
        };

        // Without code in the main window, p2Click shows a message box over the notebook instead
        // of a dialog.
        notebook->p2Click(); // no code yet: a message instead of the dialog
        child<QPlainTextEdit>(*form, "Memo1")->setPlainText(QStringLiteral("code"));
        notebook->p2Click(); // "Open", cancelled
        auto* text = notebook->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
        text->setPlainText(QStringLiteral("note"));
        notebook->p4Click(); // "Save As", cancelled
        text->document()->setModified(false);
        // A message from the main window's host has Form1 as its parent, not the notebook.
        form->host().showMessage("after the notebook"); // the main window has its own back
        QCOMPARE(seen, (QStringList{QStringLiteral("QMessageBox over Form5"),
                                    QStringLiteral("QFileDialog over Form5"),
                                    QStringLiteral("QFileDialog over Form5"),
                                    QStringLiteral("QMessageBox over Form1")}));
        // Every file dialog opened had DontUseNativeDialog set.
        QVERIFY(!nativeDialog);
    }

    void codeWithoutKeyStreamCountsAsChanged()
    {
        auto form = makeForm();
        auto* memo = child<QPlainTextEdit>(*form, "Memo1");
        memo->setPlainText(QStringLiteral("code"));
        memo->document()->setModified(false);
        // The field is unmodified, but no key stream has been built yet, so the code still counts
        // as changed until Cod builds one.
        QVERIFY(form->host().codeModified()); // nothing built yet: an operation must build it
        QVERIFY(form->Cod());
        QVERIFY(!form->host().codeModified());
    }

    void waitCursorIsBalanced()
    {
        auto form = makeForm();
        ops::Host& host = form->host();
        // A second true does not stack another cursor: one false removes it, and an extra false is
        // harmless.
        host.setWaitCursor(true);
        host.setWaitCursor(true);
        QVERIFY(QApplication::overrideCursor() != nullptr);
        host.setWaitCursor(false);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        host.setWaitCursor(false);
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void interruptKeyIsReadAfterPendingEvents()
    {
        auto form = makeForm();
        ops::Host& host = form->host();
        host.processEvents(); // a pump just ran: the pump after the next chunk may be skipped
        // The F3 press is posted to the queue, not sent, so it is only delivered by a later event
        // pass.
        QCoreApplication::postEvent(form.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier));
        host.processEvents();
        QVERIFY(host.interruptKeyDown()); // a poll always lets the pending press through first

        // Auto-repeated releases of a held key do not count; the real release does.
        QCoreApplication::postEvent(
            form.get(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_F3, Qt::NoModifier, QString(), true));
        // qWait runs the event loop so the posted release gets delivered.
        QTest::qWait(10);
        QVERIFY(host.interruptKeyDown());
        QCoreApplication::postEvent(form.get(),
                                    new QKeyEvent(QEvent::KeyRelease, Qt::Key_F3, Qt::NoModifier));
        QTest::qWait(10);
        QVERIFY(!host.interruptKeyDown());
    }

    void droppedFileIsCipheredAndDecodedByTheRealOperations()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("x.txt"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 20 bytes repeated 1000 times, giving 20000 bytes of input.
        const QByteArray content = QByteArray("Some data to cipher\n").repeated(1000);
        file.write(content);
        file.close();

        auto form = makeForm(true);
        // The code is typed before the drop so the real operation has a key to build.
        typeText(child<QPlainTextEdit>(*form, "Memo1"), QStringLiteral("a code"));
        ModalAnswerer answerer;
        QVERIFY(drop(*form, {QUrl::fromLocalFile(source)}, Qt::NoModifier));
        // The ciphered copy goes into a "C Files" subfolder beside the source, with the .zel5
        // extension.
        const QString ciphered = dir.filePath(QStringLiteral("C Files/x.zel5"));
        QTRY_VERIFY(QFile::exists(ciphered));
        // Success shows the Ready banner, and no message or error box appears.
        QTRY_VERIFY(shown(*form, "Label2"));
        QVERIFY(answerer.messages.isEmpty() && answerer.criticalTexts.isEmpty());

        // A Ctrl drop of the ciphered file decodes it into "C Files/D Files" under its first name,
        // and the content must come back byte for byte.
        QVERIFY(drop(*form, {QUrl::fromLocalFile(ciphered)}, Qt::ControlModifier));
        const QString decoded = dir.filePath(QStringLiteral("C Files/D Files/x.txt"));
        QTRY_VERIFY(QFile::exists(decoded));
        QFile back(decoded);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), content);
        // The real operations clear DropPending once they finish.
        QVERIFY(!form->state().DropPending);
    }

    // What is typed into the code field, as the code and as the lines of a code file: every
    // key that starts a new line on screen ends a line ("\r" stands for Return, "\n" for
    // Shift+Return, which the editor keeps as a line separator).
    void editorLineEnds_data()
    {
        // typed is the key sequence, code is the expected codeText with CRLF line ends, and lines
        // is the expected linesFromEditor result.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one line") << QStringLiteral("abc") << QStringLiteral("abc")
                                  << QStringList{QStringLiteral("abc")};
        // Empty input still gives one empty line.
        QTest::newRow("empty") << QString() << QString() << QStringList{QString()};
        QTest::newRow("Return") << QStringLiteral("ab\rc") << QStringLiteral("ab\r\nc")
                                << QStringList{QStringLiteral("ab"), QStringLiteral("c")};
        QTest::newRow("Shift+Return") << QStringLiteral("ab\nc") << QStringLiteral("ab\r\nc")
                                      << QStringList{QStringLiteral("ab"), QStringLiteral("c")};
        // Shift+Return, Return, b and Return give three CRLFs and a trailing empty line, four
        // lines in all.
        QTest::newRow("both, and a last empty line")
            << QStringLiteral("a\n\rb\r") << QStringLiteral("a\r\n\r\nb\r\n")
            << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b"), QString()};
    }

    void editorLineEnds()
    {
        QFETCH(QString, typed);
        QFETCH(QString, code);
        QFETCH(QStringList, lines);
        auto form = makeForm();
        auto* memo = child<QPlainTextEdit>(*form, "Memo1");
        memo->setFocus();
        for (const QChar c : typed) {
            if (c == QLatin1Char('\r'))
                QTest::keyClick(memo, Qt::Key_Return);
            else if (c == QLatin1Char('\n'))
                QTest::keyClick(memo, Qt::Key_Return, Qt::ShiftModifier);
            else
                QTest::keyClicks(memo, QString(c));
        }
        // Shift+Return stays inside its paragraph: a line end of another kind than Return's.
        QCOMPARE(memo->document()->blockCount(), typed.count(QLatin1Char('\r')) + 1);
        QCOMPARE(form->host().codeText(), code.toStdU16String());
        std::vector<std::u16string> expected;
        for (const QString& line : lines)
            expected.push_back(line.toStdU16String());
        // toRawText keeps Qt's paragraph and line separator characters, and linesFromEditor splits
        // on both kinds.
        QCOMPARE(ui::linesFromEditor(memo->document()->toRawText()), expected);
        // The notebook keeps its text through the same conversion.
        QCOMPARE(ui::textFromEditor(memo->document()->toRawText()), code.toStdU16String());
    }

    void editorTextAndFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        // Each description and pattern pair becomes "description (pattern)".
        QTest::newRow("pairs") << QStringLiteral("Text files|*.txt|Text files|*.TXT")
                               << QStringList{QStringLiteral("Text files (*.txt)"),
                                              QStringLiteral("Text files (*.TXT)")};
        // A description with no pattern gets "(*)".
        QTest::newRow("description only")
            << QStringLiteral("Все файлы") << QStringList{QStringLiteral("Все файлы (*)")};
        // A trailing bar with nothing after it adds no filter.
        QTest::newRow("closing bar") << QStringLiteral("The ciphered files|*.zel5|")
                                     << QStringList{QStringLiteral("The ciphered files (*.zel5)")};
        // Semicolon-separated patterns are joined with spaces inside one pair of parentheses.
        QTest::newRow("several patterns") << QStringLiteral("Ciphered|*.zel5;*.txt")
                                          << QStringList{QStringLiteral("Ciphered (*.zel5 *.txt)")};
    }

    void editorTextAndFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(ui::nameFiltersFromPairs(filter), expected);
    }
};

// QTEST_MAIN creates the QApplication and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
