// Qt's dialogs' settings sent nowhere while they live.

#include "platform/qt/NoSettingsTrace.h"

#include <QFileInfo>

namespace orv::ui {

namespace {

// No folder can ever be made under a device file, so not even an empty settings file or a lock
// file is created there, whoever runs the program.
const QString Nowhere = QStringLiteral("/dev/null");

} // namespace

QString NoSettingsTrace::userPath(QSettings::Format format)
{
    // Qt offers no reader of the path: a settings object of an organization alone names the
    // file "<path>/<organization>.<extension>". Making it reads the file at most, never writes.
    const QSettings probe(format, QSettings::UserScope, QStringLiteral("probe"));
    return QFileInfo(probe.fileName()).path();
}

NoSettingsTrace::NoSettingsTrace()
    : m_native(userPath(QSettings::NativeFormat)), m_ini(userPath(QSettings::IniFormat))
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Nowhere);
}

NoSettingsTrace::~NoSettingsTrace()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_native);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_ini);
}

} // namespace orv::ui
