#pragma once
// The removal confirmation dialog (TForm4). It keeps no state of its own: the question, the
// caption choice, the pass count and the answer live in the shared state. The caller sets
// RemovingFolder and RemovalQuestion, runs exec(), and then reads RemovalConfirmed and
// RemovalPasses. Under the question, one line says when the storage of the path in question
// may keep copies that an overwrite does not reach (RemovalStorage), and one when the file has
// other names whose content the wipe overwrites too (RemovalOtherNames); with both, the pass
// count and the buttons move down by a line.

#include "operations/SharedState.h"

#include <QDialog>

class QCloseEvent;
class QLabel;
class QPushButton;
class QRadioButton;
class QShowEvent;

namespace orv::ui {

class TForm4 : public QDialog {
    Q_OBJECT
public:
    TForm4(ops::SharedState& state, QWidget* owner);

public slots:
    void FormShow();
    void FormClose();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void RadioButton4Click();
    void RadioButton5Click();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    ops::SharedState& m_state;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr; // the storage line
    QLabel* Label3 = nullptr; // the other-names line
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    QRadioButton* RadioButton5 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
};

} // namespace orv::ui
