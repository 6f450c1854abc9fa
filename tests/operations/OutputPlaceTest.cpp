// The one rule for where a one-file output goes: the drop folder for every direction and form,
// the message of a taken name, and the dialog's answer turned into the output path.

#include "operations/DialogTexts.h"
#include "operations/OutputPlace.h"
#include "tests/operations/OpsFixture.h"

#include <filesystem>
#include <string>

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using ops::Direction;
using ops::SourceFormat;

struct FolderCase {
    const char* name;
    Direction direction;
    SourceFormat format;
    const char* folder;
    const char* existsMessage;
};

class DropFolderTable : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DropFolderTable, NamesTheFolderAndTheRefusal)
{
    const FolderCase& c = GetParam();
    EXPECT_STREQ(ops::dropFolderName(c.direction, c.format), c.folder);
    EXPECT_STREQ(ops::outputExistsMessage(c.direction, c.format), c.existsMessage);
}

constexpr const char* Ciphered = ops::CipheredFileExistsMessage;
constexpr const char* Plain = ops::FileExistsMessage;

INSTANTIATE_TEST_SUITE_P(
    EveryForm, DropFolderTable,
    ::testing::Values(
        FolderCase{"CipherBytes", Direction::Cipher, SourceFormat::Byte, "C Files", Ciphered},
        FolderCase{"CipherLetters", Direction::Cipher, SourceFormat::Text, "CT Files", Plain},
        FolderCase{"CipherDigits", Direction::Cipher, SourceFormat::Digital, "CDT Files", Ciphered},
        FolderCase{"SealBinary", Direction::Cipher, SourceFormat::SealedBinary, "C Files", Ciphered},
        FolderCase{"SealArmored", Direction::Cipher, SourceFormat::SealedArmored, "CT Files", Plain},
        FolderCase{"DecodeBytes", Direction::Decode, SourceFormat::Byte, "D Files", Plain},
        FolderCase{"DecodeLetters", Direction::Decode, SourceFormat::Text, "DT Files", Plain},
        FolderCase{"DecodeDigits", Direction::Decode, SourceFormat::Digital, "DDT Files", Plain},
        FolderCase{"OpenBinary", Direction::Decode, SourceFormat::SealedBinary, "D Files", Plain},
        FolderCase{"OpenArmored", Direction::Decode, SourceFormat::SealedArmored, "D Files", Plain}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlaceCase {
    const char* name;
    bool dropped;
    const char* dropName;
    std::optional<std::string> answer; // the save dialog's, relative to the scratch folder
    const char* existing;              // made before, relative to the scratch folder; "" for none
    const char* expected;              // the output, relative to the scratch folder; "" for none
    bool refused;                      // the taken-name message shown
};

class PlaceOutput : public OpsTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(PlaceOutput, DecidesThePathOrRefuses)
{
    const PlaceCase& c = GetParam();
    writeFile(path("report.docx"), Bytes{1});
    if (*c.existing != '\0') {
        fs::create_directories(fs::path(path(c.existing)).parent_path());
        writeFile(path(c.existing), Bytes{2});
    }
    ops::OutputRequest request;
    request.direction = Direction::Cipher;
    request.format = SourceFormat::Text;
    request.sourcePath = path("report.docx");
    request.dropped = c.dropped;
    request.dropName = c.dropName;
    request.filter = "Files txt";
    request.presetName = "report";
    request.fromChosen = [](const std::string& chosen) { return chosen + ".txt"; };
    if (!c.dropped)
        host.saveAnswers.push_back(c.answer ? std::optional(path(*c.answer)) : std::nullopt);

    const std::optional<std::string> placed = ops::placeOutput(host, request);

    if (*c.expected == '\0')
        EXPECT_FALSE(placed);
    else
        EXPECT_EQ(placed, path(c.expected));
    EXPECT_EQ(host.messages,
              c.refused ? std::vector<std::string>{ops::FileExistsMessage} : std::vector<std::string>{});
    if (!c.dropped) {
        EXPECT_EQ(host.presetNames, std::vector<std::string>{"report"});
        EXPECT_EQ(host.filters, std::vector<std::string>{"Files txt"});
    } else {
        EXPECT_TRUE(fs::is_directory(path("CT Files"))); // made for the drop, refused or not
        EXPECT_TRUE(host.presetNames.empty());           // no dialog
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceOutput,
    ::testing::Values(
        PlaceCase{"Dropped", true, "report.txt", std::nullopt, "", "CT Files/report.txt", false},
        PlaceCase{"DroppedTaken", true, "report.txt", std::nullopt, "CT Files/report.txt", "", true},
        PlaceCase{"DroppedNameNotPlain", true, "..", std::nullopt, "", "", true},
        PlaceCase{"Chosen", false, "", std::string("out"), "", "out.txt", false},
        PlaceCase{"ChosenTaken", false, "", std::string("out"), "out.txt", "", true},
        PlaceCase{"Cancelled", false, "", std::nullopt, "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orv::test
