// The Caps Lock hint and where its state comes from.

#include "app/CapsLockHint.h"

#include <QGuiApplication>
#include <QKeyEvent>

#if defined(ORV_HAVE_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace orv::ui {

bool capsLockHintShown(bool fieldHasFocus, std::optional<bool> capsLockOn)
{
    return fieldHasFocus && capsLockOn.value_or(false);
}

std::optional<bool> platformCapsLockState()
{
#if defined(ORV_HAVE_XCB)
    auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr)
        return std::nullopt;
    // The pointer query answers with the core state of the modifiers, the locked ones included.
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr);
    if (reply == nullptr)
        return std::nullopt;
    const bool on = (reply->mask & XCB_MOD_MASK_LOCK) != 0;
    std::free(reply);
    return on;
#else
    return std::nullopt;
#endif
}

CapsLockHint::CapsLockHint(QWidget* field, QWidget* parent, StateSource source)
    : QLabel(QStringLiteral("Caps Lock is on"), parent), m_field(field), m_source(std::move(source))
{
    setObjectName(QStringLiteral("CapsLockHint"));
    setAccessibleName(text());
    hide();
    m_field->installEventFilter(this);
}

void CapsLockHint::refresh()
{
    setVisible(capsLockHintShown(m_field->hasFocus(), m_field->hasFocus() ? m_source() : std::nullopt));
}

bool CapsLockHint::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Hide:
            refresh();
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Caps Lock locks on its press and may unlock on its release: both are asked about.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_CapsLock)
                refresh();
            break;
        default:
            break;
        }
    }
    return QLabel::eventFilter(watched, event);
}

} // namespace orv::ui
