// The main window offscreen, for the keyboard and assistive tools: the status line that says
// what a hovering drag would start (or why it would be refused), the captions' Tab order, their
// activation by Enter, Return and Space, their push-button role, name and press action, and
// their focus cue.

#include "app/Unit1.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/RecordingOperations.h"
#include "tests/support/RequiredChild.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <map>
#include <set>
#include <memory>

using namespace orv;
using orv::ui::TForm1;

class MainWindowKeyboardTest : public QObject {
    Q_OBJECT

private:
    QStringList m_started; // operations started, in order

    std::unique_ptr<TForm1> makeForm()
    {
        m_started.clear();
        auto form = std::make_unique<TForm1>(
            test::recordingOperations([this](const char* name, ops::Host&, ops::SharedState&) {
                m_started << QString::fromLatin1(name);
            }));
        form->show();
        QApplication::setActiveWindow(form.get());
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("the window did not become active");
        return form;
    }

    template <typename T = QWidget> static T* child(TForm1& form, const QString& name)
    {
        return orv::test::requiredChild<T>(form, name);
    }

    static QLabel* dropLine(TForm1& form) { return child<QLabel>(form, QStringLiteral("DropHint")); }

    // The geometry of every widget of the window, to see that nothing moved.
    static std::map<QString, QRect> geometries(TForm1& form)
    {
        std::map<QString, QRect> all;
        for (QWidget* w : form.findChildren<QWidget*>())
            if (!w->objectName().isEmpty() && w->objectName() != QStringLiteral("DropHint"))
                all[w->objectName()] = w->geometry();
        return all;
    }

    static QStringList names(std::initializer_list<const char*> list)
    {
        QStringList all;
        for (const char* name : list)
            all << QString::fromLatin1(name);
        return all;
    }

    // Follows Tab (or Shift+Tab) `steps` times from the focused widget; returns the object names met.
    static QStringList tabWalk(int steps, bool backwards = false)
    {
        QStringList met;
        for (int i = 0; i < steps; ++i) {
            QWidget* from = QApplication::focusWidget();
            if (from == nullptr)
                break;
            QTest::keyClick(from, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            met << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
        }
        return met;
    }

private slots:
    // ---- the drop status line -----------------------------------------------------------

    void dropHint_data()
    {
        QTest::addColumn<bool>("folderTag");
        QTest::addColumn<QString>("item"); // "file", "folder", "missing" or "remote"
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("operation"); // what the drop then starts ("" = nothing)
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        const int alt = Qt::AltModifier;
        const QString file = QStringLiteral("file"), folder = QStringLiteral("folder");
        const QString otherKeys = QStringLiteral("  (hold Ctrl to decode, Shift to wipe)");
        QTest::newRow("file") << false << file << 1 << none
                              << QStringLiteral("Drop to cipher this file") + otherKeys << "cipherFile";
        QTest::newRow("file alt") << false << file << 1 << alt
                                  << QStringLiteral("Drop to cipher this file") + otherKeys << "cipherFile";
        QTest::newRow("file ctrl") << false << file << 1 << ctrl << "Drop to decode this file"
                                   << "decodeFile";
        QTest::newRow("file shift") << false << file << 1 << shift << "Drop to wipe this file"
                                    << "removeFile";
        QTest::newRow("file ctrl shift") << false << file << 1 << (ctrl | shift) << "Drop to decode this file"
                                         << "decodeFile";
        QTest::newRow("two files") << false << file << 2 << shift << "Drop to wipe the first file"
                                   << "removeFile";
        QTest::newRow("folder") << true << folder << 1 << none
                                << QStringLiteral("Drop to cipher this folder") + otherKeys << "cipherFolder";
        QTest::newRow("folder ctrl") << true << folder << 1 << ctrl << "Drop to decode this folder"
                                     << "decodeFolder";
        QTest::newRow("folder shift") << true << folder << 1 << shift << "Drop to wipe this folder"
                                      << "removeFolder";
        QTest::newRow("folder ctrl shift")
            << true << folder << 1 << (ctrl | shift) << "Drop to decode this folder"
            << "decodeFolder";
        QTest::newRow("file in folder mode")
            << true << file << 1 << none << "Refused: switch off the \"Folder\" tag to drop a file"
            << "";
        QTest::newRow("folder in file mode")
            << false << folder << 1 << ctrl << "Refused: switch on the \"Folder\" tag to drop a folder"
            << "";
        QTest::newRow("missing in file mode")
            << false << "missing" << 1 << none << "Refused: this is not a file"
            << "";
        QTest::newRow("missing in folder mode")
            << true << "missing" << 1 << shift << "Refused: this is not a folder"
            << "";
        QTest::newRow("remote") << false << "remote" << 1 << none
                                << "Refused: only files and folders on this computer can be dropped"
                                << "";
    }

    // The status line says what the drop will do, the drop then does exactly that, and the line
    // goes away; nothing else on the window moves meanwhile.
    void dropHint()
    {
        QFETCH(bool, folderTag);
        QFETCH(QString, item);
        QFETCH(int, items);
        QFETCH(int, modifiers);
        QFETCH(QString, hint);
        QFETCH(QString, operation);

        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QVERIFY(QFile(dir.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly));
        QList<QUrl> urls{item == QStringLiteral("remote") ? QUrl(QStringLiteral("https://example.org/file"))
                                                          : QUrl::fromLocalFile(dir.filePath(item))};
        if (items > 1)
            urls << QUrl::fromLocalFile(dir.filePath(QStringLiteral("folder")));

        auto form = makeForm();
        if (folderTag)
            child<QCheckBox>(*form, QStringLiteral("CheckBox2"))->click();
        QLabel* line = dropLine(*form);
        QVERIFY(!line->isVisible());
        const auto before = geometries(*form);
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at(200, 200);
        const auto keys = Qt::KeyboardModifiers(modifiers);

        // Entering with no key held, then the keys pressed while hovering: the line follows them.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        QVERIFY(line->isVisible());
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, keys);
        QApplication::sendEvent(form.get(), &move);
        QCOMPARE(line->text(), hint);
        QCOMPARE(move.isAccepted(), item != QStringLiteral("remote"));
        QCOMPARE(line->geometry(), child<QProgressBar>(*form, QStringLiteral("ProgressBar1"))->geometry());
        QVERIFY(line->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(before == geometries(*form));

        if (item == QStringLiteral("remote")) {
            QVERIFY(!enter.isAccepted());
            // Refused at its entry, the drag gets no leave event: the line goes by itself.
            QTRY_VERIFY_WITH_TIMEOUT(!line->isVisible(), 6000);
            return;
        }
        // The message of a refused drop is answered.
        test::ModalAnswerer answerer;
        const auto refusedWithAMessage = [&answerer] { return !answerer.boxes.isEmpty(); };
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, keys);
        QApplication::sendEvent(form.get(), &drop);
        QVERIFY(!line->isVisible());
        if (operation.isEmpty()) {
            QTRY_VERIFY(refusedWithAMessage());
            QVERIFY(m_started.isEmpty());
        } else {
            QTRY_COMPARE(m_started, QStringList{operation});
            QVERIFY(!refusedWithAMessage());
        }
    }

    void dropHintWhileAnOperationRuns()
    {
        QTemporaryDir dir;
        QVERIFY(QFile(dir.filePath(QStringLiteral("f"))).open(QIODevice::WriteOnly));
        auto form = makeForm();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("f")))});
        form->state().Busy = true;
        QDragEnterEvent refused(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(form.get(), &refused);
        QVERIFY(!refused.isAccepted());
        QCOMPARE(dropLine(*form)->text(), QStringLiteral("Refused: an operation is running"));
        QVERIFY(dropLine(*form)->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!dropLine(*form)->isVisible(), 6000);
        // Once it is over, the next drag says what its drop would do, and the line stays up
        // while the drag hovers.
        form->state().Busy = false;
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(form.get(), &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(dropLine(*form)->text(), QStringLiteral("Drop to decode this file"));
        QTest::qWait(3500);
        QVERIFY(dropLine(*form)->isVisible());
        QDragLeaveEvent leave;
        QApplication::sendEvent(form.get(), &leave);
        QVERIFY(!dropLine(*form)->isVisible());
        QVERIFY(m_started.isEmpty());
    }

    // ---- Tab order --------------------------------------------------------------------------

    void tabOrder_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("forward"); // from "Label4" (or the first name) on
        const QStringList tail{QStringLiteral("Label6"),  QStringLiteral("Label7"),
                               QStringLiteral("Label9"),  QStringLiteral("Label10"),
                               QStringLiteral("Label18"), QStringLiteral("Label11"),
                               QStringLiteral("Label3"),  QStringLiteral("CheckBox1")};
        QTest::newRow("file mode") << "" << (names({"Label4", "Label5", "Label12"}) + tail);
        QStringList folderTail = tail;
        folderTail.last() = QStringLiteral("CheckBox2"); // " Text" is disabled in folder mode
        QTest::newRow("folder mode") << "folder" << (names({"Label15", "Label16", "Label14"}) + folderTail);
        QTest::newRow("banner up") << "banner" << (names({"Label13", "Label4", "Label5", "Label12"}) + tail);
        QStringList hiddenCode = tail;
        hiddenCode[2] = QStringLiteral("Label8");
        QTest::newRow("code hidden") << "hide" << (names({"Label4", "Label5", "Label12"}) + hiddenCode);
    }

    // Tab walks the shown captions from the top down and the right column down to " Close", then
    // the tags; a hidden caption is never reached. Shift+Tab walks back the same way.
    void tabOrder()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, forward);
        auto form = makeForm();
        if (setup == QStringLiteral("folder"))
            child<QCheckBox>(*form, QStringLiteral("CheckBox2"))->click();
        else if (setup == QStringLiteral("banner"))
            form->host().showBanner(ops::Banner::FileRemoved);
        else if (setup == QStringLiteral("hide"))
            QTest::keyClick(child(*form, QStringLiteral("Label9")), Qt::Key_Return);

        // The code field has the focus at start and keeps its Tab as a character.
        if (setup.isEmpty()) {
            QCOMPARE(QApplication::focusWidget(), child(*form, QStringLiteral("Memo1")));
            QTest::keyClick(child(*form, QStringLiteral("Memo1")), Qt::Key_Tab);
            QCOMPARE(child<QPlainTextEdit>(*form, QStringLiteral("Memo1"))->toPlainText(),
                     QStringLiteral("\t"));
            // Ctrl+Tab leaves it for the first caption, Ctrl+Shift+Tab for the last control.
            QTest::keyClick(child(*form, QStringLiteral("Memo1")), Qt::Key_Tab, Qt::ControlModifier);
            QCOMPARE(QApplication::focusWidget(), child(*form, QStringLiteral("Label4")));
            child(*form, QStringLiteral("Memo1"))->setFocus(Qt::TabFocusReason);
            QTest::keyClick(child(*form, QStringLiteral("Memo1")), Qt::Key_Backtab,
                            Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), child(*form, QStringLiteral("CheckBox4")));
            QCOMPARE(child<QPlainTextEdit>(*form, QStringLiteral("Memo1"))->toPlainText(),
                     QStringLiteral("\t"));
        }
        QWidget* first = child(*form, forward.first());
        first->setFocus(Qt::TabFocusReason);
        QVERIFY(first->hasFocus());
        const QStringList met = tabWalk(int(forward.size()) - 1);
        QCOMPARE(met, forward.mid(1));
        QStringList back = forward.mid(0, forward.size() - 1);
        std::reverse(back.begin(), back.end());
        QCOMPARE(tabWalk(int(back.size()), true), back);
    }

    // ---- activation by the keyboard and by the press action --------------------------------

    void keyStartsTheOperation_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("folderTag");
        QTest::addColumn<QString>("operation");
        QTest::newRow("Cipher, Return") << "Label4" << int(Qt::Key_Return) << false << "cipherFile";
        QTest::newRow("Decode, Enter") << "Label5" << int(Qt::Key_Enter) << false << "decodeFile";
        QTest::newRow("remove a file, Space") << "Label12" << int(Qt::Key_Space) << false << "removeFile";
        QTest::newRow("folder Cipher, Space") << "Label15" << int(Qt::Key_Space) << true << "cipherFolder";
        QTest::newRow("folder Decode, Return") << "Label16" << int(Qt::Key_Return) << true << "decodeFolder";
        QTest::newRow("remove a folder, Enter") << "Label14" << int(Qt::Key_Enter) << true << "removeFolder";
    }

    void keyStartsTheOperation()
    {
        QFETCH(QString, caption);
        QFETCH(int, key);
        QFETCH(bool, folderTag);
        QFETCH(QString, operation);
        auto form = makeForm();
        if (folderTag)
            child<QCheckBox>(*form, QStringLiteral("CheckBox2"))->click();
        QWidget* label = child(*form, caption);
        label->setFocus(Qt::TabFocusReason);
        QVERIFY(label->hasFocus());
        // Other keys, a modifier held, or the key repeating do not start anything.
        QTest::keyClick(label, Qt::Key_A);
        QTest::keyClick(label, Qt::Key(key), Qt::ControlModifier);
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(label, &repeat);
        QVERIFY(m_started.isEmpty());
        QTest::keyClick(label, Qt::Key(key));
        QCOMPARE(m_started, QStringList{operation});
    }

    // The caption's own handler runs for a key and for the press action alike.
    void keyAndPressActionRunTheHandler_data()
    {
        QTest::addColumn<bool>("byPressAction");
        QTest::newRow("keys") << false;
        QTest::newRow("press action") << true;
    }

    void keyAndPressActionRunTheHandler()
    {
        QFETCH(bool, byPressAction);
        auto form = makeForm();
        int keyIndex = 0;
        const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter};
        auto activate = [&](const char* name) {
            QWidget* label = child(*form, QString::fromLatin1(name));
            if (byPressAction) {
                QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
                QVERIFY(iface != nullptr && iface->actionInterface() != nullptr);
                iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            } else {
                label->setFocus(Qt::TabFocusReason);
                QVERIFY(label->hasFocus());
                QTest::keyClick(label, keys[keyIndex++ % 3]);
            }
        };
        auto* memo = child<QPlainTextEdit>(*form, QStringLiteral("Memo1"));

        memo->setPlainText(QStringLiteral("a code"));
        memo->document()->setModified(false);
        activate("Label10"); // " Clear"
        QVERIFY(memo->toPlainText().isEmpty());
        QVERIFY(memo->document()->isModified());

        activate("Label9"); // "Hide"
        QVERIFY(!memo->isVisibleTo(form.get()));
        QVERIFY(!child(*form, QStringLiteral("Label9"))->isVisibleTo(form.get()));
        activate("Label8"); // "Show"
        QVERIFY(memo->isVisibleTo(form.get()));

        for (const auto& [banner, name] :
             {std::pair{ops::Banner::Ready, "Label2"}, std::pair{ops::Banner::FileRemoved, "Label13"},
              std::pair{ops::Banner::FolderRemoved, "Label17"}}) {
            form->host().showBanner(banner);
            QWidget* label = child(*form, QString::fromLatin1(name));
            QVERIFY(label->isVisibleTo(form.get()));
            activate(name);
            QVERIFY2(!label->isVisibleTo(form.get()), name);
            QVERIFY2(!label->hasFocus(), name); // a banner that hid itself leaves the focus
        }
    }

    // ---- what assistive tools see -----------------------------------------------------------

    void accessibleButton_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        const QString none;
        QTest::newRow("Label4") << "Label4"
                                << "Cipher"
                                << "File dragging the Left button";
        QTest::newRow("Label5") << "Label5"
                                << "Decode"
                                << "Dragging of file Ctrl + the Left button";
        QTest::newRow("Label15") << "Label15"
                                 << "Cipher"
                                 << "Folder dragging the Left button ";
        QTest::newRow("Label16") << "Label16"
                                 << "Decode"
                                 << "Dragging of folder Ctrl + the Left button  ";
        QTest::newRow("Label12") << "Label12"
                                 << "to remove a file"
                                 << "Dragging of file Shift + the Left button";
        QTest::newRow("Label14") << "Label14"
                                 << "to remove a folder"
                                 << "Dragging of folder Shift + the Left button";
        QTest::newRow("Label2") << "Label2"
                                << "It is ready" << none;
        QTest::newRow("Label13") << "Label13"
                                 << "The file is removed" << none;
        QTest::newRow("Label17") << "Label17"
                                 << "The folder is removed" << none;
        QTest::newRow("Label6") << "Label6"
                                << "Open"
                                << "To open a file with a code";
        QTest::newRow("Label7") << "Label7"
                                << "Save"
                                << "To save a code";
        QTest::newRow("Label9") << "Label9"
                                << "Hide" << none;
        QTest::newRow("Label8") << "Label8"
                                << "Show" << none;
        QTest::newRow("Label10") << "Label10"
                                 << "Clear" << none;
        QTest::newRow("Label18") << "Label18"
                                 << "Notebook" << none;
        QTest::newRow("Label11") << "Label11"
                                 << "Help" << none;
        QTest::newRow("Label3") << "Label3"
                                << "Close" << none;
    }

    void accessibleButton()
    {
        QFETCH(QString, caption);
        QFETCH(QString, name);
        QFETCH(QString, description);
        auto form = makeForm();
        auto* label = child<QLabel>(*form, caption);
        QVERIFY(label->focusPolicy() & Qt::TabFocus);
        QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        QVERIFY(iface != nullptr);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QCOMPARE(iface->text(QAccessible::Description), description);
        QVERIFY(iface->actionInterface() != nullptr);
        QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QVERIFY(iface->state().focusable);
        QCOMPARE(bool(iface->state().invisible), !label->isVisible());
    }

    // ---- the look -----------------------------------------------------------------------

    // Focus adds a thin line under the text and nothing else: the caption looks the same before
    // and after, a mouse click leaves the focus where it was, and no caption moves.
    void focusCueIsAnUnderlineOnly()
    {
        auto form = makeForm();
        auto* memo = child<QPlainTextEdit>(*form, QStringLiteral("Memo1"));
        for (const char* name : {"Label4", "Label10", "Label12"}) {
            auto* label = child<QLabel>(*form, QString::fromLatin1(name));
            memo->setFocus();
            const QRect place = label->geometry();
            const QImage plain = label->grab().toImage();
            label->setFocus(Qt::TabFocusReason);
            QVERIFY(label->hasFocus());
            const QImage focused = label->grab().toImage();
            QCOMPARE(label->geometry(), place);
            QVERIFY2(focused != plain, name);
            const int baseline = label->contentsRect().top() +
                                 (label->height() - label->fontMetrics().height()) / 2 +
                                 label->fontMetrics().ascent();
            // The changed pixels form one thin line at or below the baseline.
            std::set<int> rows;
            for (int y = 0; y < plain.height(); ++y)
                for (int x = 0; x < plain.width(); ++x)
                    if (plain.pixel(x, y) != focused.pixel(x, y))
                        rows.insert(y);
            QVERIFY2(!rows.empty() && *rows.begin() >= baseline, name);
            QVERIFY2(int(rows.size()) <= std::max(1, label->fontMetrics().lineWidth()), name);
            memo->setFocus();
            QCOMPARE(label->grab().toImage(), plain);

            QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(3, label->height() / 2));
            QVERIFY2(memo->hasFocus(), name);
        }
    }
};

QTEST_MAIN(MainWindowKeyboardTest)
#include "MainWindowKeyboardTest.moc"
