// Every text of every window shows whole, offscreen: the main window in both modes with each
// banner, the counters and the status line, the help, the removal dialog, the notebook, its
// save-changes prompt and the message boxes. Each window is walked control by control, in the
// fonts of the desktops (and one that does not exist, which Qt replaces); a label, a caption or a
// button whose text is wider or taller than its room, or that reaches out of its window, fails.
// CTest runs it at three screen scales: the offscreen screen is given the logical DPI of each,
// which Qt turns into device pixels per pixel, as on a desktop set to that scale.

#include "app/Unit1.h"
#include "help/Unit2.h"
#include "notebook/Unit5.h"
#include "notebook/Unit6.h"
#include "operations/SharedState.h"
#include "removal/Removal.h"
#include "removal/Unit4.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QDir>

#include <memory>

using namespace orv;

namespace {

// What a control needs to show its text whole, the room it has for it, and how the text sits in
// that room.
struct TextRoom {
    QSize need;
    QRect room;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;

    // Where the text is drawn: `need` placed in `room` by the alignment.
    QRect textRect() const { return QStyle::alignedRect(Qt::LeftToRight, alignment, need, room); }
};

std::optional<TextRoom> textRoomOf(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty())
            return std::nullopt;
        const int margin = label->margin() + std::max(0, label->indent());
        const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        if (label->wordWrap())
            return TextRoom{QSize(room.width(), label->heightForWidth(label->width())), label->rect(),
                            label->alignment()};
        return TextRoom{label->fontMetrics().size(Qt::TextShowMnemonic, label->text()), room,
                        label->alignment()};
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (button->text().isEmpty())
            return std::nullopt;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(button) != nullptr)
            contents = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton*>(button) != nullptr)
            contents = QStyle::SE_RadioButtonContents;
        QRect room = button->style()->subElementRect(contents, &option, button);
        if (contents == QStyle::SE_PushButtonContents) {
            const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button) / 2;
            room.adjust(margin, 0, -margin, 0);
        }
        return TextRoom{button->fontMetrics().size(Qt::TextShowMnemonic, button->text()), room,
                        contents == QStyle::SE_PushButtonContents ? Qt::Alignment(Qt::AlignCenter)
                                                                  : Qt::AlignLeft | Qt::AlignVCenter};
    }
    return std::nullopt;
}

// Names each shown control of `window` whose text is cut.
QStringList cutTexts(QWidget* window)
{
    QStringList cut;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        if (widget != window && !widget->isVisibleTo(window))
            continue;
        const QString name = window->objectName() + QLatin1Char('/') + widget->objectName() +
                             QStringLiteral(" (") + QString::fromLatin1(widget->metaObject()->className()) +
                             QLatin1Char(')');
        const std::optional<TextRoom> text = textRoomOf(widget);
        if (!text)
            continue;
        if (text->need.width() > text->room.width() || text->need.height() > text->room.height())
            cut << QStringLiteral("%1: needs %2x%3, has %4x%5")
                       .arg(name)
                       .arg(text->need.width())
                       .arg(text->need.height())
                       .arg(text->room.width())
                       .arg(text->room.height());
        // The text inside each of the control's parents, up to the window.
        QRect area = text->textRect();
        for (QWidget* w = widget; w != window && w->parentWidget() != nullptr; w = w->parentWidget()) {
            area.translate(w->pos());
            if (!w->parentWidget()->rect().contains(area)) {
                const QRect parent = w->parentWidget()->rect();
                cut << QStringLiteral("%1: its text at %2,%3 %4x%5 reaches out of %6 (%7x%8)")
                           .arg(name)
                           .arg(area.x())
                           .arg(area.y())
                           .arg(area.width())
                           .arg(area.height())
                           .arg(w->parentWidget()->objectName())
                           .arg(parent.width())
                           .arg(parent.height());
                break;
            }
        }
    }
    return cut;
}

// The room a title needs in a title bar drawn on the client's side (Qt's own decoration on
// Wayland): the title centred, clear of the window icon on the left (3 + 5 + 22 + 5 pixels) and
// of three 18-pixel buttons with their spacing and margin on the right (77 pixels).
int titleBarNeed(const QString& title)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(14, QFontInfo(font).pixelSize()));
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + 2 * 77;
}

// Shows `window`, lets it lay itself out, and gives what is cut in it, under `label`.
QStringList shownCutTexts(QWidget* window, const QString& label)
{
    window->show();
    QCoreApplication::processEvents();
    QStringList cut = cutTexts(window);
    for (QString& line : cut)
        line.prepend(label + QStringLiteral(": "));
    return cut;
}

} // namespace

class TextsFitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        qInfo("screen at %g dpi, %g device pixels to a pixel", screen->logicalDotsPerInchX(),
              screen->devicePixelRatio());
    }

    void everyTextFits_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("points");
        // The desktops' own fonts at their sizes (Xfce, GNOME, KDE, and a common replacement).
        QTest::newRow("DejaVu Sans 10") << "DejaVu Sans" << 10;
        QTest::newRow("Cantarell 11") << "Cantarell" << 11;
        QTest::newRow("Noto Sans 10") << "Noto Sans" << 10;
        QTest::newRow("Liberation Sans 10") << "Liberation Sans" << 10;
        QTest::newRow("a font that is not there") << "No Such Font Orvane" << 11;
    }

    void everyTextFits()
    {
        QFETCH(QString, family);
        QFETCH(int, points);
        const QFont before = QApplication::font();
        QApplication::setFont(QFont(family, points));
        QStringList cut;

        {
            ui::TForm1 form;
            form.resize(form.minimumSize());
            cut << shownCutTexts(&form, QStringLiteral("file mode"));
            // The three banners share a place: each in turn.
            for (const char* banner : {"Label2", "Label13", "Label17"}) {
                auto* label = form.findChild<QLabel*>(QString::fromLatin1(banner));
                label->show();
                cut << shownCutTexts(&form, QString::fromLatin1(banner));
                label->hide();
            }
            form.host().showCounters("In total files  1234567", "It is ciphered files  1234567");
            form.findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->click();
            cut << shownCutTexts(&form, QStringLiteral("folder mode, counters"));
            auto* hint = form.findChild<QLabel*>(QStringLiteral("Label21"));
            hint->show();
            cut << shownCutTexts(&form, QStringLiteral("F3 hint"));
        }
        {
            ui::TForm2 help(nullptr);
            cut << shownCutTexts(&help, QStringLiteral("help"));
        }
        for (const bool folder : {false, true}) {
            ops::SharedState state;
            state.RemovingFolder = folder;
            state.RemovalQuestion = removal::removalQuestion(
                folder ? removal::FolderQuestion : removal::FileQuestion, "Secret Plans 2024-03 final.xlsx");
            state.RemovalStorage = platform::StorageKind::Remote;
            ui::TForm4 removal(state, nullptr);
            cut << shownCutTexts(&removal, QStringLiteral("removal"));
            if (removal.width() < titleBarNeed(removal.windowTitle()))
                cut << QStringLiteral("removal: too narrow for its title");
        }
        {
            ops::SharedState state;
            state.StartDir = QDir::tempPath().toStdString() + "/orvane-fit-nowhere";
            ui::TForm1 main;
            ui::TForm5 notebook(state, main.host(), nullptr);
            cut << shownCutTexts(&notebook, QStringLiteral("notebook"));
            auto* kept = notebook.findChild<QLabel*>(QStringLiteral("Label4"));
            kept->show();
            cut << shownCutTexts(&notebook, QStringLiteral("notebook, text kept"));
            ui::TForm6 prompt(state, &notebook);
            cut << shownCutTexts(&prompt, QStringLiteral("prompt"));
            if (prompt.width() < titleBarNeed(prompt.windowTitle()))
                cut << QStringLiteral("prompt: too narrow for its title");
            notebook.discardWithoutClosingSteps();
        }
        // The message boxes as the host shows them: the shortest, a long one of two lines.
        for (const char* text :
             {"There is no code", "This file is ciphered and transformed to the digital text \r\n"
                                  "Include a sign \"Digital t.\"."}) {
            ui::TForm1 form;
            QStringList boxCut;
            QTimer::singleShot(0, &form, [&boxCut] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr)
                    return;
                boxCut << cutTexts(box);
                if (box->width() < titleBarNeed(box->windowTitle()))
                    boxCut
                        << QStringLiteral("message box: %1 wide, too narrow for its title").arg(box->width());
                box->button(QMessageBox::Ok)->click();
            });
            form.host().showMessage(text);
            cut << boxCut;
        }

        QApplication::setFont(before);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TextsFitTest)
#include "TextsFitTest.moc"
