#pragma once
// The notebook's storage: its text saved as a byte-form ciphered file with the stored
// extension "txt", opening such files back, the record of the last saved file
// ("Notebook2.ini") and the display settings ("Notebook.ini"). Free of any window toolkit: the
// notebook window hands in the text, the chosen names and the main window's host.

#include "engine/CipherStream.h"
#include "operations/DialogTexts.h"
#include "operations/Host.h"
#include "operations/SharedState.h"
#include "platform/posix/FileSystem.h"
#include "sealed/Sealed.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orv::notebook {

inline constexpr char NotCipheredMessage[] = "This file is not ciphered";
inline constexpr char WrongCodeMessage[] = "With this code the file will not be decoded";
inline constexpr char NotTextMessage[] = "IT NOT THE TEXT FILE";
inline constexpr const char* NameExistsMessage = ops::NameTakenMessage;
inline constexpr char NotKeptMessage[] = "The text is not kept";
// Filter of the open and save dialogs, in "Description|pattern|" form.
inline constexpr char NotebookFilter[] = "The ciphered files|*.zel5|";
inline constexpr char NotebookSuffix[] = ".zel5";
// The same for a sealed notebook (the main window's "Sealed" set when it is first saved).
inline constexpr const char* SealedNotebookFilter = ops::SealedFilesFilter;
inline constexpr char SealedNotebookSuffix[] = ".age";

// ---- the notebook file --------------------------------------------------------------------

// Writes `text` as a notebook file: the 33-byte head for the extension "txt", then the text's
// UTF-16 little-endian bytes enciphered chunk by chunk. The observer sees every full chunk.
// The text must not be empty (an empty text is never saved).
void writeNotebookData(engine::ByteSink& sink, const engine::KeyStream& key, engine::StrengthPair pair,
                       std::u16string_view text, engine::ChunkObserver& observer);

// What reading a file as a notebook file found.
enum class ReadStatus {
    Ignored,     // empty, too short, or its extension length byte is not 3: no message
    NotCiphered, // no byte-form kind tag
    WrongCode,   // the marker check failed: wrong code or wrong strength level
    NotText,     // ciphered, but the stored extension is not txt
    Opened,      // `text` holds the deciphered text
};
struct ReadResult {
    ReadStatus status = ReadStatus::Ignored;
    std::u16string text;
};

// Reads a notebook file of `length` bytes from `source` (positioned at its first byte) with the
// given key and strength. Nothing when the source ends before `length` bytes of data have come
// (the file shrank while it was read); a head cut short reads as Ignored.
std::optional<ReadResult> readNotebookData(engine::ByteSource& source, std::int64_t length,
                                           const engine::KeyStream& key, engine::StrengthPair pair,
                                           engine::ChunkObserver& observer);

// Reads the file at `path` as a notebook file with the given key and strength. The data is
// read as UTF-16 little-endian code units; an odd last byte is dropped. A file that holds only
// a valid head (33 bytes) opens as an empty text. Throws platform::SystemError on read errors.
ReadResult readNotebookFile(const std::string& path, const engine::KeyStream& key, engine::StrengthPair pair,
                            engine::ChunkObserver& observer);
// The same for a file already open, read from where it stands.
ReadResult readNotebookFile(platform::InputFile& file, const engine::KeyStream& key,
                            engine::StrengthPair pair, engine::ChunkObserver& observer);

// Writes a new notebook file at `path` (refusing an existing name, mode 0600), or, with
// `replace`, replaces `path` as one step (the old file stays whole until the new one is
// complete). Throws platform::SystemError.
void saveNotebookFile(const std::string& path, bool replace, const engine::KeyStream& key,
                      engine::StrengthPair pair, std::u16string_view text, engine::ChunkObserver& observer);

// A sealed notebook file: the stored text (CR LF lines) as UTF-8 in the standard age format.
// Writes a new file at `path` or, with `replace`, replaces it as one step.
void saveSealedNotebookFile(const std::string& path, bool replace, const sealed::SealingKey& key,
                            std::u16string_view text);
// True when the notebook file at `path` is to be written sealed again: it is a sealed file, or
// is named so.
bool isSealedNotebook(const std::string& path);

// ---- the save and open commands, with the main window's host ------------------------------

enum class CommandEnd { Done, Stopped, Refused };

// "Save" and "Save As" (sealed when the current file is a sealed one, or with no current file
// when the main window's "Sealed" is set): the key check, the strength pair, an empty text stops, then the
// target: `currentFile` when given ("Save" with a current file: replaced), else the name `askName` returns
// (nothing: cancelled) with ".zel5" appended, refused with NameExistsMessage when it exists. On success
// SaveAnswer becomes None and the last-file record names the target. Refused (nothing done) while another
// operation runs; sets Busy while it runs. A system failure is shown through the host's error box and ends
// with Stopped.
CommandEnd saveText(ops::Host& host, ops::SharedState& state, std::u16string_view text,
                    const std::optional<std::string>& currentFile,
                    const std::function<std::optional<std::string>()>& askName);

struct OpenEnd {
    CommandEnd end = CommandEnd::Stopped;
    std::u16string text; // when Done
    std::string path;    // when Done: the opened file
};

// "Open": the key check and the strength pair, then the source: `givenPath` when given (a
// missing file stops), else the path `askPath` returns (nothing or a missing file stops).
// Shows the messages of ReadStatus. Nothing of the caller's state changes unless it ends Done.
OpenEnd openText(ops::Host& host, ops::SharedState& state, const std::optional<std::string>& givenPath,
                 const std::function<std::optional<std::string>()>& askPath);

// ---- text form of the text area -------------------------------------------------------------

// The text area separates lines by LF; the stored text by CR LF.
std::u16string toStoredText(std::u16string_view areaText);
std::u16string fromStoredText(std::u16string_view storedText);

// ---- the last-file record ("Notebook2.ini") -----------------------------------------------

// StartDir without a trailing "/", then "/Notebook2.ini".
std::string lastFileRecordPath(const std::string& startDir);
// Replaces the record with `path` as UTF-16 little-endian code units, no byte-order mark, no
// terminator. Throws platform::SystemError.
void writeLastFileRecord(const std::string& startDir, const std::string& path);
// The recorded path (at most 2000 bytes read, an odd last byte dropped), or nothing when there
// is no record. Throws platform::SystemError when it exists but cannot be read.
std::optional<std::string> readLastFileRecord(const std::string& startDir);

// ---- the display settings ("Notebook.ini") ------------------------------------------------

struct FontStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool operator==(const FontStyle&) const = default;
};

// The StyleCode table: 1..16 for each of the sixteen styles.
std::int32_t styleCode(FontStyle style);
// The style of a code 1..16; nothing for any other value.
std::optional<FontStyle> styleFromCode(std::int32_t code);

// Colours are stored as the signed 32-bit colour value: red in the low byte, then green, then
// blue.
std::int32_t colorValue(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};
Rgb rgbOf(std::int32_t colorValue); // the low three bytes

inline constexpr std::int32_t DefaultWidth = 668;
inline constexpr std::int32_t DefaultHeight = 430;
inline constexpr std::int32_t WhiteColor = 16777215;

// "Notebook.ini" in StartDir, section "fon1". Every read and write goes to the file: nothing is
// kept between calls. Writes throw platform::SystemError.
class NotebookSettings {
public:
    explicit NotebookSettings(const std::string& startDir);

    static std::string pathFor(const std::string& startDir);
    const std::string& path() const { return m_path; }
    bool exists() const;

    struct Values {
        std::int32_t fontSize = 0;            // ab1, points; 0: the system's default
        std::int32_t fontColor = 0;           // ab2
        std::string faceName;                 // ab3; empty: keep the face
        std::int32_t styleCode = 0;           // ab4; outside 1..16: keep the style
        std::int32_t background = WhiteColor; // ab5
        std::int32_t carry = 0;               // ab6
        std::int32_t width = DefaultWidth;    // ab7
        std::int32_t height = DefaultHeight;  // ab8
        std::int32_t maximized = 0;           // ab10
        bool fontSizeStored = false;          // ab1 is in the file (readable or not)
    };
    // Every key with its default; a missing or unreadable "ab10" gives `savedMaximized`.
    Values read(std::int32_t savedMaximized) const;

    void writeFont(std::int32_t size, std::int32_t color, std::int32_t style, const std::string& face);
    void writeFontSize(std::int32_t size); // ab1 alone
    void writeBackground(std::int32_t color);
    void writeCarry(std::int32_t carry);
    void writeSize(std::int32_t width, std::int32_t height);
    void writeMaximized(std::int32_t maximized);

private:
    std::string m_path;
};

} // namespace orv::notebook
