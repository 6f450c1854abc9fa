// "Cipher" and "Decode" in folder mode: a whole folder tree into a new tree of the same shape,
// every file written exactly as the one-file operations write it in the byte form.

#include "operations/FileOperations.h"

#include "engine/CipherFormat.h"
#include "engine/CipherStream.h"
#include "engine/Transform.h"
#include "operations/FileStreams.h"
#include "operations/FolderWalk.h"
#include "operations/Operation.h"
#include "operations/Progress.h"
#include "platform/posix/FileSystem.h"
#include "platform/posix/StagedOutput.h"
#include "platform/posix/SystemError.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace orv::ops {

namespace {

constexpr mode_t CipheredFileMode = 0644; // as the one-file cipher writes it
constexpr mode_t DecodedFileMode = 0600;  // a deciphered file is private until the user says otherwise

// A name that stays inside the folder it is joined to.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The counts of one walk.
struct FolderCounts {
    std::int32_t FilesMet = 0;  // file entries met, handled or passed over
    std::int32_t FilesDone = 0; // files written completely
    bool interrupted = false;
};

// Where the output of one file of the walk is made: a temporary file in its output folder,
// renamed to `name` once complete (never replacing anything, never through a link). The
// rename does not wait for the device, so a folder costs no flush per file.
platform::StagedOutputFile beginOutput(const WalkFile& file, const std::string& name, mode_t mode)
{
    return platform::StagedOutputFile(file.outputFolder.fd(), name,
                                      platform::joinPath(file.outputFolderPath, name), mode);
}

// Whether anything has the name `name` in the file's output folder, a link included.
bool outputExists(const WalkFile& file, const std::string& name)
{
    return file.outputFolder.entry(name, platform::joinPath(file.outputFolderPath, name)).kind !=
           platform::EntryKind::Missing;
}

void enterOperation(Host& host)
{
    host.setCodeReadOnly(true);
    host.hideBannersAndPanel();
}

void enterBusy(Host& host)
{
    host.setWaitCursor(true);
    host.setInterruptHintVisible(true);
}

void leaveBusy(Host& host)
{
    host.setWaitCursor(false);
    host.setInterruptHintVisible(false);
}

// Enciphers one file of the tree into the byte form, as the one-file cipher does. The poll
// counter starts again for every file, so only a file of more than 11 full chunks can be stopped.
void cipherOneFile(Host& host, const SharedState& state, engine::StrengthPair pair, const WalkFile& file,
                   FolderCounts& counts)
{
    // "Format" is read anew for every file.
    const Tags tags = host.tags();
    const std::u16string name = engine::utf8ToUtf16(file.name);
    const std::string target =
        engine::utf16ToUtf8(engine::cipheredName(name, engine::Form::Byte, tags.format));
    ++counts.FilesMet;
    // Two files that differ only in their extension meet the same target: the later is skipped.
    if (outputExists(file, target))
        return;

    const engine::NameParts parts = engine::splitSourceName(name);
    const std::int64_t size = file.source.size();
    if (size == 0)
        return;

    const engine::CipherHeader header = engine::makeCipherHeader(state.key, pair, parts.extension);
    const ProgressScale scale = progressScale(size);
    platform::StagedOutputFile out = beginOutput(file, target, CipheredFileMode);
    startProgress(host, scale.maximum);
    ChunkProgress progress(host, CipherPollLimit, scale.step);
    // A source that shrank while it was read gives a short output: a failure, not a ciphered
    // file. An interrupted file keeps its partial output under its name, as the message says.
    writeStagedOutput(out, file.sourcePath, [&] {
        writeText(out.file(), engine::encodeHead(engine::Form::Byte, header,
                                                 static_cast<std::int32_t>(parts.extension.size())));
        InputFileSource reader(file.source);
        OutputFileSink writer(out.file());
        return engine::encipherData(state.key, pair, size, engine::Form::Byte, reader, writer, progress);
    });
    host.setProgressPosition(0);
    if (progress.interrupted())
        counts.interrupted = true;
    else
        ++counts.FilesDone;
}

// Deciphers one file of the tree when it is a byte-form file that the code and strength open;
// anything else is passed over without a word, counted only as met. `progress` runs over the
// whole walk, so its poll counter adds up the full chunks of all files.
void decodeOneFile(Host& host, const SharedState& state, engine::StrengthPair pair, const WalkFile& file,
                   ChunkProgress& progress, FolderCounts& counts)
{
    ++counts.FilesMet;
    platform::InputFile& source = file.source;
    const std::int64_t size = source.size();
    std::array<std::uint8_t, engine::HeadSize> head{};
    const std::size_t got = source.read(head.data(), head.size());
    if (size <= engine::HeadSize || got < head.size())
        return;
    if (!engine::hasByteKindTag(head.data() + 24))
        return;

    engine::CipherHeader masked{};
    std::copy_n(head.begin(), masked.size(), masked.begin());
    const engine::DecodedHead decoded = engine::decodeHead(state.key, pair, masked, head[32]);
    const std::string name = engine::utf16ToUtf8(
        engine::restoredName(engine::utf8ToUtf16(file.name), engine::Form::Byte, decoded.extension));
    if (!isPlainName(name))
        return;
    // An earlier file of this folder restored to the same name (report.zel5 and report.docx,
    // both holding "docx"): its output is kept and this file is passed over.
    if (outputExists(file, name))
        return;
    if (!decoded.markerMatches)
        return;

    const ProgressScale scale = progressScale(size);
    platform::StagedOutputFile out = beginOutput(file, name, DecodedFileMode);
    startProgress(host, scale.maximum);
    source.seek(engine::HeadSize);
    progress.restart(scale.step);
    writeStagedOutput(out, file.sourcePath, [&] {
        InputFileSource reader(source);
        OutputFileSink writer(out.file());
        return engine::decipherData(state.key, pair, size - engine::HeadSize, engine::Form::Byte, reader,
                                    writer, progress);
    });
    host.setProgressPosition(0);
    if (progress.interrupted())
        counts.interrupted = true;
    else
        ++counts.FilesDone;
}

} // namespace

void cipherFolderOperation(Host& host, SharedState& state, FolderAccess& access)
{
    enterOperation(host);
    if (!ensureKeyStream(host, state)) {
        host.setCodeReadOnly(false);
        return;
    }
    const std::optional<FolderChoice> folders = chooseFolders(host, state, state.DropPlain, CipherDropRoot);
    if (!folders) {
        host.setCodeReadOnly(false);
        return;
    }

    const engine::StrengthPair pair = engine::strengthPair(host.tags().strengthLevel);
    enterBusy(host);
    FolderCounts counts;
    walkFolderTree(
        access, *folders, false,
        [&](const WalkFile& file) { cipherOneFile(host, state, pair, file, counts); },
        [&] { return counts.interrupted; });
    leaveBusy(host);

    // The counters show on every end of the walk, interrupted or not.
    host.showCounters(FilesTotalLabel + std::to_string(counts.FilesMet),
                      FilesCipheredLabel + std::to_string(counts.FilesDone));
    if (counts.FilesMet == 0)
        host.showMessage(NothingToCipherMessage);
    else if (counts.interrupted)
        host.showMessage(InterruptedFolderMessage);
    else
        host.showBanner(Banner::Ready);
    host.setCodeReadOnly(false);
}

void decodeFolderOperation(Host& host, SharedState& state, FolderAccess& access)
{
    enterOperation(host);
    if (!ensureKeyStream(host, state)) {
        host.setCodeReadOnly(false);
        return;
    }
    const std::optional<FolderChoice> folders = chooseFolders(host, state, state.DropCtrl, DecodeDropRoot);
    if (!folders) {
        host.setCodeReadOnly(false);
        return;
    }

    const engine::StrengthPair pair = engine::strengthPair(host.tags().strengthLevel);
    enterBusy(host);
    FolderCounts counts;
    ChunkProgress progress(host, CipherPollLimit, engine::CipherChunk);
    walkFolderTree(
        access, *folders, true,
        [&](const WalkFile& file) { decodeOneFile(host, state, pair, file, progress, counts); },
        [&] { return counts.interrupted; });
    leaveBusy(host);

    if (counts.interrupted) {
        host.showMessage(InterruptedFolderMessage);
    } else {
        if (counts.FilesDone > 0)
            host.showBanner(Banner::Ready);
        if (counts.FilesMet > 0)
            host.showCounters(FilesTotalLabel + std::to_string(counts.FilesMet),
                              FilesDecodedLabel + std::to_string(counts.FilesDone));
    }
    host.setCodeReadOnly(false);
}

void cipherFolderOperation(Host& host, SharedState& state)
{
    FolderAccess access;
    cipherFolderOperation(host, state, access);
}

void decodeFolderOperation(Host& host, SharedState& state)
{
    FolderAccess access;
    decodeFolderOperation(host, state, access);
}

} // namespace orv::ops
