// Idle inhibition over the session bus. Run with --session inside dbus-run-session: a stand-in
// org.freedesktop.ScreenSaver service on a bus connection of its own records every call. Run
// with --no-bus where the session bus address leads nowhere: nothing happens and nothing shows.

#include "app/Application.h"
#include "app/Unit1.h"
#include "platform/qt/IdleInhibitor.h"
#include "tests/support/BusStandIn.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <memory>

using orv::ui::IdleInhibitor;
using orv::ui::TForm1;

namespace {

const QString ServiceName = QStringLiteral("org.freedesktop.ScreenSaver");
const QString ServicePath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString FakeConnection = QStringLiteral("orvane-test-screensaver");

QList<QWidget*> visibleTopLevels()
{
    QList<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown.append(w);
    return shown;
}

} // namespace

// Answers Inhibit with a new cookie and records what it was asked. QtDBus matches incoming calls
// to slots by Qt's own type names, so the cookie is a uint here, not a std::uint32_t.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    struct Inhibition {
        QString application;
        QString reason;
        uint cookie;
    };
    QList<Inhibition> inhibits;
    QList<uint> uninhibits;

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        m_lastCookie += 7;
        inhibits.append({application, reason, m_lastCookie});
        return m_lastCookie;
    }
    void UnInhibit(uint cookie) { uninhibits.append(cookie); }

private:
    uint m_lastCookie = 1000;
};

class SessionBusTest : public QObject {
    Q_OBJECT
private:
    FakeScreenSaver m_fake;
    orv::test::BusStandIn m_bus{ServiceName, ServicePath, FakeConnection};

    void checkInhibition(const FakeScreenSaver::Inhibition& call)
    {
        QCOMPARE(call.application, QStringLiteral("Orvane"));
        QVERIFY2(call.reason.contains(QStringLiteral("Orvane")), qPrintable(call.reason));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus: run inside dbus-run-session");
        QVERIFY(m_bus.start(&m_fake));
    }

    void init()
    {
        m_fake.inhibits.clear();
        m_fake.uninhibits.clear();
        QVERIFY(visibleTopLevels().isEmpty());
    }

    void asksOnceAndLiftsWithTheSameCookie()
    {
        auto inhibitor = std::make_unique<IdleInhibitor>();
        inhibitor->keepAwake();
        inhibitor->keepAwake(); // while the first request is on its way
        QTRY_VERIFY(inhibitor->isHeld());
        QCOMPARE(m_fake.inhibits.size(), 1);
        checkInhibition(m_fake.inhibits.front());

        inhibitor->keepAwake(); // already held: no second inhibition
        QTest::qWait(100);
        QCOMPARE(m_fake.inhibits.size(), 1);
        QVERIFY(m_fake.uninhibits.isEmpty());

        inhibitor.reset();
        QTRY_COMPARE(m_fake.uninhibits.size(), 1);
        QCOMPARE(m_fake.uninhibits.front(), m_fake.inhibits.front().cookie);
    }

    void mainWindowTimerInhibits()
    {
        auto form = std::make_unique<TForm1>();
        form->show();
        auto* timer = form->findChild<QTimer*>(QStringLiteral("Timer1"));
        QVERIFY(timer != nullptr);
        QVERIFY(timer->isActive());
        QVERIFY(m_fake.inhibits.isEmpty());

        // One tick of the keep-awake timer, delivered through its own signal.
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
        QTRY_COMPARE(m_fake.inhibits.size(), 1);
        checkInhibition(m_fake.inhibits.front());
        QCOMPARE(visibleTopLevels(), QList<QWidget*>{form.get()});
        // The answer with the cookie has to be back before closing can lift the inhibition.
        auto* inhibitor = form->findChild<IdleInhibitor*>(QStringLiteral("IdleInhibitor"));
        QVERIFY(inhibitor != nullptr);
        QTRY_VERIFY(inhibitor->isHeld());

        form.reset(); // closing the program lifts it
        QTRY_COMPARE(m_fake.uninhibits.size(), 1);
        QCOMPARE(m_fake.uninhibits.front(), m_fake.inhibits.front().cookie);
    }

    void serviceAbsentThenBack()
    {
        QVERIFY(m_bus.withdraw());

        IdleInhibitor inhibitor;
        inhibitor.keepAwake();
        // The error answer comes back from the bus daemon; the request is then over.
        QTest::qWait(300);
        QVERIFY(!inhibitor.isHeld());
        QVERIFY(visibleTopLevels().isEmpty());

        QVERIFY(m_bus.comeBack());
        inhibitor.keepAwake(); // a later tick tries again
        QTRY_VERIFY(inhibitor.isHeld());
        QCOMPARE(m_fake.inhibits.size(), 1);
        checkInhibition(m_fake.inhibits.front());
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

    void inhibitorDoesNothing()
    {
        IdleInhibitor inhibitor;
        inhibitor.keepAwake();
        inhibitor.keepAwake();
        QCoreApplication::processEvents();
        QVERIFY(!inhibitor.isHeld());
    }

    void mainWindowShowsNothingMore()
    {
        TForm1 form;
        form.show();
        auto* timer = form.findChild<QTimer*>(QStringLiteral("Timer1"));
        QVERIFY(timer != nullptr);
        for (int tick = 0; tick < 3; ++tick)
            QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
        QTest::qWait(100);
        QCOMPARE(visibleTopLevels(), QList<QWidget*>{&form});
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
};

int main(int argc, char** argv)
{
    // The first argument picks the situation: --session or --no-bus; the rest go to Qt Test.
    if (argc < 2 || (std::strcmp(argv[1], "--session") != 0 && std::strcmp(argv[1], "--no-bus") != 0)) {
        std::fputs("usage: idle_inhibitor_tests --session|--no-bus [Qt Test options]\n", stderr);
        return 2;
    }
    const bool session = std::strcmp(argv[1], "--session") == 0;
    argv[1] = argv[0];
    int testArgc = argc - 1;
    char** testArgv = argv + 1;
    orv::ui::Application app(testArgc, testArgv);
    if (session) {
        SessionBusTest test;
        return QTest::qExec(&test, testArgc, testArgv);
    }
    NoBusTest test;
    return QTest::qExec(&test, testArgc, testArgv);
}

#include "IdleInhibitorTest.moc"
