#pragma once
// The removal confirmation dialog. It keeps no state of its own: the question, the caption
// choice, the pass count and the answer live in the shared state.

#include "operations/SharedState.h"

#include <QDialog>

namespace orv::ui {

class TForm4 : public QDialog {
    Q_OBJECT
public:
    TForm4(ops::SharedState& state, QWidget* owner);

private:
    ops::SharedState& m_state;
};

} // namespace orv::ui
