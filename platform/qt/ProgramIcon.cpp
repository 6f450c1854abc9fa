// The program's icon, from the icon theme or built in.

#include "platform/qt/ProgramIcon.h"

#include <QSize>

namespace orv::ui {

namespace {

constexpr int BuiltInSizes[] = {16, 24, 32, 48, 64, 128, 256};

} // namespace

QString programIconName()
{
    return QStringLiteral("org.example.orvane.Orvane");
}

QIcon builtInProgramIcon()
{
    QIcon icon;
    for (const int size : BuiltInSizes)
        icon.addFile(QStringLiteral(":/icons/%1-%2.png").arg(programIconName()).arg(size), QSize(size, size));
    return icon;
}

QIcon programIcon()
{
    // A theme icon that exists by name but has no picture Qt can draw counts as missing.
    return QIcon::fromTheme(programIconName(), builtInProgramIcon());
}

} // namespace orv::ui
