// Dialog frames: title and close only, and wide enough for the title.

#include "platform/qt/DialogFrame.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include <algorithm>

namespace orv::ui {

namespace {

// Room on each side of a centred title: a window icon with its margins on the left, three
// buttons with their spacing and margin on the right (the wider side counts on both).
constexpr int TitleSideRoom = 80;
// Title bars draw their text at least this many pixels high.
constexpr int LeastTitlePixels = 14;

} // namespace

void askTitleAndCloseOnly(QWidget& dialog)
{
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

int titleBarWidth(const QString& title)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(LeastTitlePixels, QFontInfo(font).pixelSize()));
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + 2 * TitleSideRoom;
}

void fitFrame(QMessageBox& box)
{
    askTitleAndCloseOnly(box);
    // The box sizes itself to its layout when shown: a spacer across its grid sets the least
    // width, the usual way to widen a message box.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(
            new QSpacerItem(titleBarWidth(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
            grid->rowCount(), 0, 1, grid->columnCount());
    }
}

} // namespace orv::ui
