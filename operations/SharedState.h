#pragma once
// The state that the parts of the program share, owned by the main window and handed by
// reference to whoever needs it. A test builds a fresh one.

#include "engine/KeySchedule.h"
#include "platform/posix/StorageKind.h"
#include "sealed/Sealed.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orv::ops {

enum class SaveAnswerValue : std::uint8_t { None = 0, Cancel = 1, No = 2, Yes = 3 };

// What the notebook windows, one after the other, share while the program runs.
struct NotebookState {
    std::string CurrentFile;      // the file "Save" writes to
    bool HasCurrentFile = false;  // CurrentFile counts
    std::uint8_t CarryState = 0;  // 0: no wrap, both scroll bars; 1: wrap, vertical only
    std::int32_t SavedWidth = 0;  // size and maximized flag as read from the settings
    std::int32_t SavedHeight = 0; //   file at the last creation that found it
    std::int32_t SavedMaximized = 0;
    std::string LastSavedPath; // read from the last-file record by "File"
};

struct SharedState {
    // Key stream (built by the key schedule from the code field).
    engine::KeyStream key; // KeyDigits, KeyBlockCount
    bool CodeMissing = false;
    // An operation has taken in the code (found it is one, and built the key stream where it
    // needed one): from then on only the code field's changed mark says whether it changed. A
    // sealed operation takes in a new code without building the key stream.
    bool CodeTaken = false;
    // The file keys of sealed files opened in this run, by their stanza: in memory only,
    // forgotten when the code changes and at exit.
    std::shared_ptr<sealed::FileKeyCache> sealedKeys = std::make_shared<sealed::FileKeyCache>();

    // Working folder at start: where the notebook keeps its settings files.
    std::string StartDir;

    // The last drop.
    std::string DroppedPath;
    bool DropPending = false;
    bool DropPlain = false;
    bool DropCtrl = false;
    bool DropShift = false;

    // The removal dialog's protocol.
    std::uint8_t RemovalPasses = 2;
    bool RemovalConfirmed = false;
    bool RemovingFolder = false;
    std::string RemovalQuestion; // UTF-8, with CR LF inside
    // What the storage of the path in question may keep from an overwrite; the dialog says so.
    platform::StorageKind RemovalStorage = platform::StorageKind::Plain;
    // The file in question has other names (hard links), whose content the wipe overwrites too;
    // the dialog says so.
    bool RemovalOtherNames = false;

    // Notebook state that outlives a notebook window.
    bool NotebookOpen = false;
    std::u16string KeptText;
    std::string KeptFile;
    bool KeptHasFile = false;
    SaveAnswerValue SaveAnswer = SaveAnswerValue::None;
    NotebookState notebook;

    // Set while any operation (main window or notebook save/open) runs; a second one is refused.
    bool Busy = false;
};

} // namespace orv::ops
