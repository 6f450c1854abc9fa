// "Decode" in file mode: recognises the form of a ciphered file, restores its extension, checks
// the marker before anything is written, and deciphers it into a new file beside a dropped
// file in a "D Files" / "DT Files" / "DDT Files" folder or where the save dialog says.

#include "operations/FileOperations.h"

#include "engine/CipherFormat.h"
#include "engine/CipherStream.h"
#include "engine/Transform.h"
#include "operations/DialogTexts.h"
#include "operations/Decode.h"
#include "operations/DecodeRecognition.h"
#include "operations/FileStreams.h"
#include "operations/Operation.h"
#include "operations/OutputPlace.h"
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

constexpr mode_t DecodedFileMode = 0600; // a deciphered file is private until the user says otherwise

// A sealed file is decoded whatever the tags say, so the dialog always offers sealed files: first
// while "Sealed" is set, after the choice the other tags make otherwise.
std::string openFilter(const Tags& tags)
{
    const std::string byTags = tags.text || tags.digital ? TextFilesFilter
                               : tags.format             ? "Files.zel5|*.zel5"
                                                         : "All files|*.*";
    if (tags.sealed)
        return SealedFilesFilter + byTags;
    return byTags + "|" + SealedFilesFilter;
}

// "Decode" of a sealed file, whatever the tags and the strength say: the header opened (the file
// key through the run's cache, else scrypt off the window's thread) and its MAC checked before
// an output is asked for; the output gets its name only once the last chunk authenticated.
void decodeSealedFile(Host& host, SharedState& state, WindowRest& window, platform::InputFile& file,
                      SourceFormat format)
{
    const std::string& sourcePath = file.path();
    const bool fromDrop = state.DropPending && state.DropCtrl;
    // Where unnamed files are refused, a decode killed half-way leaves its unproven plaintext
    // under a temporary name: a new start into that folder removes it before anything else,
    // whether or not this decode gets as far as an output.
    if (fromDrop)
        platform::removeStaleIncompleteFiles(
            platform::joinPath(platform::parentPath(sourcePath), dropFolderName(Direction::Decode, format)));
    const sealed::WipedString passphrase = openingPassphrase(host);
    const std::int64_t size = file.size();
    InputFileSource fileSource(file);
    ReadAheadSource reader(fileSource, size);
    sealed::OpenReader sealedFile(reader);

    if (!openSealedHeaderOrTell(host, window, sealedFile, passphrase.str(), *state.sealedKeys))
        return;

    const std::string name = openedName(platform::lastComponent(sourcePath));
    OutputRequest where;
    where.direction = Direction::Decode;
    where.format = format;
    where.sourcePath = sourcePath;
    where.dropped = fromDrop;
    where.dropName = name;
    where.dialog = FileDialog::SaveDialog2;
    where.filter = AllFilesFilter;
    where.presetName = name;
    // The chosen folder's leftovers go as the drop folder's went above.
    where.fromChosen = [](const std::string& chosen) {
        platform::removeStaleIncompleteFiles(platform::parentPath(chosen));
        return chosen;
    };
    if (fromDrop) {
        state.DropPending = false;
        state.DropCtrl = false;
    }
    const std::optional<std::string> placed = placeOutput(host, where);
    if (!placed)
        return;
    const std::string& outputPath = *placed;

    window.busy();
    const ProgressScale scale = progressScale(size);
    platform::StagedOutputFile out(outputPath, DecodedFileMode);
    startProgress(host, scale.maximum);
    ChunkProgress progress(host, CipherPollLimit, sealedChunkStep(scale, 1));
    OpenedEnd end = OpenedEnd::Whole;
    // Nothing unproven keeps a name: a damaged or interrupted decode removes its output.
    writeStagedOutput(
        out, sourcePath,
        [&] {
            OutputFileSink fileSink(out.file());
            WriteBehindSink writer(fileSink);
            end = openData(sealedFile, writer, progress);
            if (end != OpenedEnd::Whole)
                return engine::StreamEnd::Interrupted;
            writer.finish();
            return engine::StreamEnd::Completed;
        },
        PartialOutput::Removed);
    window.idle();
    if (end == OpenedEnd::Damaged)
        host.showMessage(SealedAlteredMessage);
    else if (end == OpenedEnd::Interrupted)
        host.showMessage(SealedInterruptedMessage);
    else
        host.showBanner(Banner::Ready);
}

} // namespace

void decodeFileOperation(Host& host, SharedState& state)
{
    WindowRest window(host);
    // With "Sealed" set, whether the key stream is needed is known once the source is: only the
    // code is looked at now. Otherwise the key stream is built first, as it always was.
    const Tags tags = host.tags();
    if (!beginOperation(host, state, window, keyWorkFor(tags)))
        return;

    std::string sourcePath;
    if (state.DropPending && state.DropCtrl) {
        sourcePath = state.DroppedPath;
    } else {
        const auto chosen = host.chooseOpenFile(FileDialog::OpenDialog2, openFilter(tags));
        if (!chosen || !platform::isFile(*chosen))
            return;
        sourcePath = *chosen;
    }
    // The source is opened once: its format is told from that descriptor, and the decode reads
    // the rest from it, so a file put in its place meanwhile is never read.
    std::optional<platform::InputFile> source(std::in_place, sourcePath);
    if (const SourceFormat format = recogniseSource(*source); isSealed(format)) {
        decodeSealedFile(host, state, window, *source, format);
        return;
    }
    if (!ensureKeyStream(host, state))
        return;

    const engine::StrengthPair pair = engine::strengthPair(tags.strengthLevel);
    DecodeRequest request;
    request.clues.textTag = tags.text;
    request.clues.digitalTag = tags.digital;
    request.clues.dropPending = state.DropPending;
    request.clues.sourceIsTxt = nameEndsInTxt(platform::lastComponent(sourcePath));
    request.bytesInPlace = true;

    // Once the head is read: the output path, from the drop or the save dialog, which must not
    // exist yet. The marker is checked after this, so the name question comes first.
    std::string outputPath;
    const auto chooseOutput = [&](const FoundHead& found) {
        const std::u16string cipheredName = engine::utf8ToUtf16(platform::lastComponent(sourcePath));
        const std::u16string restored = engine::restoredName(cipheredName, found.form, found.head.extension);
        const std::u16string restoredExtension =
            found.head.extension.empty() ? u"" : u"." + found.head.extension;
        // The base name is what the restored name holds before the restored extension.
        std::u16string base = restored;
        if (base.ends_with(restoredExtension))
            base.resize(base.size() - restoredExtension.size());
        OutputRequest where;
        where.direction = Direction::Decode;
        where.format = formatOf(found.form);
        where.sourcePath = sourcePath;
        where.dropped = state.DropPending && state.DropCtrl;
        where.dropName = engine::utf16ToUtf8(restored);
        where.dialog = FileDialog::SaveDialog2;
        where.filter = AllFilesFilter;
        where.presetName = engine::utf16ToUtf8(base);
        where.fromChosen = [&restoredExtension](const std::string& chosen) {
            return chosen + engine::utf16ToUtf8(restoredExtension);
        };
        if (where.dropped) {
            state.DropPending = false;
            state.DropCtrl = false;
        }
        const std::optional<std::string> placed = placeOutput(host, where);
        if (placed)
            outputPath = *placed;
        return placed.has_value();
    };

    // Once the marker matched: busy, the output, the bar. Staged beside the output and given its
    // name only when complete (or when interrupted: the partial output then keeps its name, as
    // the message says).
    std::optional<platform::StagedOutputFile> out;
    ChunkProgress progress(host, CipherPollLimit, 0);
    OpenFileInput input(*source);
    DecodeOutcome outcome;
    writeStagedOutput(out, sourcePath, [&] {
        // The letters' and digits' data is read ahead and the output written behind on threads of
        // their own while the chunks are deciphered here; the byte form's is read, deciphered and
        // written in place, block by block (transformByteForm). Every thread has ended before the
        // output is finished or abandoned.
        ReadAheadInput reader(input);
        std::optional<OutputFileSink> fileSink;
        std::optional<WriteBehindSink> writer;
        const auto makeOutput = [&](const FoundHead& found, std::int64_t size) -> engine::ByteSink* {
            window.busy();
            out.emplace(outputPath, DecodedFileMode);
            fileSink.emplace(out->file());
            if (found.form != engine::Form::Byte)
                writer.emplace(*fileSink);
            ProgressScale scale = progressScale(size);
            // The bar counts plain bytes: two letters or four digits make one.
            if (found.form == engine::Form::Text)
                scale.maximum /= 2;
            else if (found.form == engine::Form::Digital)
                scale.maximum /= 4;
            startProgress(host, scale.maximum);
            progress.restart(scale.step);
            return writer ? static_cast<engine::ByteSink*>(&*writer) : &*fileSink;
        };
        TargetFunctions target(chooseOutput, makeOutput);
        outcome = decodeCiphered(state.key, pair, request, reader, target, progress);
        if (writer)
            writer->finish(); // everything deciphered, also before an interruption, is written
        return outcome.end == DecodeEnd::SourceEnded ? engine::StreamEnd::SourceEnded
                                                     : engine::StreamEnd::Completed;
    });
    // The source is let go before anything is told.
    source.reset();
    switch (outcome.end) {
    case DecodeEnd::NotRecognised:
        if (!outcome.message.empty())
            host.showMessage(outcome.message);
        return;
    case DecodeEnd::Declined: // cancelled, or the output exists (told already)
        return;
    case DecodeEnd::WrongCode:
        host.showMessage(WrongCodeMessage);
        return;
    case DecodeEnd::Decoded:
    case DecodeEnd::Interrupted:
    case DecodeEnd::SourceEnded:
        break;
    }

    host.setProgressPosition(0);
    if (outcome.end == DecodeEnd::Interrupted)
        host.showMessage(InterruptedFileMessage);
    else
        host.showBanner(Banner::Ready);
}

} // namespace orv::ops
