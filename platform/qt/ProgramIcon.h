#pragma once
// The program's icon: the desktop's icon theme holds it under the program's id where the
// program is installed; a copy of the same pictures is built into the program for where it is
// not (a build run in place, a theme without it).

#include <QIcon>
#include <QString>

namespace orv::ui {

// The icon's name in the icon theme, the program's id (as its desktop entry is named).
QString programIconName();

// The pictures built into the program, 16 to 256 pixels square.
QIcon builtInProgramIcon();

// The theme's icon when the theme has it, otherwise the built-in one.
QIcon programIcon();

} // namespace orv::ui
