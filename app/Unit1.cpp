// The main window: controls and their places, the tags, banners, code panel and drop dispatch.

#include "app/Unit1.h"

#include "app/AnchoredLayout.h"
#include "app/CapsLockHint.h"
#include "app/CodeFingerprintLabel.h"
#include "app/ControlTables.h"
#include "app/DropBands.h"
#include "app/DropTarget.h"
#include "app/Drops.h"
#include "app/JobEndNotice.h"
#include "app/QtHost.h"

#include "help/Unit2.h"
#include "notebook/Unit5.h"
#include "operations/CodeFileOperations.h"
#include "operations/Operation.h"
#include "platform/posix/FileSystem.h"
#include "platform/qt/ClickableLabel.h"
#include "platform/qt/DesktopNotifier.h"
#include "platform/qt/EditorText.h"
#include "platform/qt/IdleInhibitor.h"
#include "platform/qt/KeyTracker.h"
#include "platform/qt/QtStrings.h"
#include "platform/qt/SecretTextEdit.h"
#include "platform/qt/SizeKeeper.h"
#include "platform/qt/WindowMetrics.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace orv::ui {

namespace {

constexpr QColor Aqua(0x00, 0xFF, 0xFF);
constexpr QColor Navy(0x00, 0x00, 0x80);
constexpr QColor Red(0xFF, 0x00, 0x00);
constexpr QColor Green(0x00, 0x80, 0x00);
constexpr QColor Purple(0x80, 0x00, 0x80);
constexpr QColor Maroon(0x80, 0x00, 0x00);
constexpr QColor Black(0x00, 0x00, 0x00);

constexpr int ClientWidth = 520;
constexpr int ClientHeight = 314;
constexpr int KeepAwakeIntervalMs = 50000;

constexpr unsigned LeftTop = Left | Top;
constexpr unsigned TopCentred = Top;
constexpr unsigned TopRight = Top | Right;
constexpr unsigned RightBottom = Right | Bottom;
constexpr unsigned LeftBottom = Left | Bottom;

constexpr bool Shown = true;
constexpr bool Hidden = false;

using Caption = CaptionRow<TForm1>;
using Label = LabelRow<TForm1>;
using Tag = CheckBoxRow<TForm1>;

// A button of the strength switch; the row's index is its level and its text.
struct StrengthRow {
    const char* name;
    int x, y, width, height;
    unsigned anchors;
    bool checked; // at start
};

} // namespace

TForm1::TForm1(MainOperations operations, QWidget* parent)
    : QWidget(parent), m_operations(std::move(operations))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral(" 011"));
    m_layout = AnchoredLayout(WindowMetrics(*this).scale(), QSize(ClientWidth, ClientHeight));
    setFont(fontOf(13));
    paintBackground(this, Aqua);

    createControls();

    m_interruptKey = std::make_unique<KeyTracker>(Qt::Key_F3);
    m_idleInhibitor = std::make_unique<IdleInhibitor>(this);
    m_idleInhibitor->setObjectName(QStringLiteral("IdleInhibitor"));
    HostWidgets w{.window = this,
                  .memo = m_memo1,
                  .ready = m_label2,
                  .fileRemoved = m_label13,
                  .folderRemoved = m_label17,
                  .counters = m_panel1,
                  .countersLine1 = m_label19,
                  .countersLine2 = m_label20,
                  .interruptHint = m_label21,
                  .progress = m_progressBar1,
                  .text = m_checkBox1,
                  .folder = m_checkBox2,
                  .format = m_checkBox3,
                  .digital = m_checkBox4,
                  .sealed = m_checkBoxSealed};
    std::copy(std::begin(m_strength), std::end(m_strength), std::begin(w.strength));
    m_host = std::make_unique<QtHost>(w, m_state, *m_interruptKey);
    m_notifier = std::make_unique<DesktopNotifier>();
    m_jobEndNotice = std::make_unique<JobEndNotice>(
        [this](const QString& summary, const QString& body) { m_notifier->notify(summary, body); },
        [this] { return isActiveWindow(); });
    m_host->setJobEndNotice(m_jobEndNotice.get());

    // The window keeps its design size as its minimum, and grows where a control that keeps its
    // distance to the left edge would otherwise reach past the right one in the font in use.
    const int minimumWidth = m_layout.minimumWidth();
    resize(minimumWidth, m_layout.scaled(ClientHeight));
    setMinimumSize(minimumWidth, m_layout.scaled(ClientHeight));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    layoutControls();
    SizeKeeper::keep(*this);

    FormCreate();
}

TForm1::~TForm1()
{
    FormDestroy();
}

ops::Host& TForm1::host()
{
    return *m_host;
}

ControlMaker TForm1::maker()
{
    return ControlMaker{m_panel1a, [this](int pixelSize) { return fontOf(pixelSize); }, m_layout};
}

QFont TForm1::fontOf(int pixelSize) const
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    // The narrower cut keeps the captions of the right column inside the smallest window; where
    // it is not installed the regular cut is taken.
    font.setStretch(QFont::SemiCondensed);
    font.setPixelSize(m_layout.scaled(pixelSize));
    return font;
}

// The window's controls, from tables of each kind of control. They are made from the top of the
// window down, the order in which they stack and in which assistive tools read them.
void TForm1::createControls()
{
    m_panel1a = new QWidget(this);
    m_panel1a->setObjectName(QStringLiteral("Panel1a"));
    paintBackground(m_panel1a, Aqua);

    createOperationCaptions();
    createProgressArea();
    createCodeField();
    createCodePanel();
    createTags();
    createStrengthSwitch();
    setCaptionTabOrder();

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(KeepAwakeIntervalMs);
    connect(m_timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    m_timer1->start();
}

void TForm1::createOperationCaptions()
{
    // Above the code: the operations (file mode shows the file captions, folder mode the folder
    // ones in the same places) and the three banners.
    // clang-format off
    static constexpr Caption operationCaptions[] = {
        // member            name       text                     colour  px    x    y  w  h  anchors      handler                at start hint
        {&TForm1::m_label4,  "Label4",  "Cipher",                Navy,   16, 420,  24, 0, 0, TopRight,    &TForm1::Label4Click,  Shown,  "File dragging the Left button"},
        {&TForm1::m_label5,  "Label5",  "Decode",                Navy,   16, 420,  48, 0, 0, TopRight,    &TForm1::Label5Click,  Shown,  "Dragging of file Ctrl + the Left button"},
        {&TForm1::m_label15, "Label15", "Cipher",                Navy,   16, 420,  24, 0, 0, TopRight,    &TForm1::Label15Click, Hidden, "Folder dragging the Left button "},
        {&TForm1::m_label16, "Label16", "Decode",                Navy,   16, 420,  48, 0, 0, TopRight,    &TForm1::Label16Click, Hidden, "Dragging of folder Ctrl + the Left button  "},
        {&TForm1::m_label12, "Label12", "to remove a file",      Red,    16,  16,  48, 0, 0, LeftTop,     &TForm1::Label12Click, Shown,  "Dragging of file Shift + the Left button"},
        {&TForm1::m_label14, "Label14", "to remove a folder",    Red,    16,  16,  48, 0, 0, LeftTop,     &TForm1::Label14Click, Hidden, "Dragging of folder Shift + the Left button"},
        {&TForm1::m_label2,  "Label2",  "It is ready",           Green,  24, 210,  20, 0, 0, TopCentred,  &TForm1::Label2Click,  Hidden, nullptr},
        {&TForm1::m_label13, "Label13", "The file is removed",   Red,    24, 165,  20, 0, 0, TopCentred,  &TForm1::Label13Click, Hidden, nullptr},
        {&TForm1::m_label17, "Label17", "The folder is removed", Red,    24, 150,  20, 0, 0, TopCentred,  &TForm1::Label17Click, Hidden, nullptr},
    };
    // clang-format on
    addCaptions<TForm1>(*this, maker(), operationCaptions);
}

void TForm1::createProgressArea()
{
    // Panel1 holds the folder operations' totals, in two labels of the table below.
    m_panel1 = new QWidget(m_panel1a);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    paintBackground(m_panel1, Aqua);
    m_layout.place(m_panel1, 170, 50, 200, 36, TopCentred);
    m_panel1->hide();

    m_progressBar1 = new QProgressBar(m_panel1a);
    m_progressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar1->setRange(0, 100);
    m_progressBar1->setValue(0);
    m_progressBar1->setTextVisible(false);
    m_layout.place(m_progressBar1, 4, 88, 513, 17, Left | Top | Right);

    // The status line, drawn over the progress bar while a drag hovers (and while a path given
    // at start waits), and the drop bands over the whole window.
    m_dropTarget = new DropTarget(
        this, [this] { layoutControls(); },
        [this] {
            return DropTarget::WindowState{m_checkBox2->isChecked(), m_state.Busy};
        });
    m_dropTarget->line()->setFont(fontOf(13));
    m_layout.place(m_dropTarget->line(), 4, 88, 513, 17, Left | Top | Right);

    // The F3 line shown while an operation runs, the folder totals in Panel1, the code's title.
    // clang-format off
    static constexpr Label labels[] = {
        // member            parent              name       text                              colour px    x    y  w  h  anchors     at start
        {&TForm1::m_label21, &TForm1::m_panel1a, "Label21", "To stop process, press key  F3", Black, 13,  24,   4, 0, 0, LeftTop,    Hidden},
        {&TForm1::m_label19, &TForm1::m_panel1,  "Label19", nullptr,                          Black, 13,   8,   0, 0, 0, LeftTop,    Shown},
        {&TForm1::m_label20, &TForm1::m_panel1,  "Label20", nullptr,                          Black, 13,   8,  18, 0, 0, LeftTop,    Shown},
        {&TForm1::m_label1,  &TForm1::m_panel1a, "Label1",  "CODE",                           Black, 16, 208, 108, 0, 0, TopCentred, Shown},
    };
    // clang-format on
    addLabels<TForm1>(*this, maker(), labels);
}

void TForm1::createCodeField()
{
    // Whatever of the code reaches the clipboard is marked secret, and taken back at exit.
    m_memo1 = new SecretTextEdit(m_panel1a, true);
    m_memo1->setObjectName(QStringLiteral("Memo1"));
    m_memo1->setAccessibleName(QStringLiteral("Memo1"));
    m_memo1->setFont(fontOf(13));
    m_memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Drops belong to the window: a dropped path must never land in the code.
    m_memo1->setAcceptDrops(false);
    m_memo1->viewport()->setAcceptDrops(false);
    m_memo1->viewport()->installEventFilter(this);
    m_memo1->installEventFilter(this);
    m_layout.place(m_memo1, 10, 128, 425, 161, Left | Top | Right | Bottom);

    // Beside "CODE": the key's fingerprint (also while the code is hidden), and a warning while
    // Caps Lock is on as the code is typed.
    m_codeFingerprint = new CodeFingerprintLabel(m_memo1, m_panel1a);
    m_codeFingerprint->setFont(fontOf(13));
    m_layout.place(m_codeFingerprint, 262, 111, 0, 0, TopCentred);
    m_capsLockHint = new CapsLockHint(m_memo1, m_panel1a);
    m_capsLockHint->setFont(fontOf(13));
    setTextColour(m_capsLockHint, Red);
    m_layout.place(m_capsLockHint, 12, 111, 0, 0, LeftTop);
}

void TForm1::createCodePanel()
{
    // The code panel's column right of the code, down to " Close". "Hide" and "Show" share one
    // place: one of them shows at a time.
    // clang-format off
    static constexpr Caption codePanelCaptions[] = {
        // member            name       text                     colour  px    x    y  w  h  anchors      handler                at start hint
        {&TForm1::m_label6,  "Label6",  "Open",                  Purple, 16, 446, 112, 0, 0, RightBottom, &TForm1::Label6Click,  Shown,  "To open a file with a code"},
        {&TForm1::m_label7,  "Label7",  "Save",                  Purple, 16, 446, 138, 0, 0, RightBottom, &TForm1::Label7Click,  Shown,  "To save a code"},
        {&TForm1::m_label9,  "Label9",  "Hide",                  Purple, 16, 446, 164, 0, 0, RightBottom, &TForm1::Label9Click,  Shown,  nullptr},
        {&TForm1::m_label8,  "Label8",  "Show",                  Purple, 16, 446, 164, 0, 0, RightBottom, &TForm1::Label8Click,  Hidden, nullptr},
        {&TForm1::m_label10, "Label10", " Clear",                Purple, 16, 443, 190, 0, 0, RightBottom, &TForm1::Label10Click, Shown,  nullptr},
        {&TForm1::m_label18, "Label18", "Notebook",              Purple, 16, 446, 216, 0, 0, RightBottom, &TForm1::Label18Click, Shown,  nullptr},
        {&TForm1::m_label11, "Label11", " Help",                 Maroon, 16, 446, 242, 0, 0, RightBottom, &TForm1::Label11Click, Shown,  nullptr},
        {&TForm1::m_label3,  "Label3",  " Close",                Red,    16, 446, 268, 0, 0, RightBottom, &TForm1::Label3Click,  Shown,  nullptr},
    };
    // clang-format on
    addCaptions<TForm1>(*this, maker(), codePanelCaptions);
}

void TForm1::createTags()
{
    // The tags along the bottom edge. "Digital t." sits on the window itself, above the panel
    // that carries everything else. "Sealed" (the standard age format instead) sits in the free
    // corner above "to remove a file", so none of the other controls moves.
    // clang-format off
    static constexpr Tag checkBoxes[] = {
        // member              parent              name         text            x    y  w  h  anchors     checked handler                 hint
        {&TForm1::m_checkBox1, &TForm1::m_panel1a, "CheckBox1", " Text",       12, 295, 0, 0, LeftBottom, false, &TForm1::CheckBox1Click, "The file is ciphered and will be transformed to the text"},
        {&TForm1::m_checkBox2, &TForm1::m_panel1a, "CheckBox2", "Folder",      82, 295, 0, 0, LeftBottom, false, &TForm1::CheckBox2Click, "To cipher a folder"},
        {&TForm1::m_checkBox3, &TForm1::m_panel1a, "CheckBox3", "Format",     154, 295, 0, 0, LeftBottom, true,  nullptr,                 "Change of expansion of a file "},
        {&TForm1::m_checkBox4, nullptr,            "CheckBox4", "Digital t.", 445, 296, 0, 0, LeftBottom, false, &TForm1::CheckBox4Click, "The file is ciphered and will be transformed to the digital text"},
        {&TForm1::m_checkBoxSealed, &TForm1::m_panel1a, "CheckBoxSealed", "Sealed", 16, 24, 0, 0, LeftTop, false, &TForm1::sealedClick, "Cipher into the standard age format with the code as passphrase: strong, see Help, \"How strong is it\""},
    };
    // clang-format on
    addCheckBoxes<TForm1>(*this, maker(), checkBoxes);

    // Named as the assistive tools should read it, whatever the style does to its text.
    m_checkBoxSealed->setAccessibleName(QStringLiteral("Sealed"));
}

void TForm1::createStrengthSwitch()
{
    // The strength switch, levels 0 to 5 from the left.
    // clang-format off
    static constexpr StrengthRow strengths[] = {
        // name            x    y  w  h  anchors     checked
        {"RadioButton6", 234, 295, 0, 0, LeftBottom, false},
        {"RadioButton1", 268, 295, 0, 0, LeftBottom, false},
        {"RadioButton2", 302, 295, 0, 0, LeftBottom, false},
        {"RadioButton3", 336, 295, 0, 0, LeftBottom, false},
        {"RadioButton4", 371, 295, 0, 0, LeftBottom, false},
        {"RadioButton5", 406, 295, 0, 0, LeftBottom, true},
    };
    // clang-format on
    static_assert(std::size(strengths) == std::extent_v<decltype(m_strength)>);
    for (int level = 0; level < static_cast<int>(std::size(strengths)); ++level) {
        const StrengthRow& row = strengths[level];
        auto* radio = new QRadioButton(QString::number(level), m_panel1a);
        radio->setObjectName(QString::fromUtf8(row.name));
        radio->setFont(fontOf(13));
        m_layout.place(radio, row.x, row.y, row.width, row.height, row.anchors);
        radio->setChecked(row.checked);
        m_strength[level] = radio;
    }
}

// The keyboard's way round the window: the code field first (it has the focus at start), then
// the captions from the top (banners, the operation captions, the code panel down to " Close"),
// then the tags ("Sealed" after the other three) and the strength switch. Captions sharing a place follow
// each other; the hidden one of a pair is skipped by Tab.
void TForm1::setCaptionTabOrder()
{
    QWidget* const order[] = {m_memo1,       m_label2,         m_label13,     m_label17,     m_label4,
                              m_label15,     m_label5,         m_label16,     m_label12,     m_label14,
                              m_label6,      m_label7,         m_label9,      m_label8,      m_label10,
                              m_label18,     m_label11,        m_label3,      m_checkBox1,   m_checkBox2,
                              m_checkBox3,   m_checkBoxSealed, m_strength[0], m_strength[1], m_strength[2],
                              m_strength[3], m_strength[4],    m_strength[5], m_checkBox4};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm1::layoutControls()
{
    if (m_panel1a == nullptr)
        return;
    m_panel1a->setGeometry(rect());
    m_dropTarget->bands()->setGeometry(rect());
    m_layout.apply(size());
}

void TForm1::hideBanners()
{
    m_label2->hide();
    m_label13->hide();
    m_label17->hide();
}

// ---- window events ------------------------------------------------------------------------

void TForm1::FormCreate()
{
    m_panel1a->setGeometry(0, 0, width(), height());
    m_state.NotebookOpen = false;
    m_state.KeptHasFile = false;
    m_state.RemovalPasses = 2;
    m_state.DropPending = false;
    m_state.DropShift = false;
    m_state.DropPlain = false;
    m_state.DropCtrl = false;
    m_state.CodeMissing = false;
    m_state.StartDir = platform::currentDirectory();
    setAcceptDrops(true);
    m_dropTarget->setBandsDecide(runningInWaylandSession());
}

void TForm1::FormShow()
{
    m_memo1->document()->setModified(true);
}

void TForm1::FormClose()
{
    // The program ends with its main window, whatever else is open (an open notebook goes
    // without its save-changes prompt).
    QCoreApplication::quit();
}

void TForm1::FormDestroy()
{
    setAcceptDrops(false);
    m_state.key.wipe();
}

void TForm1::Timer1Timer()
{
    m_idleInhibitor->keepAwake();
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // An operation running inside a handler lives on this window: the window closes when it
    // has finished, not under it.
    if (m_state.Busy) {
        m_closeWhenIdle = true;
        event->ignore();
        return;
    }
    if (m_notebook)
        m_notebook->discardWithoutClosingSteps();
    QWidget::closeEvent(event);
    FormClose();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (m_memo1 != nullptr && watched == m_memo1->viewport() && event->type() == QEvent::MouseButtonPress)
        Memo1Click();
    // Tab is a character of the code; Ctrl+Tab and Ctrl+Shift+Tab take the keyboard out of it.
    if (m_memo1 != nullptr && watched == m_memo1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            (key->modifiers() & Qt::ControlModifier)) {
            focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- banners, tags, secondary windows -----------------------------------------------------

void TForm1::Label2Click()
{
    m_label2->hide();
}

void TForm1::Label13Click()
{
    m_label13->hide();
}

void TForm1::Label17Click()
{
    m_label17->hide();
}

void TForm1::CheckBox1Click()
{
    if (m_checkBox1->isChecked())
        m_checkBox4->setChecked(false);
}

void TForm1::CheckBox4Click()
{
    if (m_checkBox4->isChecked())
        m_checkBox1->setChecked(false);
}

void TForm1::CheckBox2Click()
{
    hideBanners();
    const bool folderMode = m_checkBox2->isChecked();
    m_label4->setVisible(!folderMode);
    m_label5->setVisible(!folderMode);
    m_label12->setVisible(!folderMode);
    m_label15->setVisible(folderMode);
    m_label16->setVisible(folderMode);
    m_label14->setVisible(folderMode);
    // A folder sealed as one archive may be armored: with "Sealed", " Text" stays in folder mode.
    const bool sealedFolders = m_checkBoxSealed->isChecked();
    if (folderMode) {
        if (!sealedFolders)
            m_checkBox1->setChecked(false);
        m_checkBox4->setChecked(false);
    }
    m_checkBox1->setEnabled(!folderMode || sealedFolders);
    m_checkBox4->setEnabled(!folderMode && !m_checkBoxSealed->isChecked());
    m_panel1->setVisible(folderMode);
}

// "Sealed": the digits form, "Format" and the strength switch do not apply to sealed files
// (" Text" gives their armored form), so they show disabled while it is set, the digits form
// cleared; "Format" and the switch keep their setting, which applies again once it is cleared.
void TForm1::sealedClick()
{
    const bool sealedFiles = m_checkBoxSealed->isChecked();
    if (sealedFiles)
        m_checkBox4->setChecked(false);
    // In folder mode " Text" is the armored form of a sealed folder only.
    if (m_checkBox2->isChecked()) {
        if (!sealedFiles)
            m_checkBox1->setChecked(false);
        m_checkBox1->setEnabled(sealedFiles);
    }
    m_checkBox4->setEnabled(!sealedFiles && !m_checkBox2->isChecked());
    m_checkBox3->setEnabled(!sealedFiles);
    for (QRadioButton* level : m_strength)
        level->setEnabled(!sealedFiles);
    m_codeFingerprint->setExactText(sealedFiles);
}

void TForm1::Label18Click()
{
    if (m_state.NotebookOpen)
        return;
    hideBanners();
    m_notebook = new TForm5(m_state, *m_host, this);
    m_notebook->setAttribute(Qt::WA_DeleteOnClose);
    m_host->setNotebook(m_notebook);
    m_notebook->show();
}

void TForm1::Label11Click()
{
    TForm2 help(this);
    help.exec();
}

void TForm1::Label3Click()
{
    close();
}

// ---- operations ---------------------------------------------------------------------------

// Every operation starts here: refused quietly while another one runs; a failure becomes one
// error box inside runOperation, with the window put back at rest.
void TForm1::runGuarded(const std::function<void()>& body)
{
    if (m_state.Busy)
        return;
    // A start-up notice goes with the first thing done; a waiting path keeps its line.
    if (m_waitingPath.isEmpty() && m_dropTarget->hasRestingLine())
        m_dropTarget->clear();
    ops::runOperation(*m_host, m_state, body);
    if (m_closeWhenIdle && !m_state.Busy)
        QTimer::singleShot(0, this, &QWidget::close);
}

// The captions' and drops' operations: a cipher, decode or wipe that ends in the background
// after long work says so on the desktop.
void TForm1::runGuarded(const MainOperations::Operation& operation)
{
    if (!operation || m_state.Busy)
        return;
    m_jobEndNotice->begin();
    runGuarded(std::function<void()>([this, &operation] { operation(*m_host, m_state); }));
    m_jobEndNotice->end();
}

bool TForm1::Cod()
{
    return ops::ensureKeyStream(*m_host, m_state);
}

void TForm1::Label4Click()
{
    if (startWaitingPath(Qt::NoModifier))
        return;
    runGuarded(m_operations.cipherFile);
}

void TForm1::Label5Click()
{
    if (startWaitingPath(Qt::ControlModifier))
        return;
    runGuarded(m_operations.decodeFile);
}

void TForm1::Label15Click()
{
    if (startWaitingPath(Qt::NoModifier))
        return;
    runGuarded(m_operations.cipherFolder);
}

void TForm1::Label16Click()
{
    if (startWaitingPath(Qt::ControlModifier))
        return;
    runGuarded(m_operations.decodeFolder);
}

void TForm1::Label12Click()
{
    runGuarded(m_operations.removeFile);
}

void TForm1::Label14Click()
{
    runGuarded(m_operations.removeFolder);
}

// ---- code panel ---------------------------------------------------------------------------

void TForm1::Label6Click()
{
    runGuarded(std::function<void()>([this] {
        hideBanners();
        const ops::OpenedCode opened = ops::openCodeFileOperation(*m_host);
        if (!opened.chosen)
            return;
        if (opened.lines)
            m_memo1->setPlainText(editorTextFromLines(*opened.lines));
        m_memo1->document()->setModified(true);
    }));
}

void TForm1::Label7Click()
{
    runGuarded(std::function<void()>([this] {
        hideBanners();
        ops::saveCodeFileOperation(*m_host, linesFromEditor(m_memo1->document()->toRawText()));
    }));
}

void TForm1::Label9Click()
{
    m_memo1->hide();
    m_label9->hide();
    m_label8->show();
}

void TForm1::Label8Click()
{
    m_memo1->show();
    m_label8->hide();
    m_label9->show();
}

void TForm1::Label10Click()
{
    m_memo1->clear();
    m_memo1->document()->setModified(true);
}

void TForm1::Memo1Click()
{
    m_memo1->setReadOnly(false);
}

// ---- drops --------------------------------------------------------------------------------

bool TForm1::dropBands() const
{
    return m_dropTarget->bandsDecide();
}

void TForm1::setDropBands(bool on)
{
    m_dropTarget->setBandsDecide(on);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    m_dropTarget->dragMove(event); // entering is answered as every move over the window is
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    m_dropTarget->dragMove(event);
}

void TForm1::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_dropTarget->endDrag();
    QWidget::dragLeaveEvent(event);
}

// The operation a drop starts runs from the event loop right after it, like a click.
void TForm1::dropEvent(QDropEvent* event)
{
    if (const auto taken = m_dropTarget->takeDrop(event))
        QMetaObject::invokeMethod(
            this, [this, taken = *taken] { WMDropFiles(taken.path, taken.keys); }, Qt::QueuedConnection);
}

// ---- a path given at start ------------------------------------------------------------------

void TForm1::takeStartArguments(const QStringList& arguments)
{
    const StartPath start = startPathOf(sortStartArguments(arguments));
    m_waitingPath = start.waiting;
    // A folder waits in folder mode, as the Folder tag would be set to drop it.
    if (!start.waiting.isEmpty() && start.folder != m_checkBox2->isChecked()) {
        m_checkBox2->setChecked(start.folder);
        CheckBox2Click();
    }
    // The line must fit over the progress bar: a long name gives up its middle.
    m_dropTarget->setRestingLine(start.line.isEmpty() ? QString()
                                                      : m_dropTarget->fitted(start.line, start.name));
}

// The next Cipher or Decode after start takes the waiting path as a drop of it with the same
// keys would (none for Cipher, Ctrl for Decode); the path is then forgotten.
bool TForm1::startWaitingPath(Qt::KeyboardModifiers modifiers)
{
    if (m_waitingPath.isEmpty() || m_state.Busy)
        return false;
    const QString path = m_waitingPath;
    WMDropFiles(path, modifiers);
    return true;
}

// A drop, or the path given at start: the drop flags and the dropped path are set from the drop
// rule's answer, then the caption's handler runs (it takes the path instead of asking), or the
// refusal is shown. A drop while an operation runs would start a second one over the same shared
// state: it is ignored, and the running one keeps its flags.
void TForm1::WMDropFiles(const QString& path, Qt::KeyboardModifiers modifiers)
{
    const QString kept = keptDroppedPath(path);
    const EntryKind kind = entryKindOf(kept);
    const DropAnswer answer =
        dropRule({m_checkBox2->isChecked(),
                  Dragged{true, kind, 1, kind == EntryKind::File && startsSealedFile(kept)},
                  modifiers,
                  {},
                  m_state.Busy});
    if (answer.refusal == DropRefusal::AtEntry)
        return;
    forgetWaitingPath(); // a drop (or the path given at start, taken now) replaces whatever waited
    m_state.DropPlain = answer.plain;
    m_state.DropCtrl = answer.ctrl;
    m_state.DropShift = answer.shift;
    hideBanners();
    m_panel1->hide();
    m_state.DropPending = false;
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    m_state.DroppedPath = toPath(kept);
    m_host->rememberChosen(m_state.DroppedPath); // the next dialogs start beside it
    if (!answer.operation) {
        m_host->showMessage(toUtf8(answer.message));
        return;
    }
    m_state.DropPending = true;
    // The captions' handlers, in the order of DropOperation.
    static constexpr void (TForm1::*Handlers[])() = {&TForm1::Label4Click,  &TForm1::Label5Click,
                                                     &TForm1::Label12Click, &TForm1::Label15Click,
                                                     &TForm1::Label16Click, &TForm1::Label14Click};
    (this->*Handlers[static_cast<std::size_t>(*answer.operation)])();
}

void TForm1::forgetWaitingPath()
{
    m_waitingPath.clear();
    m_dropTarget->clear();
}

} // namespace orv::ui
