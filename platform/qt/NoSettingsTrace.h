#pragma once
// Keeps Qt's own dialogs from recording anything: Qt's file dialog stores its folder history and
// last folder, and its colour dialog the custom colours, in the user's Qt settings when it
// closes, telling anyone who reads the home folder where the secret files live.

#include <QSettings>
#include <QString>

namespace orv::ui {

// While it lives, the user's settings files (both file formats) are sent where no file can be
// made: Qt's dialogs read them as empty and write nothing. Construct it before a dialog and let
// it end after the dialog is destroyed; the previous places are restored. Qt's own memory of the
// folder visited last goes with them, so the program tells every file dialog where to start
// (the host keeps the last folder chosen, in memory only).
class NoSettingsTrace {
public:
    NoSettingsTrace();
    ~NoSettingsTrace();
    NoSettingsTrace(const NoSettingsTrace&) = delete;
    NoSettingsTrace& operator=(const NoSettingsTrace&) = delete;

    // The folder that holds the user's settings of `format` now.
    static QString userPath(QSettings::Format format);

private:
    QString m_native;
    QString m_ini;
};

} // namespace orv::ui
