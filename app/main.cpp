// Start-up: the process keeps the code out of core dumps, then the main window runs until it
// is closed.

#include "app/Application.h"
#include "app/Unit1.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

// The code and the key stream live in this process's memory: no core dump, no ptrace by
// other processes of the same user.
void keepMemoryPrivate()
{
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    rlimit none{};
    setrlimit(RLIMIT_CORE, &none);
}

bool displayAvailable()
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv)
{
    keepMemoryPrivate();
    std::setlocale(LC_ALL, "");
    if (!displayAvailable()) {
        std::fputs("orvane: no display found (set DISPLAY or WAYLAND_DISPLAY)\n", stderr);
        return 1;
    }
    orv::ui::Application app(argc, argv);
    orv::ui::TForm1 form;
    // A file or folder the desktop opens with the program waits for Cipher or Decode.
    form.takeStartArguments(QCoreApplication::arguments().mid(1));
    form.show();
    return app.exec();
}
