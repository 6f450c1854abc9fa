// The help window, driven offscreen: its 96 lines with the fixed lines at their places, a text
// that can be selected but not edited, and the web-site buttons with their settings.

#include "help/Unit2.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

using orv::ui::TForm2;

namespace {

// Overrides openAddress so a button click appends the address to `opened` instead of running the
// base class's version; the button test compares this list, in click order.
class RecordingHelp : public TForm2 {
public:
    using TForm2::TForm2;
    QList<QUrl> opened;

protected:
    void openAddress(const QUrl& address) override { opened << address; }
};

// Finds the text widget by its object name; findChild yields null when no child has that name, and
// every caller dereferences the result unchecked, so the name must match the window's widget.
QPlainTextEdit* memoOf(QWidget& window)
{
    return window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
}

} // namespace

class HelpWindowTest : public QObject {
    Q_OBJECT

private:
    // Holds the INI settings files for the whole run, so the tests never read or write the user's
    // own settings; the folder is removed with the test object.
    QTemporaryDir m_config;

private slots:
    // Runs once before any test, so the format and path must be set here, before any QSettings
    // object is built, or that object would use the platform's default store.
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
    }

    // Runs after every test function and every data row; without it, addresses written by one row
    // would still be set when a later row expects a key to be unset.
    void cleanup() { QSettings(QStringLiteral("Orvane"), QStringLiteral("Orvane")).clear(); }

    void fixedLinesStandAtTheirNumbers_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("text");
        const QList<QPair<int, const char*>> fixed = {
            {1, "Place \"Orvane\" in a folder and deduce a label."},
            {20, "All too most to do at file decoding, (drag a file,"},
            {21, "Having pressed Ctrl + the left button of the mouse in a program window)."},
            {30, "Multiple record, to 10 times 1 and 0 on too place of a disk, where"},
            {31, "There was a file, take advantage of switches in a window"},
            {32, "\"Acknowledgement of removal of a file\", or drag a file, having pressed a key"},
            {33, " Shift+левая The mouse button in a program window."},
            {64, "Switches 0, 1, 2, 3, 4, 5 are intended for change and strengthening"},
            {65, "Encryptions (are in the bottom of a window). If the switch 5 is included,"},
            {66, "That the encryption will be very strong, 0 - the weakest, but a fast encryption."},
            {71, "During an encryption, decoding, removal of files, folders it is possible"},
            {72, "To stop this process, for this purpose it is necessary to keep in the pressed"},
            {73, "Condition a key \"F3\"."},
            {74, "If to clean a tag \"Format\" that all files after an encryption"},
            {75, "Do not change the expansion."},
            {82, "If to click on кн. \"File\" that will open last file, which"},
            {83, "Has been kept (In a notebook there should not be a text)."},
            {84, "If to click on кн. \"Text\" that will open the text which was"},
            {85, "Before notebook closing (In a notebook there should not be a text)."},
            {90, "The Orvane developers"},
            {94, ""},
            {95, ""},
            {96, ""},
        };
        for (const auto& [line, text] : fixed)
            QTest::addRow("line %d", line) << line << QString::fromUtf8(text);
    }

    void fixedLinesStandAtTheirNumbers()
    {
        QFETCH(int, line);
        QFETCH(QString, text);
        // A fresh window for each data row, so one row's state cannot reach the next.
        TForm2 help(nullptr);
        const QTextDocument* document = memoOf(help)->document();
        QCOMPARE(document->blockCount(), 96);
        QCOMPARE(document->findBlockByNumber(line - 1).text(), text);
    }

    void textNamesTheProgramInQuotesAndHasItsClosingBlock()
    {
        const QStringList lines = TForm2::helpLines();
        QCOMPARE(lines.size(), 96);
        for (qsizetype i = 0; i < 88; ++i) {
            const QString& line = lines[i];
            // Wherever the program is named, it is named in double quotes.
            QCOMPARE(line.count(QStringLiteral("Orvane")), line.count(QStringLiteral("\"Orvane\"")));
            QVERIFY2(!line.trimmed().isEmpty() || i >= 93, qPrintable(QString::number(i + 1)));
        }
        QVERIFY(lines[88].contains(QStringLiteral("Orvane")));
        QVERIFY(lines[90].startsWith(QStringLiteral("https://")));
        QVERIFY(lines[91].startsWith(QStringLiteral("https://")));
        QVERIFY(lines[92].endsWith(QStringLiteral("@example.org")));
        QVERIFY(lines.filter(QStringLiteral("Wayland")).size() == 1);
    }

    // The two sentences on sealed files follow the explanation of the cipher's strength, which
    // they qualify, before the strength switches; the text ends with the closing block.
    void sealedFilesAreToldWithTheStrength()
    {
        const QStringList lines = TForm2::helpLines();
        // Returns the 1-based number of the first line that starts with `start`, or 0 when no line
        // does, so the `> 0` test below also checks that the line exists.
        const auto lineOf = [&lines](const QString& start) {
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (lines[i].startsWith(start))
                    return i + 1;
            }
            return qsizetype{0};
        };
        const qsizetype strength = lineOf(QStringLiteral("How strong is the cipher?"));
        const qsizetype sealed = lineOf(QStringLiteral("How strong is it:"));
        const qsizetype switches = lineOf(QStringLiteral("Switches 0, 1, 2, 3, 4, 5"));
        QVERIFY(strength > 0 && sealed > strength && switches == 64 && sealed < switches);
        // Takes the lines from `sealed` up to the one before `switches`, joined with spaces so a
        // sentence wrapped over several lines compares as one string; with sealed 60 and switches
        // 64 that is indices 59 to 62.
        const QString told = lines.mid(sealed - 1, switches - sealed).join(QLatin1Char(' '));
        QVERIFY(told.startsWith(QStringLiteral(
            "How strong is it: the program's own format keeps out a casual reader only; whoever "
            "knows a part of one file ciphered with a code can read much of the others. Set "
            "\"Sealed\" for files that must stay secret: they are then sealed in the standard age "
            "format, salted, slow to guess and proof against change, and open with any age tool "
            "too.")));
        QCOMPARE(lines.mid(93), (QStringList{QString(), QString(), QString()}));
    }

    void textIsReadOnlyButSelectable()
    {
        TForm2 help(nullptr);
        // The window is shown so that focus and the key events reach the widget.
        help.show();
        QPlainTextEdit* memo = memoOf(help);
        const QString before = memo->toPlainText();
        memo->setFocus();
        QTest::keyClicks(memo, QStringLiteral("typed"));
        QTest::keyClick(memo, Qt::Key_Delete);
        QCOMPARE(memo->toPlainText(), before);
        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        // selectedText turns each line break into a paragraph separator, one character for one, so
        // a full selection has the same length as the plain text.
        QCOMPARE(memo->textCursor().selectedText().size(), before.size());
        QVERIFY(memo->isReadOnly());
    }

    void buttonsOpenTheConfiguredAddresses_data()
    {
        // An empty string in these columns means the setting is left unset, so the window falls
        // back to its default addresses.
        QTest::addColumn<QString>("site"); // "" = not set
        QTest::addColumn<QString>("site2");
        QTest::addColumn<QUrl>("opened");
        QTest::addColumn<QUrl>("opened2");
        QTest::newRow("defaults") << QString() << QString()
                                  << QUrl(QStringLiteral("https://orvane.example.org/"))
                                  << QUrl(QStringLiteral("https://orvane.example.org/builds/"));
        QTest::newRow("configured") << QStringLiteral("https://mirror.example.net/a")
                                    << QStringLiteral("http://mirror.example.net/b")
                                    << QUrl(QStringLiteral("https://mirror.example.net/a"))
                                    << QUrl(QStringLiteral("http://mirror.example.net/b"));
        // Only web addresses: a setting that names a local file or another scheme opens nothing.
        QTest::newRow("not web") << QStringLiteral("file:///bin/sh") << QStringLiteral("javascript:alert(1)")
                                 << QUrl() << QUrl();
    }

    void buttonsOpenTheConfiguredAddresses()
    {
        QFETCH(QString, site);
        QFETCH(QString, site2);
        QFETCH(QUrl, opened);
        QFETCH(QUrl, opened2);
        {
            // The settings live in an inner scope so the QSettings destructor writes them out
            // before the window reads them.
            QSettings settings(QStringLiteral("Orvane"), QStringLiteral("Orvane"));
            if (!site.isEmpty())
                settings.setValue(QStringLiteral("SiteAddress"), site);
            if (!site2.isEmpty())
                settings.setValue(QStringLiteral("SiteAddress2"), site2);
        }
        RecordingHelp help(nullptr);
        help.show();
        // But2 is clicked before But3, so `opened` must hold the first site's address, then the
        // second's.
        QTest::mouseClick(help.findChild<QPushButton*>(QStringLiteral("But2")), Qt::LeftButton);
        QTest::mouseClick(help.findChild<QPushButton*>(QStringLiteral("But3")), Qt::LeftButton);
        // In the "not web" row both entries are empty URLs: the clicks still reach openAddress,
        // but with nothing to open.
        QCOMPARE(help.opened, (QList<QUrl>{opened, opened2}));
        QVERIFY(help.isVisible());
        // The close button's name is lower case, unlike the two site buttons.
        QTest::mouseClick(help.findChild<QPushButton*>(QStringLiteral("but1")), Qt::LeftButton);
        QVERIFY(!help.isVisible());
    }
};

// Builds the application object and runs every private slot; the moc include below is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(HelpWindowTest)
#include "HelpWindowTest.moc"
