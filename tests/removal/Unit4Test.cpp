// The removal confirmation dialog, driven offscreen: its caption and question, the lines on what
// the storage may keep and on a file's other names, the pass count it remembers through the
// shared state, and that only "Yes" confirms.

#include "removal/Unit4.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

using orv::platform::StorageKind;
using orv::ui::TForm4;

class Unit4Test : public QObject {
    Q_OBJECT

private:
    // Runs the dialog modally as the caller does; `act` runs once it is shown.
    static int runModal(orv::ops::SharedState& state, const std::function<void(TForm4&)>& act)
    {
        TForm4 dialog(state, nullptr);
        QTimer::singleShot(0, &dialog, [&dialog, &act] {
            QVERIFY(dialog.isVisible());
            act(dialog);
        });
        return dialog.exec();
    }

    static QList<QString> checkedButtons(TForm4& dialog)
    {
        QList<QString> checked;
        for (QRadioButton* radio : dialog.findChildren<QRadioButton*>())
            if (radio->isChecked())
                checked.append(radio->text());
        return checked;
    }

private slots:
    void captionAndQuestion_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("caption");
        QTest::newRow("file") << false << QStringLiteral("Acknowledgement of removal of a file");
        QTest::newRow("folder") << true << QStringLiteral("Acknowledgement of removal of a Folder");
    }

    void captionAndQuestion()
    {
        QFETCH(bool, folder);
        QFETCH(QString, caption);
        orv::ops::SharedState state;
        state.RemovingFolder = folder;
        state.RemovalQuestion = "You really want to remove a file\r\n\"report.doc\" ?";
        QString title, question;
        QList<QString> checked;
        const int result = runModal(state, [&](TForm4& dialog) {
            title = dialog.windowTitle();
            question = dialog.findChild<QLabel*>(QStringLiteral("Label1"))->text();
            checked = checkedButtons(dialog);
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
        });
        QCOMPARE(title, caption);
        QCOMPARE(question, QStringLiteral("You really want to remove a file\r\n\"report.doc\" ?"));
        QCOMPARE(checked, QList<QString>{QStringLiteral("2")}); // a fresh start shows "2"
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(state.RemovalConfirmed);
        QCOMPARE(int(state.RemovalPasses), 2);
    }

    void storageLine_data()
    {
        QTest::addColumn<StorageKind>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << StorageKind::Plain << QString();
        QTest::newRow("solid-state") << StorageKind::SolidState
                                     << QStringLiteral(
                                            "This is a solid-state disk: overwriting may not reach "
                                            "every old copy of the data.");
        QTest::newRow("copy-on-write")
            << StorageKind::CopyOnWrite
            << QStringLiteral("This is a copy-on-write file system: overwriting may "
                              "not reach every old copy.");
        QTest::newRow("remote") << StorageKind::Remote
                                << QStringLiteral(
                                       "This is a network or FUSE file system: overwriting may not "
                                       "reach every old copy.");
    }

    // The line shows under the question only for storage that may keep copies; the question, the
    // dialog's size and the places of the other controls stay as they are, and the line fits in
    // one line between the question's area and the pass count.
    void storageLine()
    {
        QFETCH(StorageKind, kind);
        QFETCH(QString, line);
        orv::ops::SharedState state;
        state.RemovalStorage = kind;
        // A name long enough to fill every line of the question's area.
        const std::string question =
            "You really want to remove a file\r\n\"" + std::string(120, 'n') + ".txt\" ?";
        state.RemovalQuestion = question;
        runModal(state, [&](TForm4& dialog) {
            // Closed on every way out, a failed check included, so exec() returns.
            const std::unique_ptr<TForm4, void (*)(TForm4*)> closer(&dialog, [](TForm4* d) { d->close(); });
            const double scale = dialog.logicalDpiX() / 96.0;
            const auto px = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
            auto* label = dialog.findChild<QLabel*>(QStringLiteral("Label2"));
            auto* questionLabel = dialog.findChild<QLabel*>(QStringLiteral("Label1"));
            auto* radio = dialog.findChild<QRadioButton*>(QStringLiteral("RadioButton1"));
            QVERIFY(label != nullptr);
            QCOMPARE(questionLabel->text(), QString::fromStdString(question));
            QCOMPARE(dialog.size(), QSize(px(515), px(180)));
            QCOMPARE(questionLabel->geometry(), QRect(px(24), px(24), px(465), px(57)));
            QCOMPARE(radio->geometry().top(), px(96));
            QCOMPARE(label->isVisible(), !line.isEmpty());
            if (line.isEmpty())
                return;
            QCOMPARE(label->text(), line);
            QVERIFY(label->geometry().top() >= questionLabel->geometry().bottom());
            QVERIFY(label->geometry().bottom() < radio->geometry().top());
            QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width(),
                     "the line is wider than the dialog leaves for it");
            QVERIFY(label->fontMetrics().height() <= label->contentsRect().height());
        });
    }

    void otherNamesLine_data()
    {
        QTest::addColumn<StorageKind>("kind");
        QTest::addColumn<int>("shift"); // 96-dpi pixels the pass count and the buttons move down
        QTest::newRow("alone") << StorageKind::Plain << 0;
        QTest::newRow("under the storage line") << StorageKind::SolidState << 15;
    }

    // A file with other names gets a line under the question saying that their content is
    // overwritten too; under the storage line when there is one, and then the pass count, the
    // buttons and the dialog's bottom move down by that line. Every line fits its width.
    void otherNamesLine()
    {
        QFETCH(StorageKind, kind);
        QFETCH(int, shift);
        orv::ops::SharedState state;
        state.RemovalStorage = kind;
        state.RemovalOtherNames = true;
        state.RemovalQuestion = "You really want to remove a file\r\n\"report.doc\" ?";
        runModal(state, [&](TForm4& dialog) {
            const std::unique_ptr<TForm4, void (*)(TForm4*)> closer(&dialog, [](TForm4* d) { d->close(); });
            const double scale = dialog.logicalDpiX() / 96.0;
            const auto px = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
            auto* storage = dialog.findChild<QLabel*>(QStringLiteral("Label2"));
            auto* names = dialog.findChild<QLabel*>(QStringLiteral("Label3"));
            auto* question = dialog.findChild<QLabel*>(QStringLiteral("Label1"));
            auto* radio = dialog.findChild<QRadioButton*>(QStringLiteral("RadioButton1"));
            auto* no = dialog.findChild<QPushButton*>(QStringLiteral("Button2"));
            QVERIFY(names != nullptr);
            QVERIFY(names->isVisible());
            QCOMPARE(names->text(),
                     QStringLiteral("This file has other names: wiping overwrites their content too."));
            QCOMPARE(storage->isVisible(), kind != StorageKind::Plain);
            QVERIFY(names->geometry().top() >= question->geometry().bottom());
            if (storage->isVisible())
                QVERIFY(names->geometry().top() > storage->geometry().bottom());
            QVERIFY(names->geometry().bottom() < radio->geometry().top());
            QCOMPARE(radio->geometry().top(), px(96 + shift));
            QCOMPARE(no->geometry().top(), px(136 + shift));
            QCOMPARE(dialog.size(), QSize(px(515), px(180 + shift)));
            for (QLabel* line : {storage, names}) {
                if (line->isVisible())
                    QVERIFY2(line->fontMetrics().horizontalAdvance(line->text()) <=
                                 line->contentsRect().width(),
                             "a line is wider than the dialog leaves for it");
            }
        });

        // The next removal, of a file with one name, has the dialog as before.
        state.RemovalOtherNames = false;
        state.RemovalStorage = StorageKind::Plain;
        runModal(state, [](TForm4& dialog) {
            const std::unique_ptr<TForm4, void (*)(TForm4*)> closer(&dialog, [](TForm4* d) { d->close(); });
            QVERIFY(!dialog.findChild<QLabel*>(QStringLiteral("Label3"))->isVisible());
        });
    }

    void passCountChosenBeforeNoIsRemembered()
    {
        orv::ops::SharedState state;
        state.RemovalConfirmed = true; // left over from an earlier removal
        runModal(state, [](TForm4& dialog) {
            QTest::mouseClick(dialog.findChild<QRadioButton*>(QStringLiteral("RadioButton4")),
                              Qt::LeftButton);
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
        });
        QCOMPARE(int(state.RemovalPasses), 8);
        QVERIFY(!state.RemovalConfirmed);

        QList<QString> checked;
        runModal(state, [&checked](TForm4& dialog) {
            checked = checkedButtons(dialog);
            dialog.close();
        });
        QCOMPARE(checked, QList<QString>{QStringLiteral("8")});
    }

    void closeBoxAndEnterDoNotConfirm()
    {
        orv::ops::SharedState state;
        state.RemovalConfirmed = true;
        const int result = runModal(state, [](TForm4& dialog) { dialog.close(); });
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(!state.RemovalConfirmed);

        // Neither button is the default: Enter, even with "Yes" focused, answers nothing.
        TForm4 dialog(state, nullptr);
        dialog.show();
        auto* yes = dialog.findChild<QPushButton*>(QStringLiteral("Button1"));
        yes->setFocus();
        QTest::keyClick(yes, Qt::Key_Return);
        QTest::keyClick(&dialog, Qt::Key_Enter);
        QVERIFY(dialog.isVisible());
        QVERIFY(!state.RemovalConfirmed);
    }
};

QTEST_MAIN(Unit4Test)
#include "Unit4Test.moc"
