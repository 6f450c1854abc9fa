// The notebook window: layout, creation and closing steps, display commands, and the Open,
// Save, Save As, File and Text commands over the notebook storage.

#include "notebook/Unit5.h"

#include "notebook/NotebookStorage.h"
#include "notebook/Unit6.h"
#include "operations/Operation.h"
#include "platform/posix/FileSystem.h"
#include "platform/posix/SystemError.h"
#include "platform/qt/ClickableLabel.h"
#include "platform/qt/EditorText.h"
#include "platform/qt/NoSettingsTrace.h"
#include "platform/qt/QtStrings.h"
#include "platform/qt/SecretTextEdit.h"
#include "platform/qt/SizeKeeper.h"
#include "platform/qt/WindowMetrics.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace orv::ui {

namespace {

constexpr int ClientWidth = 652;
constexpr int ClientHeight = 392;
constexpr int BarHeight = 20;
constexpr int BottomLabelsTop = 15; // distance of the bottom labels' top from the bottom edge
constexpr int Label4Right = 108;    // distance of Label4's left from the right edge

// A caption panel of the top bar: a raised panel with its caption centred, acting as a button
// for the mouse, the keyboard and assistive tools.
ClickableLabel* captionPanel(const QString& text, QWidget* parent)
{
    auto* panel = new ClickableLabel(text, parent);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return panel;
}

QColor qColor(std::int32_t value)
{
    const notebook::Rgb rgb = notebook::rgbOf(value);
    return QColor(rgb.red, rgb.green, rgb.blue);
}

std::int32_t colorValue(const QColor& color)
{
    return notebook::colorValue(static_cast<std::uint8_t>(color.red()),
                                static_cast<std::uint8_t>(color.green()),
                                static_cast<std::uint8_t>(color.blue()));
}

// A size of 0 (or less) means the system's default height.
void setFontSize(QFont& font, std::int32_t points)
{
    if (points > 0) {
        font.setPointSize(points);
        return;
    }
    const QFont system = QApplication::font();
    if (system.pointSizeF() > 0)
        font.setPointSizeF(system.pointSizeF());
    else
        font.setPixelSize(system.pixelSize());
}

// Hands the host's dialogs and message boxes to the notebook for as long as it lives, then
// back to whoever had them.
class NotebookOwnsDialogs {
public:
    explicit NotebookOwnsDialogs(ops::Host& host)
        : m_host(host), m_previous(host.setDialogOwner(ops::DialogOwner::Notebook))
    {
    }
    ~NotebookOwnsDialogs() { m_host.setDialogOwner(m_previous); }
    NotebookOwnsDialogs(const NotebookOwnsDialogs&) = delete;
    NotebookOwnsDialogs& operator=(const NotebookOwnsDialogs&) = delete;

private:
    ops::Host& m_host;
    ops::DialogOwner m_previous;
};

void reportError(ops::Host& host, const platform::SystemError& error)
{
    const NotebookOwnsDialogs owned(host);
    host.showError(error.path(), error.reason());
}

} // namespace

TForm5::TForm5(ops::SharedState& state, ops::Host& mainHost, QWidget* owner)
    : QWidget(owner, Qt::Window), m_state(state), m_notebook(state.notebook), m_host(mainHost)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Notebook"));
    setAttribute(Qt::WA_DeleteOnClose);
    const WindowMetrics metrics(*this);
    setMinimumSize(metrics.px(ClientWidth), metrics.px(ClientHeight));
    resize(metrics.px(ClientWidth), metrics.px(ClientHeight));
    SizeKeeper::keep(*this);
    setFont(metrics.pixelFont(font(), 13));
    // The window itself shows dark behind the white bottom labels.
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, Qt::black);
    setPalette(windowPalette);
    setAutoFillBackground(true);

    m_p1 = new QWidget(this);
    m_p1->setObjectName(QStringLiteral("p1"));
    QPalette aqua = m_p1->palette();
    aqua.setColor(QPalette::Window, QColor(0, 255, 255));
    aqua.setColor(QPalette::WindowText, Qt::black);
    m_p1->setPalette(aqua);
    m_p1->setAutoFillBackground(true);

    struct PanelLayout {
        const char* name;
        const char* caption;
        int left;
        int width;
        void (TForm5::*handler)();
        const char* hint;
    };
    const PanelLayout panels[] = {
        {"p2", "Open", 0, 65, &TForm5::p2Click, nullptr},
        {"p3", "Save", 65, 78, &TForm5::p3Click, nullptr},
        {"p4", "Save As", 143, 105, &TForm5::p4Click, nullptr},
        {"p5", "Font", 248, 57, &TForm5::p5Click, nullptr},
        {"p8", "Color", 305, 55, &TForm5::p8Click, nullptr},
        {"p6", "Carry", 360, 72, &TForm5::p6Click, nullptr},
        {"p7", "Allocate the text", 432, 115, &TForm5::p7Click, nullptr},
        {"p9", "File", 549, 52, &TForm5::p9Click, "To open last file"},
        {"p10", "Text", 600, 50, &TForm5::p10Click, "To open last text"},
    };
    std::vector<QWidget*> tabOrder{nullptr}; // the text area comes first
    for (const PanelLayout& entry : panels) {
        auto* panel = captionPanel(QString::fromUtf8(entry.caption), m_p1);
        connect(panel, &ClickableLabel::clicked, this, entry.handler);
        panel->setObjectName(QString::fromUtf8(entry.name));
        panel->setGeometry(metrics.rect(entry.left, 0, entry.width, BarHeight));
        panel->setPalette(aqua);
        panel->setAutoFillBackground(true);
        if (entry.hint != nullptr)
            panel->setToolTip(QString::fromUtf8(entry.hint));
        tabOrder.push_back(panel);
    }

    m_memo1 = new SecretTextEdit(this); // what is copied from it is marked secret
    m_memo1->setObjectName(QStringLiteral("Memo1"));
    m_memo1->setMinimumSize(metrics.px(350), metrics.px(200));
    m_memo1->setFont(metrics.pixelFont(font(), 16));
    applyCarry(0); // both scroll bars, which rule out wrapping

    m_label3 = new QLabel(this);
    m_label3->setObjectName(QStringLiteral("Label3"));
    auto* label4 = new ClickableLabel(QStringLiteral("THE TEXT IS KEPT "), this);
    label4->setObjectName(QStringLiteral("Label4"));
    label4->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(label4, &ClickableLabel::clicked, this, &TForm5::Label4Click);
    m_label4 = label4;
    QPalette white = m_label3->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_label3->setPalette(white);
    m_label4->setPalette(white);
    m_label3->setFont(metrics.pixelFont(font(), 13));
    m_label4->setFont(metrics.pixelFont(font(), 11));
    m_label4->hide();

    // Tab goes from the text area along the top bar, left to right, and then to "THE TEXT IS KEPT".
    tabOrder.front() = m_memo1;
    tabOrder.push_back(m_label4);
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    if (owner != nullptr)
        owner->installEventFilter(this);
    m_memo1->installEventFilter(this);

    FormCreate();
    layoutControls();
    m_memo1->setFocus();
}

TForm5::~TForm5() = default; // touches no shared state: the main window may be going away

void TForm5::discardWithoutClosingSteps()
{
    m_discarded = true;
    m_state.NotebookOpen = false;
    hide();
    deleteLater();
}

// ---- creation and closing -----------------------------------------------------------------

void TForm5::FormCreate()
{
    m_notebook.LastSavedPath.clear();
    m_state.SaveAnswer = ops::SaveAnswerValue::None;
    m_memo1->clear();
    m_state.NotebookOpen = true;
    m_notebook.CarryState = 0;
    m_notebook.HasCurrentFile = false;

    m_fontSizeUnstored = true;
    const notebook::NotebookSettings settings(m_state.StartDir);
    if (!settings.exists())
        return; // first use: the design values stand

    notebook::NotebookSettings::Values v;
    try {
        v = settings.read(m_notebook.SavedMaximized);
    } catch (const platform::SystemError& error) {
        reportError(m_host, error);
        return;
    }
    m_notebook.SavedWidth = v.width;
    m_notebook.SavedHeight = v.height;
    m_notebook.SavedMaximized = v.maximized;

    QFont memoFont = m_memo1->font();
    if (const auto style = notebook::styleFromCode(v.styleCode)) {
        memoFont.setBold(style->bold);
        memoFont.setItalic(style->italic);
        memoFont.setUnderline(style->underline);
        memoFont.setStrikeOut(style->strikeOut);
    }
    // A file without a size keeps the design size, as the first window showed it.
    m_fontSizeUnstored = !v.fontSizeStored;
    if (v.fontSizeStored)
        setFontSize(memoFont, v.fontSize);
    if (!v.faceName.empty())
        memoFont.setFamily(QString::fromUtf8(v.faceName));
    m_memo1->setFont(memoFont);
    QPalette memoPalette = m_memo1->palette();
    memoPalette.setColor(QPalette::Text, qColor(v.fontColor));
    memoPalette.setColor(QPalette::Base, qColor(v.background));
    m_memo1->setPalette(memoPalette);

    if (v.carry == 0 || v.carry == 1)
        applyCarry(v.carry);
    m_notebook.CarryState = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v.carry) & 0xFFu);

    resize(m_notebook.SavedWidth, m_notebook.SavedHeight);
    if (m_notebook.SavedMaximized == 1)
        setWindowState(windowState() | Qt::WindowMaximized);
}

bool TForm5::FormClose()
{
    if (textAreaEmpty() || !m_memo1->document()->isModified())
        return true;
    m_state.SaveAnswer = ops::SaveAnswerValue::None;
    {
        TForm6 prompt(m_state, this);
        prompt.exec();
    }
    switch (m_state.SaveAnswer) {
    case ops::SaveAnswerValue::No:
        return true;
    case ops::SaveAnswerValue::Yes:
        p3Click();
        if (m_state.SaveAnswer == ops::SaveAnswerValue::Yes) {
            const NotebookOwnsDialogs owned(m_host);
            m_host.showMessage(notebook::NotKeptMessage);
            m_state.SaveAnswer = ops::SaveAnswerValue::None;
            return false;
        }
        return true;
    case ops::SaveAnswerValue::Cancel:
    case ops::SaveAnswerValue::None:
        break;
    }
    m_state.SaveAnswer = ops::SaveAnswerValue::None;
    return false;
}

void TForm5::closingSteps()
{
    notebook::NotebookSettings settings(m_state.StartDir);
    const std::int32_t maximized = isMaximized() ? 1 : 0;
    try {
        const bool writeSize =
            maximized == 0 && (width() != m_notebook.SavedWidth || height() != m_notebook.SavedHeight);
        const bool writeMaximized = maximized != m_notebook.SavedMaximized;
        if (writeSize || writeMaximized)
            storeFontSizeInUse(settings);
        if (writeSize)
            settings.writeSize(width(), height());
        if (writeMaximized)
            settings.writeMaximized(maximized);
    } catch (const platform::SystemError& error) {
        // The window still closes: a settings file that cannot be written must not keep it open.
        reportError(m_host, error);
    }
    m_state.NotebookOpen = false;
    m_state.KeptText = storedText();
    m_state.KeptFile = m_notebook.CurrentFile;
    m_state.KeptHasFile = m_notebook.HasCurrentFile;
}

void TForm5::storeFontSizeInUse(notebook::NotebookSettings& settings)
{
    if (!m_fontSizeUnstored)
        return;
    // The design size is set in pixels of the screen; the file holds points.
    const int points = qRound(QFontInfo(m_memo1->font()).pointSizeF());
    settings.writeFontSize(points > 0 ? points : 0);
    m_fontSizeUnstored = false;
}

void TForm5::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program, and the application then closes every other
    // window: the notebook goes with it as if discarded.
    if (m_ownerClosing)
        m_discarded = true;
    if (m_discarded) {
        event->accept();
        return;
    }
    // A save or open of this window is letting events through: it must finish first.
    if (m_running || !FormClose()) {
        event->ignore();
        return;
    }
    closingSteps();
    event->accept();
}

bool TForm5::eventFilter(QObject* watched, QEvent* event)
{
    // Tab is a character of the text; Ctrl+Tab and Ctrl+Shift+Tab take the keyboard out of it.
    if (watched == m_memo1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            (key->modifiers() & Qt::ControlModifier)) {
            focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    if (watched == parentWidget() && event->type() == QEvent::Close) {
        m_ownerClosing = true;
        // Should the close be refused after all, the notebook behaves normally again.
        QTimer::singleShot(0, this, [this] { m_ownerClosing = false; });
    }
    return QWidget::eventFilter(watched, event);
}

void TForm5::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void TForm5::layoutControls()
{
    const WindowMetrics metrics(*this);
    const int w = width();
    const int h = height();
    const int bar = metrics.px(BarHeight);
    // "THE TEXT IS KEPT" keeps its design size as its least and grows to its text, towards the
    // left (its right margin stays) and upwards (the bottom labels stay on the bottom edge).
    const QSize label4Size = metrics.rect(0, 0, 100, 13).size().expandedTo(m_label4->sizeHint());
    const int label3Height = std::max(metrics.px(13), m_label3->fontMetrics().height());
    const int labelsTop = h - std::max({metrics.px(BottomLabelsTop), label4Size.height(), label3Height});
    const int label4Left = w - metrics.px(Label4Right) - (label4Size.width() - metrics.px(100));
    m_p1->setGeometry(0, 0, w, bar);
    m_memo1->setGeometry(0, bar, w, labelsTop - metrics.px(2) - bar);
    m_label3->setGeometry(metrics.px(3), labelsTop, label4Left - metrics.px(3) - metrics.px(3), label3Height);
    m_label4->setGeometry(label4Left, labelsTop, label4Size.width(), label4Size.height());
}

// ---- display commands ---------------------------------------------------------------------

void TForm5::applyCarry(std::int32_t carry)
{
    if (carry == 1) {
        m_memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        m_memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
        m_memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    m_memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void TForm5::p5Click()
{
    const std::optional<FontChoice> choice =
        chooseFont(m_memo1->font(), m_memo1->palette().color(QPalette::Text));
    if (!choice)
        return;
    const QFont& chosen = choice->font;
    const notebook::FontStyle style{chosen.bold(), chosen.italic(), chosen.underline(), chosen.strikeOut()};
    try {
        notebook::NotebookSettings(m_state.StartDir)
            .writeFont(chosen.pointSize() > 0 ? chosen.pointSize() : 0, colorValue(choice->color),
                       notebook::styleCode(style), chosen.family().toStdString());
        m_fontSizeUnstored = false;
    } catch (const platform::SystemError& error) {
        reportError(m_host, error);
    }
    m_memo1->setFont(chosen);
    QPalette memoPalette = m_memo1->palette();
    memoPalette.setColor(QPalette::Text, choice->color);
    m_memo1->setPalette(memoPalette);
}

void TForm5::p8Click()
{
    const std::optional<QColor> chosen = chooseColor(m_memo1->palette().color(QPalette::Base));
    if (!chosen)
        return;
    try {
        notebook::NotebookSettings settings(m_state.StartDir);
        storeFontSizeInUse(settings);
        settings.writeBackground(colorValue(*chosen));
    } catch (const platform::SystemError& error) {
        reportError(m_host, error);
    }
    QPalette memoPalette = m_memo1->palette();
    memoPalette.setColor(QPalette::Base, *chosen);
    m_memo1->setPalette(memoPalette);
}

void TForm5::p6Click()
{
    m_notebook.CarryState = m_notebook.CarryState == 0 ? 1 : 0;
    applyCarry(m_notebook.CarryState);
    try {
        notebook::NotebookSettings settings(m_state.StartDir);
        storeFontSizeInUse(settings);
        settings.writeCarry(m_notebook.CarryState);
    } catch (const platform::SystemError& error) {
        reportError(m_host, error);
    }
}

void TForm5::p7Click()
{
    m_memo1->setFocus();
    m_memo1->selectAll();
}

void TForm5::Label4Click()
{
    m_label4->hide();
}

// ---- storage commands ---------------------------------------------------------------------

void TForm5::p3Click()
{
    save(false);
}

void TForm5::p4Click()
{
    save(true);
}

void TForm5::save(bool saveAs)
{
    if (m_running || m_state.Busy)
        return;
    m_label4->hide();
    const std::u16string text = storedText();
    std::optional<std::string> target;
    if (!saveAs && m_notebook.HasCurrentFile)
        target = m_notebook.CurrentFile;
    notebook::CommandEnd end;
    {
        const ops::BusyFlag running(m_running);
        const NotebookOwnsDialogs owned(m_host);
        end = notebook::saveText(m_host, m_state, text, target, [this]() -> std::optional<std::string> {
            // The name is checked (and ".zel5" appended) by the save itself, which never
            // replaces a file.
            std::optional<std::string> chosen = m_host.chooseSaveFile(
                ops::FileDialog::NotebookSave,
                m_host.tags().sealed ? notebook::SealedNotebookFilter : notebook::NotebookFilter,
                std::string());
            if (!chosen || chosen->empty())
                return std::nullopt;
            return chosen;
        });
    }
    if (end != notebook::CommandEnd::Done)
        return;
    m_label4->show();
    // Text typed while the file was written is not in the file: it stays marked as changed.
    if (storedText() == text)
        m_memo1->document()->setModified(false);
}

void TForm5::p2Click()
{
    openFrom(std::nullopt);
}

void TForm5::openFrom(const std::optional<std::string>& givenPath)
{
    if (m_running || m_state.Busy)
        return;
    m_label4->hide();
    notebook::OpenEnd opened;
    {
        const ops::BusyFlag running(m_running);
        const NotebookOwnsDialogs owned(m_host);
        opened = notebook::openText(m_host, m_state, givenPath, [this]() -> std::optional<std::string> {
            std::optional<std::string> chosen = m_host.chooseOpenFile(
                ops::FileDialog::NotebookOpen,
                m_host.tags().sealed ? std::string(notebook::SealedNotebookFilter) + notebook::NotebookFilter
                                     : std::string(notebook::NotebookFilter));
            if (!chosen || chosen->empty())
                return std::nullopt;
            return chosen;
        });
    }
    if (opened.end != notebook::CommandEnd::Done)
        return;
    setStoredText(opened.text);
    m_notebook.CurrentFile = opened.path;
    m_notebook.HasCurrentFile = true;
    showCurrentFileName();
}

void TForm5::p9Click()
{
    if (!textAreaEmpty())
        return;
    try {
        if (const std::optional<std::string> recorded = notebook::readLastFileRecord(m_state.StartDir))
            m_notebook.LastSavedPath = *recorded;
    } catch (const platform::SystemError& error) {
        reportError(m_host, error);
        return;
    }
    if (!m_notebook.LastSavedPath.empty() && platform::isFile(m_notebook.LastSavedPath))
        openFrom(m_notebook.LastSavedPath);
}

void TForm5::p10Click()
{
    if (!textAreaEmpty())
        return;
    setStoredText(m_state.KeptText);
    if (m_state.KeptHasFile) {
        m_notebook.CurrentFile = m_state.KeptFile;
        m_notebook.HasCurrentFile = true;
        if (!m_state.KeptText.empty())
            showCurrentFileName();
    }
}

// ---- the text area ------------------------------------------------------------------------

bool TForm5::textAreaEmpty() const
{
    return m_memo1->document()->isEmpty();
}

std::u16string TForm5::storedText() const
{
    return textFromEditor(m_memo1->document()->toRawText());
}

void TForm5::setStoredText(const std::u16string& text)
{
    m_memo1->setPlainText(QString::fromStdU16String(notebook::fromStoredText(text)));
    m_memo1->document()->setModified(false);
}

void TForm5::showCurrentFileName()
{
    m_label3->setText(fromPath(platform::lastComponent(m_notebook.CurrentFile)));
}

// ---- dialogs ------------------------------------------------------------------------------

std::optional<TForm5::FontChoice> TForm5::chooseFont(const QFont& current, const QColor& currentColor)
{
    // Qt's font dialog offers no colour: the text keeps its colour, which is stored with the font.
    bool ok = false;
    const NoSettingsTrace noTrace;
    const QFont chosen =
        QFontDialog::getFont(&ok, current, this, QString(), QFontDialog::DontUseNativeDialog);
    if (!ok)
        return std::nullopt;
    return FontChoice{chosen, currentColor};
}

std::optional<QColor> TForm5::chooseColor(const QColor& current)
{
    // Qt's own dialog: its custom colours are not written to the user's settings.
    const NoSettingsTrace noTrace;
    const QColor chosen = QColorDialog::getColor(current, this, QString(), QColorDialog::DontUseNativeDialog);
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

} // namespace orv::ui
