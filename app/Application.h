#pragma once
// The application object. Its notify() is the last net under every event handler: a failure
// that escapes a handler is shown in one error box instead of ending the program.

#include <QApplication>

namespace orv::ui {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace orv::ui
