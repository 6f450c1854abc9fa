#pragma once
// The real host: the operations reach the user through the main window's widgets, Qt's
// dialogs and message boxes.

#include "operations/Host.h"
#include "operations/SharedState.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;
class QWidget;

namespace orv::ui {

class JobEndNotice;
class KeyTracker;

// The widgets of the main window the host drives.
struct HostWidgets {
    QWidget* window = nullptr;        // owner of the dialogs and message boxes of its own
    QPlainTextEdit* memo = nullptr;   // Memo1
    QLabel* ready = nullptr;          // Label2
    QLabel* fileRemoved = nullptr;    // Label13
    QLabel* folderRemoved = nullptr;  // Label17
    QWidget* counters = nullptr;      // Panel1
    QLabel* countersLine1 = nullptr;  // Label19
    QLabel* countersLine2 = nullptr;  // Label20
    QLabel* interruptHint = nullptr;  // Label21
    QProgressBar* progress = nullptr; // ProgressBar1
    QCheckBox* text = nullptr;        // CheckBox1
    QCheckBox* folder = nullptr;      // CheckBox2
    QCheckBox* format = nullptr;      // CheckBox3
    QCheckBox* digital = nullptr;     // CheckBox4
    QCheckBox* sealed = nullptr;      // "Sealed"
    QRadioButton* strength[6] = {};   // RadioButton6, RadioButton1 .. RadioButton5
};

// The folder a file or folder dialog starts in: the folder that holds `lastChosen` (the last
// file or folder chosen in a dialog, or dropped, in this run), or, when that folder is gone, its
// nearest existing parent below the root; failing those (nothing chosen yet, or nothing of its
// path left), the working folder or its nearest existing parent.
QString dialogStartFolder(const QString& lastChosen, const QString& workingFolder);

// "Desc|pattern|Desc|pattern" to Qt's name filters ("Desc (pattern)"); a description without a
// pattern lists every file; patterns split by ";" are listed side by side.
QStringList nameFiltersFromPairs(const QString& filter);

class QtHost : public ops::Host {
public:
    QtHost(const HostWidgets& widgets, ops::SharedState& state, const KeyTracker& interruptKey);
    ~QtHost() override;

    ops::Tags tags() override;
    bool codeModified() override;
    std::u16string codeText() override;
    void setCodeUnmodified() override;

    void setCodeReadOnly(bool readOnly) override;
    void hideBannersAndPanel() override;
    void showBanner(ops::Banner banner) override;
    void showCounters(const std::string& line1, const std::string& line2) override;
    void setWaitCursor(bool wait) override;
    void setInterruptHintVisible(bool visible) override;
    void setProgressMaximum(std::int32_t maximum) override;
    void setProgressPosition(std::int32_t position) override;

    void processEvents() override;
    bool interruptKeyDown() override;

    void showMessage(const std::string& text) override;
    void showError(const std::string& path, const std::string& reason) override;

    std::optional<std::string> chooseOpenFile(ops::FileDialog dialog, const std::string& filter) override;
    std::optional<std::string> chooseSaveFile(ops::FileDialog dialog, const std::string& filter,
                                              const std::string& presetName) override;
    std::optional<std::string> chooseFolder(const std::string& caption,
                                            const std::string& preselected) override;
    std::optional<std::string> chooseFolderOrSealedFile(const std::string& caption,
                                                        const std::string& preselected) override;

    ops::DialogOwner setDialogOwner(ops::DialogOwner owner) override;

    void showRemovalDialog() override;

    // A file or folder the user handed over outside the dialogs (a drop): the next dialogs start
    // beside it, as after choosing it in a dialog.
    void rememberChosen(const std::string& path);

    // The open notebook, which owns the dialogs and message boxes while one of its commands runs
    // (DialogOwner::Notebook). The main window hands it over when it opens one; it is forgotten
    // when it goes.
    void setNotebook(QWidget* notebook) { m_notebook = notebook; }

    // Told of the busy state and of every banner, counters and message the window shows, so an
    // operation that ends in the background can say so on the desktop. May be null.
    void setJobEndNotice(JobEndNotice* notice) { m_notice = notice; }

    // Shortest time between two pumps after chunks; a pump at a keyboard poll always runs.
    static constexpr qint64 PumpIntervalMs = 5;

private:
    std::optional<std::string> chooseFolderIn(const std::string& caption, const std::string& preselected,
                                              bool filesToo);
    void pump();
    QWidget* dialogParent() const;
    QString startFolder() const;
    void remember(const QString& chosen);

    HostWidgets m_w;
    ops::SharedState& m_state;
    const KeyTracker& m_interruptKey;
    JobEndNotice* m_notice = nullptr;
    QPointer<QWidget> m_notebook;
    ops::DialogOwner m_owner = ops::DialogOwner::MainWindow;
    bool m_waitCursor = false;
    bool m_pumpSkipped = false;
    // The last file or folder chosen in a dialog or dropped, in memory only: the dialogs start
    // in the folder that holds it.
    QString m_lastChosen;
    QElapsedTimer m_sincePump;
};

} // namespace orv::ui
