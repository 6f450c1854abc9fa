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

// Enciphers one file of the tree into the byte form, as the one-file cipher does. The poll
// counter starts again for every file, so only a file of more than 11 full chunks can be stopped.
void cipherOneFile(Host& host, const SharedState& state, engine::StrengthPair pair, const WalkFile& file,
                   FolderCounts& counts)
{
    // "Format" is read anew for every file.
    const Tags tags = host.tags();
    const std::u16string name = engine::utf8ToUtf16(file.name);
    const std::string target = platform::joinPath(
        file.outputFolder, engine::utf16ToUtf8(engine::cipheredName(name, engine::Form::Byte, tags.format)));
    ++counts.FilesMet;
    // Two files that differ only in their extension meet the same target: the later is skipped.
    if (platform::pathExists(target))
        return;

    const engine::NameParts parts = engine::splitSourceName(name);
    // A file listed as a file but swapped for a link since is refused, never read through.
    std::optional<platform::InputFile> source(std::in_place, file.sourcePath,
                                              platform::InputFile::Links::Refuse);
    const std::int64_t size = source->size();
    if (size == 0)
        return;

    const engine::CipherHeader header = engine::makeCipherHeader(state.key, pair, parts.extension);
    const ProgressScale scale = progressScale(size);
    platform::OutputFile out = platform::OutputFile::create(target, CipheredFileMode);
    startProgress(host, scale.maximum);
    writeText(out, engine::encodeHead(engine::Form::Byte, header,
                                      static_cast<std::int32_t>(parts.extension.size())));
    InputFileSource reader(*source);
    OutputFileSink writer(out);
    ChunkProgress progress(host, CipherPollLimit, scale.step);
    const engine::StreamEnd end =
        engine::encipherData(state.key, pair, size, engine::Form::Byte, reader, writer, progress);
    out.close();
    source.reset();
    // A source that shrank while it was read gives a short output: a failure, not a ciphered file.
    if (end == engine::StreamEnd::SourceEnded)
        throw platform::SystemError(file.sourcePath, ShrankWhileReadReason);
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
    // A file listed as a file but swapped for a link since is refused, never read through.
    std::optional<platform::InputFile> source(std::in_place, file.sourcePath,
                                              platform::InputFile::Links::Refuse);
    const std::int64_t size = source->size();
    std::array<std::uint8_t, engine::HeadSize> head{};
    const std::size_t got = source->read(head.data(), head.size());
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
    const std::string target = platform::joinPath(file.outputFolder, name);
    // An earlier file of this folder restored to the same name (report.zel5 and report.docx,
    // both holding "docx"): its output is kept and this file is passed over.
    if (platform::pathExists(target))
        return;
    if (!decoded.markerMatches)
        return;

    const ProgressScale scale = progressScale(size);
    platform::OutputFile out = platform::OutputFile::create(target, DecodedFileMode);
    startProgress(host, scale.maximum);
    source->seek(engine::HeadSize);
    InputFileSource reader(*source);
    OutputFileSink writer(out);
    progress.restart(scale.step);
    const engine::StreamEnd end = engine::decipherData(state.key, pair, size - engine::HeadSize,
                                                       engine::Form::Byte, reader, writer, progress);
    out.close();
    source.reset();
    if (end == engine::StreamEnd::SourceEnded)
        throw platform::SystemError(file.sourcePath, ShrankWhileReadReason);
    host.setProgressPosition(0);
    if (progress.interrupted())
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
