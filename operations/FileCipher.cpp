// "Cipher" in file mode: enciphers one file into a new file in the byte, letters or digits
// form, beside a dropped source in a "C Files" / "CT Files" / "CDT Files" folder or where the
// save dialog says.

#include "operations/FileOperations.h"

#include "engine/CipherFormat.h"
#include "engine/CipherStream.h"
#include "engine/Transform.h"
#include "operations/DialogTexts.h"
#include "operations/FileStreams.h"
#include "operations/OutputPlace.h"
#include "operations/Operation.h"
#include "operations/Pipeline.h"
#include "operations/Progress.h"
#include "operations/SealedFiles.h"
#include "platform/posix/FileSystem.h"
#include "platform/posix/StagedOutput.h"
#include "platform/posix/SystemError.h"

#include <optional>
#include <string>

namespace orv::ops {

namespace {

constexpr char AllFilesFilter[] = "Все файлы";
constexpr char EmptyFileMessage[] = "The file does not contain the information";

constexpr mode_t CipheredFileMode = 0644;

struct OutputChoice {
    engine::Form form = engine::Form::Byte;
    std::u16string extension; // with its dot, or empty (a source with no stored extension)
    const char* filter = "";  // the save dialog's filter: a description without a pattern
};

OutputChoice chooseOutput(const Tags& tags, const engine::NameParts& parts)
{
    OutputChoice choice;
    if (tags.format) {
        choice.extension = u".zel5";
        choice.filter = "Files zel5";
    } else {
        choice.extension = parts.ownExtension;
        choice.filter = "All files";
    }
    if (tags.text)
        choice.form = engine::Form::Text;
    else if (tags.digital)
        choice.form = engine::Form::Digital;
    if (choice.form != engine::Form::Byte) {
        choice.extension = u".txt";
        choice.filter = "Files txt";
    }
    return choice;
}

// The end of a file cipher: the partial output's message after the interrupt key, else the banner.
void tellCipherEnd(Host& host, const ChunkProgress& progress)
{
    if (progress.interrupted())
        host.showMessage(InterruptedFileMessage);
    else
        host.showBanner(Banner::Ready);
}

// "Cipher" with "Sealed" set: the source's whole name plus ".age", in the standard format, armored
// with " Text". A fresh salt and file key for every file (one scrypt run, off the window's thread).
void cipherSealedFile(Host& host, SharedState& state, WindowRest& window, const Tags& tags,
                      const std::string& passphrase, const std::string& sourcePath, bool fromDrop)
{
    const std::string sourceName = platform::lastComponent(sourcePath);
    const sealed::Encoding encoding = tags.text ? sealed::Encoding::Armored : sealed::Encoding::Binary;
    OutputRequest where;
    where.format = sealedFormat(tags);
    where.sourcePath = sourcePath;
    where.dropped = fromDrop;
    where.dropName = sealedName(sourceName);
    where.filter = std::string(SealedFilesFilter) + "All files";
    where.presetName = sealedName(sourceName);
    where.fromChosen = [](const std::string& chosen) {
        return chosen.ends_with(sealed::SealedExtension) ? chosen : sealedName(chosen);
    };
    if (fromDrop) {
        state.DropPending = false;
        state.DropPlain = false;
    }
    const std::optional<std::string> placed = placeOutput(host, where);
    if (!placed)
        return;
    const std::string& outputPath = *placed;

    window.busy();
    std::optional<platform::InputFile> source(std::in_place, sourcePath);
    const std::int64_t size = source->size();
    const std::shared_ptr<const sealed::SealingKey> key = makeSealingKey(host, passphrase);

    const ProgressScale scale = progressScale(size);
    platform::StagedOutputFile out(outputPath, CipheredFileMode);
    startProgress(host, scale.maximum);
    // The bar moves by whole chunks of the sealed format, in the units the scale counts.
    ChunkProgress progress(host, CipherPollLimit, sealedChunkStep(scale, 1));
    writeStagedOutput(out, sourcePath, [&] {
        InputFileSource file(*source);
        ReadAheadSource reader(file, size);
        OutputFileSink fileSink(out.file());
        WriteBehindSink writer(fileSink);
        sealed::SealWriter sealer(*key, encoding, writer);
        const engine::StreamEnd end = sealData(reader, size, sealer, progress);
        writer.finish();
        return end;
    });
    source.reset();
    tellCipherEnd(host, progress);
}

} // namespace

void cipherFileOperation(Host& host, SharedState& state)
{
    WindowRest window(host);
    const Tags tags = host.tags();
    if (!beginOperation(host, state, window, keyWorkFor(tags)))
        return;

    std::optional<sealed::WipedString> passphrase;
    if (!takeSealingPassphrase(host, tags.sealed, passphrase))
        return;
    const bool fromDrop = state.DropPending && state.DropPlain;
    std::string sourcePath;
    if (fromDrop) {
        sourcePath = state.DroppedPath;
    } else {
        const auto chosen = host.chooseOpenFile(FileDialog::OpenDialog1, AllFilesFilter);
        if (!chosen || !platform::isFile(*chosen))
            return;
        sourcePath = *chosen;
    }
    if (passphrase) {
        cipherSealedFile(host, state, window, tags, passphrase->str(), sourcePath, fromDrop);
        return;
    }

    const std::u16string sourceName = engine::utf8ToUtf16(platform::lastComponent(sourcePath));
    const engine::NameParts parts = engine::splitSourceName(sourceName);
    const OutputChoice output = chooseOutput(tags, parts);

    OutputRequest where;
    where.format = formatOf(output.form);
    where.sourcePath = sourcePath;
    where.dropped = fromDrop;
    where.dropName = engine::utf16ToUtf8(engine::cipheredName(sourceName, output.form, tags.format));
    where.filter = output.filter;
    where.presetName = engine::utf16ToUtf8(parts.baseName);
    // The output extension is appended even when the chosen name already has one.
    where.fromChosen = [&output](const std::string& chosen) {
        return chosen + engine::utf16ToUtf8(output.extension);
    };
    if (fromDrop) {
        state.DropPending = false;
        state.DropPlain = false;
    }
    // A dangling link counts as existing: the output never goes through a link.
    const std::optional<std::string> placed = placeOutput(host, where);
    if (!placed)
        return;
    const std::string& outputPath = *placed;

    const engine::StrengthPair pair = engine::strengthPair(tags.strengthLevel);
    const engine::CipherHeader header = engine::makeCipherHeader(state.key, pair, parts.extension);

    window.busy();

    std::optional<platform::InputFile> source(std::in_place, sourcePath);
    const std::int64_t size = source->size();
    if (size == 0) {
        source.reset();
        host.showMessage(EmptyFileMessage);
        return;
    }

    const ProgressScale scale = progressScale(size);
    // Staged beside the output and given its name only when complete (or when interrupted: the
    // partial output then keeps its name, as the message says).
    platform::StagedOutputFile out(outputPath, CipheredFileMode);
    startProgress(host, scale.maximum);

    ChunkProgress progress(host, CipherPollLimit, scale.step);
    // The output is closed and under its name before the user is told anything.
    writeStagedOutput(out, sourcePath, [&] {
        const std::string head =
            engine::encodeHead(output.form, header, static_cast<std::int32_t>(parts.extension.size()));
        InputFileSource file(*source);
        if (output.form == engine::Form::Byte) {
            // Read, enciphered and written in place, block by block; its threads have ended
            // before the output is finished or abandoned.
            writeText(out.file(), head);
            OutputFileSink fileSink(out.file());
            return transformByteForm(state.key, pair, size, file, fileSink, progress);
        }
        // The letters and digits: the source is read ahead and the output written behind on
        // threads of their own, while the chunks are transformed here; both threads have ended
        // before the output is finished or abandoned.
        ReadAheadSource reader(file, size);
        OutputFileSink fileSink(out.file());
        WriteBehindSink writer(fileSink);
        // The head goes the same way, so the writer's pieces start at whole pages of the file.
        writer.write(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
        const engine::StreamEnd end =
            engine::encipherData(state.key, pair, size, output.form, reader, writer, progress);
        writer.finish(); // everything transformed, also before an interruption, is written
        return end;
    });
    source.reset();
    tellCipherEnd(host, progress);
}

} // namespace orv::ops
