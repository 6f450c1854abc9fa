#pragma once
// The notebook window: free text stored only enciphered with the main window's code.

#include "operations/Host.h"
#include "operations/SharedState.h"

#include <QWidget>

namespace orv::ui {

class TForm5 : public QWidget {
    Q_OBJECT
public:
    // `mainHost` is the main window's host: the notebook reads the code, its changed mark and the
    // strength switch through it and shows its messages with it.
    TForm5(ops::SharedState& state, ops::Host& mainHost, QWidget* owner);

private:
    ops::SharedState& m_state;
    ops::Host& m_host;
};

} // namespace orv::ui
