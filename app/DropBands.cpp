// The drop bands of a Wayland session: when they apply, where each lies, what it stands for,
// and how they are drawn.

#include "app/DropBands.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QStyle>

#include <algorithm>

namespace orv::ui {

bool isWaylandSession(const QString& platformName, const QString& waylandDisplay, const QString& sessionType)
{
    if (platformName.startsWith(QStringLiteral("wayland")))
        return true;
    if (platformName != QStringLiteral("xcb"))
        return false;
    return !waylandDisplay.isEmpty() ||
           sessionType.compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0;
}

bool runningInWaylandSession()
{
    return isWaylandSession(QGuiApplication::platformName(), qEnvironmentVariable("WAYLAND_DISPLAY"),
                            qEnvironmentVariable("XDG_SESSION_TYPE"));
}

QRect dropBandRect(DropBand band, const QRect& client)
{
    const int i = static_cast<int>(band);
    const int h = client.height();
    const int top = client.top() + i * h / 3;
    const int bottom = client.top() + (i + 1) * h / 3; // one past the band's last row
    return QRect(client.left(), top, client.width(), bottom - top);
}

DropBand dropBandAt(int y, const QRect& client)
{
    const int h = std::max(1, client.height());
    const long long row =
        std::clamp(static_cast<long long>(y) - client.top(), 0LL, static_cast<long long>(h) - 1);
    // Row r lies in band i when i*h/3 <= r < (i+1)*h/3, the bounds dropBandRect uses.
    for (int i = 2; i > 0; --i) {
        if (row >= static_cast<long long>(i) * h / 3)
            return static_cast<DropBand>(i);
    }
    return DropBand::Cipher;
}

Qt::KeyboardModifiers dropBandKeys(DropBand band)
{
    switch (band) {
    case DropBand::Decode:
        return Qt::ControlModifier;
    case DropBand::Wipe:
        return Qt::ShiftModifier;
    case DropBand::Cipher:
        break;
    }
    return Qt::NoModifier;
}

QRect dropBandCaptionRect(DropBand band, const QRect& client)
{
    const QRect r = dropBandRect(band, client);
    return r.adjusted(0, 0, 0, -r.height() / 3);
}

int dropBandBorder(const QRect& client)
{
    return std::max(3, std::max(12, client.height() / 12) / 6);
}

QRect dropBandIconRect(const QPoint& pointer, int iconSize)
{
    // From centred on the pointer to hanging below and right of it with the hot spot a quarter
    // in from its top left corner: the room of both.
    return QRect(pointer.x() - iconSize / 2, pointer.y() - iconSize / 2, iconSize + iconSize / 4,
                 iconSize + iconSize / 4);
}

QRect dropBandLineRect(DropBand band, const QRect& client, const QSize& text, const QPoint& pointer,
                       int iconSize)
{
    // Inside the lit band's border.
    const int border = dropBandBorder(client);
    const QRect r = dropBandRect(band, client).adjusted(0, border, 0, -border);
    const int height = std::min(text.height(), r.height());
    const auto at = [&r, height](int top) {
        return QRect(r.left(), std::clamp(top, r.top(), r.bottom() + 1 - height), r.width(), height);
    };
    // The rows of the centred text that the drag's icon hides in a line.
    const QRect icon = dropBandIconRect(pointer, iconSize);
    const auto hidden = [&icon, &text](const QRect& line) {
        return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, text, line).intersected(icon).height();
    };
    // Right under the caption while the icon leaves it clear; else on the band's edge away from
    // the pointer (its top edge when the pointer is in the lower half, over the caption), or on
    // the other edge when that one is clear; in a band too low for any clear place, where the
    // icon hides least.
    const QRect underCaption = at(dropBandCaptionRect(band, client).bottom() + 1 - height / 2);
    const QRect top = at(r.top());
    const QRect bottom = at(r.bottom() + 1 - height);
    const bool lowerHalf = pointer.y() >= r.center().y();
    const QRect candidates[] = {underCaption, lowerHalf ? top : bottom, lowerHalf ? bottom : top};
    const QRect* best = &candidates[0];
    for (const QRect& line : candidates) {
        if (hidden(line) == 0)
            return line;
        if (hidden(line) < hidden(*best))
            best = &line;
    }
    return *best;
}

DropBandsOverlay::DropBandsOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DropBands"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

QString DropBandsOverlay::caption(DropBand band, bool folders)
{
    switch (band) {
    case DropBand::Decode:
        return folders ? QStringLiteral("Decode folder") : QStringLiteral("Decode");
    case DropBand::Wipe:
        return folders ? QStringLiteral("Wipe folder") : QStringLiteral("Wipe");
    case DropBand::Cipher:
        break;
    }
    return folders ? QStringLiteral("Cipher folder") : QStringLiteral("Cipher");
}

void DropBandsOverlay::showBands(DropBand highlighted, bool folders, bool refused)
{
    if (!isVisible() || highlighted != m_highlighted || folders != m_folders || refused != m_refused) {
        m_highlighted = highlighted;
        m_folders = folders;
        m_refused = refused;
        update();
    }
    show();
}

QColor DropBandsOverlay::fill(DropBand band, Look look)
{
    // Each band in the colour of its captions on the window: navy for cipher and decode (two
    // shades, so the border between them shows), red for wipe. A refused band turns grey,
    // paler than any band, so it reads as nothing to drop on.
    static const QColor plain[3] = {QColor(0xCC, 0xE4, 0xFF), QColor(0xE4, 0xDA, 0xFF),
                                    QColor(0xFF, 0xE0, 0xE0)};
    static const QColor lit[3] = {QColor(0x80, 0xC0, 0xFF), QColor(0xB8, 0xA4, 0xFF),
                                  QColor(0xFF, 0xA0, 0xA0)};
    const auto i = static_cast<std::size_t>(band);
    switch (look) {
    case Look::Lit:
        return lit[i];
    case Look::Refused:
        return QColor(0xEC, 0xEC, 0xEC);
    case Look::Plain:
        break;
    }
    return plain[i];
}

void DropBandsOverlay::paintEvent(QPaintEvent*)
{
    // The bands are opaque: while a drag hovers they are all the window offers, and nothing
    // under them competes. The one under the pointer is lit, with a border in its ink, or, when
    // its drop would be refused, dimmed with its caption greyed.
    const QColor inks[3] = {QColor(0x00, 0x00, 0x80), QColor(0x00, 0x00, 0x80), QColor(0xB0, 0x00, 0x00)};
    QPainter painter(this);
    const int pixels = std::max(12, height() / 12);
    for (int i = 0; i < 3; ++i) {
        const auto band = static_cast<DropBand>(i);
        const bool under = band == m_highlighted;
        const bool lit = under && !m_refused;
        const QRect r = dropBandRect(band, rect());
        painter.fillRect(r, fill(band, lit ? Look::Lit : under ? Look::Refused : Look::Plain));
        if (lit) {
            const int pen = dropBandBorder(rect());
            painter.setPen(QPen(inks[i], pen));
            painter.drawRect(r.adjusted(pen / 2, pen / 2, -(pen + 1) / 2, -(pen + 1) / 2));
        }
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(lit ? pixels * 5 / 4 : pixels);
        font.setBold(lit);
        painter.setFont(font);
        QColor ink = under && m_refused ? QColor(0x80, 0x80, 0x80) : inks[i];
        ink.setAlpha(lit ? 255 : 170);
        painter.setPen(ink);
        // The caption sits in the band's upper part; the line that says what a drop does goes
        // under it (dropBandLineRect).
        painter.drawText(dropBandCaptionRect(band, rect()), Qt::AlignCenter, caption(band, m_folders));
    }
}

} // namespace orv::ui
