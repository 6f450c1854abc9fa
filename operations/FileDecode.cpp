// "Decode" in file mode: recognises the form of a ciphered file, restores its extension, checks
// the marker before anything is written, and deciphers it into a new file beside a dropped
// file in a "D Files" / "DT Files" / "DDT Files" folder or where the save dialog says.

#include "operations/FileOperations.h"

#include "engine/CipherFormat.h"
#include "engine/CipherStream.h"
#include "engine/Transform.h"
#include "operations/DecodeRecognition.h"
#include "operations/FileStreams.h"
#include "operations/Operation.h"
#include "operations/Progress.h"
#include "platform/posix/FileSystem.h"
#include "platform/posix/StagedOutput.h"
#include "platform/posix/SystemError.h"

#include <array>
#include <optional>
#include <string>

namespace orv::ops {

namespace {

constexpr char AllFilesFilter[] = "Все файлы";
constexpr char FileExistsMessage[] = "The file with such name already exists.";

constexpr mode_t DecodedFileMode = 0600; // a deciphered file is private until the user says otherwise
constexpr mode_t DropFolderMode = 0700;

const char* openFilter(const Tags& tags)
{
    if (tags.text || tags.digital)
        return "Text files|*.txt|Text files|*.TXT";
    return tags.format ? "Files.zel5|*.zel5" : "All files|*.*";
}

const char* dropFolderName(const Tags& tags)
{
    if (tags.text)
        return "DT Files";
    if (tags.digital)
        return "DDT Files";
    return "D Files";
}

std::int32_t headSize(engine::Form form)
{
    switch (form) {
    case engine::Form::Text:
        return engine::TextHeadSize;
    case engine::Form::Digital:
        return engine::DigitalHeadSize;
    case engine::Form::Byte:
        break;
    }
    return engine::HeadSize;
}

// A name that stays inside the folder it is joined to: not empty, not "." or "..", no "/".
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

Recognition recogniseFile(const std::string& path, const Tags& tags, bool dropPending)
{
    std::array<std::uint8_t, RecognitionPrefix> prefix{};
    std::int64_t size = 0;
    std::size_t got = 0;
    {
        platform::InputFile file(path);
        size = file.size();
        got = file.read(prefix.data(), prefix.size());
    }
    RecognitionInput input;
    input.textTag = tags.text;
    input.digitalTag = tags.digital;
    input.dropPending = dropPending;
    input.sourceIsTxt = nameEndsInTxt(platform::lastComponent(path));
    input.size = size;
    input.prefix = std::span<const std::uint8_t>(prefix.data(), got);
    return recogniseCipheredFile(input);
}

} // namespace

void decodeFileOperation(Host& host, SharedState& state)
{
    WindowRest window(host);
    window.lockCode();
    host.hideBannersAndPanel();

    if (!ensureKeyStream(host, state))
        return;

    const Tags tags = host.tags();
    std::string sourcePath;
    if (state.DropPending && state.DropCtrl) {
        sourcePath = state.DroppedPath;
    } else {
        const auto chosen = host.chooseOpenFile(FileDialog::OpenDialog2, openFilter(tags));
        if (!chosen || !platform::isFile(*chosen))
            return;
        sourcePath = *chosen;
    }

    const engine::StrengthPair pair = engine::strengthPair(tags.strengthLevel);
    const Recognition found = recogniseFile(sourcePath, tags, state.DropPending);
    if (!found.recognised) {
        if (!found.message.empty())
            host.showMessage(found.message);
        return;
    }

    const engine::DecodedHead head =
        engine::decodeHead(state.key, pair, found.maskedHeader, found.extensionLength, found.headerBytes);
    const std::u16string cipheredName = engine::utf8ToUtf16(platform::lastComponent(sourcePath));
    const std::u16string restored = engine::restoredName(cipheredName, found.form, head.extension);
    const std::u16string restoredExtension = head.extension.empty() ? u"" : u"." + head.extension;

    std::string outputPath;
    if (state.DropPending && state.DropCtrl) {
        state.DropPending = false;
        state.DropCtrl = false;
        const std::string folder = platform::joinPath(platform::parentPath(sourcePath), dropFolderName(tags));
        platform::ensureDirectory(folder, DropFolderMode);
        const std::string name = engine::utf16ToUtf8(restored);
        // The restored name never leaves the folder; should it not be a plain name after all,
        // the output would be the folder itself, which exists, so the check below stops.
        outputPath = isPlainName(name) ? platform::joinPath(folder, name) : folder;
    } else {
        // The base name is what the restored name holds before the restored extension.
        std::u16string base = restored;
        if (base.ends_with(restoredExtension))
            base.resize(base.size() - restoredExtension.size());
        const auto chosen = host.chooseSaveFile(FileDialog::SaveDialog2, AllFilesFilter, engine::utf16ToUtf8(base));
        if (!chosen)
            return;
        outputPath = *chosen + engine::utf16ToUtf8(restoredExtension);
    }

    if (platform::pathExists(outputPath)) {
        host.showMessage(FileExistsMessage);
        return;
    }

    // A wrong code or strength is told before any output file exists.
    if (!head.markerMatches) {
        host.showMessage(WrongCodeMessage);
        return;
    }

    window.busy();

    std::optional<platform::InputFile> source(std::in_place, sourcePath);
    // Written under a temporary name beside the output, renamed to it only when complete (or
    // when interrupted: the partial output then keeps its name, as the message says).
    platform::StagedOutputFile out(outputPath, DecodedFileMode);

    const std::int64_t size = source->size();
    ProgressScale scale = progressScale(size);
    // The bar counts plain bytes: two letters or four digits make one.
    if (found.form == engine::Form::Text)
        scale.maximum /= 2;
    else if (found.form == engine::Form::Digital)
        scale.maximum /= 4;
    startProgress(host, scale.maximum);

    const std::int32_t headLength = headSize(found.form);
    const std::int64_t storedSize = size > headLength ? size - headLength : 0;
    ChunkProgress progress(host, CipherPollLimit, scale.step);
    writeStagedOutput(out, sourcePath, [&] {
        source->seek(headLength);
        InputFileSource reader(*source);
        OutputFileSink writer(out.file());
        return engine::decipherData(state.key, pair, storedSize, found.form, reader, writer, progress);
    });
    source.reset();

    host.setProgressPosition(0);
    if (progress.interrupted())
        host.showMessage(InterruptedFileMessage);
    else
        host.showBanner(Banner::Ready);
}

} // namespace orv::ops
