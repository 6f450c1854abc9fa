// The program on the desktop. Run with --offscreen: the icon every window carries (the icon
// theme's where it has one, the built-in pictures otherwise) and when the end of an operation is
// told to the desktop, with the clock and the window's activity handed in and the notices
// recorded. Run with --session inside dbus-run-session: a stand-in org.freedesktop.Notifications
// service on a bus connection of its own records what reaches it. Run with --no-bus where the
// session bus address leads nowhere: nothing happens and nothing shows.

#include "app/Application.h"
#include "app/JobEndNotice.h"
#include "app/Unit1.h"
#include "help/Unit2.h"
#include "notebook/Unit5.h"
#include "platform/qt/DesktopNotifier.h"
#include "platform/qt/ProgramIcon.h"
#include "removal/Unit4.h"
#include "tests/support/BusStandIn.h"
#include "tests/support/ModalAnswerer.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace orv;
using orv::ui::TForm1;

namespace {

constexpr int IconSizes[] = {16, 24, 32, 48, 64, 128, 256};

QList<QWidget*> visibleTopLevels()
{
    QList<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown.append(w);
    return shown;
}

QImage packagedPicture(int size)
{
    return QImage(QStringLiteral(ORV_ICON_DIR "/org.example.orvane.Orvane-%1.png").arg(size))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage pictureOf(const QIcon& icon, int size)
{
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Answers the modal windows that come up: a message or error box is read and closed with OK,
// the removal dialog is answered "Yes".
class ModalAnswerer : public test::ModalAnswerer {
public:
    ModalAnswerer()
    {
        answerOther = [this](QWidget* modal) {
            if (modal->objectName() != QStringLiteral("Form4"))
                return false;
            ++removalDialogs;
            modal->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
            return true;
        };
    }
    int removalDialogs = 0;
};

// Operations that all run the test's script, whichever caption or drop starts them.
ui::MainOperations scriptedOperations(const std::function<void(ops::Host&)>& script)
{
    auto run = [script](ops::Host& host, ops::SharedState&) { script(host); };
    ui::MainOperations o;
    o.cipherFile = run;
    o.decodeFile = run;
    o.cipherFolder = run;
    o.decodeFolder = run;
    o.removeFile = run;
    o.removeFolder = run;
    return o;
}

struct Told {
    QString summary;
    QString body;
};

} // namespace

// ---- offscreen: the icon and the rule ----------------------------------------------------

class IconAndNoticeTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_workFolder;
    std::int64_t m_now = 0;
    std::int64_t m_step = 0; // added to the clock at every reading
    bool m_active = false;
    QList<Told> m_told;

    std::unique_ptr<TForm1> makeForm(ui::MainOperations operations)
    {
        auto form = std::make_unique<TForm1>(std::move(operations));
        ui::JobEndNotice& notice = form->jobEndNotice();
        notice.setClock([this] { return m_now += m_step; });
        notice.setWindowActive([this] { return m_active; });
        notice.setSend([this](const QString& summary, const QString& body) {
            m_told.append({summary, body});
        });
        form->show();
        return form;
    }

    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

private slots:
    void initTestCase()
    {
        // The window keeps its start folder; work in a scratch one.
        QVERIFY(m_workFolder.isValid());
        QVERIFY(QDir::setCurrent(m_workFolder.path()));
    }

    void init()
    {
        m_now = 0;
        m_step = 0;
        m_active = false;
        m_told.clear();
    }

    void builtInIconHoldsThePackagedPictures()
    {
        const QIcon icon = ui::builtInProgramIcon();
        for (const int size : IconSizes) {
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
            const QImage packaged = packagedPicture(size);
            QVERIFY(!packaged.isNull());
            QCOMPARE(pictureOf(icon, size), packaged);
        }
    }

    void themeIconWhereInstalledBuiltInOtherwise()
    {
        const QStringList searchPaths = QIcon::themeSearchPaths();
        const QString themeName = QIcon::themeName();
        QTemporaryDir themes;
        QVERIFY(themes.isValid());
        QVERIFY(QDir(themes.path()).mkpath(QStringLiteral("hicolor/48x48/apps")));
        writeFile(themes.filePath(QStringLiteral("hicolor/index.theme")),
                  "[Icon Theme]\nName=hicolor\nDirectories=48x48/apps\n\n"
                  "[48x48/apps]\nSize=48\nContext=Applications\nType=Fixed\n");
        QImage installed(48, 48, QImage::Format_ARGB32_Premultiplied);
        installed.fill(QColor(0xC0, 0x10, 0xA0));
        QVERIFY(installed.save(
            themes.filePath(QStringLiteral("hicolor/48x48/apps/org.example.orvane.Orvane.png"))));

        QIcon::setThemeSearchPaths({themes.path()});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        QVERIFY(QIcon::hasThemeIcon(ui::programIconName()));
        QCOMPARE(pictureOf(ui::programIcon(), 48), installed);

        QTemporaryDir noThemes;
        QIcon::setThemeSearchPaths({noThemes.path()});
        QVERIFY(!QIcon::hasThemeIcon(ui::programIconName()));
        const QIcon fallback = ui::programIcon();
        QCOMPARE(pictureOf(fallback, 48), packagedPicture(48));
        QCOMPARE(pictureOf(fallback, 256), packagedPicture(256));

        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);
    }

    void everyWindowCarriesTheProgramIcon()
    {
        const QIcon programIcon = QApplication::windowIcon();
        QVERIFY(!programIcon.isNull());
        QVERIFY(!programIcon.availableSizes().isEmpty());

        TForm1 main(scriptedOperations([](ops::Host&) {}));
        ui::TForm2 help(&main);
        ui::TForm4 removal(main.state(), &main);
        ui::TForm5 notebook(main.state(), main.host(), &main);
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Orvane"), QStringLiteral("It is ready"),
                        QMessageBox::Ok, &main);
        for (const QWidget* window :
             std::initializer_list<const QWidget*>{&main, &help, &removal, &notebook, &box})
            QVERIFY2(window->windowIcon().cacheKey() == programIcon.cacheKey(),
                     qPrintable(window->objectName()));
    }

    // A scripted operation: time spent in dialogs (not busy), busy time with a second caption
    // clicked halfway (refused: it must not disturb the first operation's count), then what the
    // window shows at the end.
    void whenAndWhatTheEndTells_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<int>("dialogMs");
        QTest::addColumn<int>("busyMs");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("summary"); // empty: nothing is told
        QTest::addColumn<QString>("body");

        const QString ready = QStringLiteral("It is ready");
        const QString interruptedFile = QStringLiteral("Process is interrupted. Remove a file");
        const QString interruptedFolder = QStringLiteral("Process is interrupted. Remove folders, files");
        const QString counters = QStringLiteral("In total files  3\nIt is ciphered files  2");
        QTest::newRow("cipher, long, in the background")
            << "Label4Click" << 0 << 6000 << false << "ready" << ready << QString();
        QTest::newRow("decode, long, window active")
            << "Label5Click" << 0 << 6000 << true << "ready" << QString() << QString();
        QTest::newRow("cipher, exactly the limit")
            << "Label4Click" << 0 << 5000 << false << "ready" << QString() << QString();
        QTest::newRow("just past the limit")
            << "Label5Click" << 0 << 5001 << false << "ready" << ready << QString();
        QTest::newRow("short work after long dialogs")
            << "Label4Click" << 60000 << 1000 << false << "ready" << QString() << QString();
        QTest::newRow("file wiped") << "Label12Click" << 3000 << 7000 << false << "fileRemoved"
                                    << "The file is removed" << QString();
        QTest::newRow("folder wiped") << "Label14Click" << 0 << 9000 << false << "folderRemoved"
                                      << "The folder is removed" << QString();
        QTest::newRow("file interrupted")
            << "Label4Click" << 0 << 6000 << false << "message" << interruptedFile << QString();
        QTest::newRow("file interrupted, window active")
            << "Label5Click" << 0 << 6000 << true << "message" << QString() << QString();
        QTest::newRow("folder ciphered: counters, then banner")
            << "Label15Click" << 0 << 6000 << false << "countersThenReady" << ready << counters;
        QTest::newRow("folder decoded: banner, then counters")
            << "Label16Click" << 0 << 6000 << false << "readyThenCounters" << ready << counters;
        QTest::newRow("folder decoded, nothing decoded: counters only")
            << "Label16Click" << 0 << 6000 << false << "counters"
            << "In total files  3"
            << "It is ciphered files  2";
        QTest::newRow("folder interrupted: counters, then message")
            << "Label15Click" << 0 << 6000 << false << "countersThenMessage" << interruptedFolder << counters;
        QTest::newRow("error box") << "Label5Click" << 0 << 6000 << false << "error"
                                   << "/work/in/a b.bin"
                                   << "Permission denied";
        QTest::newRow("nothing shown at the end")
            << "Label4Click" << 0 << 6000 << false << "none" << QString() << QString();
    }

    void whenAndWhatTheEndTells()
    {
        QFETCH(QString, handler);
        QFETCH(int, dialogMs);
        QFETCH(int, busyMs);
        QFETCH(bool, active);
        QFETCH(QString, outcome);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        m_active = active;

        TForm1* formSeen = nullptr;
        int starts = 0;
        auto script = [&](ops::Host& host) {
            ++starts;
            m_now += dialogMs;
            host.setWaitCursor(true);
            m_now += busyMs / 2;
            QMetaObject::invokeMethod(formSeen, "Label5Click");
            m_now += busyMs - busyMs / 2;
            host.setWaitCursor(false);
            m_now += 100000; // the user reads the box: not busy time
            const std::string line1 = "In total files  3";
            const std::string line2 = "It is ciphered files  2";
            if (outcome == QStringLiteral("ready"))
                host.showBanner(ops::Banner::Ready);
            else if (outcome == QStringLiteral("fileRemoved"))
                host.showBanner(ops::Banner::FileRemoved);
            else if (outcome == QStringLiteral("folderRemoved"))
                host.showBanner(ops::Banner::FolderRemoved);
            else if (outcome == QStringLiteral("message"))
                host.showMessage("Process is interrupted. Remove a file");
            else if (outcome == QStringLiteral("countersThenReady")) {
                host.showCounters(line1, line2);
                host.showBanner(ops::Banner::Ready);
            } else if (outcome == QStringLiteral("readyThenCounters")) {
                host.showBanner(ops::Banner::Ready);
                host.showCounters(line1, line2);
            } else if (outcome == QStringLiteral("counters"))
                host.showCounters(line1, line2);
            else if (outcome == QStringLiteral("countersThenMessage")) {
                host.showCounters(line1, line2);
                host.showMessage("Process is interrupted. Remove folders, files");
            } else if (outcome == QStringLiteral("error"))
                host.showError("/work/in/a b.bin", "Permission denied");
        };
        auto form = makeForm(scriptedOperations(script));
        formSeen = form.get();
        ModalAnswerer answerer;
        QVERIFY(QMetaObject::invokeMethod(form.get(), handler.toLatin1().constData()));
        QCOMPARE(starts, 1);

        if (summary.isEmpty()) {
            QCOMPARE(m_told.size(), 0);
        } else {
            QCOMPARE(m_told.size(), 1);
            QCOMPARE(m_told.front().summary, summary);
            QCOMPARE(m_told.front().body, body);
        }
        // A message told on the desktop is still shown in the window, as always.
        const bool box = outcome == QStringLiteral("message") ||
                         outcome == QStringLiteral("countersThenMessage") ||
                         outcome == QStringLiteral("error");
        QCOMPARE(answerer.boxes.size(), box ? 1 : 0);

        // The next operation starts afresh: nothing of this one is told again.
        m_told.clear();
        auto quiet = [&](ops::Host& host) {
            host.setWaitCursor(true);
            host.setWaitCursor(false);
            host.showBanner(ops::Banner::Ready);
        };
        auto second = makeForm(scriptedOperations(quiet));
        QVERIFY(QMetaObject::invokeMethod(second.get(), "Label4Click"));
        QCOMPARE(m_told.size(), 0);
    }

    // The code panel and the notebook show their messages through the same window: outside a
    // cipher, decode or wipe nothing is told, however long the window was busy.
    void messagesOutsideAnOperationAreNotTold()
    {
        auto form = makeForm(scriptedOperations([](ops::Host&) {}));
        m_step = 10000;
        ModalAnswerer answerer;
        form->host().setWaitCursor(true);
        form->host().setWaitCursor(false);
        form->host().showMessage("The file with such name already exists. Replace a name of a file");
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(m_told.size(), 0);
    }

    // The real operations through the real host: a dropped file ciphered, then wiped after the
    // removal dialog's "Yes", each told with its banner (the clock moves 6 s at every reading).
    void realOperationsTellTheirBanners()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(QStringLiteral("x.txt"));
        writeFile(source, QByteArray("Some data to cipher\n").repeated(1000));

        auto form = makeForm(ui::MainOperations::real());
        form->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral("a code"));
        ModalAnswerer answerer;
        m_step = 6000;
        form->WMDropFiles(source, Qt::NoModifier);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("C Files/x.zel5"))));
        QCOMPARE(m_told.size(), 1);
        QCOMPARE(m_told.front().summary, QStringLiteral("It is ready"));
        QCOMPARE(m_told.front().body, QString());

        form->WMDropFiles(source, Qt::ShiftModifier);
        QCOMPARE(answerer.removalDialogs, 1);
        QVERIFY(!QFile::exists(source));
        QCOMPARE(m_told.size(), 2);
        QCOMPARE(m_told.back().summary, QStringLiteral("The file is removed"));
        QVERIFY(answerer.boxes.isEmpty());
    }
};

// ---- over a private session bus ----------------------------------------------------------

// Answers GetCapabilities with the list the test sets and records every Notify. QtDBus matches
// incoming calls to slots by Qt's own type names: uint, int, QStringList, QVariantMap.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString application;
        uint replaces;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    QList<Call> calls;
    QStringList capabilities{QStringLiteral("body")};

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& application, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        calls.append({application, replaces, icon, summary, body, actions, hints, timeout});
        return static_cast<uint>(calls.size());
    }
};

namespace {

const QString ServiceName = QStringLiteral("org.freedesktop.Notifications");
const QString ServicePath = QStringLiteral("/org/freedesktop/Notifications");
const QString FakeConnection = QStringLiteral("orvane-test-notifications");

} // namespace

class SessionBusTest : public QObject {
    Q_OBJECT
private:
    FakeNotifications m_fake;
    orv::test::BusStandIn m_bus{ServiceName, ServicePath, FakeConnection};
    QTemporaryDir m_noThemes;

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus: run inside dbus-run-session");
        QVERIFY(m_bus.start(&m_fake));
        // No icon theme holds the program's icon here: the picture goes with the notice.
        QVERIFY(m_noThemes.isValid());
        QIcon::setThemeSearchPaths({m_noThemes.path()});
    }

    void init()
    {
        m_fake.calls.clear();
        m_fake.capabilities = QStringList{QStringLiteral("body")};
        QVERIFY(visibleTopLevels().isEmpty());
    }

    void notifyCarriesTheProgramAndTheText()
    {
        ui::DesktopNotifier notifier;
        notifier.notify(QStringLiteral("It is ready"), QString());
        QTRY_COMPARE(m_fake.calls.size(), 1);
        const FakeNotifications::Call& call = m_fake.calls.front();
        QCOMPARE(call.application, QStringLiteral("Orvane"));
        QCOMPARE(call.replaces, 0u);
        QCOMPARE(call.icon, QStringLiteral("org.example.orvane.Orvane"));
        QCOMPARE(call.summary, QStringLiteral("It is ready"));
        QCOMPARE(call.body, QString());
        QVERIFY(call.actions.isEmpty());
        QCOMPARE(call.timeout, -1);
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("org.example.orvane.Orvane"));

        // The program's picture, 48 x 48 RGBA, as the "image-data" hint describes it.
        QVERIFY(call.hints.contains(QStringLiteral("image-data")));
        const auto image = call.hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
        int width = 0, height = 0, stride = 0, bitsPerSample = 0, channels = 0;
        bool alpha = false;
        QByteArray data;
        image.beginStructure();
        image >> width >> height >> stride >> alpha >> bitsPerSample >> channels >> data;
        image.endStructure();
        QCOMPARE(width, 48);
        QCOMPARE(height, 48);
        QVERIFY(alpha);
        QCOMPARE(bitsPerSample, 8);
        QCOMPARE(channels, 4);
        QVERIFY(stride >= 48 * 4);
        QCOMPARE(data.size(), stride * 48);
        QImage sent(reinterpret_cast<const uchar*>(data.constData()), width, height, stride,
                    QImage::Format_RGBA8888);
        QCOMPARE(sent.convertToFormat(QImage::Format_ARGB32_Premultiplied), packagedPicture(48));
    }

    void bodyIsEscapedOnlyWhereTheServiceReadsMarkup_data()
    {
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        QTest::newRow("plain service") << false << QStringLiteral("Permission denied <a> & \"b\"");
        QTest::newRow("markup service")
            << true << QStringLiteral("Permission denied &lt;a&gt; &amp; &quot;b&quot;");
    }

    void bodyIsEscapedOnlyWhereTheServiceReadsMarkup()
    {
        QFETCH(bool, markup);
        QFETCH(QString, body);
        if (markup)
            m_fake.capabilities << QStringLiteral("body-markup");
        ui::DesktopNotifier notifier;
        notifier.notify(QStringLiteral("/work/<a> & b"), QStringLiteral("Permission denied <a> & \"b\""));
        QTRY_COMPARE(m_fake.calls.size(), 1);
        QCOMPARE(m_fake.calls.front().summary, QStringLiteral("/work/<a> & b")); // never markup
        QCOMPARE(m_fake.calls.front().body, body);
    }

    // The window's own notifier: a long cipher that ends in the background reaches the service
    // once, with the banner.
    void windowTellsTheServiceOfALongJobInTheBackground()
    {
        std::int64_t now = 0;
        auto form = std::make_unique<TForm1>(scriptedOperations([&now](ops::Host& host) {
            host.setWaitCursor(true);
            now += 6000;
            host.setWaitCursor(false);
            host.showBanner(ops::Banner::Ready);
        }));
        form->jobEndNotice().setClock([&now] { return now; });
        form->jobEndNotice().setWindowActive([] { return false; });
        form->show();
        form->Label4Click();
        QTRY_COMPARE(m_fake.calls.size(), 1);
        QCOMPARE(m_fake.calls.front().summary, QStringLiteral("It is ready"));
        QCOMPARE(m_fake.calls.front().application, QStringLiteral("Orvane"));
        QCOMPARE(visibleTopLevels(), QList<QWidget*>{form.get()});
    }

    void serviceAbsentThenBack()
    {
        QVERIFY(m_bus.withdraw());
        ui::DesktopNotifier notifier;
        notifier.notify(QStringLiteral("It is ready"), QString());
        // The error answer comes back from the bus daemon; the notice is then dropped.
        QTest::qWait(300);
        QVERIFY(m_fake.calls.isEmpty());
        QVERIFY(visibleTopLevels().isEmpty());

        QVERIFY(m_bus.comeBack());
        notifier.notify(QStringLiteral("The file is removed"), QString());
        QTRY_COMPARE(m_fake.calls.size(), 1);
        QCOMPARE(m_fake.calls.front().summary, QStringLiteral("The file is removed"));
    }
};

class NoBusTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(!QDBusConnection::sessionBus().isConnected(),
                 "a session bus answered: run with DBUS_SESSION_BUS_ADDRESS leading nowhere");
    }

    void longJobInTheBackgroundEndsAsAlways()
    {
        std::int64_t now = 0;
        TForm1 form(scriptedOperations([&now](ops::Host& host) {
            host.setWaitCursor(true);
            now += 6000;
            host.setWaitCursor(false);
            host.showBanner(ops::Banner::Ready);
        }));
        form.jobEndNotice().setClock([&now] { return now; });
        form.jobEndNotice().setWindowActive([] { return false; });
        form.show();
        form.Label4Click();
        QTest::qWait(100);
        QVERIFY(form.findChild<QLabel*>(QStringLiteral("Label2"))->isVisible());
        QCOMPARE(visibleTopLevels(), QList<QWidget*>{&form});
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(!form.state().Busy);
    }
};

int main(int argc, char** argv)
{
    // The first argument picks the situation: --offscreen, --session or --no-bus; the rest go
    // to Qt Test.
    const char* modes[] = {"--offscreen", "--session", "--no-bus"};
    int mode = -1;
    for (int i = 0; argc >= 2 && i < 3; ++i)
        if (std::strcmp(argv[1], modes[i]) == 0)
            mode = i;
    if (mode < 0) {
        std::fputs("usage: desktop_tests --offscreen|--session|--no-bus [Qt Test options]\n", stderr);
        return 2;
    }
    argv[1] = argv[0];
    int testArgc = argc - 1;
    char** testArgv = argv + 1;
    orv::ui::Application app(testArgc, testArgv);
    if (mode == 0) {
        IconAndNoticeTest test;
        return QTest::qExec(&test, testArgc, testArgv);
    }
    if (mode == 1) {
        SessionBusTest test;
        return QTest::qExec(&test, testArgc, testArgv);
    }
    NoBusTest test;
    return QTest::qExec(&test, testArgc, testArgv);
}

#include "DesktopTest.moc"
