#pragma once
// The drop rule: what a drop on the main window does, stated once. The line shown while a drag
// hovers, the drop bands, the drop itself and a path given at start all ask the same function;
// the window only carries out its answer.

#include "app/DropBands.h"

#include <QString>
#include <QStringList>

#include <optional>

class QMimeData;

namespace orv::ui {

// What the first dragged entry is on the disk. A path the system cannot even look at (too long,
// not reachable) is neither, as a missing one is.
enum class EntryKind { File, Folder, Neither };

// What is dragged: whether the first item is a file or folder on this computer (a local file
// URL), what it is, and how many items there are in all.
struct Dragged {
    bool local = false;
    EntryKind first = EntryKind::Neither;
    qsizetype count = 0;
    // The first is a file that begins as a sealed file: it may hold a folder's archive, which a
    // decode in folder mode restores.
    bool sealedFile = false;
};

// The operations a drop starts, one per caption.
enum class DropOperation {
    CipherFile,   // Label4
    DecodeFile,   // Label5
    RemoveFile,   // Label12
    CipherFolder, // Label15
    DecodeFolder, // Label16
    RemoveFolder, // Label14
};

// Everything the rule looks at.
struct DropQuery {
    bool folderMode = false; // the "Folder" tag
    Dragged dragged;
    Qt::KeyboardModifiers keys;   // held at the drop; not looked at over the bands
    std::optional<DropBand> band; // the band under the pointer where bands decide (Wayland)
    bool busy = false;            // an operation runs
};

// Why a drop is not started.
enum class DropRefusal {
    None,
    AtEntry, // the drag is not taken at all: an operation runs, or nothing local is dragged
    Kind,    // the drop is taken, and `message` says why nothing starts (a file in folder mode...)
};

struct DropAnswer {
    std::optional<DropOperation> operation; // what the drop starts; none when refused
    DropRefusal refusal = DropRefusal::None;
    QString status;  // the line shown while the drag hovers: what the drop does, or why not
    QString message; // the message box of a refusal of the kind (empty otherwise)
    // The drop flags the drop sets, and the keys it stands for (the band's over the bands).
    Qt::KeyboardModifiers keys;
    bool plain = false;
    bool ctrl = false;
    bool shift = false;
};

// The rule. Pure: it reads nothing but its query.
DropAnswer dropRule(const DropQuery& query);

// The messages of a refused drop.
extern const QString SwitchOffFolderMessage;
extern const QString IncludeFolderMessage;

// ---- what the window hands to the rule ----------------------------------------------------------

// The longest dropped path kept, in UTF-16 code units.
inline constexpr qsizetype MaxDroppedPathLength = 1000;

// The path a drop keeps of its first item: up to a NUL, at most MaxDroppedPathLength units.
QString keptDroppedPath(const QString& path);

// What `path` is on the disk now.
EntryKind entryKindOf(const QString& path);
// Whether `path` is a file that begins as a sealed file.
bool startsSealedFile(const QString& path);

// What a drag carries: its URLs, the first one classified when it is a local file.
Dragged draggedOf(const QMimeData* mime);

// The local path of the first dragged item (empty when there is none).
QString firstDraggedPath(const QMimeData* mime);

// ---- a path given at start ----------------------------------------------------------------------

// The program's arguments sorted: the first path (an argument that is no option, or any after
// "--"), how many more paths were given, and the first option when no path was.
struct StartArguments {
    std::optional<QString> path;
    qsizetype otherPaths = 0;
    QString option;
};
StartArguments sortStartArguments(const QStringList& arguments);

// What a path given at start comes to: the absolute path that waits for the next Cipher or
// Decode and whether it is a folder, or no path (it is not a readable file or folder, or only
// an option was given); and the line the window shows of it, "%1" standing for `name`.
struct StartPath {
    QString waiting;
    bool folder = false;
    QString line;
    QString name;
};
StartPath startPathOf(const StartArguments& arguments);

} // namespace orv::ui
