// The one rule for where a one-file output goes and when its name is refused.

#include "operations/OutputPlace.h"

#include "operations/DialogTexts.h"
#include "platform/posix/FileSystem.h"

namespace orv::ops {

namespace {

// The drop folder beside a dropped source is made private to the user, like the folders the folder
// operations create.
constexpr mode_t DropFolderMode = 0700;

} // namespace

const char* dropFolderName(Direction direction, SourceFormat format)
{
    const bool cipher = direction == Direction::Cipher;
    // A sealed armored source shares the letters' "CT Files" when ciphered, but decodes into "D
    // Files"; Unknown, Byte and SealedBinary fall through to the byte-form names below.
    switch (format) {
    case SourceFormat::Text:
        return cipher ? "CT Files" : "DT Files";
    case SourceFormat::Digital:
        return cipher ? "CDT Files" : "DDT Files";
    case SourceFormat::SealedArmored:
        return cipher ? "CT Files" : "D Files";
    case SourceFormat::Unknown:
    case SourceFormat::Byte:
    case SourceFormat::SealedBinary:
        break;
    }
    return cipher ? "C Files" : "D Files";
}

const char* outputExistsMessage(Direction direction, SourceFormat format)
{
    // For example, a cipher into the byte form gets the ciphered-file message, while a decode of
    // any form gets the plain one.
    if (direction == Direction::Decode || format == SourceFormat::Text ||
        format == SourceFormat::SealedArmored)
        return FileExistsMessage;
    return CipheredFileExistsMessage;
}

std::optional<std::string> placeOutput(Host& host, const OutputRequest& request)
{
    std::string outputPath;
    if (request.dropped) {
        const std::string folder = platform::joinPath(platform::parentPath(request.sourcePath),
                                                      dropFolderName(request.direction, request.format));
        // The folder is made before the name is checked, so it stays even when the output is then
        // refused.
        platform::ensureDirectory(folder, DropFolderMode);
        // A name that is not plain yields the folder itself, which exists after the line above, so
        // the check below refuses it.
        outputPath =
            platform::isPlainName(request.dropName) ? platform::joinPath(folder, request.dropName) : folder;
    } else {
        const std::optional<std::string> chosen =
            host.chooseSaveFile(request.dialog, request.filter, request.presetName);
        if (!chosen)
            return std::nullopt;
        // An empty fromChosen leaves the dialog's answer as the path.
        outputPath = request.fromChosen ? request.fromChosen(*chosen) : *chosen;
    }
    if (platform::pathExists(outputPath)) {
        host.showMessage(outputExistsMessage(request.direction, request.format));
        return std::nullopt;
    }
    return outputPath;
}

} // namespace orv::ops
