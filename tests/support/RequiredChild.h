#pragma once
// A named child widget that a window test relies on: a missing one stops the test run at once,
// naming it, instead of failing later on a null pointer.

#include <QObject>
#include <QString>
#include <QWidget>
#include <QtGlobal>

namespace orv::test {

template <typename T = QWidget> T* requiredChild(const QObject& parent, const QString& name)
{
    T* found = parent.findChild<T*>(name);
    if (found == nullptr)
        qFatal("no widget %s", qPrintable(name));
    return found;
}

} // namespace orv::test
