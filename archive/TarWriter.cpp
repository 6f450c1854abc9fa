// The pax writer over a ByteSink.

#include "archive/Tar.h"

#include "archive/Utf8Locale.h"

#include <archive.h>
#include <archive_entry.h>

#include <exception>
#include <string>

namespace orv::archive {

namespace {

// The set-user-id and set-group-id bits: never written, never restored.
constexpr std::uint32_t SetIdBits = 06000;

} // namespace

struct TarWriter::State {
    engine::ByteSink& out;
    struct archive* codec = nullptr;
    std::exception_ptr sinkError; // what the sink threw inside the codec's call
    bool finished = false;
    bool discarding = false; // abandoned: what the codec still writes goes nowhere

    explicit State(engine::ByteSink& sink) : out(sink) {}

    static la_ssize_t writeCallback(struct archive*, void* self, const void* data, std::size_t n)
    {
        auto* state = static_cast<State*>(self);
        if (state->discarding)
            return static_cast<la_ssize_t>(n);
        try {
            state->out.write(static_cast<const std::uint8_t*>(data), n);
            return static_cast<la_ssize_t>(n);
        } catch (...) {
            state->sinkError = std::current_exception();
            return -1;
        }
    }

    // After a call of the codec: the sink's exception goes on unchanged, else the codec's error.
    void check(int result)
    {
        if (sinkError) {
            archive_write_fail(codec);
            std::rethrow_exception(sinkError);
        }
        if (result < ARCHIVE_WARN) {
            const char* reason = archive_error_string(codec);
            throw ArchiveError(reason ? reason : "the archive could not be written");
        }
    }
};

TarWriter::TarWriter(engine::ByteSink& out) : m_state(std::make_unique<State>(out))
{
    const Utf8Locale utf8;
    m_state->codec = archive_write_new();
    if (!m_state->codec)
        throw std::bad_alloc();
    // Restricted pax: a plain ustar header where it is enough, a pax record where it is not (long
    // or non-ASCII names, sizes and times past the ustar fields).
    m_state->check(archive_write_set_format_pax_restricted(m_state->codec));
    // Every header and every data piece straight to the sink: no block buffer of the codec's.
    m_state->check(archive_write_set_bytes_per_block(m_state->codec, 0));
    m_state->check(
        archive_write_open2(m_state->codec, m_state.get(), nullptr, &State::writeCallback, nullptr, nullptr));
}

TarWriter::~TarWriter()
{
    // Unfinished: the codec must not pad the open entry out to its size (marked failed, it does
    // not), and nothing it writes while it closes (to free what it holds) reaches the sink.
    if (!m_state->finished) {
        const Utf8Locale utf8;
        m_state->discarding = true;
        archive_write_fail(m_state->codec);
        archive_write_close(m_state->codec);
    }
    archive_write_free(m_state->codec);
}

void TarWriter::add(const Entry& entry)
{
    struct archive_entry* header = archive_entry_new();
    if (!header)
        throw std::bad_alloc();
    const bool folder = entry.type == EntryType::Folder;
    // The name's bytes as they are: UTF-8 names get a pax record in UTF-8, other bytes one marked
    // as binary.
    const Utf8Locale utf8;
    archive_entry_copy_pathname(header, entry.path.c_str());
    archive_entry_set_filetype(header, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(header, static_cast<mode_t>(entry.permissions & 07777 & ~SetIdBits));
    archive_entry_set_size(header, folder ? 0 : entry.size);
    archive_entry_set_mtime(header, static_cast<time_t>(entry.mtimeSeconds),
                            static_cast<long>(entry.mtimeNanoseconds));
    archive_entry_set_uid(header, 0);
    archive_entry_set_gid(header, 0);
    const int result = archive_write_header(m_state->codec, header);
    archive_entry_free(header);
    m_state->check(result);
}

void TarWriter::writeData(const std::uint8_t* data, std::size_t n)
{
    const Utf8Locale utf8;
    while (n > 0) {
        const la_ssize_t written = archive_write_data(m_state->codec, data, n);
        m_state->check(written < 0 ? static_cast<int>(written) : ARCHIVE_OK);
        if (written == 0)
            throw ArchiveError("more data than the entry's size");
        data += written;
        n -= static_cast<std::size_t>(written);
    }
}

void TarWriter::finish()
{
    const Utf8Locale utf8;
    m_state->check(archive_write_close(m_state->codec));
    m_state->finished = true;
}

} // namespace orv::archive
