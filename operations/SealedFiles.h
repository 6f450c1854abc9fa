#pragma once
// What the operations share for sealed files (the standard age format with a passphrase): the
// passphrase taken from the code field, scrypt run off the window's thread, the chunk loops that
// seal and open a payload with the usual observer, the names, and the messages.

#include "engine/CipherStream.h"
#include "operations/Host.h"
#include "operations/Progress.h"
#include "operations/SharedState.h"
#include "sealed/Sealed.h"
#include "sealed/Wipe.h"

#include <cstdint>
#include <functional>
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

// A sealing key for one operation (one scrypt run, off the window's thread).
std::shared_ptr<const sealed::SealingKey> makeSealingKey(Host& host, const std::string& passphrase);

// Opens a sealed file's header (scrypt, when the key is not known yet, off the window's thread).
sealed::OpenError openSealedHeader(Host& host, sealed::OpenReader& reader, const std::string& passphrase,
                                   sealed::FileKeyCache& cache);

// The message for a header that did not open ("" for None).
std::string openErrorMessage(sealed::OpenError error);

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

// True when the file at `path` begins as a sealed file. A file that cannot be read is not.
bool startsSealed(const std::string& path);

} // namespace orv::ops
