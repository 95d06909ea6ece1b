/*
 * Checks the plain settings records: the lookups from raw names to enum values, the defaults and
 * equality of each record, and the JSON form each record encodes to and decodes from. Decoding is
 * strict: the last test expects an empty optional whenever a required field is missing or has the
 * wrong JSON type, while optional fields may be left out. The small json helper turns literal text
 * into the objects fed to each fromJson.
 */
#include "projects/APISettings.h"
#include "projects/DirectorySettings.h"
#include "projects/InterfaceSettings.h"
#include "projects/SettingsVersion.h"
#include "projects/UpdateFrequency.h"
#include "projects/UpdateSettings.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace zelvora;

namespace {
// Parses literal JSON text into an object; malformed text gives a null document, whose object() is
// empty, so a typo shows up as a failed decode rather than a crash.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}
} // namespace

TEST(SettingsRecordsTest, EnumerationsMatchRawValuesExactly)
{
    using TextSize = InterfaceSettings::TextSize;
    EXPECT_EQ(InterfaceSettings::textSizeFromRawValue("medium"), TextSize::medium);
    // Raw-value lookup is exact: a different case, a leading space, an unknown name and the empty
    // string all give nullopt instead of a nearest match.
    for (const char* text : {"Medium", " medium", "huge", ""})
        EXPECT_EQ(InterfaceSettings::textSizeFromRawValue(text), std::nullopt) << text;
    // The lists of all values are compared with their order, so reordering the enumerators changes
    // what these functions return.
    EXPECT_EQ(InterfaceSettings::allTextSizes(), (QList<TextSize>{TextSize::small, TextSize::medium, TextSize::large}));
    EXPECT_EQ(APISettings::allAIServices(),
              (QList<APISettings::AIService>{APISettings::AIService::claude, APISettings::AIService::openAI,
                                             APISettings::AIService::openRouter}));
    EXPECT_EQ(APISettings::aiServiceFromRawValue("openRouter"), APISettings::AIService::openRouter);
    EXPECT_EQ(APISettings::transcriptionServiceFromRawValue("whisperLocal"), APISettings::TranscriptionService::whisperLocal);
    EXPECT_EQ(APISettings::transcriptionServiceFromRawValue("WhisperLocal"), std::nullopt);

    EXPECT_EQ(updateFrequencyFromRawValue("Daily"), std::nullopt);
    EXPECT_EQ(updateFrequencyFromRawValue("weekly"), UpdateFrequency::weekly);
    // Each frequency maps to a fixed count of seconds: daily is 86400, weekly is 7 × 86400 =
    // 604800, and monthly is a flat thirty days, 30 × 86400 = 2592000.
    EXPECT_EQ(updateFrequencySeconds(UpdateFrequency::daily), 86400.0);
    EXPECT_EQ(updateFrequencySeconds(UpdateFrequency::weekly), 604800.0);
    EXPECT_EQ(updateFrequencySeconds(UpdateFrequency::monthly), 2592000.0);
    EXPECT_EQ(rawValue(UpdateFrequency::monthly), QStringLiteral("monthly"));
}

TEST(SettingsRecordsTest, DefaultsAndEquality)
{
    const UpdateSettings& defaults = UpdateSettings::defaultSettings();
    EXPECT_FALSE(defaults.automaticallyChecksForUpdates) << "no update check until the user turns them on";
    EXPECT_EQ(defaults.updateCheckInterval, 86400.0);
    EXPECT_EQ(defaults.lastUpdateCheckDate, std::nullopt);
    // A value-initialised record must equal the defaultSettings() instance, so the member defaults
    // and that function have to stay in step.
    EXPECT_EQ(UpdateSettings{}, defaults);
    // Positional order is textSize, preferDarkMode, showTimestamps, so the defaults are medium
    // text, dark mode off and timestamps on.
    EXPECT_EQ(InterfaceSettings{}, (InterfaceSettings{InterfaceSettings::TextSize::medium, false, true}));

    UpdateSettings notANumber = defaults;
    notANumber.updateCheckInterval = std::numeric_limits<double>::quiet_NaN();
    // Equality compares the interval with plain double ==, so a NaN interval makes a record
    // unequal even to itself.
    EXPECT_FALSE(notANumber == notANumber);

    DirectorySettings withBookmark{true, QStringLiteral("/p"), QByteArray("b")};
    DirectorySettings withoutBookmark{true, QStringLiteral("/p"), std::nullopt};
    EXPECT_NE(withBookmark, withoutBookmark);
    DirectorySettings emptyBookmark{true, QStringLiteral("/p"), QByteArray()};
    // An empty bookmark and an absent bookmark are different optional states, and equality must
    // keep them apart.
    EXPECT_NE(emptyBookmark, withoutBookmark);
}

TEST(SettingsRecordsTest, EncodedFormRoundTripsAndLeavesOutAbsentFields)
{
    // The time carries milliseconds, so the round trip also checks that the encoded date keeps
    // sub-second precision.
    const UpdateSettings update{false, 604800.0, QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 89), Qt::UTC)};
    EXPECT_EQ(UpdateSettings::fromJson(update.toJson()), update);
    // An optional field without a value is left out of the encoded object, not written as null.
    EXPECT_FALSE(UpdateSettings::defaultSettings().toJson().contains("lastUpdateCheckDate"));

    // The bookmark bytes are not valid text, so the encoding must carry arbitrary binary data
    // intact.
    const DirectorySettings directory{true, QStringLiteral("/home/u/Projects"), QByteArray("\x00\xff", 2)};
    EXPECT_EQ(DirectorySettings::fromJson(directory.toJson()), directory);
    const QJsonObject bare = DirectorySettings{}.toJson();
    // With the record defaults only the flag is written; the absent path and bookmark add no keys.
    EXPECT_EQ(bare.keys(), QStringList{"useCustomDirectory"});

    const APISettings api{APISettings::AIService::openAI, APISettings::TranscriptionService::whisperLocal};
    // Enum fields are encoded as their raw names, the same strings the FromRawValue lookups
    // accept.
    EXPECT_EQ(api.toJson().value("defaultAIService").toString(), QStringLiteral("openAI"));
    EXPECT_EQ(APISettings::fromJson(api.toJson()), api);
    const InterfaceSettings interface{InterfaceSettings::TextSize::large, true, false};
    EXPECT_EQ(InterfaceSettings::fromJson(interface.toJson()), interface);
    EXPECT_EQ(SettingsVersion::fromJson(SettingsVersion{1, 0}.toJson()), (SettingsVersion{1, 0}));
}

TEST(SettingsRecordsTest, DecodingRequiresEveryNonOptionalField)
{
    // The optional date may be left out, and the JSON number 3600 is accepted as the double
    // interval.
    const auto update = UpdateSettings::fromJson(json(R"({"automaticallyChecksForUpdates":true,"updateCheckInterval":3600})"));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->lastUpdateCheckDate, std::nullopt);
    EXPECT_EQ(update->updateCheckInterval, 3600.0);

    // Each text lacks a required field or gives one the wrong type; a date that cannot be parsed
    // fails the whole record instead of being dropped.
    const char* invalid[] = {
        R"({"automaticallyChecksForUpdates":true})",
        R"({"automaticallyChecksForUpdates":true,"updateCheckInterval":"daily"})",
        R"({"automaticallyChecksForUpdates":true,"updateCheckInterval":1,"lastUpdateCheckDate":"yesterday"})",
    };
    for (const char* text : invalid)
        EXPECT_EQ(UpdateSettings::fromJson(json(text)), std::nullopt) << text;

    EXPECT_EQ(InterfaceSettings::fromJson(json(R"({"textSize":"huge","preferDarkMode":false,"showTimestamps":true})")), std::nullopt);
    EXPECT_EQ(InterfaceSettings::fromJson(json(R"({"textSize":"Medium","preferDarkMode":false,"showTimestamps":true})")), std::nullopt);
    // Fails because defaultTranscriptionService is missing, although the AI service alone is
    // valid.
    EXPECT_EQ(APISettings::fromJson(json(R"({"defaultAIService":"claude"})")), std::nullopt);
    EXPECT_EQ(SettingsVersion::fromJson(json(R"({"major":1})")), std::nullopt);
    // Version parts must be whole numbers; 1.5 is rejected rather than truncated to 1.
    EXPECT_EQ(SettingsVersion::fromJson(json(R"({"major":1.5,"minor":0})")), std::nullopt);
    // Flags must be JSON booleans; the string "yes" is not converted.
    EXPECT_EQ(DirectorySettings::fromJson(json(R"({"useCustomDirectory":"yes"})")), std::nullopt);
}
