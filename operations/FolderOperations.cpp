// "Cipher" and "Decode" in folder mode: a whole folder tree into a new tree of the same shape,
// every file written exactly as the one-file operations write it in the byte form. The walk and
// every call to the window stay on the calling thread; the files' data is worked on by a pool
// (FilePool) with the result of one file at a time.

#include "operations/FileOperations.h"

#include "engine/CipherFormat.h"
#include "engine/CipherStream.h"
#include "engine/Transform.h"
#include "operations/Decode.h"
#include "operations/FilePool.h"
#include "operations/FileStreams.h"
#include "operations/FolderWalk.h"
#include "operations/Operation.h"
#include "operations/Pipeline.h"
#include "operations/Progress.h"
#include "operations/SealedFiles.h"
#include "operations/SealedFolders.h"
#include "platform/posix/FileSystem.h"
#include "platform/posix/StagedOutput.h"
#include "platform/posix/SystemError.h"

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace orv::ops {

namespace {

constexpr mode_t CipheredFileMode = 0644; // as the one-file cipher writes it
constexpr mode_t DecodedFileMode = 0600;  // a deciphered file is private until the user says otherwise

// Why a ciphered file of a folder decode was not decoded, in the order the end message names them.
enum class PassedOver { OtherCode, Damaged, ForKey, TooCostly, NoMemory };
constexpr std::array<const char*, 5> PassedOverWords = {"with another code", "damaged", "sealed for a key",
                                                        "asking too much work",
                                                        "needing more memory than is free"};

// The counts of one walk.
struct FolderCounts {
    std::int32_t FilesMet = 0;                                     // file entries met, handled or passed over
    std::int32_t FilesDone = 0;                                    // files written completely
    std::array<std::int32_t, PassedOverWords.size()> passedOver{}; // ciphered files not decoded, by why
    bool interrupted = false;

    void passOver(PassedOver why) { ++passedOver[static_cast<std::size_t>(why)]; }
};

// "3 files were not decoded: 2 with another code, 1 damaged"; empty when none was passed over.
std::string passedOverMessage(const FolderCounts& counts)
{
    std::int32_t total = 0;
    std::string reasons;
    for (std::size_t i = 0; i < PassedOverWords.size(); ++i) {
        if (counts.passedOver[i] == 0)
            continue;
        total += counts.passedOver[i];
        reasons +=
            (reasons.empty() ? "" : ", ") + std::to_string(counts.passedOver[i]) + " " + PassedOverWords[i];
    }
    if (total == 0)
        return {};
    return std::to_string(total) + (total == 1 ? " file was" : " files were") + " not decoded: " + reasons;
}

// Why a sealed file's header did not open, as the end message counts it.
PassedOver passedOverFor(sealed::OpenError error)
{
    switch (error) {
    case sealed::OpenError::WrongPassphrase:
        return PassedOver::OtherCode;
    case sealed::OpenError::NotPassphrase:
        return PassedOver::ForKey;
    case sealed::OpenError::WorkFactorTooHigh:
        return PassedOver::TooCostly;
    case sealed::OpenError::NotEnoughMemory:
        return PassedOver::NoMemory;
    default:
        return PassedOver::Damaged;
    }
}

// Where the output of one file of the walk is made: a staged output in its output folder,
// named `name` once complete (never replacing anything, never through a link). The naming does
// not wait for the device, so a folder costs no flush per file.
struct OutputPlace {
    std::shared_ptr<const platform::Directory> folder; // the open output folder, shared with the walk
    std::string name;
    std::string path;
    mode_t mode = 0;

    std::unique_ptr<platform::StagedOutputFile> make() const
    {
        return std::make_unique<platform::StagedOutputFile>(folder, name, path, mode);
    }
};

OutputPlace outputPlace(const WalkFile& file, const std::string& name, mode_t mode)
{
    return {file.outputFolder, name, platform::joinPath(file.outputFolderPath, name), mode};
}

// Whether anything has the name `name` in the file's output folder, a link included.
bool outputExists(const WalkFile& file, const std::string& name)
{
    return file.outputFolder->entry(name, platform::joinPath(file.outputFolderPath, name)).kind !=
           platform::EntryKind::Missing;
}

// One file of the tree in the byte form: ciphered (the head, then the data) or deciphered (the
// data after the head).
class TreeFileJob final : public FileJob {
public:
    struct Data {
        const engine::KeyStream& key;
        engine::StrengthPair pair;
        bool decipher = false;
        std::string head;            // written before the data; empty when deciphering
        std::int64_t dataOffset = 0; // where the data starts in the source
        std::int64_t size = 0;       // plain bytes to cipher, or stored bytes to decipher
    };

    TreeFileJob(std::unique_ptr<platform::InputFile> source, OutputPlace place, Data data)
        : FileJob(std::move(source), place.make()), m_place(std::move(place)), m_data(std::move(data))
    {
    }

    engine::StreamEnd write(platform::InputFile& source, platform::OutputFile& out,
                            engine::ChunkObserver& observer, bool again) override
    {
        if (again)
            source.seek(m_data.dataOffset);
        writeText(out, m_data.head);
        InputFileSource reader(source);
        OutputFileSink writer(out);
        // A file of one block or less (most files of a tree) is read into one buffer,
        // transformed there and written from it, on this thread: enciphering and deciphering the
        // byte form are the same steps. A longer one goes through the chunk loop.
        if (m_data.size <= WholeFileBytes)
            return transformByteForm(m_data.key, m_data.pair, m_data.size, reader, writer, observer,
                                     ByteFormBlockChunks, false);
        if (m_data.decipher)
            return engine::decipherData(m_data.key, m_data.pair, m_data.size, engine::Form::Byte, reader,
                                        writer, observer);
        return engine::encipherData(m_data.key, m_data.pair, m_data.size, engine::Form::Byte, reader, writer,
                                    observer);
    }

    std::unique_ptr<platform::StagedOutputFile> remakeOutput() override { return m_place.make(); }

private:
    static constexpr std::int64_t WholeFileBytes =
        static_cast<std::int64_t>(ByteFormBlockChunks) * engine::CipherChunk;

    OutputPlace m_place;
    Data m_data;
};

// Passes at most `limit` chunk calls on to the observer: a job whose count of chunks is only
// estimated beforehand never asks the pool for a chunk it was not announced.
class CappedObserver final : public engine::ChunkObserver {
public:
    CappedObserver(engine::ChunkObserver& observer, std::int32_t limit) : m_observer(observer), m_limit(limit)
    {
    }
    bool beforeFullChunk() override { return m_calls >= m_limit || m_observer.beforeFullChunk(); }
    void afterFullChunk() override
    {
        if (m_calls < m_limit) {
            ++m_calls;
            m_observer.afterFullChunk();
        }
    }

private:
    engine::ChunkObserver& m_observer;
    std::int32_t m_limit;
    std::int32_t m_calls = 0;
};

// A sealed file of the tree opened (a tree of sealed files, one per file).
class SealedTreeJob final : public FileJob {
public:
    struct Data {
        std::shared_ptr<const sealed::WipedString> passphrase;
        std::shared_ptr<sealed::FileKeyCache> keys; // holds the file key already
        std::int32_t chunkCalls = 0;                // the chunk calls announced
    };

    SealedTreeJob(std::unique_ptr<platform::InputFile> source, OutputPlace place, Data data)
        : FileJob(std::move(source), place.make()), m_place(std::move(place)), m_data(std::move(data))
    {
    }

    engine::StreamEnd write(platform::InputFile& source, platform::OutputFile& out,
                            engine::ChunkObserver& observer, bool again) override
    {
        if (again)
            source.seek(0);
        InputFileSource reader(source);
        OutputFileSink writer(out);
        // The header was opened by the walk, so the key comes from the cache: no scrypt here.
        sealed::OpenReader opened(reader);
        if (opened.open(m_data.passphrase->str(), m_data.keys.get()) != sealed::OpenError::None)
            throw platform::SystemError(source.path(), SealedDamagedReason);
        CappedObserver capped(observer, m_data.chunkCalls);
        switch (openData(opened, writer, capped)) {
        case OpenedEnd::Whole:
            return engine::StreamEnd::Completed;
        case OpenedEnd::Interrupted:
            return engine::StreamEnd::Interrupted;
        case OpenedEnd::Damaged:
            break;
        }
        throw platform::SystemError(source.path(), SealedDamagedReason);
    }

    std::unique_ptr<platform::StagedOutputFile> remakeOutput() override { return m_place.make(); }
    // An opened file stopped half-way is not authenticated: it never keeps a name.
    PartialOutput partialOutput() const override { return PartialOutput::Removed; }

private:
    OutputPlace m_place;
    Data m_data;
};

// What one walk keeps besides its counts: the pool, and the output names of the current folder
// handed to it and not yet named on the disk, which count as taken like the names there.
struct FolderRun {
    explicit FolderRun(std::size_t workers) : pool(workers == 0 ? availableProcessors() : workers) {}

    bool taken(const WalkFile& file, const std::string& name) const
    {
        return names.contains(name) || outputExists(file, name);
    }
    // The walk leaves a folder: every file of it gets its final name.
    void leaveFolder()
    {
        pool.drain();
        names.clear();
    }

    FilePool pool;
    std::unordered_set<std::string> names;
};

// Runs the walk of a folder operation. Whatever stops it, the files already handed over are
// finished (or, after an earlier file's failure, removed) before the error goes on, and the
// error shown is that of the first file in walk order that failed.
void walkWithPool(FolderRun& run, const std::function<void()>& walk)
{
    try {
        walk();
        run.pool.drain();
    } catch (...) {
        run.pool.drain();
        throw;
    }
}

// Opens one sealed file of the tree when the code opens it (the first file of a sealing
// operation costs a scrypt run, its siblings none, and a stanza that failed is not tried again);
// anything else is passed over, counted as met and with why it was not decoded. F3 during a
// scrypt run stops the walk.
void openOneSealedFile(Host& host, SharedState& state, SealedHeaderOpener& opener,
                       const std::shared_ptr<const sealed::WipedString>& passphrase, const WalkFile& file,
                       FolderRun& run, ChunkProgress& progress, FolderCounts& counts)
{
    ++counts.FilesMet;
    const std::string name = openedName(file.name);
    if (!platform::isPlainName(name) || run.taken(file, name))
        return;
    const std::int64_t size = file.source.size();
    sealed::OpenError error = sealed::OpenError::None;
    std::int64_t chunks = 0;
    {
        InputFileSource reader(file.source);
        sealed::OpenReader opened(reader);
        error = opener.open(opened, passphrase->str(), *state.sealedKeys);
        if (error == sealed::OpenError::None)
            chunks = opened.payloadChunks(size);
    }
    file.source.seek(0);
    if (error == sealed::OpenError::Abandoned) {
        counts.interrupted = true;
        return;
    }
    if (error != sealed::OpenError::None) {
        counts.passOver(passedOverFor(error));
        return;
    }

    // The bar counts the plain bytes of the chunks, whichever encoding stores them.
    const ProgressScale scale = progressScale(chunks * static_cast<std::int64_t>(sealed::ChunkSize));
    SealedTreeJob::Data data;
    data.passphrase = passphrase;
    data.keys = state.sealedKeys;
    // One call between two chunks of the payload; never more than the file makes.
    data.chunkCalls = static_cast<std::int32_t>(std::min<std::int64_t>(chunks - 1, INT32_MAX));
    const std::int32_t calls = data.chunkCalls;
    auto job = std::make_unique<SealedTreeJob>(std::move(file.held), outputPlace(file, name, DecodedFileMode),
                                               std::move(data));
    run.names.insert(name);
    startProgress(host, scale.maximum);
    progress.restart(sealedChunkStep(scale, 1));
    const bool interrupted = run.pool.run(std::move(job), progress, calls);
    host.setProgressPosition(0);
    if (interrupted)
        counts.interrupted = true;
    else
        ++counts.FilesDone;
}

// Enciphers one file of the tree into the byte form, as the one-file cipher does. The poll
// counter starts again for every file, so only a file of more than 11 full chunks can be stopped.
void cipherOneFile(Host& host, const SharedState& state, engine::StrengthPair pair, const WalkFile& file,
                   FolderRun& run, FolderCounts& counts)
{
    // "Format" is read anew for every file.
    const Tags tags = host.tags();
    const std::u16string name = engine::utf8ToUtf16(file.name);
    const std::string target =
        engine::utf16ToUtf8(engine::cipheredName(name, engine::Form::Byte, tags.format));
    ++counts.FilesMet;
    // Two files that differ only in their extension meet the same target: the later is skipped.
    if (run.taken(file, target))
        return;

    const engine::NameParts parts = engine::splitSourceName(name);
    const std::int64_t size = file.source.size();
    if (size == 0)
        return;

    const engine::CipherHeader header = engine::makeCipherHeader(state.key, pair, parts.extension);
    const ProgressScale scale = progressScale(size);
    TreeFileJob::Data data{
        state.key,
        pair,
        false,
        engine::encodeHead(engine::Form::Byte, header, static_cast<std::int32_t>(parts.extension.size())),
        0,
        size};
    auto job = std::make_unique<TreeFileJob>(std::move(file.held),
                                             outputPlace(file, target, CipheredFileMode), std::move(data));
    run.names.insert(target);
    startProgress(host, scale.maximum);
    ChunkProgress progress(host, CipherPollLimit, scale.step);
    // A source that shrank while it was read gives a short output: a failure, not a ciphered
    // file. An interrupted file keeps its partial output under its name, as the message says.
    const bool interrupted = run.pool.run(std::move(job), progress, fullChunkCount(size));
    host.setProgressPosition(0);
    if (interrupted)
        counts.interrupted = true;
    else
        ++counts.FilesDone;
}

// Deciphers one file of the tree when it is a byte-form file that the code and strength open;
// anything else is passed over without a word, counted only as met. `progress` runs over the
// whole walk, so its poll counter adds up the full chunks of all files.
void decodeOneFile(Host& host, const SharedState& state, engine::StrengthPair pair, const WalkFile& file,
                   FolderRun& run, ChunkProgress& progress, FolderCounts& counts)
{
    ++counts.FilesMet;
    std::string name;
    const auto chooseTarget = [&](const FoundHead& found) {
        name = engine::utf16ToUtf8(
            engine::restoredName(engine::utf8ToUtf16(file.name), engine::Form::Byte, found.head.extension));
        if (!platform::isPlainName(name))
            return false;
        // An earlier file of this folder restored to the same name (report.zel5 and report.docx,
        // both holding "docx"): its output is kept and this file is passed over.
        return !run.taken(file, name);
    };
    // The marker matched: the output is made here, and the data is deciphered by the pool.
    std::unique_ptr<TreeFileJob> job;
    std::int32_t chunks = 0;
    const auto makeTarget = [&](const FoundHead&, std::int64_t size) -> engine::ByteSink* {
        const ProgressScale scale = progressScale(size);
        const std::int64_t head = engine::headSize(engine::Form::Byte);
        const std::int64_t stored = size > head ? size - head : 0;
        job = std::make_unique<TreeFileJob>(std::move(file.held), outputPlace(file, name, DecodedFileMode),
                                            TreeFileJob::Data{state.key, pair, true, {}, head, stored});
        chunks = fullChunkCount(stored);
        startProgress(host, scale.maximum);
        progress.restart(scale.step);
        return nullptr;
    };

    DecodeRequest request;
    request.recognise = recogniseByteFormFile;
    OpenFileInput input(file.source);
    TargetFunctions steps(chooseTarget, makeTarget);
    const DecodeOutcome outcome = decodeCiphered(state.key, pair, request, input, steps, progress);
    if (outcome.end == DecodeEnd::WrongCode)
        counts.passOver(PassedOver::OtherCode);
    if (!job)
        return; // passed over: not a byte-form file, its name taken, or another code
    run.names.insert(name);
    const bool interrupted = run.pool.run(std::move(job), progress, chunks);
    host.setProgressPosition(0);
    if (interrupted)
        counts.interrupted = true;
    else
        ++counts.FilesDone;
}

} // namespace

void cipherFolderOperation(Host& host, SharedState& state, FolderAccess& access, std::size_t workers)
{
    WindowRest window(host);
    const Tags tags = host.tags();
    if (!beginOperation(host, state, window, keyWorkFor(tags)))
        return;
    std::optional<sealed::WipedString> passphrase;
    if (!takeSealingPassphrase(host, tags.sealed, passphrase))
        return;
    if (passphrase) { // the folder as one sealed archive
        sealFolderOperation(host, state, window, tags, passphrase->str());
        return;
    }
    const std::optional<FolderChoice> folders = chooseFolders(host, state, state.DropPlain, CipherDropRoot);
    if (!folders)
        return;

    const engine::StrengthPair pair = engine::strengthPair(tags.strengthLevel);
    window.busy();
    FolderCounts counts;
    FolderRun run(workers);
    walkWithPool(run, [&] {
        walkFolderTree(
            access, *folders, false,
            [&](const WalkFile& file) { cipherOneFile(host, state, pair, file, run, counts); },
            [&] { return counts.interrupted; }, [&] { run.leaveFolder(); });
    });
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

void decodeFolderOperation(Host& host, SharedState& state, FolderAccess& access, std::size_t workers)
{
    WindowRest window(host);
    // With "Sealed" set, whether the key stream is needed is known once the source is: only the
    // code is looked at now. Otherwise the key stream is built first, as it always was.
    if (!beginOperation(host, state, window, keyWorkFor(host.tags())))
        return;
    const std::optional<FolderChoice> folders =
        chooseFolders(host, state, state.DropCtrl, DecodeDropRoot, FolderSource::FolderOrSealedFile);
    if (!folders)
        return;
    if (platform::isFile(folders->source)) { // a sealed archive of a folder
        restoreSealedFolderOperation(host, state, window, *folders);
        return;
    }
    if (!ensureKeyStream(host, state))
        return;

    const engine::StrengthPair pair = engine::strengthPair(host.tags().strengthLevel);
    const auto passphrase = std::make_shared<const sealed::WipedString>(openingPassphrase(host));
    window.busy();
    FolderCounts counts;
    ChunkProgress progress(host, CipherPollLimit, engine::CipherChunk);
    SealedHeaderOpener opener(host);
    FolderRun run(workers);
    walkWithPool(run, [&] {
        walkFolderTree(
            access, *folders, true,
            [&](const WalkFile& file) {
                if (isSealed(recogniseSource(file.source)))
                    openOneSealedFile(host, state, opener, passphrase, file, run, progress, counts);
                else
                    decodeOneFile(host, state, pair, file, run, progress, counts);
            },
            [&] { return counts.interrupted; }, [&] { run.leaveFolder(); });
    });
    window.idle();

    if (counts.interrupted) {
        host.showMessage(InterruptedFolderMessage);
    } else {
        if (counts.FilesDone > 0)
            host.showBanner(Banner::Ready);
        if (counts.FilesMet > 0)
            host.showCounters(FilesTotalLabel + std::to_string(counts.FilesMet),
                              FilesDecodedLabel + std::to_string(counts.FilesDone));
        // The ciphered files passed over, after the counters, only when there were any.
        if (const std::string passed = passedOverMessage(counts); !passed.empty())
            host.showMessage(passed);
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
