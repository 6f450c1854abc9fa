// The save-changes prompt of the notebook: "Yes", "No" or "Cancellation".

#include "notebook/Unit6.h"

#include "platform/qt/WindowMetrics.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include <algorithm>

namespace orv::ui {

TForm6::TForm6(ops::SharedState& state, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      m_state(state)
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Notebook"));
    const WindowMetrics metrics(*this);
    setFixedSize(metrics.px(389), metrics.px(149));
    setFont(metrics.pixelFont(font(), 11));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(79, 255, 167));
    setPalette(pal);
    setAutoFillBackground(true);

    // A label keeps its design place and size as its least, and grows to its text where the font
    // in use is wider or taller; the prompt grows with it.
    QSize client(metrics.px(389), metrics.px(149));
    const auto makeLabel = [this, &metrics, &client](const char* name, const QString& text, int x, int y,
                                                     int w, int h) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QString::fromUtf8(name));
        label->setFont(metrics.pixelFont(font(), 16));
        QRect place = metrics.rect(x, y, w, h);
        place.setSize(place.size().expandedTo(label->sizeHint()));
        label->setGeometry(place);
        client.setWidth(std::max(client.width(), place.right() + 1 + metrics.px(x)));
        return label;
    };
    m_label1 = makeLabel("Label1", QStringLiteral("The text has been changed."), 32, 24, 197, 20);
    m_label2 = makeLabel("Label2", QStringLiteral("To save changes?"), 32, 56, 129, 20);
    setFixedSize(client);

    const auto makeButton = [this, &metrics](const char* name, const QString& text, int x, int w) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromUtf8(name));
        button->setFont(metrics.pixelFont(font(), 13));
        button->setGeometry(metrics.rect(x, 104, w, 25));
        // None of the buttons answers Return or Escape on its own.
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    };
    m_button1 = makeButton("Button1", QStringLiteral("Yes"), 48, 75);
    m_button2 = makeButton("Button2", QStringLiteral("No"), 154, 75);
    m_button3 = makeButton("Button3", QStringLiteral("Cancellation"), 272, 89);
    setTabOrder(m_button1, m_button2);
    setTabOrder(m_button2, m_button3);
    m_button1->setFocus();

    connect(m_button1, &QPushButton::clicked, this, &TForm6::Button1Click);
    connect(m_button2, &QPushButton::clicked, this, &TForm6::Button2Click);
    connect(m_button3, &QPushButton::clicked, this, &TForm6::Button3Click);
}

void TForm6::Button1Click()
{
    m_state.SaveAnswer = ops::SaveAnswerValue::Yes;
    close();
}

void TForm6::Button2Click()
{
    m_state.SaveAnswer = ops::SaveAnswerValue::No;
    close();
}

void TForm6::Button3Click()
{
    close();
}

void TForm6::FormClose()
{
    // Cancellation, the close box and Escape leave no answer: that is Cancel.
    if (m_state.SaveAnswer == ops::SaveAnswerValue::None)
        m_state.SaveAnswer = ops::SaveAnswerValue::Cancel;
}

void TForm6::done(int result)
{
    FormClose();
    QDialog::done(result);
}

} // namespace orv::ui
