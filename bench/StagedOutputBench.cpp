// The cost per file of writing an output under a temporary name and renaming it when complete,
// against creating it under its own name: the same bytes, in the same folder, in one process.
// The folder operations write one such output per file, so the difference per small file is
// what a tree of many small files pays.

#include "platform/posix/FileSystem.h"
#include "platform/posix/StagedOutput.h"
#include "platform/posix/UniqueFd.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orv::platform;

namespace {

// One folder for the whole run, on a disk unless $TMPDIR says otherwise: the cost measured
// includes the file system's own work for a new name.
const std::string& scratchFolder()
{
    static const orv::test::TempFolder folder("orv-staged", orv::test::temporaryBase("/var/tmp"));
    return folder.path();
}

// The largest output written, 1 MiB.
const std::vector<std::uint8_t>& content()
{
    static const std::vector<std::uint8_t> bytes(std::size_t{1} << 20, 0x5A);
    return bytes;
}

void PlainCreate(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string target = joinPath(scratchFolder(), "plain.zel5");
    for (auto _ : state) {
        OutputFile out = OutputFile::create(target, 0644);
        out.write(content().data(), size);
        out.close();
        state.PauseTiming();
        ::unlink(target.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void StagedCreate(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string folder = scratchFolder();
    const std::string target = joinPath(folder, "staged.zel5");
    // The folder walks hold their folder open; so does this.
    const UniqueFd dirFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (auto _ : state) {
        StagedOutputFile out(dirFd.get(), "staged.zel5", target, 0644);
        out.write(content().data(), size);
        out.commit();
        state.PauseTiming();
        ::unlink(target.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(PlainCreate)->Arg(100)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(StagedCreate)->Arg(100)->Arg(64 << 10)->Arg(1 << 20);

BENCHMARK_MAIN();
