// The removal confirmation dialog: the question, a line on what the storage may keep, the pass
// count as five radio buttons, "Yes" and "No". Positions are those of a 96 dpi screen, scaled to
// the screen's logical dpi.

#include "removal/Unit4.h"

#include "platform/qt/WindowMetrics.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace orv::ui {

namespace {

// A label that wraps its text inside its fixed area, breaking a long name anywhere when it has
// no blank, and cuts off whatever does not fit below.
class WrappingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QString shown = text();
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        painter.drawText(QRectF(contentsRect()), shown, option);
    }
};

constexpr std::array<std::uint8_t, 5> PassChoices = {2, 4, 6, 8, 10};
constexpr std::array<int, 5> PassLefts = {112, 176, 240, 312, 376};

// Places of the 96-dpi layout: the lines under the question, one below the other, and the pass
// count and the buttons under them.
constexpr int LinesTop = 81;
constexpr int LineHeight = 15;
constexpr int PassTop = 96;
constexpr int ButtonTop = 136;
constexpr int YesLeft = 256;
constexpr int NoLeft = 384;
constexpr int DialogHeight = 180;

// The line under the question for a file with other names.
QString otherNamesLine()
{
    return QStringLiteral("This file has other names: wiping overwrites their content too.");
}

// The line under the question for storage that may keep copies an overwrite does not reach;
// empty where there is nothing to say. Each fits the line's width in one line.
QString storageLine(platform::StorageKind kind)
{
    switch (kind) {
    case platform::StorageKind::SolidState:
        return QStringLiteral(
            "This is a solid-state disk: overwriting may not reach every old copy of the data.");
    case platform::StorageKind::CopyOnWrite:
        return QStringLiteral(
            "This is a copy-on-write file system: overwriting may not reach every old copy.");
    case platform::StorageKind::Remote:
        return QStringLiteral(
            "This is a network or FUSE file system: overwriting may not reach every old copy.");
    case platform::StorageKind::Plain:
        break;
    }
    return {};
}

} // namespace

TForm4::TForm4(ops::SharedState& state, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      m_state(state)
{
    setObjectName(QStringLiteral("Form4"));
    const WindowMetrics metrics(*this);
    const auto px = [&metrics](int value) { return metrics.px(value); };
    const auto place = [&metrics](QWidget* widget, int left, int top, int width, int height) {
        widget->setGeometry(metrics.rect(left, top, width, height));
    };
    const auto fontOf = [&metrics](int pixels) {
        return metrics.pixelFont(QFont(QStringLiteral("DejaVu Sans")), pixels);
    };

    setWindowTitle(QStringLiteral("Acknowledgement of removal of a file"));
    setFixedSize(px(515), px(DialogHeight));
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(94, 253, 182));
    setPalette(background);
    setAutoFillBackground(true);
    setFont(fontOf(11));

    Label1 = new WrappingLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    place(Label1, 24, 24, 465, 57);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setFont(fontOf(16));
    QPalette navy = Label1->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Label1->setPalette(navy);

    // Lines in the dialog's own font between the question's area and the pass count, placed
    // when the dialog is shown.
    const auto makeLine = [&](const char* name) {
        auto* line = new QLabel(this);
        line->setObjectName(QString::fromLatin1(name));
        place(line, 24, LinesTop, 465, LineHeight);
        line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        line->setPalette(navy);
        line->hide();
        return line;
    };
    Label2 = makeLine("Label2");
    Label3 = makeLine("Label3");

    std::array<QRadioButton**, 5> radios = {&RadioButton1, &RadioButton2, &RadioButton3, &RadioButton4,
                                            &RadioButton5};
    for (std::size_t i = 0; i < radios.size(); ++i) {
        auto* radio = new QRadioButton(QString::number(PassChoices[i]), this);
        radio->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        place(radio, PassLefts[i], PassTop, 41, 17);
        radio->setFont(fontOf(13));
        *radios[i] = radio;
    }
    connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RadioButton1Click();
    });
    connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RadioButton2Click();
    });
    connect(RadioButton3, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RadioButton3Click();
    });
    connect(RadioButton4, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RadioButton4Click();
    });
    connect(RadioButton5, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RadioButton5Click();
    });

    const auto makeButton = [&](const char* name, const QString& caption, int left) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QString::fromLatin1(name));
        place(button, left, ButtonTop, 75, 25);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(fontOf(13));
        // Neither button answers Enter: the user has to pick one.
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    };
    Button1 = makeButton("Button1", QStringLiteral("Yes"), YesLeft);
    QPalette black = Button1->palette();
    black.setColor(QPalette::ButtonText, Qt::black);
    Button1->setPalette(black);
    Button2 = makeButton("Button2", QStringLiteral("No"), NoLeft);
    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm4::Button2Click);

    setTabOrder(RadioButton1, RadioButton2);
    setTabOrder(RadioButton2, RadioButton3);
    setTabOrder(RadioButton3, RadioButton4);
    setTabOrder(RadioButton4, RadioButton5);
    setTabOrder(RadioButton5, Button1);
    setTabOrder(Button1, Button2);
}

void TForm4::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm4::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}

void TForm4::FormShow()
{
    setWindowTitle(m_state.RemovingFolder ? QStringLiteral("Acknowledgement of removal of a Folder")
                                          : QStringLiteral("Acknowledgement of removal of a file"));
    Label1->setText(QString::fromStdString(m_state.RemovalQuestion));
    // The lines that apply, one below the other; a second line moves what is under them down.
    const WindowMetrics metrics(*this);
    int top = LinesTop;
    for (const auto& [label, text] :
         {std::pair{Label2, storageLine(m_state.RemovalStorage)},
          std::pair{Label3, m_state.RemovalOtherNames ? otherNamesLine() : QString()}}) {
        label->setText(text);
        label->setVisible(!text.isEmpty());
        if (text.isEmpty())
            continue;
        label->setGeometry(metrics.rect(24, top, 465, LineHeight));
        top += LineHeight;
    }
    const int shift = std::max(0, top - PassTop);
    const std::array<QRadioButton*, 5> radios = {RadioButton1, RadioButton2, RadioButton3, RadioButton4,
                                                 RadioButton5};
    for (std::size_t i = 0; i < radios.size(); ++i)
        radios[i]->setGeometry(metrics.rect(PassLefts[i], PassTop + shift, 41, 17));
    Button1->setGeometry(metrics.rect(YesLeft, ButtonTop + shift, 75, 25));
    Button2->setGeometry(metrics.rect(NoLeft, ButtonTop + shift, 75, 25));
    setFixedSize(metrics.px(515), metrics.px(DialogHeight + shift));
    m_state.RemovalConfirmed = false;
    for (std::size_t i = 0; i < radios.size(); ++i) {
        if (PassChoices[i] == m_state.RemovalPasses)
            radios[i]->setChecked(true);
    }
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

// Closing by the close box, like "No", leaves RemovalConfirmed cleared; the caller owns the
// instance, which goes when its exec() returns.
void TForm4::FormClose()
{
}

void TForm4::RadioButton1Click()
{
    m_state.RemovalPasses = 2;
}
void TForm4::RadioButton2Click()
{
    m_state.RemovalPasses = 4;
}
void TForm4::RadioButton3Click()
{
    m_state.RemovalPasses = 6;
}
void TForm4::RadioButton4Click()
{
    m_state.RemovalPasses = 8;
}
void TForm4::RadioButton5Click()
{
    m_state.RemovalPasses = 10;
}

void TForm4::Button1Click()
{
    m_state.RemovalConfirmed = true;
    accept();
}

void TForm4::Button2Click()
{
    reject();
}

} // namespace orv::ui
