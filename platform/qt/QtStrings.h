#pragma once
// Conversions between Qt's text and the std strings of the Qt-free libraries: messages are
// UTF-8, paths are the system's byte strings, the code is UTF-16 code units.

#include <QFile>
#include <QString>

#include <string>

namespace orv::ui {

inline QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string toUtf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// Paths go through Qt's file-name encoding, so a name that is not valid UTF-8 survives.
inline QString fromPath(const std::string& path)
{
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

inline std::string toPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

inline QString fromUtf16(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

inline std::u16string toUtf16(const QString& text)
{
    return text.toStdU16String();
}

} // namespace orv::ui
