// Placeholder until the help window is built.

#include "help/Unit2.h"

namespace orv::ui {

TForm2::TForm2(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("The help"));
}

} // namespace orv::ui
