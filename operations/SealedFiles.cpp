// The pieces the file, folder and notebook operations share for sealed files.

#include "operations/SealedFiles.h"

#include "engine/Constants.h"
#include "engine/KeySchedule.h"
#include "engine/OwnedThread.h"
#include "engine/SecretMemory.h"
#include "operations/DecodeRecognition.h"
#include "operations/FileStreams.h"
#include "platform/posix/FileSystem.h"
#include "platform/posix/MemoryInfo.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <exception>
#include <future>
#include <utility>
#include <vector>

namespace orv::ops {

namespace {

// How long the window waits for the other thread before it lets its events through again.
constexpr std::chrono::milliseconds EventSlice{15};

constexpr std::uint64_t Mebibyte = std::uint64_t{1} << 20;

AvailableMemory& availableMemorySource()
{
    static AvailableMemory source;
    return source;
}

std::optional<std::uint64_t> memoryFreeNow()
{
    const AvailableMemory& source = availableMemorySource();
    return source ? source() : platform::availableMemory();
}

} // namespace

std::string sealedNeedsMemoryMessage(std::uint64_t mebibytes)
{
    return "This sealed file needs " + std::to_string(mebibytes) +
           " MiB of memory to open, more than is free now. Nothing was decoded";
}

void setAvailableMemory(AvailableMemory source)
{
    availableMemorySource() = std::move(source);
}

sealed::WipedString openingPassphrase(Host& host)
{
    std::u16string code = host.codeText();
    sealed::WipedString passphrase(engine::utf16ToUtf8(code));
    engine::clearSecret(code);
    return passphrase;
}

bool takeSealingPassphrase(Host& host, bool sealing, std::optional<sealed::WipedString>& passphrase)
{
    passphrase.reset();
    if (!sealing)
        return true;
    sealed::WipedString text = openingPassphrase(host);
    if (sealed::checkPassphrase(text.str()) == sealed::PassphraseProblem::LineBreak) {
        host.showMessage(SealLineBreakMessage);
        return false;
    }
    passphrase.emplace(std::move(text));
    return true;
}

void runOffWindowThread(Host& host, const std::function<void()>& work)
{
    assert(engine::onMainThread()); // lets the window's events through
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    engine::OwnedThread thread("sealing-scrypt", std::move(task));
    while (done.wait_for(EventSlice) != std::future_status::ready)
        host.processEvents();
    thread.join();
    done.get(); // what the work threw
}

WaitEnd runUnlessInterrupted(Host& host, std::function<void()> work)
{
    assert(engine::onMainThread()); // lets the window's events through
    // The thread holds the task, and the task the work: both live as long as the thread needs.
    // The threads whose work the window stopped waiting for are kept until the program's end, and
    // the first of them is handed over after libcrypto set itself up (the run's key cache used it
    // first): the kept threads are then joined before libcrypto's own clean-up, which must not
    // pull its tables away from a scrypt run still going.
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
    std::future<void> done = task->get_future();
    engine::OwnedThread thread("opening-scrypt", [task] { (*task)(); });
    try {
        for (;;) {
            // The key is read before every wait, so a press is never lost to work that ended first.
            host.processEvents();
            if (host.interruptKeyDown()) {
                engine::keepUntilExit(std::move(thread));
                return WaitEnd::Abandoned;
            }
            if (done.wait_for(EventSlice) == std::future_status::ready)
                break;
        }
    } catch (...) {
        // The window failed while it waited: the work is left to end on its own thread.
        engine::keepUntilExit(std::move(thread));
        throw;
    }
    thread.join();
    done.get(); // what the work threw
    return WaitEnd::Done;
}

std::size_t waitForAbandonedWork()
{
    return engine::joinKeptThreads();
}

std::shared_ptr<const sealed::SealingKey> makeSealingKey(Host& host, const std::string& passphrase)
{
    std::shared_ptr<const sealed::SealingKey> key;
    runOffWindowThread(host, [&] { key = sealed::SealingKey::make(passphrase); });
    if (!key)
        throw sealed::SealFailure(sealed::KeyNotMadeMessage);
    return key;
}

sealed::OpenError SealedHeaderOpener::open(sealed::OpenReader& reader, const std::string& passphrase,
                                           sealed::FileKeyCache& cache)
{
    // Only a key not yet known costs a scrypt run, and only that goes to a thread of its own.
    reader.runSlowWorkWith(
        [this](const sealed::OpenReader::SlowWorkRequest& request, std::function<sealed::OpenError()> work) {
            if (const auto failed = m_failed.find(request.stanza); failed != m_failed.end())
                return failed->second;
            const std::optional<std::uint64_t> free = memoryFreeNow();
            if (free && (request.memory > *free || *free - request.memory < ScryptMemoryMargin)) {
                m_failed.emplace(std::string(request.stanza), sealed::OpenError::NotEnoughMemory);
                return sealed::OpenError::NotEnoughMemory;
            }
            // The result lives beside the work, so an abandoned thread writes only into what it owns.
            auto result = std::make_shared<sealed::OpenError>(sealed::OpenError::None);
            if (runUnlessInterrupted(m_host, [work = std::move(work), result] { *result = work(); }) ==
                WaitEnd::Abandoned)
                return sealed::OpenError::Abandoned;
            if (*result != sealed::OpenError::None)
                m_failed.emplace(std::string(request.stanza), *result);
            return *result;
        });
    return reader.open(passphrase, &cache);
}

sealed::OpenError openSealedHeader(Host& host, sealed::OpenReader& reader, const std::string& passphrase,
                                   sealed::FileKeyCache& cache)
{
    SealedHeaderOpener opener(host);
    return opener.open(reader, passphrase, cache);
}

std::string openErrorMessage(sealed::OpenError error, const sealed::OpenReader& reader)
{
    switch (error) {
    case sealed::OpenError::None:
        return {};
    case sealed::OpenError::WrongPassphrase:
        return WrongCodeMessage;
    case sealed::OpenError::NotPassphrase:
        return SealedForKeyMessage;
    case sealed::OpenError::WorkFactorTooHigh:
        return SealedTooCostlyMessage;
    case sealed::OpenError::NotEnoughMemory:
        return sealedNeedsMemoryMessage((reader.scryptMemoryNeeded() + Mebibyte - 1) / Mebibyte);
    case sealed::OpenError::Abandoned:
        return SealedInterruptedMessage;
    case sealed::OpenError::NotSealed:
    case sealed::OpenError::BadHeader:
        return SealedHeaderDamagedMessage;
    case sealed::OpenError::BadMac:
    case sealed::OpenError::Damaged:
        break;
    }
    return SealedAlteredMessage;
}

bool openSealedHeaderOrTell(Host& host, WindowRest& window, sealed::OpenReader& reader,
                            const std::string& passphrase, sealed::FileKeyCache& cache)
{
    window.busy();
    const sealed::OpenError error = openSealedHeader(host, reader, passphrase, cache);
    window.idle();
    if (error == sealed::OpenError::None)
        return true;
    host.showMessage(openErrorMessage(error, reader));
    return false;
}

SourceFormat sealedFormat(const Tags& tags)
{
    return tags.text ? SourceFormat::SealedArmored : SourceFormat::SealedBinary;
}

std::int32_t sealedChunkStep(const ProgressScale& scale, std::int32_t chunks)
{
    return static_cast<std::int32_t>(static_cast<std::int64_t>(sealed::ChunkSize) * chunks * scale.step /
                                     engine::CipherChunk);
}

std::int32_t sealedFullChunks(std::int64_t size)
{
    return engine::fullChunkCount(size, static_cast<std::int64_t>(sealed::ChunkSize));
}

engine::StreamEnd sealData(engine::ByteSource& source, std::int64_t size, sealed::SealWriter& writer,
                           engine::ChunkObserver& observer)
{
    std::vector<std::uint8_t> buffer(sealed::ChunkSize);
    std::int64_t left = size;
    const std::int32_t full = sealedFullChunks(size);
    for (std::int32_t chunk = 0; chunk < full; ++chunk) {
        if (!observer.beforeFullChunk())
            return engine::StreamEnd::Interrupted;
        const std::size_t got = engine::readFull(source, buffer.data(), buffer.size());
        writer.write(buffer.data(), got);
        if (got < buffer.size())
            return engine::StreamEnd::SourceEnded;
        left -= static_cast<std::int64_t>(got);
        observer.afterFullChunk();
    }
    const auto last = static_cast<std::size_t>(left);
    const std::size_t got = engine::readFull(source, buffer.data(), last);
    writer.write(buffer.data(), got);
    if (got < last)
        return engine::StreamEnd::SourceEnded;
    writer.finish();
    return engine::StreamEnd::Completed;
}

OpenedEnd openData(sealed::OpenReader& reader, engine::ByteSink& sink, engine::ChunkObserver& observer)
{
    std::span<const std::uint8_t> plain;
    bool first = true;
    for (;;) {
        const sealed::OpenReader::Step step = reader.next(plain);
        if (step == sealed::OpenReader::Step::Damaged)
            return OpenedEnd::Damaged;
        if (step == sealed::OpenReader::Step::End)
            return OpenedEnd::Whole;
        // Between two chunks: the previous one is done, the next may be stopped before.
        if (!first) {
            observer.afterFullChunk();
            if (!observer.beforeFullChunk())
                return OpenedEnd::Interrupted;
        }
        first = false;
        sink.write(plain.data(), plain.size());
    }
}

std::string sealedName(const std::string& name)
{
    return name + sealed::SealedExtension;
}

std::string openedName(const std::string& sealedFileName)
{
    const std::string_view extension = sealed::SealedExtension;
    if (sealedFileName.size() > extension.size() && sealedFileName.ends_with(extension))
        return sealedFileName.substr(0, sealedFileName.size() - extension.size());
    return sealedFileName;
}

bool startsSealed(const std::string& path)
{
    try {
        const platform::InputFile file(path);
        return isSealed(recogniseSource(file));
    } catch (const std::exception&) {
        return false; // told by the decode that follows, in its own words
    }
}

} // namespace orv::ops
