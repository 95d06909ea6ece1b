/*
 * Checks timestamp detection and chat history persistence. detectTimestamps finds bracketed times
 * and reports UTF-16 offsets. ChatHistoryCodec turns messages into a compact JSON array and back,
 * failing the whole decode on any mistyped field. ChatHistoryFile loads and saves that JSON in a
 * project folder. Tests encode a fixed sample conversation, then edit single message objects with
 * withMessageChange to probe how decoding treats missing, mistyped, null and out-of-range values.
 */
#include "assistant/ChatHistoryCodec.h"
#include "assistant/ChatHistoryFile.h"
#include "assistant/ChatViewModel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelvora;

namespace {

// One expected stamp: its text, its value in seconds, and its UTF-16 start and exclusive end.
struct Expected {
    const char* text;
    double seconds;
    int start;
    int end;
};

} // namespace

TEST(DetectTimestampsTest, FindsStampsWithUtf16Offsets)
{
    const struct {
        QString content;
        std::vector<Expected> stamps;
    } cases[] = {
        {QStringLiteral("Jump to [1:23] and [01:02:03]."), {{"[1:23]", 83, 8, 14}, {"[01:02:03]", 3723, 19, 29}}},
        {QString::fromUtf8("\xF0\x9F\x98\x80 [0:05]"), {{"[0:05]", 5, 3, 9}}},
        {QStringLiteral("At [1:2], [123:45] and [1:23:45:67]"), {}},
        {QStringLiteral("[99:99]"), {{"[99:99]", 6039, 0, 7}}},
        {QStringLiteral("[00:00] then [00:00]"), {{"[00:00]", 0, 0, 7}, {"[00:00]", 0, 13, 20}}},
        {QStringLiteral("no brackets"), {}},
        {QStringLiteral("[ 1:23] [1:23 ] [1:23]x"), {{"[1:23]", 83, 16, 22}}},
    };
    // Worked values: '[1:23]' is 83 s, '[01:02:03]' is 3723 s, and '[99:99]' is 99×60+99 = 6039 s,
    // so parts are not range-checked. One-digit seconds, three-digit minutes, four parts and
    // spaces inside the brackets are rejected. A letter right after the closing bracket is
    // allowed. The leading character takes two UTF-16 units, so '[0:05]' starts at 3.
    for (const auto& c : cases) {
        const QList<DetectedTimestamp> found = ChatViewModel::detectTimestamps(c.content);
        ASSERT_EQ(found.size(), static_cast<qsizetype>(c.stamps.size())) << c.content.toStdString();
        for (size_t i = 0; i < c.stamps.size(); ++i) {
            EXPECT_EQ(found[i].text, QString::fromLatin1(c.stamps[i].text));
            EXPECT_DOUBLE_EQ(found[i].seconds, c.stamps[i].seconds) << c.content.toStdString();
            EXPECT_EQ(found[i].startIndex, c.stamps[i].start) << c.content.toStdString();
            EXPECT_EQ(found[i].endIndex, c.stamps[i].end) << c.content.toStdString();
            // The offsets must cut the stamp's own text back out of the content, end exclusive.
            EXPECT_EQ(c.content.mid(found[i].startIndex, found[i].endIndex - found[i].startIndex), found[i].text);
        }
        // Even identical stamps, as in '[00:00] then [00:00]', get distinct ids.
        if (found.size() == 2) {
            EXPECT_NE(found[0].id, found[1].id);
        }
    }
}

namespace {

QList<Message> sampleConversation()
{
    // A fixed UTC time with 250 ms checks that sub-second precision survives encoding.
    const QDateTime when = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 250), Qt::UTC);
    const QString welcome = ChatViewModel::welcomeText(AIServiceType::claude);
    const QString answer = QStringLiteral("It starts at [0:05] and ends at [1:05:00].");
    // Covers each optional field's absent, empty and filled forms. The welcome has an empty stamp
    // list, the user question has none, and the answer comes from the other family with two
    // stamps.
    return {
        Message::assistantMessage(welcome, AIServiceType::claude, when, {}),
        Message::userQuestion(QStringLiteral("When does it start?"), when.addSecs(1)),
        Message::assistantMessage(answer, AIServiceType::openAI, when.addSecs(2), ChatViewModel::detectTimestamps(answer)),
    };
}

// Parses the encoded array, lets change edit the object at index, and re-encodes compactly. data
// must be a JSON array long enough for index.
QByteArray withMessageChange(const QByteArray& data, int index, const std::function<void(QJsonObject&)>& change)
{
    QJsonArray array = QJsonDocument::fromJson(data).array();
    QJsonObject object = array[index].toObject();
    change(object);
    array[index] = object;
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(ChatHistoryCodecTest, WritesTheDocumentedKeysAndReadsThemBack)
{
    const QList<Message> messages = sampleConversation();
    const QByteArray data = ChatHistoryCodec::encode(messages);
    // Compact output: the whole history is a single line.
    EXPECT_FALSE(data.contains('\n'));

    const QJsonArray array = QJsonDocument::fromJson(data).array();
    ASSERT_EQ(array.size(), 3);
    const QJsonObject welcome = array[0].toObject();
    EXPECT_TRUE(welcome.value("detectedTimestamps").isArray());
    EXPECT_TRUE(welcome.value("detectedTimestamps").toArray().isEmpty());
    EXPECT_EQ(welcome.value("serviceType").toString(), QStringLiteral("Claude"));
    const QJsonObject question = array[1].toObject();
    // A user's question writes neither optional key, while an assistant message writes an empty
    // stamp array.
    EXPECT_FALSE(question.contains("detectedTimestamps"));
    EXPECT_FALSE(question.contains("serviceType"));
    // Ids are written upper-case and without braces.
    EXPECT_EQ(question.value("id").toString(), messages[1].id.toString(QUuid::WithoutBraces).toUpper());
    const QJsonObject answer = array[2].toObject();
    EXPECT_EQ(answer.value("serviceType").toString(), QStringLiteral("OpenAI"));
    EXPECT_EQ(answer.value("detectedTimestamps").toArray().size(), 2);
    // Seconds since 2001-01-01 UTC: 2026-03-04 05:06:07.25 plus 2 s.
    const double expected = (QDateTime(QDate(2026, 3, 4), QTime(5, 6, 9, 250), Qt::UTC).toMSecsSinceEpoch() - 978307200000LL) / 1000.0;
    EXPECT_DOUBLE_EQ(answer.value("timestamp").toDouble(), expected);

    const std::optional<QList<Message>> back = ChatHistoryCodec::decode(data);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 3);
    // Message equality ignores timestamp and service, so those are compared separately below.
    EXPECT_EQ(*back, messages);
    EXPECT_EQ((*back)[2].timestamp, messages[2].timestamp);
    EXPECT_EQ((*back)[2].serviceType, AIServiceType::openAI);
    ASSERT_TRUE((*back)[2].detectedTimestamps);
    // '[1:05:00]' reads back as 3900 s.
    EXPECT_EQ((*back)[2].detectedTimestamps->at(1).seconds, 3900.0);
    EXPECT_EQ((*back)[2].detectedTimestamps->at(1).startIndex, messages[2].detectedTimestamps->at(1).startIndex);
    EXPECT_FALSE((*back)[1].serviceType);
    EXPECT_FALSE((*back)[1].detectedTimestamps);
}

TEST(ChatHistoryCodecTest, MissingIdsGetNewOnesAndBadFilesFailWhole)
{
    const QByteArray data = ChatHistoryCodec::encode(sampleConversation());
    // A message without an id gets a fresh one on every decode, while ids present in the file stay
    // the same across decodes.
    const QByteArray noId = withMessageChange(data, 1, [](QJsonObject& o) { o.remove("id"); });
    const auto first = ChatHistoryCodec::decode(noId);
    const auto second = ChatHistoryCodec::decode(noId);
    ASSERT_TRUE(first && second);
    EXPECT_NE((*first)[1].id, (*second)[1].id);
    EXPECT_EQ((*first)[0].id, (*second)[0].id);
    // A lower-case id reads as the same uuid as its upper-case form.
    const auto lowerCaseId = ChatHistoryCodec::decode(withMessageChange(data, 0, [](QJsonObject& o) {
        o["id"] = o["id"].toString().toLower();
    }));
    ASSERT_TRUE(lowerCaseId);
    EXPECT_EQ((*lowerCaseId)[0].id, ChatHistoryCodec::decode(data)->at(0).id);

    const struct {
        const char* what;
        QByteArray data;
    } bad[] = {
        {"lower-case service", withMessageChange(data, 0, [](QJsonObject& o) { o["serviceType"] = "claude"; })},
        {"numeric id", withMessageChange(data, 0, [](QJsonObject& o) { o["id"] = 7; })},
        {"missing content", withMessageChange(data, 1, [](QJsonObject& o) { o.remove("content"); })},
        {"string isUser", withMessageChange(data, 1, [](QJsonObject& o) { o["isUser"] = "true"; })},
        {"string timestamp", withMessageChange(data, 1, [](QJsonObject& o) { o["timestamp"] = "now"; })},
        {"fractional offset", withMessageChange(data, 2, [](QJsonObject& o) {
             QJsonArray stamps = o["detectedTimestamps"].toArray();
             QJsonObject s = stamps[0].toObject();
             s["startIndex"] = 1.5;
             stamps[0] = s;
             o["detectedTimestamps"] = stamps;
         })},
        {"object document", QByteArray("{}")},
        {"not JSON", QByteArray("[{")},
    };
    // Any one bad value fails the whole decode rather than dropping that message. This includes a
    // wrong-case service name, a numeric id, missing content, a string isUser or timestamp, a
    // fractional offset, a top-level object and truncated JSON.
    for (const auto& b : bad)
        EXPECT_FALSE(ChatHistoryCodec::decode(b.data)) << b.what;

    // An empty array is a valid, empty history.
    const auto empty = ChatHistoryCodec::decode("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    // Null optional fields read as absent, and unknown keys are ignored.
    const auto nullOptionals = ChatHistoryCodec::decode(withMessageChange(data, 0, [](QJsonObject& o) {
        o["serviceType"] = QJsonValue::Null;
        o["detectedTimestamps"] = QJsonValue::Null;
        o["extra"] = 1;
    }));
    ASSERT_TRUE(nullOptionals);
    EXPECT_FALSE((*nullOptionals)[0].serviceType);
}

TEST(ChatHistoryCodecTest, DatesOutOfRangeReadAsUnknown)
{
    const QByteArray data = ChatHistoryCodec::encode(sampleConversation());
    const struct {
        const char* what;
        QJsonValue timestamp;
        QDateTime expected; // invalid: unknown
    } cases[] = {
        {"reference date", 0.0, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)},
        {"a millisecond before it", -0.001, QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)},
        {"milliseconds past the 64-bit range", 9223371100000000.0, QDateTime()},
        {"far in the past", -9223371100000000.0, QDateTime()},
        {"beyond any date", 1e300, QDateTime()},
        {"just past the limit", ChatHistoryCodec::maxReferenceSeconds * 1.0001, QDateTime()},
        {"written as unknown", QJsonValue(QJsonValue::Null), QDateTime()},
    };
    // 0 s is the reference date itself and -0.001 s is one millisecond before it. Values past
    // maxReferenceSeconds, huge magnitudes and null all decode to an invalid QDateTime instead of
    // failing the decode.
    for (const auto& c : cases) {
        const auto messages = ChatHistoryCodec::decode(withMessageChange(data, 1, [&](QJsonObject& o) { o["timestamp"] = c.timestamp; }));
        ASSERT_TRUE(messages) << c.what;
        EXPECT_EQ((*messages)[1].timestamp, c.expected) << c.what;
        EXPECT_EQ((*messages)[1].timestamp.isValid(), c.expected.isValid()) << c.what;
        EXPECT_EQ((*messages)[1].content, QStringLiteral("When does it start?")) << c.what;
        // Only the edited message's date changes; the welcome's date is untouched.
        EXPECT_EQ((*messages)[0].timestamp, sampleConversation()[0].timestamp) << c.what;
        // Saved again, an unknown date stays unknown and the file stays readable.
        const auto again = ChatHistoryCodec::decode(ChatHistoryCodec::encode(*messages));
        ASSERT_TRUE(again) << c.what;
        EXPECT_EQ((*again)[1].timestamp.isValid(), c.expected.isValid()) << c.what;
    }
}

TEST(ChatHistoryCodecTest, MessagesAreEqualByIdContentAndSender)
{
    Message a = Message::userQuestion(QStringLiteral("hi"), QDateTime::currentDateTimeUtc());
    Message b = a;
    // A copy dated three days later, from another service, still compares equal; only the sender
    // flip makes it differ.
    b.timestamp = b.timestamp.addDays(3);
    b.serviceType = AIServiceType::openAI;
    EXPECT_EQ(a, b);
    b.isUser = false;
    EXPECT_NE(a, b);
}

TEST(ChatHistoryFileTest, UnreadableFileIsSetAsideAndNeverOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(ChatHistoryFile::fileName());
    // Writes a truncated JSON array as the history file.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[{\"content\": \"precious\"");
    file.close();

    // Loading an unreadable file moves it aside: the original path is gone, and the copy keeps the
    // exact bytes.
    const ChatHistoryFile::LoadResult loaded = ChatHistoryFile::load(dir.path());
    EXPECT_EQ(loaded.outcome, ChatHistoryFile::LoadResult::Outcome::unreadable);
    ASSERT_FALSE(loaded.setAsidePath.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    QFile kept(loaded.setAsidePath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("[{\"content\": \"precious\""));

    const QList<Message> conversation = sampleConversation();
    // A later save writes a fresh history and leaves the set-aside copy alone.
    ASSERT_TRUE(ChatHistoryFile::save(dir.path(), conversation).ok);
    EXPECT_EQ(ChatHistoryFile::load(dir.path()).messages, conversation);
    // Only the history and the set-aside copy: no temporary file left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(ChatHistoryFileTest, SaveIntoAMissingFolderFailsWithoutCreatingIt)
{
    QTemporaryDir dir;
    // Save needs an existing folder: it reports failure with an error text and creates nothing.
    const ChatHistoryFile::SaveResult result = ChatHistoryFile::save(dir.filePath("gone"), sampleConversation());
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("gone")));
}
