// The drop rule and what the window hands to it.

#include "app/Drops.h"

#include "operations/SealedFiles.h"
#include "platform/posix/FileSystem.h"
#include "platform/posix/SystemError.h"
#include "platform/qt/QtStrings.h"

#include <QFileInfo>
#include <QList>
#include <QMimeData>
#include <QUrl>

namespace orv::ui {

const QString SwitchOffFolderMessage = QStringLiteral("Switch off a tag \"Folder\".");
const QString IncludeFolderMessage = QStringLiteral("Include a tag \"Folder\".");

namespace {

// What the line says while a drag hovers over the window.
const QString HintBusy = QStringLiteral("Refused: an operation is running");
const QString HintNotLocal =
    QStringLiteral("Refused: only files and folders on this computer can be dropped");
const QString HintFileInFolderMode = QStringLiteral("Refused: switch off the \"Folder\" tag to drop a file");
const QString HintFolderInFileMode = QStringLiteral("Refused: switch on the \"Folder\" tag to drop a folder");
const QString HintNotAFolder = QStringLiteral("Refused: this is not a folder");
const QString HintNotAFile = QStringLiteral("Refused: this is not a file");
const QString HintOtherKeys = QStringLiteral("  (hold Ctrl to decode, Shift to wipe)");
const QString LeftOut = QStringLiteral(" (%1 more left out)");

// What the line says of what the program was started with.
const QString WaitingFileLine = QStringLiteral("%1 waits%2: type the code, then press Decode (or Cipher)");
const QString WaitingFolderLine =
    QStringLiteral("Folder %1 waits%2: type the code, then press Decode (or Cipher)");
const QString IgnoredPathLine = QStringLiteral("Ignored at start: %1 is not a readable file or folder");
const QString IgnoredOptionLine = QStringLiteral("Ignored at start: the option %1");

// Refused before anything is looked at: the drag is not taken.
DropAnswer refusedAtEntry(const QString& status)
{
    DropAnswer answer;
    answer.refusal = DropRefusal::AtEntry;
    answer.status = status;
    return answer;
}

} // namespace

DropAnswer dropRule(const DropQuery& query)
{
    if (query.busy)
        return refusedAtEntry(HintBusy);
    if (!query.dragged.local)
        return refusedAtEntry(HintNotLocal);

    DropAnswer answer;
    // Over the bands the band stands for the keys; the keys themselves are not looked at.
    answer.keys = query.band ? dropBandKeys(*query.band) : query.keys;
    answer.ctrl = answer.keys.testFlag(Qt::ControlModifier);
    answer.plain = !answer.ctrl;
    answer.shift = !answer.ctrl && answer.keys.testFlag(Qt::ShiftModifier);

    const bool folderMode = query.folderMode;
    const EntryKind first = query.dragged.first;
    // In folder mode a sealed file decodes too: it may hold a folder's archive (the decode says so
    // when it does not).
    const bool sealedFolder =
        folderMode && first == EntryKind::File && query.dragged.sealedFile && answer.ctrl;
    if (folderMode && first != EntryKind::Folder && !sealedFolder) {
        answer.refusal = DropRefusal::Kind;
        answer.status = first == EntryKind::File ? HintFileInFolderMode : HintNotAFolder;
        answer.message = SwitchOffFolderMessage;
        return answer;
    }
    if (!folderMode && first != EntryKind::File) {
        answer.refusal = DropRefusal::Kind;
        answer.status = first == EntryKind::Folder ? HintFolderInFileMode : HintNotAFile;
        answer.message = IncludeFolderMessage;
        return answer;
    }

    // Remove when plain and Shift, else cipher when plain, else decode.
    const bool remove = answer.plain && answer.shift;
    const bool cipher = !remove && answer.plain;
    if (folderMode)
        answer.operation = remove   ? DropOperation::RemoveFolder
                           : cipher ? DropOperation::CipherFolder
                                    : DropOperation::DecodeFolder;
    else
        answer.operation = remove   ? DropOperation::RemoveFile
                           : cipher ? DropOperation::CipherFile
                                    : DropOperation::DecodeFile;

    const bool several = query.dragged.count > 1;
    const QString what =
        sealedFolder
            ? (several ? QStringLiteral("the first sealed folder") : QStringLiteral("this sealed folder"))
        : several ? (folderMode ? QStringLiteral("the first folder") : QStringLiteral("the first file"))
                  : (folderMode ? QStringLiteral("this folder") : QStringLiteral("this file"));
    const QString verb = remove   ? QStringLiteral("wipe ")
                         : cipher ? QStringLiteral("cipher ")
                                  : QStringLiteral("decode ");
    answer.status = QStringLiteral("Drop to ") + verb + what;
    // The keys' advice holds only where keys decide; over the bands, the line counts what the
    // drop leaves out instead.
    if (query.band) {
        if (several)
            answer.status += LeftOut.arg(query.dragged.count - 1);
    } else if (cipher) {
        answer.status += HintOtherKeys;
    }
    return answer;
}

QString keptDroppedPath(const QString& path)
{
    QString kept = path;
    const qsizetype nul = kept.indexOf(QChar(u'\0'));
    if (nul >= 0)
        kept.truncate(nul);
    kept.truncate(MaxDroppedPathLength);
    return kept;
}

EntryKind entryKindOf(const QString& path)
{
    try {
        switch (platform::targetKind(toPath(path))) {
        case platform::EntryKind::File:
            return EntryKind::File;
        case platform::EntryKind::Directory:
            return EntryKind::Folder;
        default:
            break;
        }
    } catch (const platform::SystemError&) {
    }
    return EntryKind::Neither;
}

bool startsSealedFile(const QString& path)
{
    return ops::startsSealed(toPath(path));
}

QString firstDraggedPath(const QMimeData* mime)
{
    if (mime == nullptr || !mime->hasUrls())
        return QString();
    const QList<QUrl> urls = mime->urls();
    if (urls.isEmpty() || !urls.constFirst().isLocalFile())
        return QString();
    return urls.constFirst().toLocalFile();
}

Dragged draggedOf(const QMimeData* mime)
{
    Dragged dragged;
    if (mime == nullptr || !mime->hasUrls())
        return dragged;
    const QList<QUrl> urls = mime->urls();
    dragged.count = urls.size();
    dragged.local = !urls.isEmpty() && urls.constFirst().isLocalFile();
    if (dragged.local) {
        const QString path = keptDroppedPath(urls.constFirst().toLocalFile());
        dragged.first = entryKindOf(path);
        dragged.sealedFile = dragged.first == EntryKind::File && startsSealedFile(path);
    }
    return dragged;
}

StartArguments sortStartArguments(const QStringList& arguments)
{
    StartArguments sorted;
    bool optionsEnd = false;
    for (const QString& argument : arguments) {
        if (!optionsEnd && argument == QStringLiteral("--")) {
            optionsEnd = true;
        } else if (!optionsEnd && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            if (sorted.option.isEmpty())
                sorted.option = argument;
        } else if (!sorted.path) {
            sorted.path = argument;
        } else {
            ++sorted.otherPaths;
        }
    }
    return sorted;
}

StartPath startPathOf(const StartArguments& arguments)
{
    StartPath start;
    if (!arguments.path) {
        if (!arguments.option.isEmpty()) {
            start.line = IgnoredOptionLine;
            start.name = arguments.option;
        }
        return start;
    }
    QString path = *arguments.path;
    // A desktop may hand over a location rather than a path.
    if (path.startsWith(QStringLiteral("file:")))
        path = QUrl(path).toLocalFile();
    const QFileInfo info(path);
    const bool folder = info.isDir();
    if (path.isEmpty() || !info.exists() || !info.isReadable() || !(folder || info.isFile())) {
        const QString name = QFileInfo(*arguments.path).fileName();
        start.line = IgnoredPathLine;
        start.name = name.isEmpty() ? *arguments.path : name;
        return start;
    }
    start.waiting = info.absoluteFilePath();
    start.folder = folder;
    const QString leftOut = arguments.otherPaths > 0 ? LeftOut.arg(arguments.otherPaths) : QString();
    start.name = info.fileName().isEmpty() ? start.waiting : info.fileName();
    start.line = QString(folder ? WaitingFolderLine : WaitingFileLine).replace(QStringLiteral("%2"), leftOut);
    return start;
}

} // namespace orv::ui
