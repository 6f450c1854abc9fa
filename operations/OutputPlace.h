#pragma once
// Where the output of a one-file cipher or decode goes, decided in one place for every form: beside
// a dropped source in the folder named for the direction and the form ("C Files", "CT Files",
// "CDT Files"; "D Files", "DT Files", "DDT Files"), or where the save dialog says; and in either
// case refused, with the message for the direction and the form, when the name is taken.

#include "operations/DecodeRecognition.h"
#include "operations/Host.h"

#include <functional>
#include <optional>
#include <string>

namespace orv::ops {

inline constexpr char CipheredFileExistsMessage[] = "The ciphered file with such name already exists.";

enum class Direction { Cipher, Decode };

// The folder beside a dropped source that receives its output: for a cipher the form written
// (a sealed file's armored encoding counts as the letters), for a decode the form read (a sealed
// file's output goes to "D Files" whatever its encoding). Unknown counts as the byte form.
const char* dropFolderName(Direction direction, SourceFormat format);

// The message for an output name that is taken: a cipher into the letters (or the armored sealed
// form) and every decode say "The file ...", any other cipher "The ciphered file ...".
const char* outputExistsMessage(Direction direction, SourceFormat format);

// What an operation knows of its output before the place is decided.
struct OutputRequest {
    Direction direction = Direction::Cipher;
    SourceFormat format = SourceFormat::Byte; // the form written (cipher) or read (decode)
    std::string sourcePath;
    bool dropped = false; // beside the source, in dropFolderName's folder (made when missing)
    // The output's name in the drop folder. One that is not a plain name gives the folder itself,
    // which exists, so it is refused: the output never leaves that folder.
    std::string dropName;
    // The save dialog otherwise, showing `presetName`; its answer becomes the output path
    // through `fromChosen` (the answer itself when empty).
    FileDialog dialog = FileDialog::SaveDialog1;
    std::string filter;
    std::string presetName;
    std::function<std::string(const std::string& chosen)> fromChosen;
};

// The output path, or nothing: the dialog was cancelled, or the name is taken (anything there,
// a dangling link included, after outputExistsMessage was shown).
std::optional<std::string> placeOutput(Host& host, const OutputRequest& request);

} // namespace orv::ops
