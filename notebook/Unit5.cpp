// Placeholder until the notebook window is built.

#include "notebook/Unit5.h"

namespace orv::ui {

TForm5::TForm5(ops::SharedState& state, ops::Host& mainHost, QWidget* owner)
    : QWidget(owner, Qt::Window), m_state(state), m_host(mainHost)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Notebook"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_state.NotebookOpen = true;
}

} // namespace orv::ui
