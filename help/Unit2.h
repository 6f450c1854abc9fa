#pragma once
// The help window: a fixed help text and two buttons that open the program's web sites.

#include <QDialog>

namespace orv::ui {

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* owner);
};

} // namespace orv::ui
