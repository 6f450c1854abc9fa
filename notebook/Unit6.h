#pragma once
// The save-changes prompt: asked when a notebook whose text was changed is closed. The answer
// goes to SaveAnswer of the shared state before the prompt's exec() returns.

#include "operations/SharedState.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace orv::ui {

class TForm6 : public QDialog {
    Q_OBJECT
public:
    TForm6(ops::SharedState& state, QWidget* owner);

    // Every way the prompt closes passes here (its buttons, the close box, Escape).
    void done(int result) override;

public slots:
    void Button1Click(); // "Yes"
    void Button2Click(); // "No"
    void Button3Click(); // "Cancellation"

private:
    void FormClose();

    ops::SharedState& m_state;
    QLabel* m_label1 = nullptr;
    QLabel* m_label2 = nullptr;
    QPushButton* m_button1 = nullptr;
    QPushButton* m_button2 = nullptr;
    QPushButton* m_button3 = nullptr;
};

} // namespace orv::ui
