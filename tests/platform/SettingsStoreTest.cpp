/*
 * Tests a settings store that keeps a map of typed values in a JSON file a person can read and
 * edit. Types JSON lacks are written as strings with "@" tags. An earlier binary QDataStream file
 * is carried over once, with its API key entries held back for the keyring. The helpers build
 * files in the earlier format and deeply nested input, and expectSame compares exact types as well
 * as values. The tests cover round trips, hand edits, unreadable or too-deep files being set aside
 * and reported through resetAtLoad, range checks on reads, and removal of leftovers from writes
 * that were cut short.
 */
#include "platform/SettingsStore.h"
#include "support/LogCapture.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using zelvora::SettingsStore;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file reads as empty contents.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    // Makes the parent folders first, so cases can write into subfolders such as zelvora/ or old/.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A fatal assertion inside this void helper only returns from the helper; the calling test
    // goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The binary file an earlier version of the store wrote: magic, format version, the whole map.
QByteArray earlierVersionFile(const QVariantMap& values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream version is fixed so the bytes have the same layout that readEarlierVersionFile
    // reads back with the same setting.
    out.setVersion(QDataStream::Qt_6_4);
    // Layout: a 32-bit magic number, a 32-bit format version of 1, then the whole map.
    out << quint32(0x5A4C5653) << quint32(1) << values;
    return bytes;
}

// JSON text of one member holding `depth` arrays inside one another.
QByteArray jsonNestedArrays(int depth)
{
    // Example: depth 2 gives {"Zelvora.setting": [[]]}; the enclosing object adds one more level,
    // so depth n means n + 1 levels of JSON nesting.
    return "{\"Zelvora.setting\": " + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
}

// The earlier version's file with one entry holding `depth` lists inside one another, written
// level by level as `QDataStream << QVariant` lays them out.
QByteArray earlierVersionFileNestedLists(int depth)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    // The map is written by hand: an entry count of 1 and the key, then for each level a QVariant
    // header of type id, a null flag of 0 and a list length that is 1 at every level but the last,
    // which is an empty list.
    out << quint32(0x5A4C5653) << quint32(1) << quint32(1) << QStringLiteral("Zelvora.setting");
    for (int level = 0; level < depth; ++level)
        out << quint32(QMetaType::QVariantList) << qint8(0) << quint32(level + 1 < depth ? 1 : 0);
    return bytes;
}

// The added 250 ms checks that milliseconds survive the file.
const QDateTime kWhen = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC).addMSecs(250);
// The explicit length of 10 keeps the embedded zero byte; the quote and the text shaped like the
// data tag check escaping.
const QByteArray kBytes("\x00\x01\xff\"@data:", 10);

// One value of every type the store keeps, including the ones JSON has no type for and strings
// that look like the store's own tags.
QVariantMap everyType()
{
    // NaN, infinity, dates, byte arrays, a null string, nested lists and maps, and strings
    // beginning with "@" are the values plain JSON cannot hold as themselves.
    return {
        {"Zelvora.flag", true},
        {"Zelvora.off", false},
        {"Zelvora.count", 42},
        {"Zelvora.negative", -7},
        {"Zelvora.big", qlonglong(1) << 40},
        {"Zelvora.interval", 86400.0},
        {"Zelvora.fraction", 0.1},
        {"Zelvora.notANumber", std::numeric_limits<double>::quiet_NaN()},
        {"Zelvora.infinite", -std::numeric_limits<double>::infinity()},
        {"Zelvora.name", QStringLiteral("héllo \"quoted\"\n\ttab")},
        {"Zelvora.empty", QString()},
        {"Zelvora.looksTagged", QStringLiteral("@date:2020-01-01T00:00:00Z")},
        {"Zelvora.at", QStringLiteral("@")},
        {"Zelvora.date", kWhen},
        {"Zelvora.data", kBytes},
        {"Zelvora.list", QStringList{"a", "@b", ""}},
        {"Zelvora.mixed", QVariantList{1, 2.5, "x", kWhen, QVariantList{true}}},
        {"Zelvora.map", QVariantMap{{"k", 1}, {"d", 3.0}, {"when", kWhen}, {"raw", kBytes}, {"inner", QVariantMap{{"s", "t"}}}}},
    };
}

// Compares value and exact type, inside lists and maps too (NaN equals NaN here).
void expectSame(const QVariant& expected, const QVariant& actual, const QString& where)
{
    SCOPED_TRACE(where.toStdString());
    // The type id is compared first, so an integer that came back as a double fails even where the
    // values compare equal.
    ASSERT_EQ(actual.typeId(), expected.typeId()) << actual.typeName() << " instead of " << expected.typeName();
    switch (expected.typeId()) {
    case QMetaType::Double:
        // NaN never equals itself, so both sides are only checked to be NaN.
        if (std::isnan(expected.toDouble()))
            EXPECT_TRUE(std::isnan(actual.toDouble()));
        else
            EXPECT_EQ(actual.toDouble(), expected.toDouble());
        break;
    case QMetaType::QVariantList: {
        const QVariantList e = expected.toList();
        const QVariantList a = actual.toList();
        ASSERT_EQ(a.size(), e.size());
        for (qsizetype i = 0; i < e.size(); ++i)
            expectSame(e[i], a[i], where + "[" + QString::number(i) + "]");
        break;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap e = expected.toMap();
        const QVariantMap a = actual.toMap();
        // Comparing the key lists first makes a missing or extra key fail before the values are
        // walked.
        ASSERT_EQ(a.keys(), e.keys());
        for (auto it = e.cbegin(); it != e.cend(); ++it)
            expectSame(it.value(), a.value(it.key()), where + "." + it.key());
        break;
    }
    default:
        EXPECT_EQ(actual, expected);
    }
}

} // namespace

TEST(SettingsStoreTest, KeepsEveryTypeAcrossRestarts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config/zelvora/settings.json");
    const QVariantMap values = everyType();
    {
        // This store is destroyed before the second opens, so the second can only get the values
        // from the file.
        SettingsStore store(path);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            store.setValue(it.key(), it.value());
    }
    SettingsStore store(path);
    // An empty resetAtLoad means the file read cleanly and was not set aside.
    EXPECT_FALSE(store.resetAtLoad());
    EXPECT_EQ(store.keys(), values.keys());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        expectSame(it.value(), store.value(it.key()), it.key());
    // The typed reads agree.
    EXPECT_TRUE(store.boolValue("Zelvora.flag"));
    EXPECT_EQ(store.intValue("Zelvora.count"), 42);
    EXPECT_DOUBLE_EQ(store.doubleValue("Zelvora.interval"), 86400.0);
    EXPECT_EQ(store.dateValue("Zelvora.date"), kWhen);
    EXPECT_EQ(store.dataValue("Zelvora.data"), kBytes);
    EXPECT_EQ(store.stringListValue("Zelvora.list"), (QStringList{"a", "@b", ""}));
}

TEST(SettingsStoreTest, FileIsJsonAPersonCanRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    {
        SettingsStore store(path);
        store.setValue("Zelvora.whisperEnginePath", "/opt/whisper/whisper-cli");
        store.setValue("Zelvora.flag", true);
        store.setValue("Zelvora.count", 42);
        store.setValue("Zelvora.interval", 86400.0);
        store.setValue("Zelvora.list", QStringList{"a", "b"});
        store.setValue("Zelvora.date", kWhen);
        store.setValue("Zelvora.data", QByteArray("\x00\x01\xff", 3));
        store.setValue("Zelvora.name", "@home");
    }
    // Reads the raw file text, not the store, to check what a person would see.
    const QByteArray text = readBytes(path);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    const QJsonObject object = document.object();
    EXPECT_EQ(object.value("Zelvora.whisperEnginePath").toString(), "/opt/whisper/whisper-cli");
    EXPECT_EQ(object.value("Zelvora.flag"), QJsonValue(true));
    EXPECT_EQ(object.value("Zelvora.list").toArray(), (QJsonArray{"a", "b"}));
    // A date is written in UTC with milliseconds after "@date:", bytes as base64 after "@data:",
    // and a string that already starts with "@" gains "@string:" so it is never taken for a tag.
    EXPECT_EQ(object.value("Zelvora.date").toString(), "@date:2023-11-14T22:13:20.250Z");
    EXPECT_EQ(object.value("Zelvora.data").toString(), "@data:AAH/");
    EXPECT_EQ(object.value("Zelvora.name").toString(), "@string:@home");
    // Numbers as themselves: an integer without a point, a double with one. One member a line.
    EXPECT_TRUE(text.contains("\"Zelvora.count\": 42,")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"Zelvora.interval\": 86400.0,")) << text.toStdString();
}

TEST(SettingsStoreTest, KeysAreStoredVerbatim)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    // Slashes, backslashes, quotes, a leading "@" and the empty key must all come back exactly as
    // given.
    const QStringList keys{"transcripts_My/Project\\1", "a/b", "x\\y", "with space_0", "ünï_1", "quote\"d", "@tagged", ""};
    {
        SettingsStore store(path);
        for (const QString& key : keys)
            store.setValue(key, key);
    }
    SettingsStore store(path);
    for (const QString& key : keys)
        EXPECT_EQ(store.stringValue(key), key) << key.toStdString();
    // Equal counts show no key was split into several or merged with another.
    EXPECT_EQ(store.keys().size(), keys.size());
}

TEST(SettingsStoreTest, AbsentOrMistypedValueGivesFallback)
{
    SettingsStore store; // memory only
    EXPECT_TRUE(store.boolValue("missing", true));
    store.setValue("text", QStringLiteral("yes"));
    // A string is not converted to a bool, not even "yes".
    EXPECT_FALSE(store.boolValue("text", false));
    store.setValue("huge", 1e300);
    // 1e300 does not fit an int, so the fallback comes back rather than a clamped value; NaN
    // likewise.
    EXPECT_EQ(store.intValue("huge", -1), -1);
    store.setValue("nan", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(store.intValue("nan", 5), 5);
}

// A person edits the file while the application is closed; the next start reads what they wrote.
TEST(SettingsStoreTest, HandEditedValuesAreReadAtTheNextStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    {
        SettingsStore store(path);
        store.setValue("Zelvora.whisperEnginePath", "/usr/bin/whisper-cli");
        store.setValue("Zelvora.updateCheckInterval", 86400.0);
        store.setValue("Zelvora.keep", "kept");
    }
    QByteArray text = readBytes(path);
    // Editing the written text imitates a person changing the file while the application is
    // closed.
    text.replace("/usr/bin/whisper-cli", "/home/me/whisper.cpp/build/bin/whisper-cli");
    text.replace("86400.0", "3600");
    writeBytes(path, text);

    SettingsStore edited(path);
    EXPECT_FALSE(edited.resetAtLoad());
    EXPECT_EQ(edited.stringValue("Zelvora.whisperEnginePath"), "/home/me/whisper.cpp/build/bin/whisper-cli");
    // "3600" has no point and reads as an integer, while doubleValue still gives 3600.0.
    EXPECT_EQ(edited.value("Zelvora.updateCheckInterval"), QVariant(3600));
    EXPECT_DOUBLE_EQ(edited.doubleValue("Zelvora.updateCheckInterval"), 3600.0);
    EXPECT_EQ(edited.stringValue("Zelvora.keep"), "kept");

    // A file written from scratch, the way a person types it.
    writeBytes(path, R"({
  "Zelvora.whisperModelBaseURL": "http://127.0.0.1:8080/models/",
  "Zelvora.showTimestamps": true,
  "Zelvora.updateCheckInterval": 604800.0,
  "Zelvora.ratio": 1e3,
  "Zelvora.lastUpdateCheckDate": "@date:2025-01-31T12:00:00Z",
  "Zelvora.untaggedAt": "@someone",
  "Zelvora.badDate": "@date:yesterday",
  "Zelvora.removed": null,
  "Zelvora.folders": ["/a", "/b"]
}
)");
    // A number with a point or an exponent becomes a double (1e3 gives 1000.0); an unknown tag or
    // an unreadable date stays a plain string; a null member is left out.
    SettingsStore typed(path);
    EXPECT_FALSE(typed.resetAtLoad());
    expectSame(QStringLiteral("http://127.0.0.1:8080/models/"), typed.value("Zelvora.whisperModelBaseURL"), "url");
    expectSame(true, typed.value("Zelvora.showTimestamps"), "bool");
    expectSame(604800.0, typed.value("Zelvora.updateCheckInterval"), "double");
    expectSame(1000.0, typed.value("Zelvora.ratio"), "exponent");
    expectSame(QDateTime(QDate(2025, 1, 31), QTime(12, 0), Qt::UTC), typed.value("Zelvora.lastUpdateCheckDate"), "date");
    expectSame(QStringLiteral("@someone"), typed.value("Zelvora.untaggedAt"), "unknown tag");
    expectSame(QStringLiteral("@date:yesterday"), typed.value("Zelvora.badDate"), "unreadable date");
    EXPECT_FALSE(typed.contains("Zelvora.removed"));
    expectSame(QStringList{"/a", "/b"}, typed.value("Zelvora.folders"), "list");
}

TEST(SettingsStoreTest, UnreadableFileIsSetAsideReportedAndNeverOverwritten)
{
    struct Case {
        const char* name;
        QByteArray content;
        const char* reasonHas = ""; // a hand edit's mistake is found by line and column
    };
    const Case cases[] = {
        {"garbage", QByteArray("\x07\x13garbage", 9)},
        {"cut short", R"({"Zelvora.flag": true, "Zelvora.name": "unfin)"},
        {"trailing comma", "{\n  \"a\": 1,\n}\n", "line 3, column 1"},
        {"not an object", "[1, 2]"},
        {"empty", ""},
        {"invalid UTF-8", "{\"a\": \"\xff\xfe\"}"},
        {"an old binary file under the new name", earlierVersionFile({{"k", 1}})},
        {"arrays nested 40,000 deep", jsonNestedArrays(40000), "nested more than 64 levels"},
        {"one level deeper than ever written", jsonNestedArrays(64), "nested more than 64 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        writeBytes(path, c.content);

        SettingsStore store(path);
        EXPECT_TRUE(store.keys().isEmpty());
        // Each unreadable file leaves the store empty and reports its path, a reason, and where
        // the original bytes were moved.
        const std::optional<SettingsStore::Reset> reset = store.resetAtLoad();
        ASSERT_TRUE(reset);
        EXPECT_EQ(reset->path, path);
        EXPECT_FALSE(reset->reason.isEmpty());
        EXPECT_TRUE(reset->reason.contains(QLatin1String(c.reasonHas))) << reset->reason.toStdString();
        EXPECT_FALSE(reset->reason.contains("last read")) << "the reason does not echo the file's bytes";
        ASSERT_FALSE(reset->setAsidePath.isEmpty());
        // The set-aside copy sits in the settings file's own folder and holds the unchanged bytes.
        EXPECT_EQ(QFileInfo(reset->setAsidePath).absolutePath(), QFileInfo(path).absolutePath());
        EXPECT_EQ(readBytes(reset->setAsidePath), c.content);

        // Setting a value writes a new file at the original path; the set-aside copy stays
        // untouched and the next store reads the new file without a reset.
        store.setValue("k", 1);
        EXPECT_EQ(readBytes(reset->setAsidePath), c.content) << "the set-aside file is never written over";
        SettingsStore next(path);
        EXPECT_FALSE(next.resetAtLoad()) << "the new file reads";
        EXPECT_EQ(next.intValue("k"), 1);
    }
}

// The three encodings a key's text can take in a file: UTF-8, and UTF-16 in either byte order
// (the earlier version's binary file stores strings as UTF-16).
bool holdsText(const QByteArray& bytes, const QString& text)
{
    // utf16() gives code units in host byte order; swapping each pair gives the other order, so
    // both orders are searched whatever the host.
    QByteArray littleEndian(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QByteArray bigEndian = littleEndian;
    for (qsizetype i = 0; i + 1 < bigEndian.size(); i += 2)
        std::swap(bigEndian[i], bigEndian[i + 1]);
    return bytes.contains(text.toUtf8()) || bytes.contains(littleEndian) || bytes.contains(bigEndian);
}

// Reads magic, version and map with the same stream version; a failed check is recorded, but
// whatever was read is still returned.
QVariantMap readEarlierVersionFile(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint32 version = 0;
    QVariantMap values;
    in >> magic >> version >> values;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_EQ(magic, 0x5A4C5653u);
    EXPECT_EQ(version, 1u);
    return values;
}

TEST(SettingsStoreTest, AFileFromTheEarlierVersionIsCarriedOverOnceWithoutItsKeys)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zelvora/settings.json");
    const QString legacy = dir.filePath("zelvora/settings.dat");
    const QVariantMap settings = everyType();
    QVariantMap values = settings;
    values.insert("fallback_assemblyai_key", "aai-plain-1234");
    values.insert("fallback_openrouter_key", "sk-or-plain-5678");
    writeBytes(legacy, earlierVersionFile(values));
    // Shows holdsText finds the key in the old format, so the later checks that it is absent mean
    // something.
    ASSERT_TRUE(holdsText(readBytes(legacy), "aai-plain-1234"));

    const QMap<QString, QString> keys{{"fallback_assemblyai_key", "aai-plain-1234"},
                                      {"fallback_openrouter_key", "sk-or-plain-5678"}};
    {
        zelvora::testing::LogCapture logs;
        // Given the old file's path, the store carries its values over during construction.
        SettingsStore store(path, legacy);
        EXPECT_FALSE(store.resetAtLoad());
        // Every setting comes over, but no key: those wait in the old file for the keyring.
        EXPECT_EQ(store.keys(), settings.keys());
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            expectSame(it.value(), store.value(it.key()), "carried over: " + it.key());
        // The two key entries are offered through legacyKeyEntries, though keys() does not list
        // them.
        EXPECT_EQ(store.legacyKeyEntries(), keys);
        EXPECT_TRUE(logs.contains("its 2 API key entries waiting for the keyring")) << logs.lines().join('\n').toStdString();
    }
    // The new file exists after construction alone, before any value is set.
    ASSERT_TRUE(QFileInfo::exists(path)) << "the new file is written at once";
    EXPECT_FALSE(holdsText(readBytes(path), "aai-plain-1234"));
    EXPECT_FALSE(holdsText(readBytes(path), "sk-or-plain-5678"));
    // The old file stays in its own format with its settings and the keys not yet taken, marked.
    QVariantMap keptValues = readEarlierVersionFile(readBytes(legacy));
    // The old file gains a QDateTime under legacyCarriedOverKey; take removes it so the rest can
    // be compared with what was written there.
    EXPECT_EQ(keptValues.take(SettingsStore::legacyCarriedOverKey).typeId(), QMetaType::QDateTime);
    EXPECT_EQ(keptValues.keys(), values.keys());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        expectSame(it.value(), keptValues.value(it.key()), "kept: " + it.key());
    {
        SettingsStore reread(path, legacy);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            expectSame(it.value(), reread.value(it.key()), "new file: " + it.key());
        EXPECT_EQ(reread.legacyKeyEntries(), keys) << "the keys wait for the keyring at every start";
        // Taken by the keyring: the old file gives the key up.
        EXPECT_TRUE(reread.removeLegacyKeyEntry("fallback_assemblyai_key"));
        EXPECT_FALSE(holdsText(readBytes(legacy), "aai-plain-1234"));
        EXPECT_TRUE(holdsText(readBytes(legacy), "sk-or-plain-5678"));
        // The new value lets the next start show that the new file, not the old one, decides a
        // setting.
        reread.setValue("Zelvora.count", 43);
    }
    const QByteArray kept = readBytes(legacy);
    // Read once: the old file never again overrides the new one.
    {
        SettingsStore later(path, legacy);
        EXPECT_EQ(later.intValue("Zelvora.count"), 43);
        // Only the key not yet removed still waits.
        EXPECT_EQ(later.legacyKeyEntries(), (QMap<QString, QString>{{"fallback_openrouter_key", "sk-or-plain-5678"}}));
    }
    // Nor does it come back when the new file is deleted: that start has default settings.
    ASSERT_TRUE(QFile::remove(path));
    zelvora::testing::LogCapture logs;
    // With the old file marked as carried over, a missing new file gives empty settings, a log
    // line, and the old file's bytes left as they were.
    SettingsStore reset(path, legacy);
    EXPECT_FALSE(reset.resetAtLoad());
    EXPECT_TRUE(reset.keys().isEmpty());
    EXPECT_TRUE(logs.contains("was carried over before")) << logs.lines().join('\n').toStdString();
    EXPECT_EQ(readBytes(legacy), kept);
}

// Until the new file holds the old file's settings, the old file gives up nothing.
TEST(SettingsStoreTest, AnEarlierVersionsFileKeepsItsKeysWhenTheNewFileCannotBeWritten)
{
    QTemporaryDir dir;
    const QString legacy = dir.filePath("zelvora/settings.dat");
    const QVariantMap values{{"fallback_assemblyai_key", "aai-plain-1234"}, {"Zelvora.count", 3}};
    writeBytes(legacy, earlierVersionFile(values));
    // The new file's folder cannot be made: a file holds its name.
    const QString blocker = dir.filePath("blocker");
    writeBytes(blocker, "not a folder");

    // The new file's path runs through a regular file, so its folder cannot be made; the store
    // still serves the old file's values from memory.
    SettingsStore store(blocker + "/settings.json", legacy);
    EXPECT_EQ(store.intValue("Zelvora.count"), 3);
    QVariantMap kept = readEarlierVersionFile(readBytes(legacy));
    // No carried-over mark is written, so the next start tries again; removing
    // legacyCarryingOverKey lets the comparison ignore whether that key was written.
    EXPECT_FALSE(kept.contains(SettingsStore::legacyCarriedOverKey));
    kept.remove(SettingsStore::legacyCarryingOverKey);
    EXPECT_EQ(kept, values);
}

// A value the reader's type cannot hold reads as absent, the setting's default, with a line in the
// log; it never wraps around or saturates.
TEST(SettingsStoreTest, AValueOutOfTheReadersRangeReadsAsAbsent)
{
    enum class Reader { whole, date };
    struct Case {
        const char* stored; // the member's JSON text
        Reader reader;
        QVariant expected;  // invalid: absent (the default)
    };
    // The earliest and latest moments of years 1 to 9999 in UTC, at millisecond precision.
    const QDateTime lastMoment(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
    const QDateTime firstMoment(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    // 2147483648 is one above the int maximum and -2147483649 one below its minimum, and 3e9 is a
    // double beyond int; 42.0 still reads as 42. The two dates with offsets fall outside years 1
    // to 9999 once moved to UTC.
    const Case cases[] = {
        {"4294967297", Reader::whole, {}},
        {"2147483648", Reader::whole, {}},
        {"-2147483649", Reader::whole, {}},
        {"9223372036854775807", Reader::whole, {}},
        {"18446744073709551615", Reader::whole, {}},
        {"3e9", Reader::whole, {}},
        {"2147483647", Reader::whole, 2147483647},
        {"-2147483648", Reader::whole, std::numeric_limits<int>::min()},
        {"42", Reader::whole, 42},
        {"42.0", Reader::whole, 42},
        {"\"@date:9999-12-31T23:59:59-05:00\"", Reader::date, {}},
        {"\"@date:0001-01-01T00:00:00+05:00\"", Reader::date, {}},
        {"\"@date:9999-12-31T23:59:59.999Z\"", Reader::date, lastMoment},
        {"\"@date:0001-01-01T00:00:00Z\"", Reader::date, firstMoment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        writeBytes(path, QByteArray("{\"Zelvora.setting\": ") + c.stored + "}");
        zelvora::testing::LogCapture logs;
        SettingsStore store(path);
        ASSERT_FALSE(store.resetAtLoad());
        if (c.reader == Reader::whole) {
            // -7 as the fallback differs from every expected value, so a clamped or wrapped read
            // would show.
            EXPECT_EQ(store.intValue("Zelvora.setting", -7), c.expected.isValid() ? c.expected.toInt() : -7);
        } else {
            const QDateTime read = store.dateValue("Zelvora.setting");
            EXPECT_EQ(read, c.expected.toDateTime());
            // value() is invalid as well, so the date is rejected when it is read in, not only by
            // dateValue.
            EXPECT_EQ(store.value("Zelvora.setting").isValid(), c.expected.isValid()) << "every reader sees it absent";
        }
        // The log line appears exactly when a value was rejected.
        EXPECT_EQ(logs.contains("it reads as absent"), !c.expected.isValid()) << logs.lines().join('\n').toStdString();
    }

    // The same for a date outside those years that the earlier version's file or the running
    // application holds: the file never carries it, the reader never gives it.
    const QDateTime farFuture(QDate(20000, 1, 1), QTime(0, 0), Qt::UTC);
    QTemporaryDir dir;
    // Year 20000 is past 9999; the earlier file holds it next to a setting that is in range.
    writeBytes(dir.filePath("settings.dat"), earlierVersionFile({{"Zelvora.when", farFuture}, {"Zelvora.count", 1}}));
    zelvora::testing::LogCapture logs;
    SettingsStore carried(dir.filePath("settings.json"), dir.filePath("settings.dat"));
    // Only the out-of-range entry is dropped while it is carried over; the other setting arrives.
    EXPECT_FALSE(carried.contains("Zelvora.when"));
    EXPECT_EQ(carried.intValue("Zelvora.count"), 1);
    SettingsStore memory;
    memory.setValue("Zelvora.when", farFuture);
    // Even a date set in memory is given back as invalid by dateValue.
    EXPECT_FALSE(memory.dateValue("Zelvora.when").isValid());
    EXPECT_TRUE(logs.contains("it reads as absent"));
}

TEST(SettingsStoreTest, ADamagedFileFromTheEarlierVersionIsSetAsideAndReported)
{
    struct Case {
        const char* name;
        QByteArray content;
        const char* reasonHas;
    };
    // Dropping the last 20 bytes leaves a stream that ends in the middle of the map.
    QByteArray cut = earlierVersionFile(everyType());
    cut.chop(20);
    const Case cases[] = {
        {"cut short", cut, "damaged"},
        {"lists nested 50,000 deep", earlierVersionFileNestedLists(50000), "nested more than 64 levels"},
        {"one level deeper than ever written", earlierVersionFileNestedLists(64), "nested more than 64 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        const QString legacy = dir.filePath("settings.dat");
        writeBytes(legacy, c.content);

        SettingsStore store(path, legacy);
        const std::optional<SettingsStore::Reset> reset = store.resetAtLoad();
        ASSERT_TRUE(reset);
        // The reset names the old file, which is no longer at its path: its bytes now sit only in
        // the set-aside copy.
        EXPECT_EQ(reset->path, legacy);
        EXPECT_TRUE(reset->reason.contains(QLatin1String(c.reasonHas))) << reset->reason.toStdString();
        EXPECT_EQ(readBytes(reset->setAsidePath), c.content);
        EXPECT_FALSE(QFileInfo::exists(legacy));
        EXPECT_TRUE(store.keys().isEmpty());
    }
}

// The deepest nesting either file may hold still reads, with every level.
TEST(SettingsStoreTest, TheDeepestNestingAllowedReads)
{
    QTemporaryDir dir;
    // 63 arrays inside the object make 64 levels, the most allowed, and must read.
    writeBytes(dir.filePath("settings.json"), jsonNestedArrays(63));
    writeBytes(dir.filePath("old/settings.dat"), earlierVersionFileNestedLists(63));
    const SettingsStore json(dir.filePath("settings.json"));
    // The carried-over store's new file is in old/, apart from the first store's file.
    const SettingsStore carried(dir.filePath("old/settings.json"), dir.filePath("old/settings.dat"));
    for (const SettingsStore* store : {&json, &carried}) {
        ASSERT_FALSE(store->resetAtLoad());
        int depth = 0;
        // Follows the first element down while it is a list; the innermost list is empty, so
        // value(0) gives an invalid QVariant, which ends the walk after counting all 63 lists.
        for (QVariant value = store->value("Zelvora.setting"); value.typeId() == QMetaType::QVariantList;
             value = value.toList().value(0))
            ++depth;
        EXPECT_EQ(depth, 63);
    }
}

TEST(SettingsStoreTest, NoFileAtAllIsNoReset)
{
    QTemporaryDir dir;
    SettingsStore store(dir.filePath("settings.json"), dir.filePath("settings.dat"));
    EXPECT_FALSE(store.resetAtLoad());
    EXPECT_TRUE(store.keys().isEmpty());
    // The store does not create the settings file until a value is set.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("settings.json"))) << "nothing is written until a value is set";
}

// What a write cut short leaves beside the settings files goes at the next start; a file of the
// same shape of name that reads whole as settings without an API key may be the user's own copy
// and stays.
TEST(SettingsStoreTest, LeftoversOfCutShortWritesGoAndAUsersOwnCopyStays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("settings.json");
    const QString legacy = dir.filePath("settings.dat");
    writeBytes(path, "{\"Zelvora.textScale\": 1.5}");
    struct Case {
        const char* name;
        QByteArray bytes;
        bool removed;
    };
    // Files named after a settings file with an added suffix are removed when they are cut short
    // or hold an API key in plain text; ".backup" copies that read whole without a key stay, as
    // does a file set aside earlier as unreadable.
    const Case cases[] = {
        {"settings.json.Ab12Cd", "{\"Zelvora.textSc", true},                                   // cut short
        {"settings.json.x9Y8z7", "{\"fallback_openrouter_key\": \"sk-or-plain\"}", true},      // a key in the clear
        {"settings.dat.Qw3Er4", earlierVersionFile({{"fallback_assemblyai_key", "aai-plain"}}), true},
        {"settings.json.backup", "{\"Zelvora.textScale\": 1.25}", false},                      // the user's copy
        {"settings.dat.backup", earlierVersionFile({{"Zelvora.textScale", 2.0}}), false},
        {"settings.json.unreadable.1700000000", "not json", false},                            // set aside before
    };
    for (const Case& c : cases)
        writeBytes(dir.filePath(c.name), c.bytes);
    SettingsStore store(path, legacy);
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(c.name)), !c.removed) << c.name;
    // The real settings file reads as it was, whichever leftovers lie next to it.
    EXPECT_EQ(store.doubleValue("Zelvora.textScale"), 1.5);
}
