// The tar reader over a ByteSource.

#include "archive/Tar.h"

#include "archive/Utf8Locale.h"

#include <archive.h>
#include <archive_entry.h>

#include <exception>
#include <vector>

namespace orv::archive {

namespace {

constexpr std::size_t ReadPiece = 64 * 1024;

// A codec reading tar and its compressed forms. No outside programs: only the filters built in.
struct archive* newTarCodec()
{
    struct archive* codec = archive_read_new();
    if (!codec)
        throw std::bad_alloc();
    archive_read_support_filter_gzip(codec);
    archive_read_support_filter_xz(codec);
    archive_read_support_filter_zstd(codec);
    archive_read_support_format_tar(codec);
    return codec;
}

EntryType typeOf(struct archive_entry* header)
{
    if (archive_entry_hardlink(header))
        return EntryType::HardLink;
    switch (archive_entry_filetype(header)) {
    case AE_IFREG:
        return EntryType::File;
    case AE_IFDIR:
        return EntryType::Folder;
    case AE_IFLNK:
        return EntryType::SymbolicLink;
    default:
        return EntryType::Special;
    }
}

std::string codecReason(struct archive* codec, const char* fallback)
{
    const char* reason = archive_error_string(codec);
    return reason ? reason : fallback;
}

} // namespace

struct TarReader::State {
    engine::ByteSource& in;
    struct archive* codec = nullptr;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(ReadPiece);
    std::exception_ptr sourceError; // what the source threw inside the codec's call

    explicit State(engine::ByteSource& source) : in(source) {}

    static la_ssize_t readCallback(struct archive*, void* self, const void** data)
    {
        auto* state = static_cast<State*>(self);
        try {
            *data = state->buffer.data();
            return static_cast<la_ssize_t>(state->in.read(state->buffer.data(), state->buffer.size()));
        } catch (...) {
            state->sourceError = std::current_exception();
            return -1;
        }
    }

    void rethrowSourceError()
    {
        if (sourceError) {
            std::exception_ptr error = sourceError;
            sourceError = nullptr;
            std::rethrow_exception(error);
        }
    }
};

TarReader::TarReader(engine::ByteSource& in) : m_state(std::make_unique<State>(in))
{
    const Utf8Locale utf8;
    m_state->codec = newTarCodec();
    const int result =
        archive_read_open(m_state->codec, m_state.get(), nullptr, &State::readCallback, nullptr);
    if (result != ARCHIVE_OK) {
        const std::string reason = codecReason(m_state->codec, "not a tar archive");
        std::exception_ptr error = m_state->sourceError;
        archive_read_free(m_state->codec);
        if (error)
            std::rethrow_exception(error);
        throw ArchiveError(reason);
    }
}

TarReader::~TarReader()
{
    archive_read_free(m_state->codec);
}

std::optional<Entry> TarReader::next()
{
    const Utf8Locale utf8;
    struct archive_entry* header = nullptr;
    const int result = archive_read_next_header(m_state->codec, &header);
    m_state->rethrowSourceError();
    if (result == ARCHIVE_EOF)
        return std::nullopt;
    // A warning (a name the locale cannot show, for one) still gives the entry.
    if (result < ARCHIVE_WARN)
        throw ArchiveError(codecReason(m_state->codec, "the archive is damaged"));
    Entry entry;
    // The name's bytes: UTF-8 where the archive recorded it so, else as stored.
    const char* name = archive_entry_pathname(header);
    if (!name)
        name = archive_entry_pathname_utf8(header);
    entry.path = name ? name : "";
    entry.type = typeOf(header);
    entry.size = archive_entry_size_is_set(header) ? archive_entry_size(header) : 0;
    entry.permissions = static_cast<std::uint32_t>(archive_entry_perm(header)) & 07777u;
    entry.mtimeSeconds = archive_entry_mtime(header);
    entry.mtimeNanoseconds = archive_entry_mtime_nsec(header);
    return entry;
}

std::size_t TarReader::readData(std::uint8_t* buffer, std::size_t n)
{
    const Utf8Locale utf8;
    const la_ssize_t got = archive_read_data(m_state->codec, buffer, n);
    m_state->rethrowSourceError();
    if (got < 0)
        throw ArchiveError(codecReason(m_state->codec, "the archive is damaged"));
    return static_cast<std::size_t>(got);
}

bool startsArchive(std::span<const std::uint8_t> prefix)
{
    const Utf8Locale utf8;
    if (prefix.empty())
        return false;
    struct archive* codec = newTarCodec();
    bool archive = false;
    if (archive_read_open_memory(codec, prefix.data(), prefix.size()) == ARCHIVE_OK) {
        struct archive_entry* header = nullptr;
        const int result = archive_read_next_header(codec, &header);
        archive = result == ARCHIVE_OK || result == ARCHIVE_WARN;
    }
    archive_read_free(codec);
    return archive;
}

} // namespace orv::archive
