// The help window: the program's help text and the two web-site buttons.

#include "help/Unit2.h"

#include "platform/qt/WindowMetrics.h"

#include <QColor>
#include <QDesktopServices>
#include <QFont>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>

#include <iterator>

namespace orv::ui {

namespace {

// The help text, line by line as shown. Several lines are kept exactly as the program has
// always shown them; the line breaks fall mostly inside sentences.
constexpr const char* HelpText[] = {
    /* 1 */ "Place \"Orvane\" in a folder and deduce a label.",
    /* 2 */ "That is: keep the program in a folder of its own and put a shortcut",
    /* 3 */ "to it on the desktop or in the menu, so that it is always at hand.",
    /* 4 */ "\"Orvane\" enciphers files of any kind and of any size: texts, pictures,",
    /* 5 */ "archives, music, video. Every byte of a ciphered file depends on the code.",
    /* 6 */ "The code is any text, in any languages and scripts, typed into the field",
    /* 7 */ "under the word CODE. The more different symbols the code holds, the stronger",
    /* 8 */ "is the cipher. The size of the code is not limited: from 1 to 1200000",
    /* 9 */ "symbols and more.",
    /* 10 */ "To encipher a file, click the caption \"Cipher\", choose the file in the",
    /* 11 */ "window that opens, then give the name of the ciphered file in the next",
    /* 12 */ "window. Or drag a file with the left button of the mouse into the program",
    /* 13 */ "window: the ciphered file appears in the folder \"C Files\" beside it.",
    /* 14 */ "If the tag \" Text\" is set, the ciphered file is written as a text of letters;",
    /* 15 */ "if the tag \"Digital t.\" is set, as a text of digits. Such files can be sent",
    /* 16 */ "as ordinary text. Long ciphered text files are better not opened in",
    /* 17 */ "a text editor: they are large, and an editor can spoil them.",
    /* 18 */ "To decipher a file, click the caption \"Decode\", choose the ciphered file",
    /* 19 */ "and give the name of the deciphered file.",
    /* 20 */ "All too most to do at file decoding, (drag a file,",
    /* 21 */ "Having pressed Ctrl + the left button of the mouse in a program window).",
    /* 22 */ "On Wayland no key reaches the window: drop on the band \"Decode\" or \"Wipe\".",
    /* 23 */ "The caption \"Hide\" hides the code, so that nobody near the screen can",
    /* 24 */ "read it; the caption \"Show\" shows it again.",
    /* 25 */ "To remove a file so that it cannot be restored, click the caption",
    /* 26 */ "\"to remove a file\" and choose the file. Before the file is deleted,",
    /* 27 */ "\"Orvane\" writes over every byte of it, so its contents cannot be",
    /* 28 */ "read back from the disk. To choose the number of passes, that is of",
    /* 29 */ "writes over the file (2, 4, 6, 8 or 10), for a",
    /* 30 */ "Multiple record, to 10 times 1 and 0 on too place of a disk, where",
    /* 31 */ "There was a file, take advantage of switches in a window",
    /* 32 */ "\"Acknowledgement of removal of a file\", or drag a file, having pressed a key",
    /* 33 */ " Shift+левая The mouse button in a program window.",
    /* 34 */ "How strong is the cipher? Every symbol of the code can take about",
    /* 35 */ "1000 different values: letters, digits and signs of many languages.",
    /* 36 */ "With a code of 1200000 symbols, whoever searches for the code has",
    /* 37 */ "1000^1200000 candidates to try. Call this number X. If trying one",
    /* 38 */ "code takes the time T, finding the code takes up to X times T.",
    /* 39 */ "Enciphering a file twice, with two different codes, doubles the",
    /* 40 */ "exponent: the search then has 1000^2400000 candidates.",
    /* 41 */ "The code does not shrink with the file: every byte of the file, however",
    /* 42 */ "small the file, is enciphered with the whole key made from the code,",
    /* 43 */ "so large and small files are enciphered equally strongly.",
    /* 44 */ "A short code is weaker: a code of 5 symbols gives only 1000^5",
    /* 45 */ "candidates, which a computer can try. Choose a long code made of",
    /* 46 */ "many different symbols, for example a few lines of text in",
    /* 47 */ "different languages, with digits and signs.",
    /* 48 */ "How strong is it: the program's own format keeps out a casual reader",
    /* 49 */ "only; whoever knows a part of one file ciphered with a code can read",
    /* 50 */ "much of the others. Set \"Sealed\" for files that must stay secret:",
    /* 51 */ "they are then sealed in the standard age format, salted, slow to",
    /* 52 */ "guess and proof against change, and open with any age tool too.",
    /* 53 */ "Keep the code well: without it a ciphered file cannot be restored",
    /* 54 */ "by anybody, the developers of \"Orvane\" included.",
    /* 55 */ "The code can be kept in a text file (the captions \"Open\" and \"Save\"",
    /* 56 */ "beside the code field); keep such a file on a removable disk,",
    /* 57 */ "not beside the ciphered files.",
    /* 58 */ "The own format gives the same ciphered file for the same file, code",
    /* 59 */ "and switch every time. A wrong code or a wrong switch is told before",
    /* 60 */ "anything is written: \"Orvane\" then shows the message",
    /* 61 */ "\"With this code the file will not be decoded\".",
    /* 62 */ "The code itself is never stored in a ciphered file. The switches below",
    /* 63 */ "and the tag \"Format\" do not apply to sealed files.",
    /* 64 */ "Switches 0, 1, 2, 3, 4, 5 are intended for change and strengthening",
    /* 65 */ "Encryptions (are in the bottom of a window). If the switch 5 is included,",
    /* 66 */ "That the encryption will be very strong, 0 - the weakest, but a fast encryption.",
    /* 67 */ "A file is deciphered only with the switch that was set when it was ciphered.",
    /* 68 */ "If the tag \"Folder\" is set, the captions \"Cipher\", \"Decode\" and",
    /* 69 */ "\"to remove a folder\" act on a whole folder with all its folders and files;",
    /* 70 */ "a folder dragged into the window is enciphered, deciphered or removed.",
    /* 71 */ "During an encryption, decoding, removal of files, folders it is possible",
    /* 72 */ "To stop this process, for this purpose it is necessary to keep in the pressed",
    /* 73 */ "Condition a key \"F3\".",
    /* 74 */ "If to clean a tag \"Format\" that all files after an encryption",
    /* 75 */ "Do not change the expansion.",
    /* 76 */ "The notebook (the caption \"Notebook\") keeps a text that is stored only",
    /* 77 */ "enciphered: \"Save\" and \"Save As\" cipher it with the code and the switch",
    /* 78 */ "of the main window; \"Open\" deciphers it with the same code and switch.",
    /* 79 */ "The text can be copied with the menu of the right mouse button or with",
    /* 80 */ "the usual keys Ctrl+C, Ctrl+X, Ctrl+V; \"Allocate the text\" selects",
    /* 81 */ "the whole text.",
    /* 82 */ "If to click on кн. \"File\" that will open last file, which",
    /* 83 */ "Has been kept (In a notebook there should not be a text).",
    /* 84 */ "If to click on кн. \"Text\" that will open the text which was",
    /* 85 */ "Before notebook closing (In a notebook there should not be a text).",
    /* 86 */ "Individual builds of \"Orvane\" with a changed cipher algorithm can be",
    /* 87 */ "made on request: files ciphered with such a build are deciphered only",
    /* 88 */ "by the same build.",
    /* 89 */ "About \"Orvane\"",
    /* 90 */ "The Orvane developers",
    /* 91 */ "https://orvane.example.org/",
    /* 92 */ "https://orvane.example.org/builds/",
    /* 93 */ "orvane@example.org",
    /* 94 */ "",
    /* 95 */ "",
    /* 96 */ "",
};
static_assert(std::size(HelpText) == 96);

constexpr char DefaultSiteAddress[] = "https://orvane.example.org/";
constexpr char DefaultSiteAddress2[] = "https://orvane.example.org/builds/";

// A web address from the settings; only http and https are opened, so a changed setting
// cannot make the button start a local program or open a local file.
QUrl siteSetting(const char* key, const char* fallback)
{
    const QSettings settings(QStringLiteral("Orvane"), QStringLiteral("Orvane"));
    const QUrl url(settings.value(QString::fromUtf8(key), QString::fromUtf8(fallback)).toString(),
                   QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return QUrl();
    return url;
}

} // namespace

QStringList TForm2::helpLines()
{
    QStringList lines;
    for (const char* line : HelpText)
        lines << QString::fromUtf8(line);
    return lines;
}

QUrl TForm2::SiteAddress()
{
    return siteSetting("SiteAddress", DefaultSiteAddress);
}

QUrl TForm2::SiteAddress2()
{
    return siteSetting("SiteAddress2", DefaultSiteAddress2);
}

TForm2::TForm2(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("The help"));
    const WindowMetrics metrics(*this);
    setFixedSize(metrics.px(575), metrics.px(399));
    setFont(metrics.pixelFont(font(), 11));
    const QColor aqua(0, 255, 255);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, aqua);
    setPalette(pal);
    setAutoFillBackground(true);

    m_memo1 = new QPlainTextEdit(this);
    m_memo1->setObjectName(QStringLiteral("Memo1"));
    m_memo1->setGeometry(metrics.rect(8, 8, 559, 337));
    m_memo1->setMinimumSize(metrics.px(545), metrics.px(337));
    m_memo1->setFont(metrics.pixelFont(font(), 13));
    QPalette memoPalette = m_memo1->palette();
    memoPalette.setColor(QPalette::Base, aqua);
    memoPalette.setColor(QPalette::Text, Qt::black);
    m_memo1->setPalette(memoPalette);
    m_memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_memo1->setPlainText(helpLines().join(QLatin1Char('\n')));
    // Read-only, yet the text can be selected and copied with the mouse and the keyboard.
    m_memo1->setReadOnly(true);
    m_memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    const auto makeButton = [this, &metrics](const char* name, const QString& text, int x, int w) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromUtf8(name));
        button->setGeometry(metrics.rect(x, 362, w, 25));
        button->setFont(metrics.pixelFont(font(), 13));
        QPalette buttonPalette = button->palette();
        buttonPalette.setColor(QPalette::ButtonText, Qt::black);
        button->setPalette(buttonPalette);
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    };
    m_but1 = makeButton("but1", QStringLiteral("Exit"), 464, 75);
    m_but2 = makeButton("But2", QStringLiteral("Visit Web Site"), 144, 129);
    m_but3 = makeButton("But3", QStringLiteral("Visit Web Site2"), 304, 129);
    setTabOrder(m_memo1, m_but1);
    setTabOrder(m_but1, m_but2);
    setTabOrder(m_but2, m_but3);
    m_memo1->setFocus();

    connect(m_but1, &QPushButton::clicked, this, &TForm2::but1Click);
    connect(m_but2, &QPushButton::clicked, this, &TForm2::But2Click);
    connect(m_but3, &QPushButton::clicked, this, &TForm2::But3Click);
}

void TForm2::but1Click()
{
    close();
}

void TForm2::But2Click()
{
    openAddress(SiteAddress());
}

void TForm2::But3Click()
{
    openAddress(SiteAddress2());
}

void TForm2::openAddress(const QUrl& address)
{
    // The result is not looked at: without a browser the window simply stays as it is.
    if (!address.isEmpty())
        QDesktopServices::openUrl(address);
}

} // namespace orv::ui
