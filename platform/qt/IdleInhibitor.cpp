// Idle inhibition over the session D-Bus.

#include "platform/qt/IdleInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace orv::ui {

namespace {

const QString Service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString Path = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString Interface = QStringLiteral("org.freedesktop.ScreenSaver");

} // namespace

IdleInhibitor::IdleInhibitor(QObject* parent) : QObject(parent)
{
}

IdleInhibitor::~IdleInhibitor()
{
    if (!m_held)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("UnInhibit"));
    call << m_cookie;
    bus.call(call, QDBus::NoBlock);
}

void IdleInhibitor::keepAwake()
{
    if (m_held || m_pending)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Inhibit"));
    call << QStringLiteral("Orvane") << QStringLiteral("Orvane is running and may be working on files");
    m_pending = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<std::uint32_t> reply = *w;
        m_pending = false;
        if (!reply.isError()) {
            m_cookie = reply.value();
            m_held = true;
        }
        w->deleteLater();
    });
}

} // namespace orv::ui
