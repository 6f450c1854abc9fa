// The real host over the main window's widgets.

#include "app/QtHost.h"

#include "app/JobEndNotice.h"
#include "engine/OwnedThread.h"
#include "platform/qt/DialogFrame.h"
#include "platform/qt/EditorText.h"
#include "platform/qt/KeyTracker.h"
#include "platform/qt/NoSettingsTrace.h"
#include "platform/qt/QtStrings.h"
#include "removal/Unit4.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>

#include <algorithm>
#include <cassert>
#include <utility>

namespace orv::ui {

namespace {

const QString AppTitle = QStringLiteral("Orvane");

bool saveDialogAddsTxt(ops::FileDialog dialog)
{
    return dialog == ops::FileDialog::SaveDialog3;
}

// The folder dialog; with `filesToo` it lists files as well and takes a chosen file (a sealed
// folder's archive) as the folder dialog takes a folder.
class FolderOrFileDialog final : public QFileDialog {
public:
    FolderOrFileDialog(QWidget* parent, const QString& caption, const QString& folder, bool filesToo)
        : QFileDialog(parent, caption, folder), m_filesToo(filesToo)
    {
    }
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (m_filesToo && !chosen.isEmpty() && QFileInfo(chosen.constFirst()).isFile()) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    bool m_filesToo;
};

} // namespace

QString dialogStartFolder(const QString& lastChosen, const QString& workingFolder)
{
    // The first existing folder on the way up from `folder`; the root itself does not count,
    // since a folder that vanished with all its parents says nothing of where the files are.
    const auto existingUpFrom = [](QString folder) -> QString {
        folder = QDir::cleanPath(folder);
        while (!folder.isEmpty() && folder != QDir::rootPath()) {
            if (QFileInfo(folder).isDir())
                return folder;
            const QString parent = QFileInfo(folder).path();
            if (parent == folder)
                break;
            folder = parent;
        }
        return QString();
    };
    if (!lastChosen.isEmpty()) {
        const QString folder = existingUpFrom(QFileInfo(QDir::cleanPath(lastChosen)).path());
        if (!folder.isEmpty())
            return folder;
    }
    const QString working = existingUpFrom(workingFolder);
    return working.isEmpty() ? QDir::rootPath() : working;
}

QStringList nameFiltersFromPairs(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString description = parts[i];
        QString pattern = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString();
        if (description.isEmpty() && pattern.isEmpty())
            continue; // the empty tail of a filter written with a closing "|"
        if (pattern.isEmpty())
            pattern = QStringLiteral("*");
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        result << QStringLiteral("%1 (%2)").arg(description, pattern);
    }
    if (result.isEmpty())
        result << QStringLiteral("(*)");
    return result;
}

QtHost::QtHost(const HostWidgets& widgets, ops::SharedState& state, const KeyTracker& interruptKey)
    : m_w(widgets), m_state(state), m_interruptKey(interruptKey)
{
}

QtHost::~QtHost()
{
    setWaitCursor(false);
}

ops::Tags QtHost::tags()
{
    ops::Tags t;
    t.text = m_w.text->isChecked();
    t.digital = m_w.digital->isChecked();
    t.folder = m_w.folder->isChecked();
    t.format = m_w.format->isChecked();
    t.sealed = m_w.sealed != nullptr && m_w.sealed->isChecked();
    t.strengthLevel = 5;
    for (std::int32_t level = 0; level < 6; ++level) {
        if (m_w.strength[level]->isChecked())
            t.strengthLevel = level;
    }
    return t;
}

bool QtHost::codeModified()
{
    // Before an operation took the code in, it counts as changed whatever the editor's mark says.
    return m_w.memo->document()->isModified() || (m_state.key.empty() && !m_state.CodeTaken);
}

std::u16string QtHost::codeText()
{
    return textFromEditor(m_w.memo->document()->toRawText());
}

void QtHost::setCodeUnmodified()
{
    m_w.memo->document()->setModified(false);
}

void QtHost::setCodeReadOnly(bool readOnly)
{
    m_w.memo->setReadOnly(readOnly);
}

void QtHost::hideBannersAndPanel()
{
    m_w.ready->hide();
    m_w.fileRemoved->hide();
    m_w.folderRemoved->hide();
    m_w.counters->hide();
}

void QtHost::showBanner(ops::Banner banner)
{
    QLabel* label = nullptr;
    switch (banner) {
    case ops::Banner::Ready:
        label = m_w.ready;
        break;
    case ops::Banner::FileRemoved:
        label = m_w.fileRemoved;
        break;
    case ops::Banner::FolderRemoved:
        label = m_w.folderRemoved;
        break;
    }
    label->show();
    if (m_notice != nullptr)
        m_notice->banner(label->text());
}

void QtHost::showCounters(const std::string& line1, const std::string& line2)
{
    m_w.countersLine1->setText(fromUtf8(line1));
    m_w.countersLine2->setText(fromUtf8(line2));
    m_w.countersLine1->adjustSize();
    m_w.countersLine2->adjustSize();
    m_w.counters->show();
    if (m_notice != nullptr)
        m_notice->counters(m_w.countersLine1->text() + QLatin1Char('\n') + m_w.countersLine2->text());
}

void QtHost::setWaitCursor(bool wait)
{
    if (wait == m_waitCursor)
        return;
    m_waitCursor = wait;
    if (m_notice != nullptr)
        m_notice->busy(wait);
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void QtHost::setInterruptHintVisible(bool visible)
{
    m_w.interruptHint->setVisible(visible);
}

void QtHost::setProgressMaximum(std::int32_t maximum)
{
    m_w.progress->setRange(0, maximum > 0 ? maximum : 0);
}

void QtHost::setProgressPosition(std::int32_t position)
{
    assert(engine::onMainThread()); // the window's thread, whatever runs the work
    m_w.progress->setValue(std::clamp(position, m_w.progress->minimum(), m_w.progress->maximum()));
}

void QtHost::pump()
{
    QCoreApplication::processEvents();
    m_sincePump.start();
    m_pumpSkipped = false;
}

void QtHost::processEvents()
{
    assert(engine::onMainThread()); // the window's thread, whatever runs the work
    // Letting events through costs time beside a chunk's transform: after a chunk it is done at
    // most every PumpIntervalMs, which keeps the window fully responsive.
    if (m_sincePump.isValid() && m_sincePump.elapsed() < PumpIntervalMs) {
        m_pumpSkipped = true;
        return;
    }
    pump();
}

bool QtHost::interruptKeyDown()
{
    assert(engine::onMainThread()); // the window's thread, whatever runs the work
    // A poll always reads the key after the pending events are through.
    if (m_pumpSkipped)
        pump();
    return m_interruptKey.isDown();
}

ops::DialogOwner QtHost::setDialogOwner(ops::DialogOwner owner)
{
    return std::exchange(m_owner, owner);
}

QWidget* QtHost::dialogParent() const
{
    // The notebook is a window of its own, owned by the main window (one going away with the
    // program is hidden first).
    if (m_owner == ops::DialogOwner::Notebook && m_notebook && m_notebook->isVisible())
        return m_notebook;
    return m_w.window;
}

void QtHost::showMessage(const std::string& text)
{
    assert(engine::onMainThread()); // the window's thread, whatever runs the work
    QMessageBox box(QMessageBox::NoIcon, AppTitle, fromUtf8(text), QMessageBox::Ok, dialogParent());
    fitFrame(box);
    if (m_notice != nullptr)
        m_notice->message(box.text());
    box.exec();
}

void QtHost::showError(const std::string& path, const std::string& reason)
{
    assert(engine::onMainThread()); // the window's thread, whatever runs the work
    const QString text =
        path.empty() ? fromUtf8(reason) : QStringLiteral("%1\n\n%2").arg(fromPath(path), fromUtf8(reason));
    if (m_notice != nullptr)
        m_notice->message(text);
    QMessageBox box(QMessageBox::Critical, AppTitle, text, QMessageBox::Ok, dialogParent());
    fitFrame(box);
    box.exec();
}

std::optional<std::string> QtHost::chooseOpenFile(ops::FileDialog, const std::string& filter)
{
    const NoSettingsTrace noTrace; // outlives the dialog, which records its folders as it goes
    QFileDialog dialog(dialogParent(), QStringLiteral("Open"), startFolder());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name that does not exist is handed back; the caller decides what that means.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(nameFiltersFromPairs(fromUtf8(filter)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    remember(dialog.selectedFiles().constFirst());
    return toPath(dialog.selectedFiles().constFirst());
}

std::optional<std::string> QtHost::chooseSaveFile(ops::FileDialog which, const std::string& filter,
                                                  const std::string& presetName)
{
    const NoSettingsTrace noTrace; // outlives the dialog, which records its folders as it goes
    QFileDialog dialog(dialogParent(), QStringLiteral("Save As"), startFolder());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // An existing name is the operation's to refuse with its own message.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(nameFiltersFromPairs(fromUtf8(filter)));
    if (saveDialogAddsTxt(which))
        dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (!presetName.empty())
        dialog.selectFile(fromPath(presetName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    remember(dialog.selectedFiles().constFirst());
    return toPath(dialog.selectedFiles().constFirst());
}

std::optional<std::string> QtHost::chooseFolder(const std::string& caption, const std::string& preselected)
{
    return chooseFolderIn(caption, preselected, false);
}

std::optional<std::string> QtHost::chooseFolderOrSealedFile(const std::string& caption,
                                                            const std::string& preselected)
{
    return chooseFolderIn(caption, preselected, true);
}

std::optional<std::string> QtHost::chooseFolderIn(const std::string& caption, const std::string& preselected,
                                                  bool filesToo)
{
    const NoSettingsTrace noTrace; // outlives the dialog, which records its folders as it goes
    FolderOrFileDialog dialog(dialogParent(), fromUtf8(caption), startFolder(), filesToo);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!filesToo)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::ReadOnly); // no making of new folders here
    dialog.setFileMode(QFileDialog::Directory);
    if (!preselected.empty())
        dialog.setDirectory(fromPath(preselected));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = QDir::cleanPath(dialog.selectedFiles().constFirst());
    remember(chosen);
    return toPath(chosen);
}

QString QtHost::startFolder() const
{
    return dialogStartFolder(m_lastChosen, fromPath(m_state.StartDir));
}

void QtHost::remember(const QString& chosen)
{
    if (!chosen.isEmpty())
        m_lastChosen = QFileInfo(chosen).absoluteFilePath();
}

void QtHost::rememberChosen(const std::string& path)
{
    remember(fromPath(path));
}

void QtHost::showRemovalDialog()
{
    TForm4 dlg(m_state, m_w.window);
    dlg.exec();
}

} // namespace orv::ui
