#pragma once
// The tests' one stand-in for a desktop service on the session bus: an object whose slots answer
// as the service, exported at the service's path under the service's name over a connection of
// its own, so the program's calls cross the bus as they do on a desktop. The test may withdraw
// the service and bring it back.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QString>
#include <QTest>

namespace orv::test {

class BusStandIn {
public:
    // `connection` names the stand-in's own connection to the session bus.
    BusStandIn(QString service, QString path, QString connection)
        : m_service(std::move(service)), m_path(std::move(path)), m_connection(std::move(connection))
    {
    }

    // Exports `answers` (every slot) and takes the service's name. False when the session bus or
    // the name cannot be had.
    bool start(QObject* answers)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connection);
        return bus.isConnected() && bus.registerObject(m_path, answers, QDBusConnection::ExportAllSlots) &&
               bus.registerService(m_service);
    }

    // Gives the name up and waits until the bus no longer lists it: calls then get an error answer.
    bool withdraw()
    {
        if (!QDBusConnection(m_connection).unregisterService(m_service))
            return false;
        return QTest::qWaitFor(
            [this] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(m_service); });
    }

    // Takes the name again.
    bool comeBack() { return QDBusConnection(m_connection).registerService(m_service); }

private:
    QString m_service;
    QString m_path;
    QString m_connection;
};

} // namespace orv::test
