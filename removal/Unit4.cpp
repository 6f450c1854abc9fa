// Placeholder until the removal dialog is built.

#include "removal/Unit4.h"

namespace orv::ui {

TForm4::TForm4(ops::SharedState& state, QWidget* owner) : QDialog(owner), m_state(state)
{
    setObjectName(QStringLiteral("Form4"));
    m_state.RemovalConfirmed = false;
}

} // namespace orv::ui
