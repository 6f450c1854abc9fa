// The application object and its last-net error box.

#include "app/Application.h"

#include "platform/posix/SystemError.h"
#include "platform/qt/DialogFrame.h"
#include "platform/qt/ProgramIcon.h"
#include "platform/qt/QtStrings.h"

#include <QMessageBox>

#include <exception>

namespace orv::ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Orvane"));
    setApplicationDisplayName(QStringLiteral("Orvane"));
    // Ties the windows to the installed desktop entry (its name and icon), also on Wayland.
    setDesktopFileName(programIconName());
    // Every window without an icon of its own (all of them) carries the program's.
    setWindowIcon(programIcon());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    QString text;
    try {
        return QApplication::notify(receiver, event);
    } catch (const platform::SystemError& error) {
        text = QStringLiteral("%1\n\n%2").arg(fromPath(error.path()), fromUtf8(error.reason()));
    } catch (const std::exception& error) {
        text = fromUtf8(error.what());
    } catch (...) {
        text = QStringLiteral("An unexpected failure");
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Orvane"), text, QMessageBox::Ok, activeWindow());
    fitFrame(box);
    box.exec();
    return false;
}

} // namespace orv::ui
