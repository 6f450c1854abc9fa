// Desktop notifications over the session D-Bus.

#include "platform/qt/DesktopNotifier.h"

#include "platform/qt/ProgramIcon.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QIcon>
#include <QImage>
#include <QStringList>
#include <QVariantMap>

namespace orv::ui {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

constexpr int ImageSide = 48;
constexpr qint32 ServerDefaultTimeout = -1;

// The "image-data" hint: (width, height, row stride, has alpha, bits per sample, channels,
// RGBA bytes). Sent only where the icon theme lacks the program's icon, so the service that
// cannot find it by name still shows the program's picture.
QVariant imageDataHint()
{
    // RGBA8888 matches the hint's fixed claims of alpha, 8 bits per sample and 4 channels; the
    // stride comes from bytesPerLine, 192 for a 48-pixel row.
    const QImage image =
        builtInProgramIcon().pixmap(ImageSide, ImageSide).toImage().convertToFormat(QImage::Format_RGBA8888);
    // An invalid QVariant makes send() leave the image-data hint out.
    if (image.isNull())
        return {};
    QDBusArgument data;
    data.beginStructure();
    data << image.width() << image.height() << static_cast<int>(image.bytesPerLine()) << true << 8 << 4;
    data << QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    data.endStructure();
    return QVariant::fromValue(data);
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent)
{
}

void DesktopNotifier::notify(const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    // The watcher is a child of the notifier, so it goes with the notifier if no answer ever
    // comes; otherwise the handler below frees it with deleteLater().
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body](QDBusPendingCallWatcher* w) {
                const QDBusPendingReply<QStringList> reply = *w;
                w->deleteLater();
                // Any error answer to GetCapabilities ends the notice here, so Notify is never
                // sent without a service that answered.
                if (reply.isError())
                    return; // no notification service
                // Only a service that lists "body-markup" gets the body HTML-escaped: with markup,
                // "a<b&c" is sent as "a&lt;b&amp;c" and shows as typed.
                send(summary, body, reply.value().contains(QStringLiteral("body-markup")));
            });
}

void DesktopNotifier::send(const QString& summary, const QString& body, bool bodyMarkup)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The bus is checked again because this runs later, when the capabilities answer arrives.
    if (!bus.isConnected())
        return;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), programIconName());
    if (!QIcon::hasThemeIcon(programIconName())) {
        const QVariant image = imageDataHint();
        if (image.isValid())
            hints.insert(QStringLiteral("image-data"), image);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // Notify takes, in order: application name, replaces_id 0 (a new notice), icon, summary, body,
    // no actions, hints, and the server's own timeout.
    call << QStringLiteral("Orvane") << 0u << programIconName() << summary
         << (bodyMarkup ? body.toHtmlEscaped() : body) << QStringList() << hints << ServerDefaultTimeout;
    // NoBlock sends the call without waiting for the returned notification id.
    bus.call(call, QDBus::NoBlock);
}

} // namespace orv::ui
