#pragma once
// Desktop notifications over the session D-Bus (org.freedesktop.Notifications): one short
// notice from the program, with its name and icon. Without a session bus or without a
// notification service nothing happens, and nothing waits for an answer.

#include <QObject>
#include <QString>

namespace orv::ui {

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    // Sends `summary` (one line) and `body` (may be empty, lines split by '\n') as the program's
    // notification. Returns at once: the service is first asked whether it reads markup in the
    // body (the body is then escaped, so a '<' or '&' in a path shows as typed), then shown
    // the notice; an error answer at either step ends it quietly.
    void notify(const QString& summary, const QString& body);

private:
    void send(const QString& summary, const QString& body, bool bodyMarkup);
};

} // namespace orv::ui
