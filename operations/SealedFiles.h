#pragma once
// What the operations share for sealed files (the standard age format with a passphrase): the
// passphrase taken from the code field, scrypt run off the window's thread, the chunk loops that
// seal and open a payload with the usual observer, the names, and the messages.

#include "engine/CipherStream.h"
#include "operations/DecodeRecognition.h"
#include "operations/Host.h"
#include "operations/Operation.h"
#include "operations/Progress.h"
#include "operations/SharedState.h"
#include "sealed/Sealed.h"
#include "sealed/Wipe.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orv::ops {

inline constexpr char SealLineBreakMessage[] =
    "A sealed file needs a code of one line: this code holds a line break. Nothing was written";
inline constexpr char SealedForKeyMessage[] =
    "This file is sealed for a key, not with a code: it cannot be decoded with a code";
inline constexpr char SealedTooCostlyMessage[] =
    "This sealed file asks for more work to open than is allowed (a work factor above 22). Nothing was "
    "decoded";
inline constexpr char SealedHeaderDamagedMessage[] =
    "The sealed file's header is damaged. Nothing was decoded";
inline constexpr char SealedAlteredMessage[] =
    "The sealed file is damaged or was altered. Nothing was decoded";
inline constexpr char SealedInterruptedMessage[] =
    "Process is interrupted. A sealed file is decoded only whole: nothing was decoded";
// A sealed file whose scrypt would not fit in the memory free now: `mebibytes` is what it needs.
std::string sealedNeedsMemoryMessage(std::uint64_t mebibytes);
// The reason given for a damaged file among the files of a folder decode.
inline constexpr char SealedDamagedReason[] =
    "The sealed file is damaged or was altered; nothing was decoded";

// The code as a passphrase for sealing: the code field's text in UTF-8 exactly as typed (lines
// joined by CR LF), wiped when it goes. Without `sealing`, nothing is taken and `passphrase`
// stays empty. False, with the message shown, when the code holds a line break.
bool takeSealingPassphrase(Host& host, bool sealing, std::optional<sealed::WipedString>& passphrase);
// The passphrase for opening: the same text, whatever it holds.
sealed::WipedString openingPassphrase(Host& host);

// Runs `work` on a thread of its own while the window stays live (its events let through), and
// gives back what `work` threw.
void runOffWindowThread(Host& host, const std::function<void()>& work);

// Runs `work` on a thread of its own while the window stays live, polling the interrupt key
// first and then between its events. Done: `work` ended (what it threw is thrown here).
// Abandoned: F3 was held; the thread is left to end on its own, owning `work` and all it
// holds, and is joined by waitForAbandonedWork() (or at the program's end), so nothing of the
// caller's is touched after this returns.
enum class WaitEnd { Done, Abandoned };
WaitEnd runUnlessInterrupted(Host& host, std::function<void()> work);
// Joins every thread left running by runUnlessInterrupted; returns how many it waited for.
std::size_t waitForAbandonedWork();

// The memory free now for a scrypt run, in bytes; nothing when unknown. By default the system's
// MemAvailable; a test sets its own figure (an empty function puts the default back).
using AvailableMemory = std::function<std::optional<std::uint64_t>()>;
void setAvailableMemory(AvailableMemory source);
// Room kept free beside scrypt's own memory, for the rest of the program and the system.
inline constexpr std::uint64_t ScryptMemoryMargin = std::uint64_t{64} << 20;

// A sealing key for one operation (one scrypt run, off the window's thread). Throws
// sealed::SealFailure when libcrypto cannot make it.
std::shared_ptr<const sealed::SealingKey> makeSealingKey(Host& host, const std::string& passphrase);

// Opens sealed files' headers for one operation. A key not known yet costs a scrypt run: refused
// (NotEnoughMemory) when the memory it needs and ScryptMemoryMargin are more than is free now,
// else run off the window's thread with the window live, and abandoned (Abandoned) when F3 is
// held. A stanza whose scrypt run failed (another code, no memory) is not run again by the
// same opener: its failure is given back at once.
class SealedHeaderOpener {
public:
    explicit SealedHeaderOpener(Host& host) : m_host(host) {}
    sealed::OpenError open(sealed::OpenReader& reader, const std::string& passphrase,
                           sealed::FileKeyCache& cache);

private:
    Host& m_host;
    std::map<std::string, sealed::OpenError, std::less<>> m_failed; // by stanza text
};

// Opens one sealed file's header with an opener of its own.
sealed::OpenError openSealedHeader(Host& host, sealed::OpenReader& reader, const std::string& passphrase,
                                   sealed::FileKeyCache& cache);

// The message for a header of `reader` that did not open ("" for None).
std::string openErrorMessage(sealed::OpenError error, const sealed::OpenReader& reader);

// Opens a sealed file's header for a one-file decode or a restore, the window busy meanwhile;
// false, with the message shown, when it did not open.
bool openSealedHeaderOrTell(Host& host, WindowRest& window, sealed::OpenReader& reader,
                            const std::string& passphrase, sealed::FileKeyCache& cache);

// The sealed encoding the tags ask for: armored with " Text", binary otherwise.
SourceFormat sealedFormat(const Tags& tags);

// The bar's step for `chunks` chunks of the sealed format, in the units `scale` counts.
std::int32_t sealedChunkStep(const ProgressScale& scale, std::int32_t chunks);

// The observer calls a payload of `size` bytes makes: one before every chunk but the last.
std::int32_t sealedFullChunks(std::int64_t size);

// Seals `size` bytes of `source` into `writer`, calling `observer` around every chunk but the
// last. Interrupted: the observer stopped it (the writer is then not finished). SourceEnded: the
// source gave fewer bytes than `size`.
engine::StreamEnd sealData(engine::ByteSource& source, std::int64_t size, sealed::SealWriter& writer,
                           engine::ChunkObserver& observer);

// Opens the payload after a header that opened: every authenticated chunk into `sink`.
enum class OpenedEnd { Whole, Damaged, Interrupted };
OpenedEnd openData(sealed::OpenReader& reader, engine::ByteSink& sink, engine::ChunkObserver& observer);

// "report.docx" -> "report.docx.age"; and back: the name without ".age" (a name without it, or
// that would be empty, is kept as it is).
std::string sealedName(const std::string& name);
std::string openedName(const std::string& sealedFileName);

// True when the file at `path` begins as a sealed file (recogniseSource). A file that cannot be
// read is not. For a look at a file no operation reads (a drag over the window, the notebook file
// a save replaces); an operation recognises the source it holds open instead.
bool startsSealed(const std::string& path);

} // namespace orv::ops
