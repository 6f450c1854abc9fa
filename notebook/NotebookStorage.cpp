// The notebook's storage: the ciphered notebook file, the last-file record and the display
// settings file.

#include "notebook/NotebookStorage.h"

#include "engine/CipherFormat.h"
#include "engine/Constants.h"
#include "operations/Decode.h"
#include "operations/Operation.h"
#include "operations/FileStreams.h"
#include "operations/SealedFiles.h"
#include "platform/posix/FileSystem.h"
#include "platform/posix/IniFile.h"
#include "platform/posix/StagedOutput.h"
#include "platform/posix/SystemError.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace orv::notebook {

namespace {

constexpr std::u16string_view TextExtension = u"txt";
constexpr std::int32_t TextExtensionLength = 3;
constexpr std::size_t RecordMaxBytes = 2000;

// The text's code units as little-endian bytes, handed out in pieces so the text is never
// copied whole.
class TextSource : public engine::ByteSource {
public:
    explicit TextSource(std::u16string_view text) : m_text(text) {}

    std::size_t read(std::uint8_t* buffer, std::size_t n) override
    {
        std::size_t written = 0;
        while (written < n && m_byte < m_text.size() * 2) {
            const char16_t unit = m_text[m_byte / 2];
            buffer[written++] = (m_byte % 2 == 0) ? static_cast<std::uint8_t>(unit & 0xFF)
                                                  : static_cast<std::uint8_t>(unit >> 8);
            ++m_byte;
        }
        return written;
    }

private:
    std::u16string_view m_text;
    std::size_t m_byte = 0;
};

// Collects deciphered bytes as UTF-16 little-endian code units; a byte without its partner is
// held until the next write, and dropped when none comes.
class TextSink : public engine::ByteSink {
public:
    void write(const std::uint8_t* data, std::size_t n) override
    {
        std::size_t i = 0;
        if (m_pending && n > 0) {
            m_text.push_back(static_cast<char16_t>(*m_pending | (data[0] << 8)));
            m_pending.reset();
            i = 1;
        }
        for (; i + 1 < n; i += 2)
            m_text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        if (i < n)
            m_pending = data[i];
    }
    std::u16string take() { return std::move(m_text); }

private:
    std::u16string m_text;
    std::optional<std::uint8_t> m_pending;
};

class StagedSink : public engine::ByteSink {
public:
    explicit StagedSink(platform::StagedOutputFile& file) : m_file(file) {}
    void write(const std::uint8_t* data, std::size_t n) override { m_file.write(data, n); }

private:
    platform::StagedOutputFile& m_file;
};

// Lets the main window's events through after every full chunk.
class PumpObserver : public engine::ChunkObserver {
public:
    explicit PumpObserver(ops::Host& host) : m_host(host) {}
    void afterFullChunk() override { m_host.processEvents(); }

private:
    ops::Host& m_host;
};

std::string withoutTrailingSlash(std::string folder)
{
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder;
}

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Whether a restored extension begins with t, x, t in any letter case (the notebook's rule reads
// files whose extension length is 3, so this is "txt" in any case).
bool storesTextExtension(std::u16string_view extension)
{
    if (extension.size() < TextExtension.size())
        return false;
    for (std::size_t i = 0; i < TextExtension.size(); ++i)
        if (asciiLower(extension[i]) != TextExtension[i])
            return false;
    return true;
}

// The notebook's reading rule: a file holding at least a head whose extension length is 3 ("txt")
// and the byte form's kind tag. Anything shorter, or with another length, is passed over
// without a word (a file that shrank under the reader too); one without the tag is told it is
// not ciphered.
ops::Recognition recogniseNotebookFile(const ops::RecognitionInput& input)
{
    ops::Recognition r;
    const auto headBytes = static_cast<std::size_t>(engine::ByteHead.size);
    if (input.size < engine::ByteHead.size || input.prefix.size() < headBytes)
        return r;
    if (input.prefix[static_cast<std::size_t>(engine::ByteHead.length)] != TextExtensionLength)
        return r;
    if (!engine::hasKindTag(engine::Form::Byte, input.prefix)) {
        r.message = NotCipheredMessage;
        return r;
    }
    r.recognised = true;
    r.form = engine::Form::Byte;
    r.head = engine::parseHead(engine::Form::Byte, input.prefix);
    return r;
}

// Writes a notebook file, own or sealed, through `write`: with `replace` over the file at `path` as
// one step (the old file stays whole until the new one is complete), else as a new file that gets
// its name only when it is complete and never replaces one that appeared since the caller's check.
// Both reach the device before this returns.
void writeNotebookTarget(const std::string& path, bool replace,
                         const std::function<void(engine::ByteSink& sink)>& write)
{
    if (replace) {
        // Temporary files that a crash or a kill of an earlier write into this folder left
        // behind (a new file's output removes them itself).
        platform::removeStaleIncompleteFiles(platform::parentPath(path));
    }
    platform::StagedOutputFile file =
        replace ? platform::StagedOutputFile::replacing(path, 0600) : platform::StagedOutputFile(path, 0600);
    try {
        StagedSink sink(file);
        write(sink);
        file.commit(platform::StagedOutputFile::Durability::Device);
    } catch (const platform::SystemError& error) {
        file.abandon(error);
    }
}

void writeAll(engine::ByteSink& sink, const std::string& bytes)
{
    sink.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

// ---- the notebook file --------------------------------------------------------------------

void writeNotebookData(engine::ByteSink& sink, const engine::KeyStream& key, engine::StrengthPair pair,
                       std::u16string_view text, engine::ChunkObserver& observer)
{
    const engine::CipherHeader header = engine::makeCipherHeader(key, pair, TextExtension);
    writeAll(sink, engine::encodeHead(engine::Form::Byte, header, TextExtensionLength));
    TextSource source(text);
    const auto size = static_cast<std::int64_t>(text.size()) * 2;
    // The observer never stops the loop and the text cannot shrink, so the loop always completes.
    engine::encipherData(key, pair, size, engine::Form::Byte, source, sink, observer);
}

std::optional<ReadResult> readNotebookData(engine::ByteSource& source, std::int64_t length,
                                           const engine::KeyStream& key, engine::StrengthPair pair,
                                           engine::ChunkObserver& observer)
{
    ops::DecodeRequest request;
    request.recognise = recogniseNotebookFile;
    ops::StreamInput input(source, length);
    TextSink sink;
    // The stored extension is looked at only once the marker matched: a wrong code is told first.
    ops::TargetFunctions target(nullptr, [&](const ops::FoundHead& found, std::int64_t) -> engine::ByteSink* {
        return storesTextExtension(found.head.extension) ? &sink : nullptr;
    });
    const ops::DecodeOutcome outcome = ops::decodeCiphered(key, pair, request, input, target, observer);
    ReadResult result;
    switch (outcome.end) {
    case ops::DecodeEnd::NotRecognised:
        result.status = outcome.message.empty() ? ReadStatus::Ignored : ReadStatus::NotCiphered;
        break;
    case ops::DecodeEnd::WrongCode:
        result.status = ReadStatus::WrongCode;
        break;
    case ops::DecodeEnd::Declined:
        result.status = ReadStatus::NotText;
        break;
    case ops::DecodeEnd::Decoded:
        // A head without data cannot come from a save (an empty text is never saved); it opens
        // as an empty text, the data loop having nothing to read.
        result.status = ReadStatus::Opened;
        result.text = sink.take();
        break;
    case ops::DecodeEnd::Interrupted:
    case ops::DecodeEnd::SourceEnded:
        return std::nullopt;
    }
    return result;
}

ReadResult readNotebookFile(platform::InputFile& file, const engine::KeyStream& key,
                            engine::StrengthPair pair, engine::ChunkObserver& observer)
{
    ops::InputFileSource source(file);
    std::optional<ReadResult> result = readNotebookData(source, file.size(), key, pair, observer);
    if (!result)
        throw platform::SystemError(file.path(), ops::ShrankWhileReadReason);
    return std::move(*result);
}

ReadResult readNotebookFile(const std::string& path, const engine::KeyStream& key, engine::StrengthPair pair,
                            engine::ChunkObserver& observer)
{
    platform::InputFile file(path);
    return readNotebookFile(file, key, pair, observer);
}

void saveNotebookFile(const std::string& path, bool replace, const engine::KeyStream& key,
                      engine::StrengthPair pair, std::u16string_view text, engine::ChunkObserver& observer)
{
    writeNotebookTarget(path, replace,
                        [&](engine::ByteSink& sink) { writeNotebookData(sink, key, pair, text, observer); });
}

// ---- the save and open commands -----------------------------------------------------------

void saveSealedNotebookFile(const std::string& path, bool replace, const sealed::SealingKey& key,
                            std::u16string_view text)
{
    const std::string bytes = engine::utf16ToUtf8(text);
    const auto write = [&](engine::ByteSink& sink) {
        sealed::SealWriter sealer(key, sealed::Encoding::Binary, sink);
        sealer.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        sealer.finish();
    };
    writeNotebookTarget(path, replace, write);
}

bool isSealedNotebook(const std::string& path)
{
    return ops::startsSealed(path) || path.ends_with(SealedNotebookSuffix);
}

namespace {

// Opens a sealed notebook file: its text, or the message that says why not.
ReadResult readSealedNotebook(ops::Host& host, ops::SharedState& state, platform::InputFile& file,
                              std::string& message)
{
    ops::InputFileSource source(file);
    sealed::OpenReader reader(source);
    const sealed::OpenError error =
        ops::openSealedHeader(host, reader, ops::openingPassphrase(host).str(), *state.sealedKeys);
    if (error != sealed::OpenError::None) {
        message = ops::openErrorMessage(error, reader);
        return {};
    }
    std::string bytes;
    std::span<const std::uint8_t> plain;
    for (;;) {
        const sealed::OpenReader::Step step = reader.next(plain);
        if (step == sealed::OpenReader::Step::Damaged) {
            message = ops::SealedAlteredMessage;
            return {};
        }
        if (step == sealed::OpenReader::Step::End)
            break;
        bytes.append(reinterpret_cast<const char*>(plain.data()), plain.size());
        host.processEvents();
    }
    return {ReadStatus::Opened, engine::utf8ToUtf16(bytes)};
}

} // namespace

CommandEnd saveText(ops::Host& host, ops::SharedState& state, std::u16string_view text,
                    const std::optional<std::string>& currentFile,
                    const std::function<std::optional<std::string>()>& askName)
{
    CommandEnd end = CommandEnd::Stopped;
    const ops::RunResult run = ops::runOperation(host, state, [&] {
        // With "Sealed" set only the code is looked at here: the key stream waits until the
        // save turns out to be of the own format. Otherwise it is built first, as it always was.
        const ops::Tags tags = host.tags();
        if (!ops::ensureKeyWork(host, state, ops::keyWorkFor(tags)))
            return;
        const engine::StrengthPair pair = engine::strengthPair(tags.strengthLevel);
        if (text.empty())
            return;
        std::string target;
        const bool replace = currentFile.has_value();
        // A sealed notebook stays sealed; a new file is sealed while the main window says so.
        const bool seal = replace ? isSealedNotebook(*currentFile) : tags.sealed;
        // The own format's save needs the key stream (built above unless "Sealed" is set).
        if (!seal && !ops::ensureKeyStream(host, state))
            return;
        std::optional<sealed::WipedString> passphrase;
        if (!ops::takeSealingPassphrase(host, seal, passphrase))
            return;
        if (replace) {
            target = *currentFile;
        } else {
            const std::optional<std::string> chosen = askName();
            if (!chosen)
                return;
            const std::string suffix = seal ? SealedNotebookSuffix : NotebookSuffix;
            target = seal && chosen->ends_with(suffix) ? *chosen : *chosen + suffix;
            if (platform::pathExists(target)) {
                host.showMessage(NameExistsMessage);
                return;
            }
        }
        {
            ops::WindowRest wait(host);
            wait.waitCursor();
            PumpObserver observer(host);
            if (passphrase)
                saveSealedNotebookFile(target, replace, *ops::makeSealingKey(host, passphrase->str()), text);
            else
                saveNotebookFile(target, replace, state.key, pair, text, observer);
            state.SaveAnswer = ops::SaveAnswerValue::None;
            end = CommandEnd::Done;
        }
        // The text is saved by now; a record that cannot be written gets its own error box.
        try {
            writeLastFileRecord(state.StartDir, target);
        } catch (const platform::SystemError& error) {
            host.showError(error.path(), error.reason());
        }
    });
    return run == ops::RunResult::Refused ? CommandEnd::Refused : end;
}

OpenEnd openText(ops::Host& host, ops::SharedState& state, const std::optional<std::string>& givenPath,
                 const std::function<std::optional<std::string>()>& askPath)
{
    OpenEnd result;
    const ops::RunResult run = ops::runOperation(host, state, [&] {
        // With "Sealed" set only the code is looked at here: the key stream waits until the file
        // turns out to be of the own format. Otherwise it is built first, as it always was.
        const ops::Tags tags = host.tags();
        const ops::Needs needs = ops::keyWorkFor(tags);
        if (!ops::ensureKeyWork(host, state, needs))
            return;
        const engine::StrengthPair pair = engine::strengthPair(tags.strengthLevel);
        std::string source;
        if (givenPath) {
            source = *givenPath;
        } else {
            const std::optional<std::string> chosen = askPath();
            if (!chosen)
                return;
            source = *chosen;
        }
        if (!platform::isFile(source))
            return;
        ReadResult read;
        std::string sealedMessage;
        {
            ops::WindowRest wait(host);
            wait.waitCursor();
            PumpObserver observer(host);
            // Opened once: the format is told from that descriptor and the text read from it.
            platform::InputFile file(source);
            if (ops::isSealed(ops::recogniseSource(file))) {
                read = readSealedNotebook(host, state, file, sealedMessage);
            } else {
                if (needs == ops::Needs::Code) {
                    // An own-format file with "Sealed" set: its key stream is built now. The
                    // build puts the default cursor back when it ends, so the reading shows the
                    // wait cursor again.
                    if (!ops::ensureKeyStream(host, state))
                        return;
                    wait.waitCursor();
                }
                read = readNotebookFile(file, state.key, pair, observer);
            }
        }
        if (!sealedMessage.empty()) {
            host.showMessage(sealedMessage);
            return;
        }
        switch (read.status) {
        case ReadStatus::Ignored:
            return;
        case ReadStatus::NotCiphered:
            host.showMessage(NotCipheredMessage);
            return;
        case ReadStatus::WrongCode:
            host.showMessage(WrongCodeMessage);
            return;
        case ReadStatus::NotText:
            host.showMessage(NotTextMessage);
            return;
        case ReadStatus::Opened:
            result.end = CommandEnd::Done;
            result.text = std::move(read.text);
            result.path = source;
            return;
        }
    });
    if (run == ops::RunResult::Refused)
        result.end = CommandEnd::Refused;
    return result;
}

// ---- text form of the text area -------------------------------------------------------------

std::u16string toStoredText(std::u16string_view areaText)
{
    std::u16string stored;
    stored.reserve(areaText.size() + areaText.size() / 16);
    for (const char16_t c : areaText) {
        if (c == u'\n')
            stored.push_back(u'\r');
        stored.push_back(c);
    }
    return stored;
}

std::u16string fromStoredText(std::u16string_view storedText)
{
    std::u16string area;
    area.reserve(storedText.size());
    for (std::size_t i = 0; i < storedText.size(); ++i) {
        if (storedText[i] == u'\r' && i + 1 < storedText.size() && storedText[i + 1] == u'\n')
            continue; // the LF that follows stands for the pair
        area.push_back(storedText[i]);
    }
    return area;
}

// ---- the last-file record -----------------------------------------------------------------

std::string lastFileRecordPath(const std::string& startDir)
{
    return withoutTrailingSlash(startDir) + "/Notebook2.ini";
}

void writeLastFileRecord(const std::string& startDir, const std::string& path)
{
    const std::u16string units = engine::utf8ToUtf16(path);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    platform::StagedOutputFile file =
        platform::StagedOutputFile::replacing(lastFileRecordPath(startDir), 0600);
    file.write(bytes.data(), bytes.size());
    file.commit(platform::StagedOutputFile::Durability::Device);
}

std::optional<std::string> readLastFileRecord(const std::string& startDir)
{
    const std::string recordPath = lastFileRecordPath(startDir);
    if (!platform::isFile(recordPath))
        return std::nullopt;
    const std::vector<std::uint8_t> bytes = platform::readFileBytes(recordPath, RecordMaxBytes);
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return engine::utf16ToUtf8(units);
}

// ---- the display settings -----------------------------------------------------------------

namespace {

constexpr char Section[] = "fon1";

// Codes 1..16 in order.
constexpr std::array<FontStyle, 16> StyleTable = {{
    {false, false, false, false}, // 1 regular
    {true, false, false, false},  // 2 bold
    {false, true, false, false},  // 3 italic
    {false, false, true, false},  // 4 underline
    {false, false, false, true},  // 5 strike-out
    {true, true, true, true},     // 6 bold, italic, underline, strike-out
    {true, true, false, false},   // 7 bold, italic
    {true, false, true, false},   // 8 bold, underline
    {true, false, false, true},   // 9 bold, strike-out
    {true, true, true, false},    // 10 bold, italic, underline
    {true, true, false, true},    // 11 bold, italic, strike-out
    {false, true, true, true},    // 12 italic, underline, strike-out
    {true, false, true, true},    // 13 bold, underline, strike-out
    {false, true, false, true},   // 14 italic, strike-out
    {false, true, true, false},   // 15 italic, underline
    {false, false, true, true},   // 16 underline, strike-out
}};

} // namespace

std::int32_t styleCode(FontStyle style)
{
    const auto found = std::find(StyleTable.begin(), StyleTable.end(), style);
    // The table holds all sixteen combinations, so every style has its code.
    return static_cast<std::int32_t>(found - StyleTable.begin()) + 1;
}

std::optional<FontStyle> styleFromCode(std::int32_t code)
{
    if (code < 1 || code > static_cast<std::int32_t>(StyleTable.size()))
        return std::nullopt;
    return StyleTable[static_cast<std::size_t>(code - 1)];
}

std::int32_t colorValue(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(red) |
                                     (static_cast<std::uint32_t>(green) << 8) |
                                     (static_cast<std::uint32_t>(blue) << 16));
}

Rgb rgbOf(std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    return Rgb{static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>((bits >> 8) & 0xFF),
               static_cast<std::uint8_t>((bits >> 16) & 0xFF)};
}

NotebookSettings::NotebookSettings(const std::string& startDir) : m_path(pathFor(startDir))
{
}

std::string NotebookSettings::pathFor(const std::string& startDir)
{
    return withoutTrailingSlash(startDir) + "/Notebook.ini";
}

bool NotebookSettings::exists() const
{
    return platform::isFile(m_path);
}

NotebookSettings::Values NotebookSettings::read(std::int32_t savedMaximized) const
{
    const platform::IniFile ini(m_path);
    Values v;
    v.fontSize = ini.readInteger(Section, "ab1", 0);
    v.fontSizeStored = ini.value(Section, "ab1").has_value();
    v.styleCode = ini.readInteger(Section, "ab4", 0);
    v.carry = ini.readInteger(Section, "ab6", 0);
    v.maximized = ini.readInteger(Section, "ab10", savedMaximized);
    v.fontColor = ini.readInteger(Section, "ab2", 0);
    v.background = ini.readInteger(Section, "ab5", WhiteColor);
    v.width = ini.readInteger(Section, "ab7", DefaultWidth);
    v.height = ini.readInteger(Section, "ab8", DefaultHeight);
    v.faceName = ini.readString(Section, "ab3", std::string());
    return v;
}

void NotebookSettings::writeFont(std::int32_t size, std::int32_t color, std::int32_t style,
                                 const std::string& face)
{
    platform::IniFile ini(m_path);
    ini.writeInteger(Section, "ab1", size);
    ini.writeInteger(Section, "ab2", color);
    ini.writeInteger(Section, "ab4", style);
    ini.writeString(Section, "ab3", face);
}

void NotebookSettings::writeFontSize(std::int32_t size)
{
    platform::IniFile(m_path).writeInteger(Section, "ab1", size);
}

void NotebookSettings::writeBackground(std::int32_t color)
{
    platform::IniFile(m_path).writeInteger(Section, "ab5", color);
}

void NotebookSettings::writeCarry(std::int32_t carry)
{
    platform::IniFile(m_path).writeInteger(Section, "ab6", carry);
}

void NotebookSettings::writeSize(std::int32_t width, std::int32_t height)
{
    platform::IniFile ini(m_path);
    ini.writeInteger(Section, "ab7", width);
    ini.writeInteger(Section, "ab8", height);
}

void NotebookSettings::writeMaximized(std::int32_t maximized)
{
    platform::IniFile(m_path).writeInteger(Section, "ab10", maximized);
}

} // namespace orv::notebook
