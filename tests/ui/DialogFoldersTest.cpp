// Where the file and folder dialogs start, offscreen, with the real operations behind the
// captions: in the working folder before any choice, then in the folder of the last file or
// folder chosen in any dialog (or dropped), its nearest existing parent when it is gone. The run
// has a home folder of its own, listed before and after: nothing of the choices is written.

#include "app/QtHost.h"
#include "app/Unit1.h"
#include "tests/support/ModalAnswerer.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>
#include <memory>

using namespace orv;

namespace {

// Every file and folder under `folder`, with its size, one a line.
QStringList listing(const QString& folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        lines << QDir(folder).relativeFilePath(it.filePath()) + QLatin1Char(' ') +
                     QString::number(it.fileInfo().isDir() ? -1 : it.fileInfo().size());
    }
    lines.sort();
    return lines;
}

} // namespace

class DialogFoldersTest : public QObject {
    Q_OBJECT
public:
    explicit DialogFoldersTest(QString home) : m_home(std::move(home)) {}

private:
    QString m_home;
    QStringList m_homeBefore;

private slots:
    void initTestCase() { m_homeBefore = listing(m_home); }

    // Nothing of the dialogs' folders reached the home folder (Qt's dialog history included).
    void cleanupTestCase() { QCOMPARE(listing(m_home), m_homeBefore); }

    void startFolders_data()
    {
        // Each step is one action, then for each dialog it shows "<where it must start>><the
        // path chosen in it>"; "~" is the working folder, other names lie in the scratch folder.
        // Actions: "cipher" (file Cipher: open, then save), "folders" (folder Cipher: source,
        // then destination), "codeOpen", "codeSave" (the code panel's Open and Save), "drop X"
        // (X dropped with no key: ciphered beside itself, no dialog), "remove X" (X deleted).
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("a source in A, a folder in B, a drop from C")
            << QStringList{QStringLiteral("cipher|~>A/report.txt|A>A/report"),
                           QStringLiteral("folders|A>B/photos|B>D"), QStringLiteral("codeOpen|.>B/code.txt"),
                           QStringLiteral("drop C/plans.txt"), QStringLiteral("codeSave|C>C/saved")};
        QTest::newRow("the code file's dialogs follow each other")
            << QStringList{QStringLiteral("codeSave|~>B/first"), QStringLiteral("codeOpen|B>C/plans.txt"),
                           QStringLiteral("cipher|C>A/report.txt|A>B/report")};
        QTest::newRow("a folder that is gone: its nearest existing parent")
            << QStringList{QStringLiteral("codeOpen|~>A/deep/er/code.txt"), QStringLiteral("remove A/deep"),
                           QStringLiteral("codeOpen|A>A/report.txt"), QStringLiteral("remove A"),
                           QStringLiteral("codeOpen|.>C/plans.txt")};
    }

    void startFolders()
    {
        QFETCH(QStringList, steps);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QDir root(scratch.path());
        for (const char* folder : {"work", "A/deep/er", "B/photos", "C", "D"})
            QVERIFY(root.mkpath(QString::fromLatin1(folder)));
        for (const char* file :
             {"A/report.txt", "A/deep/er/code.txt", "B/code.txt", "B/photos/beach.jpg", "C/plans.txt"}) {
            QFile f(root.filePath(QString::fromLatin1(file)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("some text\n");
        }
        const QString work = root.filePath(QStringLiteral("work"));
        const auto place = [&](const QString& name) {
            if (name == QStringLiteral("~"))
                return work;
            return QDir::cleanPath(root.filePath(name));
        };

        ui::TForm1 form;
        form.state().StartDir = work.toStdString();
        form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral("Tiger lily"));
        test::ModalAnswerer answerer;

        for (const QString& step : steps) {
            QStringList parts = step.split(QLatin1Char('|'));
            const QStringList action = parts.takeFirst().split(QLatin1Char(' '));
            QStringList expected;
            for (const QString& dialog : parts) {
                const QStringList startAndChoice = dialog.split(QLatin1Char('>'));
                expected << place(startAndChoice.at(0));
                answerer.fileNames.push_back(place(startAndChoice.at(1)));
            }
            answerer.startFolders.clear();
            const QString& verb = action.at(0);
            if (verb == QStringLiteral("cipher"))
                form.Label4Click();
            else if (verb == QStringLiteral("folders"))
                form.Label15Click();
            else if (verb == QStringLiteral("codeOpen"))
                form.Label6Click();
            else if (verb == QStringLiteral("codeSave"))
                form.Label7Click();
            else if (verb == QStringLiteral("drop"))
                form.WMDropFiles(place(action.at(1)), Qt::NoModifier);
            else if (verb == QStringLiteral("remove"))
                QVERIFY(QDir(place(action.at(1))).removeRecursively());
            else
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            QVERIFY2(answerer.fileNames.empty(), qPrintable(step));
            QCOMPARE(answerer.startFolders, expected);
            QCOMPARE(answerer.boxes, QStringList());
        }
        // The operations did their work where they were told.
        if (steps.constFirst().startsWith(QStringLiteral("cipher|~")))
            QVERIFY(QFile::exists(root.filePath(QStringLiteral("A/report.zel5"))));
    }

    // The rule alone, on folders that exist or not.
    void startFolderRule_data()
    {
        QTest::addColumn<QString>("lastChosen"); // "" = nothing chosen yet
        QTest::addColumn<QString>("working");
        QTest::addColumn<QString>("start");
        QTest::newRow("nothing chosen") << ""
                                        << "work"
                                        << "work";
        QTest::newRow("a file") << "A/f.txt"
                                << "work"
                                << "A";
        QTest::newRow("a folder: where it lies") << "A/deep"
                                                 << "work"
                                                 << "A";
        QTest::newRow("gone with its folder") << "A/gone/f.txt"
                                              << "work"
                                              << "A";
        QTest::newRow("gone with every parent") << "/nonexistent-orvane/x/f.txt"
                                                << "work"
                                                << "work";
        QTest::newRow("working folder gone too") << ""
                                                 << "work/gone/deeper"
                                                 << "work";
    }

    void startFolderRule()
    {
        QFETCH(QString, lastChosen);
        QFETCH(QString, working);
        QFETCH(QString, start);
        QTemporaryDir scratch;
        const QDir root(scratch.path());
        QVERIFY(root.mkpath(QStringLiteral("A/deep")) && root.mkpath(QStringLiteral("work")));
        const auto at = [&root](const QString& name) {
            return name.isEmpty() || name.startsWith(QLatin1Char('/')) ? name : root.filePath(name);
        };
        QCOMPARE(ui::dialogStartFolder(at(lastChosen), at(working)), QDir::cleanPath(at(start)));
    }
};

int main(int argc, char** argv)
{
    // A home of the run's own, set before Qt looks for its settings, so the test sees all that
    // lands there.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_STATE_HOME");
    QApplication app(argc, argv);
    DialogFoldersTest test(home.path());
    return QTest::qExec(&test, argc, argv);
}

#include "DialogFoldersTest.moc"
