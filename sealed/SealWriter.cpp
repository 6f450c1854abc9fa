// Writing one sealed file: the header, then the payload, and the armor around them.

#include "sealed/Armor.h"
#include "sealed/Sealed.h"
#include "sealed/Stream.h"

#include <memory>
#include <optional>
#include <span>

namespace orv::sealed {

using namespace detail;

struct SealWriter::State {
    std::unique_ptr<ArmorWriter> armor;
    std::optional<PayloadWriter> payload;
    bool finished = false;
};

SealWriter::SealWriter(const SealingKey& key, Encoding encoding, engine::ByteSink& out)
    : m_state(std::make_unique<State>())
{
    if (encoding == Encoding::Armored)
        m_state->armor = std::make_unique<ArmorWriter>(out);
    engine::ByteSink& binary = m_state->armor ? *m_state->armor : out;
    const std::span<const std::uint8_t> header = bytesOf(key.header());
    binary.write(header.data(), header.size());
    m_state->payload.emplace(key.fileKey(), binary);
}

SealWriter::~SealWriter() = default;

void SealWriter::write(const std::uint8_t* data, std::size_t n)
{
    m_state->payload->write(data, n);
}

void SealWriter::finish()
{
    State& s = *m_state;
    if (s.finished)
        return;
    s.finished = true;
    s.payload->finish();
    if (s.armor)
        s.armor->finish();
}

} // namespace orv::sealed
