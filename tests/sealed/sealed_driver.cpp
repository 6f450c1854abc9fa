// A command-line face of the sealed-file library for the interop tests with the real age:
//   sealed_driver seal [--armor] PASSFILE IN OUT [IN OUT ...]   all files with one sealing key
//   sealed_driver open PASSFILE IN OUT
// PASSFILE holds the passphrase's UTF-8 bytes exactly (no line end). "seal" prints the number of
// scrypt runs it took. Exit codes: 0 done, 2 bad use or a file that cannot be read or written,
// 10 + the OpenError's value when opening fails (Damaged also when a chunk fails; OUT is then
// removed).

#include "sealed/Sealed.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace orv;

class FileSource : public engine::ByteSource {
public:
    explicit FileSource(const std::string& path) : m_in(path, std::ios::binary)
    {
        if (!m_in)
            throw std::runtime_error("cannot read " + path);
    }
    std::size_t read(std::uint8_t* buffer, std::size_t n) override
    {
        m_in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(n));
        return static_cast<std::size_t>(m_in.gcount());
    }

private:
    std::ifstream m_in;
};

class FileSink : public engine::ByteSink {
public:
    explicit FileSink(const std::string& path) : m_path(path), m_out(path, std::ios::binary | std::ios::trunc)
    {
        if (!m_out)
            throw std::runtime_error("cannot write " + path);
    }
    void write(const std::uint8_t* data, std::size_t n) override
    {
        m_out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
        if (!m_out)
            throw std::runtime_error("cannot write " + m_path);
    }
    void close() { m_out.close(); }

private:
    std::string m_path;
    std::ofstream m_out;
};

std::string readPassphrase(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int seal(const std::vector<std::string>& args)
{
    std::size_t at = 0;
    const bool armor = !args.empty() && args[0] == "--armor";
    if (armor)
        ++at;
    if (args.size() < at + 3 || (args.size() - at - 1) % 2 != 0)
        return 2;
    const std::string passphrase = readPassphrase(args[at]);
    if (sealed::checkPassphrase(passphrase) != sealed::PassphraseProblem::None)
        return 2;
    const std::uint64_t runs = sealed::scryptRuns();
    const auto key = sealed::SealingKey::make(passphrase);
    if (!key)
        return 2;
    for (std::size_t i = at + 1; i + 1 < args.size(); i += 2) {
        FileSource in(args[i]);
        FileSink out(args[i + 1]);
        sealed::SealWriter writer(*key, armor ? sealed::Encoding::Armored : sealed::Encoding::Binary, out);
        std::vector<std::uint8_t> buffer(100000); // not a multiple of the chunk size
        for (std::size_t n; (n = in.read(buffer.data(), buffer.size())) != 0;)
            writer.write(buffer.data(), n);
        writer.finish();
        out.close();
    }
    std::cout << "scrypt runs: " << sealed::scryptRuns() - runs << "\n";
    return 0;
}

int open(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        return 2;
    const std::string passphrase = readPassphrase(args[0]);
    FileSource in(args[1]);
    sealed::OpenReader reader(in);
    const sealed::OpenError error = reader.open(passphrase, nullptr);
    if (error != sealed::OpenError::None)
        return 10 + static_cast<int>(error);
    FileSink out(args[2]);
    std::span<const std::uint8_t> chunk;
    for (;;) {
        const sealed::OpenReader::Step step = reader.next(chunk);
        if (step == sealed::OpenReader::Step::End)
            break;
        if (step == sealed::OpenReader::Step::Damaged) {
            out.close();
            std::remove(args[2].c_str());
            return 10 + static_cast<int>(sealed::OpenError::Damaged);
        }
        out.write(chunk.data(), chunk.size());
    }
    out.close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "seal")
            return seal({args.begin() + 1, args.end()});
        if (!args.empty() && args[0] == "open")
            return open({args.begin() + 1, args.end()});
    } catch (const std::exception& e) {
        std::cerr << "sealed_driver: " << e.what() << "\n";
        return 2;
    }
    std::cerr << "usage: sealed_driver seal [--armor] PASSFILE IN OUT [IN OUT ...] | open PASSFILE IN OUT\n";
    return 2;
}
