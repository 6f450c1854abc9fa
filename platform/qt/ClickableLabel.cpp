// The clickable caption, its keyboard activation, its focus underline and its accessible
// interface (a push button with a press action).

#include "platform/qt/ClickableLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace orv::ui {

namespace {

// What assistive tools see of a caption: a push button named by its text, described by its hint,
// that can be pressed (and focused, as any focusable widget).
class ClickableLabelAccessible : public QAccessibleWidget {
public:
    explicit ClickableLabelAccessible(ClickableLabel* label) : QAccessibleWidget(label, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return label()->buttonName();
        case QAccessible::Description:
            if (!label()->accessibleDescription().isEmpty())
                return label()->accessibleDescription();
            return label()->toolTip();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (label()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction())
            label()->click();
        else
            QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        if (actionName == pressAction())
            return {QStringLiteral("Space"), QStringLiteral("Return")};
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }

private:
    ClickableLabel* label() const { return static_cast<ClickableLabel*>(widget()); }
};

QAccessibleInterface* clickableLabelFactory(const QString& className, QObject* object)
{
    if (className == QLatin1StringView(ClickableLabel::staticMetaObject.className())) {
        if (auto* label = qobject_cast<ClickableLabel*>(object))
            return new ClickableLabelAccessible(label);
    }
    return nullptr;
}

} // namespace

ClickableLabel::ClickableLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(clickableLabelFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setCursor(Qt::PointingHandCursor);
    // Tab only: a mouse click keeps the focus where it was (in the code field, say).
    setFocusPolicy(Qt::TabFocus);
}

void ClickableLabel::click()
{
    if (isEnabled())
        emit clicked();
}

QString ClickableLabel::buttonName() const
{
    const QString name = accessibleName().trimmed();
    return name.isEmpty() ? text().trimmed() : name;
}

void ClickableLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        event->accept();
        if (rect().contains(event->position().toPoint()))
            emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void ClickableLabel::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && held == Qt::NoModifier) {
        event->accept();
        if (!event->isAutoRepeat())
            click();
        return;
    }
    QLabel::keyPressEvent(event);
}

// The focus shows as a thin underline of the caption's own colour under its text, where an
// underlined font would draw it: nothing moves, and without the focus the caption is unchanged.
void ClickableLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    const QString caption = text();
    const QString trimmed = caption.trimmed();
    if (trimmed.isEmpty())
        return;
    const QFontMetrics metrics(font());
    const QRect textRect =
        style()->itemTextRect(metrics, contentsRect().adjusted(margin(), margin(), -margin(), -margin()),
                              static_cast<int>(alignment().toInt()), isEnabled(), caption);
    const qsizetype lead = caption.indexOf(trimmed);
    const int left = textRect.left() + metrics.horizontalAdvance(caption.left(lead));
    const int width = metrics.horizontalAdvance(trimmed);
    const int thickness = std::max(1, metrics.lineWidth());
    const int y = std::min(textRect.top() + metrics.ascent() + metrics.underlinePos(), height() - thickness);
    QPainter painter(this);
    painter.fillRect(QRect(left, y, width, thickness), palette().color(foregroundRole()));
}

void ClickableLabel::focusInEvent(QFocusEvent* event)
{
    QLabel::focusInEvent(event);
    update();
}

void ClickableLabel::focusOutEvent(QFocusEvent* event)
{
    QLabel::focusOutEvent(event);
    update();
}

} // namespace orv::ui
