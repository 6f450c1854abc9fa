// A tar archive (plain or compressed) as the folder decode restores it from a sealed file: the
// input is sealed with the fuzz passphrase and restored by a Ctrl drop in folder mode. Checks that
// whatever the archive holds, the restore leaves nothing but the sealed file and its "D Folder",
// which holds at most one folder and no staging folder, and that what it made are folders and
// regular files only, none with a set-id bit.

#include "fuzz/FuzzSupport.h"
#include "operations/FileOperations.h"
#include "operations/Operation.h"
#include "sealed/Sealed.h"
#include "tests/support/NullHost.h"

#include <filesystem>
#include <sys/stat.h>

using namespace orv;

namespace {

class FuzzHost final : public test::NullHost {
public:
    ops::Tags tags() override
    {
        ops::Tags t;
        t.folder = true;
        return t;
    }
    bool codeModified() override { return m_modified; }
    std::u16string codeText() override { return fuzz::FuzzCode; }
    void setCodeUnmodified() override { m_modified = false; }

private:
    bool m_modified = true;
};

std::vector<std::uint8_t> seal(const std::uint8_t* data, std::size_t size)
{
    // Work factor 2: the one scrypt of the run costs nothing, the opening finds it in the cache.
    static const auto key = sealed::SealingKey::make(fuzz::FuzzPassphrase, 2);
    test::VectorSink sink;
    sealed::SealWriter writer(*key, sealed::Encoding::Binary, sink);
    writer.write(data, size);
    writer.finish();
    return sink.bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    static const fuzz::ScratchFile scratch("in.tar.age");
    static ops::SharedState state;
    static FuzzHost host;

    const std::vector<std::uint8_t> sealedFile = seal(data, size);
    scratch.write(sealedFile.data(), sealedFile.size());
    state.DroppedPath = scratch.path();
    state.DropPending = true;
    state.DropCtrl = true;
    state.DropPlain = false;
    ops::runOperation(host, state, [&] { ops::decodeFolderOperation(host, state); });

    const fs::path folder = scratch.folder();
    const fs::path drops = folder / "D Folder";
    for (const auto& entry : fs::directory_iterator(folder))
        ORV_FUZZ_CHECK(entry.path() == scratch.path() || entry.path() == drops);
    if (fs::exists(drops)) {
        int top = 0;
        for (const auto& entry : fs::directory_iterator(drops)) {
            ++top;
            ORV_FUZZ_CHECK(entry.path().filename().string().front() != '.' || entry.is_directory());
        }
        ORV_FUZZ_CHECK(top <= 1);
        for (const auto& entry : fs::recursive_directory_iterator(drops)) {
            struct stat status {};
            ORV_FUZZ_CHECK(::lstat(entry.path().c_str(), &status) == 0);
            ORV_FUZZ_CHECK(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode));
            ORV_FUZZ_CHECK((status.st_mode & 06000) == 0);
            // Folders made without the owner's search bit must still be removable below.
            if (S_ISDIR(status.st_mode))
                ::chmod(entry.path().c_str(), 0700);
        }
        fs::remove_all(drops);
    }
    return 0;
}
