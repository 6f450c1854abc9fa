#pragma once
// The one interface through which operations reach the user: the window implements it with
// widgets and dialogs, tests with a scripted fake. Texts are UTF-8 and shown exactly as given.

#include <cstdint>
#include <optional>
#include <string>

namespace orv::ops {

enum class Banner { Ready, FileRemoved, FolderRemoved }; // Label2, Label13, Label17

// The window's file dialogs, named after their controls.
enum class FileDialog {
    OpenDialog1,  // source to cipher
    SaveDialog1,  // ciphered output
    OpenDialog2,  // ciphered file to decode
    SaveDialog2,  // decoded output
    OpenDialog3,  // code file to open
    SaveDialog3,  // code file to save
    OpenDialog4,  // file to remove
    NotebookOpen, // the notebook's "Open"
    NotebookSave, // the notebook's "Save As" (and "Save" with no current file)
};

// The window that owns the dialogs and message boxes: the main window, or the notebook while
// one of its commands runs.
enum class DialogOwner { MainWindow, Notebook };

// The tags and the strength switch as they are at the moment an operation reads them.
struct Tags {
    bool text = false;    // CheckBox1 " Text"
    bool digital = false; // CheckBox4 "Digital t."
    bool folder = false;  // CheckBox2 "Folder"
    bool format = true;   // CheckBox3 "Format"
    bool sealed = false;  // "Sealed": cipher into the standard age format (armored with " Text")
    std::int32_t strengthLevel = 5;
};

class Host {
public:
    virtual ~Host() = default;

    // Inputs of the main window.
    virtual Tags tags() = 0;
    virtual bool codeModified() = 0;       // Memo1.Modified
    virtual std::u16string codeText() = 0; // Memo1's full text, lines joined by CR LF
    virtual void setCodeUnmodified() = 0;  // only the code protocol (Operation.h) clears Modified

    // The window's state during an operation.
    virtual void setCodeReadOnly(bool readOnly) = 0;
    virtual void hideBannersAndPanel() = 0; // Label2, Label13, Label17, Panel1
    virtual void showBanner(Banner banner) = 0;
    virtual void showCounters(const std::string& line1,
                              const std::string& line2) = 0;   // Label19, Label20, Panel1
    virtual void setWaitCursor(bool wait) = 0;                 // hourglass or the default cursor
    virtual void setInterruptHintVisible(bool visible) = 0;    // Label21
    virtual void setProgressMaximum(std::int32_t maximum) = 0; // minimum is always 0
    virtual void setProgressPosition(std::int32_t position) = 0;

    // Letting the window live during long work, and the interrupt key.
    virtual void processEvents() = 0;
    virtual bool interruptKeyDown() = 0; // F3 held, as known after processEvents()

    // Messages: a plain modal box with one OK button; an error box naming path and reason.
    virtual void showMessage(const std::string& text) = 0;
    virtual void showError(const std::string& path, const std::string& reason) = 0;

    // Dialogs. The filter is given in "Description|pattern|Description|pattern" form (a
    // description without a pattern lists every file). Empty result: cancelled.
    virtual std::optional<std::string> chooseOpenFile(FileDialog dialog, const std::string& filter) = 0;
    virtual std::optional<std::string> chooseSaveFile(FileDialog dialog, const std::string& filter,
                                                      const std::string& presetName) = 0;
    virtual std::optional<std::string> chooseFolder(const std::string& caption,
                                                    const std::string& preselected) = 0;
    // The folder decode's source: a folder, or a sealed file holding a folder's archive. A host
    // whose folder dialog cannot pick a file offers folders only.
    virtual std::optional<std::string> chooseFolderOrSealedFile(const std::string& caption,
                                                                const std::string& preselected)
    {
        return chooseFolder(caption, preselected);
    }

    // Hands the dialogs and message boxes shown from now on to `owner`; returns the owner they
    // had, to be handed back when the asking window is done. A host of one window ignores it.
    virtual DialogOwner setDialogOwner(DialogOwner /*owner*/) { return DialogOwner::MainWindow; }

    // The removal dialog, shown modally: reads RemovingFolder and RemovalQuestion of the shared
    // state, clears RemovalConfirmed, and writes RemovalConfirmed and RemovalPasses.
    virtual void showRemovalDialog() = 0;
};

} // namespace orv::ops
