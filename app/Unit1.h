#pragma once
// The main window: the code field and its panel, the tags and the strength switch, the captions
// that start every operation, the banners, and the drop dispatch. It owns the shared state.

#include "app/AnchoredLayout.h"
#include "app/Drops.h"
#include "app/MainOperations.h"
#include "operations/Host.h"
#include "operations/SharedState.h"

#include <QPointer>
#include <QStringList>

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;
class QTimer;

namespace orv::ui {

class CapsLockHint;
class ClickableLabel;
class DesktopNotifier;
class CodeFingerprintLabel;
class DropTarget;
struct ControlMaker;
class IdleInhibitor;
class JobEndNotice;
class KeyTracker;
class QtHost;
class TForm5;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(MainOperations operations = MainOperations::real(), QWidget* parent = nullptr);
    ~TForm1() override;

    ops::SharedState& state() { return m_state; }
    ops::Host& host();
    // Tells the desktop of a cipher, decode or wipe that ended in the background.
    JobEndNotice& jobEndNotice() { return *m_jobEndNotice; }

    // The key-stream protocol: rebuilds the key stream when the code changed since it was last
    // built. False when the code is empty ("There is no code" has been shown, CodeMissing set).
    bool Cod();

    // The longest dropped path kept, in UTF-16 code units.
    static constexpr qsizetype MaxDroppedPathLength = ui::MaxDroppedPathLength;

public slots:
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void Timer1Timer();

    void Label2Click();
    void Label13Click();
    void Label17Click();
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox4Click();
    void sealedClick();
    void Label18Click();
    void Label11Click();
    void Label3Click();

    void Label4Click();
    void Label5Click();
    void Label15Click();
    void Label16Click();
    void Label12Click();
    void Label14Click();

    void Label6Click();
    void Label7Click();
    void Label8Click();
    void Label9Click();
    void Label10Click();
    void Memo1Click();

    // A drop of `path` (the first dropped item) with the keys held at the drop: records it in
    // the drop flags and starts the matching operation, or says why it cannot.
    void WMDropFiles(const QString& path, Qt::KeyboardModifiers modifiers);

public:
    // Whether a drop's operation is chosen by the band it lands on (a Wayland session, where
    // the window learns no keys during a drag) instead of by the keys held. Decided from the
    // session when the window is made.
    bool dropBands() const;
    void setDropBands(bool on);

    // The arguments the program was started with (without the program's own name): the first
    // one that is no option waits as if dropped, until the next Cipher or Decode takes it.
    // Nothing is started here; what cannot wait is named on the status line and ignored.
    void takeStartArguments(const QStringList& arguments);
    QString waitingPath() const { return m_waitingPath; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    ControlMaker maker();
    void createOperationCaptions();
    void createProgressArea();
    void createCodeField();
    void createCodePanel();
    void createTags();
    void createStrengthSwitch();
    QFont fontOf(int pixelSize) const;
    void layoutControls();
    void hideBanners();
    void runGuarded(const MainOperations::Operation& operation);
    void runGuarded(const std::function<void()>& body);
    bool startWaitingPath(Qt::KeyboardModifiers modifiers);
    void forgetWaitingPath();
    void setCaptionTabOrder();

    MainOperations m_operations;
    ops::SharedState m_state;
    AnchoredLayout m_layout{1.0, QSize()};

    QWidget* m_panel1a = nullptr;
    ClickableLabel* m_label4 = nullptr;
    ClickableLabel* m_label5 = nullptr;
    ClickableLabel* m_label15 = nullptr;
    ClickableLabel* m_label16 = nullptr;
    ClickableLabel* m_label12 = nullptr;
    ClickableLabel* m_label14 = nullptr;
    ClickableLabel* m_label2 = nullptr;
    ClickableLabel* m_label13 = nullptr;
    ClickableLabel* m_label17 = nullptr;
    QLabel* m_label21 = nullptr;
    QWidget* m_panel1 = nullptr;
    QLabel* m_label19 = nullptr;
    QLabel* m_label20 = nullptr;
    QProgressBar* m_progressBar1 = nullptr;
    DropTarget* m_dropTarget = nullptr; // answers drags: the status line and the drop bands
    QString m_waitingPath;              // given at start, taken by the next Cipher or Decode
    QLabel* m_label1 = nullptr;
    QPlainTextEdit* m_memo1 = nullptr;
    CodeFingerprintLabel* m_codeFingerprint = nullptr; // beside "CODE"
    CapsLockHint* m_capsLockHint = nullptr;            // left of "CODE", while Caps Lock is on
    ClickableLabel* m_label6 = nullptr;
    ClickableLabel* m_label7 = nullptr;
    ClickableLabel* m_label9 = nullptr;
    ClickableLabel* m_label8 = nullptr;
    ClickableLabel* m_label10 = nullptr;
    ClickableLabel* m_label18 = nullptr;
    ClickableLabel* m_label11 = nullptr;
    ClickableLabel* m_label3 = nullptr;
    QCheckBox* m_checkBox1 = nullptr;
    QCheckBox* m_checkBox2 = nullptr;
    QCheckBox* m_checkBox3 = nullptr;
    QCheckBox* m_checkBox4 = nullptr;
    QCheckBox* m_checkBoxSealed = nullptr; // "Sealed"
    QRadioButton* m_strength[6] = {};      // RadioButton6, RadioButton1 .. RadioButton5
    QTimer* m_timer1 = nullptr;

    QPointer<TForm5> m_notebook;  // the open notebook, if any
    bool m_closeWhenIdle = false; // the window was closed while an operation ran

    std::unique_ptr<KeyTracker> m_interruptKey;
    std::unique_ptr<IdleInhibitor> m_idleInhibitor;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<JobEndNotice> m_jobEndNotice; // outlives the host, which tells it
    std::unique_ptr<QtHost> m_host;
};

} // namespace orv::ui
