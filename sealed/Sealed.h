#pragma once
// Sealed files: the age v1 format (age-encryption.org/v1) with exactly one passphrase (scrypt)
// stanza, in the binary or the armored encoding. Every primitive comes from libcrypto; key
// material lives in buffers that are cleansed when done. No file I/O here: bytes come in through
// engine::ByteSource and go out through engine::ByteSink, so the operations' read-ahead and
// write-behind rings and in-memory streams plug in alike. The outcomes are values, but for the
// one failure a byte sink can only throw: SealFailure, when libcrypto fails a SealWriter.
// Exceptions of the caller's streams pass through unchanged.

#include "engine/CipherStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orv::sealed {

inline constexpr std::size_t ChunkSize = 64 * 1024; // plaintext bytes of every chunk but the last
inline constexpr int WriteWorkFactor = 18;          // scrypt's log2(N) when sealing
inline constexpr int MaxWorkFactor = 22;            // the highest accepted when opening
inline constexpr char SealedExtension[] = ".age";

// ---- recognition ---------------------------------------------------------------------------

enum class Encoding { Binary, Armored };

// Bytes of a file's start that are enough to tell it (pass fewer when the file is shorter).
inline constexpr std::size_t RecognitionPrefix = 64;

// Binary when `prefix` begins with "age-encryption.org/v1\n"; Armored when it begins with
// "-----BEGIN AGE ENCRYPTED FILE-----" followed by "\n" or "\r\n"; nothing otherwise.
std::optional<Encoding> recognise(std::span<const std::uint8_t> prefix);

// ---- the passphrase ------------------------------------------------------------------------

// Whether a passphrase can seal: age reads it from a terminal's line, so it must not be empty
// nor hold a line break (LF, CR, U+2028, U+2029).
enum class PassphraseProblem { None, Empty, LineBreak };
PassphraseProblem checkPassphrase(std::string_view utf8);

// ---- keys ----------------------------------------------------------------------------------

// A 16-byte file key, cleansed when destroyed.
class FileKey {
public:
    FileKey() = default;
    FileKey(const FileKey& other);
    FileKey& operator=(const FileKey& other);
    ~FileKey();
    std::array<std::uint8_t, 16> bytes{};
};

// How many times scrypt has run in this process (a test seam: a tree must cost one run).
std::uint64_t scryptRuns();

// What sealing needs for one operation: a fresh random file key and salt, the scrypt stanza
// that wraps the key under the passphrase, and the header with its MAC. Made once per
// operation (one scrypt run); each file sealed with it still gets its own random payload nonce,
// so each is a standalone age file.
class SealingKey {
public:
    // Runs scrypt (slow: about a second and 256 MiB at work factor 18). The passphrase is the
    // UTF-8 text exactly as typed; checkPassphrase() must have said None. Returns nullptr only
    // when libcrypto fails (no memory, no randomness).
    static std::shared_ptr<const SealingKey> make(std::string_view passphrase,
                                                  int workFactor = WriteWorkFactor);
    // The binary header: "age-encryption.org/v1\n-> scrypt <salt> <n>\n<body>\n--- <mac>\n".
    const std::string& header() const { return m_header; }
    const FileKey& fileKey() const { return m_fileKey; }

private:
    SealingKey() = default;
    std::string m_header;
    FileKey m_fileKey;
};

// ---- sealing -------------------------------------------------------------------------------

// Thrown by SealWriter when libcrypto fails it: no random bytes for the file's payload nonce, or a
// chunk it cannot seal. What was written of the file is then to be thrown away.
class SealFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the user is told when libcrypto cannot make a key: an operation's sealing key, or the
// payload key of one file a SealWriter seals.
inline constexpr char KeyNotMadeMessage[] = "The system's cryptographic library could not make a key";

// Writes one sealed file into `out`: the header and a fresh nonce at construction, then the
// payload in ChunkSize chunks as write() fills them (a chunk is sealed only when the next byte
// arrives, since the last chunk carries a flag), and in the armored encoding the base64 lines
// of 64 columns between the begin and end lines. finish() seals the last chunk (empty only for
// an empty payload) and writes the end line; without finish() the file stays incomplete, and
// every age reader refuses it as cut short. Throws SealFailure when libcrypto fails.
class SealWriter final : public engine::ByteSink {
public:
    SealWriter(const SealingKey& key, Encoding encoding, engine::ByteSink& out);
    ~SealWriter() override;
    SealWriter(const SealWriter&) = delete;
    SealWriter& operator=(const SealWriter&) = delete;

    void write(const std::uint8_t* data, std::size_t n) override;
    void finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The exact size in bytes of a sealed file of `plainSize` bytes (header length included), for
// the progress bar and a free-space look before writing.
std::int64_t sealedSize(std::size_t headerSize, std::int64_t plainSize, Encoding encoding);

// ---- opening -------------------------------------------------------------------------------

enum class OpenError {
    None,
    NotSealed,         // not a sealed file at all (no age header line or armor line)
    BadHeader,         // the header breaks the format's grammar, or the armor is not strict
    NotPassphrase,     // sealed for a key (X25519 or another recipient), not with a passphrase
    WorkFactorTooHigh, // the scrypt stanza asks for more than MaxWorkFactor
    WrongPassphrase,   // the stanza does not open with this passphrase
    BadMac,            // the file key opened, but the header was altered
    Damaged,           // a payload chunk did not authenticate, a chunk is missing or added, the
                       // file was cut short or has trailing data
    NotEnoughMemory,   // the runner of the slow step refused it: scrypt would not fit in memory now
    Abandoned,         // the runner of the slow step stopped waiting for it (the user interrupted)
};

// The memory scrypt takes at work factor `logN` (r = 8, p = 1): 128 * r * 2^logN bytes.
std::uint64_t scryptMemory(int logN);

// The file keys opened in one run of the program, by their stanza, so a folder decode of a
// tree sealed in one operation (and later file decodes of its files) costs one scrypt. Held for
// one passphrase: asked with another, it forgets every key first. clear() forgets everything
// (the code changed, the program ends). Safe to use from several threads.
class FileKeyCache {
public:
    FileKeyCache();
    ~FileKeyCache();
    FileKeyCache(const FileKeyCache&) = delete;
    FileKeyCache& operator=(const FileKeyCache&) = delete;
    void clear();

    // The key opened before for this stanza's salt and work factor with `passphrase`, if any.
    std::optional<FileKey> find(std::string_view stanza, std::string_view passphrase);
    void remember(std::string_view stanza, std::string_view passphrase, const FileKey& key);

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::mutex m_mutex;
};

// Reads a sealed file from `in`, either encoding: recognises it, parses the header strictly,
// opens the file key (through `cache` when given, else scrypt), checks the header MAC, and
// then hands out the payload one authenticated chunk at a time. Nothing of the payload is
// given out before its chunk has authenticated; the end of the file is only known good when
// next() says End.
class OpenReader {
public:
    explicit OpenReader(engine::ByteSource& in);
    ~OpenReader();
    OpenReader(const OpenReader&) = delete;
    OpenReader& operator=(const OpenReader&) = delete;

    // Reads and checks the header; None when the payload can be read. Called once.
    OpenError open(std::string_view passphrase, FileKeyCache* cache);

    // What the one slow step of open(), scrypt, is about to cost, told to its runner first.
    struct SlowWorkRequest {
        std::string_view stanza;  // the scrypt stanza's text (its salt, work factor and body)
        int workFactor = 0;       // log2(N)
        std::uint64_t memory = 0; // bytes scrypt takes (scryptMemory)
    };
    // Runs the slow step when the key is not in the cache: by default `work` runs on the calling
    // thread. A runner may run it elsewhere (a window hands it to a thread of its own and stays
    // live meanwhile) and give back what it returned, or decline it and give back the error
    // open() is to return (NotEnoughMemory, Abandoned, or a failure remembered for the stanza).
    // `work` owns everything it touches: a runner that stops waiting for it may let it end on
    // its own thread, after open() and this reader are gone.
    using SlowWork =
        std::function<OpenError(const SlowWorkRequest& request, std::function<OpenError()> work)>;
    void runSlowWorkWith(SlowWork runner);
    // After open() parsed the header: the memory its scrypt stanza asks for; 0 before.
    std::uint64_t scryptMemoryNeeded() const;
    // After open() returned None: the chunks of the payload of this file when it is
    // `storedSize` bytes long, from its header's length (armored lines counted as ending in LF,
    // so a file with CRLF lines has a few chunks fewer than this says).
    std::int64_t payloadChunks(std::int64_t storedSize) const;
    // After open() returned None: the encoding the file was read in.
    Encoding encoding() const;

    enum class Step { Chunk, End, Damaged };
    // The next chunk's plaintext in `plain` (valid until the next call): Chunk with up to
    // ChunkSize bytes, End when the last chunk was given and nothing follows it, Damaged when a
    // chunk did not authenticate or the stream is cut short or too long (everything given
    // before stays unproven: the caller throws it away).
    Step next(std::span<const std::uint8_t>& plain);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace orv::sealed
