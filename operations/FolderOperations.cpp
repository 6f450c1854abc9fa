// "Cipher" and "Decode" in folder mode: a whole folder tree into a new tree of the same shape,
// every file written exactly as the one-file operations write it in the byte form.

#include "operations/FileOperations.h"

#include "engine/CipherFormat.h"
#include "engine/CipherStream.h"
#include "engine/Transform.h"
#include "operations/Decode.h"
#include "operations/FileStreams.h"
#include "operations/FolderWalk.h"
#include "operations/Operation.h"
#include "operations/Progress.h"
#include "platform/posix/FileSystem.h"
#include "platform/posix/StagedOutput.h"
#include "platform/posix/SystemError.h"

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

    std::string name;
    const auto chooseTarget = [&](const FoundHead& found) {
        name = engine::utf16ToUtf8(
            engine::restoredName(engine::utf8ToUtf16(file.name), engine::Form::Byte, found.head.extension));
        if (!isPlainName(name))
            return false;
        // An earlier file of this folder restored to the same name (report.zel5 and report.docx,
        // both holding "docx"): its output is kept and this file is passed over.
        return !outputExists(file, name);
    };
    std::optional<platform::StagedOutputFile> out;
    std::optional<OutputFileSink> writer;
    const auto makeTarget = [&](const FoundHead&, std::int64_t size) -> engine::ByteSink* {
        const ProgressScale scale = progressScale(size);
        // Made in place as beginOutput() makes it: a temporary file in the output folder.
        out.emplace(file.outputFolder.fd(), name, platform::joinPath(file.outputFolderPath, name),
                    DecodedFileMode);
        writer.emplace(out->file());
        startProgress(host, scale.maximum);
        progress.restart(scale.step);
        return &*writer;
    };

    DecodeRequest request;
    request.recognise = recogniseByteFormFile;
    OpenFileInput input(source);
    TargetFunctions steps(chooseTarget, makeTarget);
    DecodeOutcome outcome;
    writeStagedOutput(out, file.sourcePath, [&] {
        outcome = decodeCiphered(state.key, pair, request, input, steps, progress);
        return outcome.end == DecodeEnd::SourceEnded ? engine::StreamEnd::SourceEnded
                                                     : engine::StreamEnd::Completed;
    });
    if (!out)
        return; // passed over: not a byte-form file, its name taken, or another code
    host.setProgressPosition(0);
    if (outcome.end == DecodeEnd::Interrupted)
        counts.interrupted = true;
    else
        ++counts.FilesDone;
}

} // namespace

void cipherFolderOperation(Host& host, SharedState& state, FolderAccess& access)
{
    WindowRest window(host);
    window.lockCode();
    host.hideBannersAndPanel();
    if (!ensureKeyStream(host, state))
        return;
    const std::optional<FolderChoice> folders = chooseFolders(host, state, state.DropPlain, CipherDropRoot);
    if (!folders)
        return;

    const engine::StrengthPair pair = engine::strengthPair(host.tags().strengthLevel);
    window.busy();
    FolderCounts counts;
    walkFolderTree(
        access, *folders, false,
        [&](const WalkFile& file) { cipherOneFile(host, state, pair, file, counts); },
        [&] { return counts.interrupted; });
    window.idle();

    // The counters show on every end of the walk, interrupted or not.
    host.showCounters(FilesTotalLabel + std::to_string(counts.FilesMet),
                      FilesCipheredLabel + std::to_string(counts.FilesDone));
    if (counts.FilesMet == 0)
        host.showMessage(NothingToCipherMessage);
    else if (counts.interrupted)
        host.showMessage(InterruptedFolderMessage);
    else
        host.showBanner(Banner::Ready);
}

void decodeFolderOperation(Host& host, SharedState& state, FolderAccess& access)
{
    WindowRest window(host);
    window.lockCode();
    host.hideBannersAndPanel();
    if (!ensureKeyStream(host, state))
        return;
    const std::optional<FolderChoice> folders = chooseFolders(host, state, state.DropCtrl, DecodeDropRoot);
    if (!folders)
        return;

    const engine::StrengthPair pair = engine::strengthPair(host.tags().strengthLevel);
    window.busy();
    FolderCounts counts;
    ChunkProgress progress(host, CipherPollLimit, engine::CipherChunk);
    walkFolderTree(
        access, *folders, true,
        [&](const WalkFile& file) { decodeOneFile(host, state, pair, file, progress, counts); },
        [&] { return counts.interrupted; });
    window.idle();

    if (counts.interrupted) {
        host.showMessage(InterruptedFolderMessage);
    } else {
        if (counts.FilesDone > 0)
            host.showBanner(Banner::Ready);
        if (counts.FilesMet > 0)
            host.showCounters(FilesTotalLabel + std::to_string(counts.FilesMet),
                              FilesDecodedLabel + std::to_string(counts.FilesDone));
    }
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
