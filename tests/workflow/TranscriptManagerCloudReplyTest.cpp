/*
 * Checks how TranscriptManager turns a cloud transcription reply into stored segments, raw reply
 * files and exports. Replies are JSON objects carrying text, words or utterances, with times in
 * milliseconds. The tests assert several things: sentences come out in seconds, and replies
 * without usable text fall back to words, utterances or a placeholder message. A repeated reply id
 * within a minute is not processed again, and a contentless reply never overwrites a good reply
 * file. Export tests cover the timed file, estimated times for a full-text-only track, and saves
 * for a deleted project that must fail without recreating its folder.
 */
#include "TranscriptManagerFixture.h"

namespace zelvora::testing {
namespace {

class CloudReplyTest : public TranscriptManagerFixture {
protected:
    // The project every test writes to; SetUp creates its folder because the manager does not.
    const QString id = QStringLiteral("Demo");

    void SetUp() override
    {
        TranscriptManagerFixture::SetUp();
        makeProject(id);
    }

    // A completed reply with two sentences, "<prefix> one." and "<prefix> two?", whose four words
    // run from 1000 ms to 3600 ms, so the first sentence starts at 1.0 s; the replyId lets the
    // duplicate check recognise a resend.
    QJsonObject sentenceReply(const QString& replyId, const QString& prefix)
    {
        return {{QStringLiteral("id"), replyId},
                {QStringLiteral("status"), QStringLiteral("completed")},
                {QStringLiteral("text"), prefix + QStringLiteral(" one. ") + prefix + QStringLiteral(" two?")},
                {QStringLiteral("words"), words({word(prefix, 1000, 1400), word(QStringLiteral("one."), 1500, 2000),
                                                 word(prefix, 2500, 2900), word(QStringLiteral("two?"), 3000, 3600)})}};
    }
};

TEST_F(CloudReplyTest, WordsBecomeSentenceSegmentsInSeconds)
{
    // A word ending in "." or "?" closes a sentence: "two." closes the first and "five?" the
    // second, and the unterminated "six" still becomes a third. Milliseconds are divided by 1000,
    // so 300 becomes 0.3 and 1250 becomes 1.25.
    const auto sentences = TranscriptManager::createSegmentsFromWords(
        words({word(QStringLiteral("One"), 0, 100), word(QStringLiteral("two."), 150, 300), word(QStringLiteral("three"), 400, 500),
               word(QStringLiteral("four"), 600, 700), word(QStringLiteral("five?"), 800, 900), word(QStringLiteral("six"), 1000, 1250)}));
    ASSERT_EQ(sentences.size(), 3);
    EXPECT_EQ(sentences[0].text, QStringLiteral("One two."));
    EXPECT_DOUBLE_EQ(sentences[0].start, 0.0);
    EXPECT_DOUBLE_EQ(sentences[0].end, 0.3);
    EXPECT_EQ(sentences[1].text, QStringLiteral("three four five?"));
    EXPECT_DOUBLE_EQ(sentences[1].start, 0.4);
    EXPECT_EQ(sentences[2].text, QStringLiteral("six"));
    EXPECT_DOUBLE_EQ(sentences[2].end, 1.25);
}

TEST_F(CloudReplyTest, ASentenceWithoutAStartIsDroppedAndATextlessWordIsSkipped)
{
    // "Lost words." has a word without a start, so that whole sentence is dropped; the textless
    // word inside "Kept here." is skipped, and its 5000 to 9000 ms times do not stretch the kept
    // sentence beyond 0.3 to 0.6.
    QJsonObject noStart = word(QStringLiteral("Lost"), 0, 100);
    noStart.remove(QStringLiteral("start"));
    QJsonObject noText = word(QStringLiteral("x"), 5000, 9000);
    noText.remove(QStringLiteral("text"));
    const auto sentences = TranscriptManager::createSegmentsFromWords(
        words({noStart, word(QStringLiteral("words."), 100, 200), word(QStringLiteral("Kept"), 300, 400), noText,
               word(QStringLiteral("here."), 500, 600)}));
    ASSERT_EQ(sentences.size(), 1);
    EXPECT_EQ(sentences[0].text, QStringLiteral("Kept here."));
    EXPECT_DOUBLE_EQ(sentences[0].start, 0.3);
    EXPECT_DOUBLE_EQ(sentences[0].end, 0.6);
}

TEST_F(CloudReplyTest, ReplyWithWordsStoresSentencesAndItsTextReplacingAnEarlierReply)
{
    ASSERT_TRUE(manager().saveAndProcessFullTranscript(id, 1, sentenceReply(QStringLiteral("first"), QStringLiteral("Old"))));
    EXPECT_EQ(storedTexts(id, 1), (QStringList{QStringLiteral("Old one."), QStringLiteral("Old two?")}));
    const auto lines = manager().getFormattedTranscript(id, 1);
    ASSERT_TRUE(lines);
    EXPECT_DOUBLE_EQ(lines->first().timestamp, 1.0);

    // A second later, a reply with a different id replaces the first reply's segments instead of
    // adding to them.
    m_clock->advance(1.0);
    ASSERT_TRUE(manager().saveAndProcessFullTranscript(id, 1, sentenceReply(QStringLiteral("second"), QStringLiteral("New"))));
    EXPECT_EQ(storedTexts(id, 1), (QStringList{QStringLiteral("New one."), QStringLiteral("New two?")}));
    EXPECT_TRUE(QFileInfo::exists(file(id, QStringLiteral("transcript_track1.json"))));
    // The raw reply file takes the track-numbered name, and the legacy single-file name is not
    // written.
    EXPECT_FALSE(QFileInfo::exists(file(id, QStringLiteral("transcript.json"))));
}

// One fallback case: a reply without usable text, and the single text expected both in the store
// and in the track's backup file.
struct TextRoadCase {
    const char* name;
    QJsonObject reply;
    QString stored;
};

TEST_F(CloudReplyTest, RepliesWithoutUsableTextStoreAFullTextThatReplacesEarlierSegments)
{
    const QJsonArray textWords = words({word(QStringLiteral("from"), 0, 100), word(QStringLiteral("words"), 200, 300)});
    const QJsonArray utterances = words({word(QStringLiteral("from"), 0, 100), word(QStringLiteral("utterances"), 200, 300)});
    // When text is missing or blank, the cases show words used first, then utterances, then a
    // placeholder. A text without words is stored verbatim, padding included. An empty reply gets
    // a different message from blank text.
    const std::vector<TextRoadCase> cases = {
        {"no text, words", {{QStringLiteral("words"), textWords}}, QStringLiteral("from words")},
        {"empty reply", {}, QStringLiteral("No transcribable audio detected. (Error: Missing transcript text in API response)")},
        {"blank text, utterances", {{QStringLiteral("text"), QStringLiteral(" \n")}, {QStringLiteral("utterances"), utterances}},
         QStringLiteral("from utterances")},
        {"blank text, nothing else", {{QStringLiteral("text"), QStringLiteral("  ")}}, QStringLiteral("No speech detected in this audio track.")},
        {"text without words", {{QStringLiteral("text"), QStringLiteral(" Plain text. ")}}, QStringLiteral(" Plain text. ")},
    };
    // Each case uses its own track, seeded with a "stale" segment, so the checks prove that the
    // new full text replaces earlier segments.
    int track = 0;
    for (const TextRoadCase& c : cases) {
        ++track;
        ASSERT_TRUE(db().saveTranscriptSegments(id, track, {TranscriptSegment(QStringLiteral("stale"), 0.0, 1.0)}));
        EXPECT_TRUE(manager().saveAndProcessFullTranscript(id, track, c.reply)) << c.name;
        EXPECT_EQ(storedTexts(id, track), QStringList{c.stored}) << c.name << ": the earlier text must not show";
        EXPECT_EQ(readFile(file(id, TranscriptManager::backupFileName(track))), c.stored.toUtf8()) << c.name;
    }
}

TEST_F(CloudReplyTest, TheSameReplyWithinAMinuteIsNotStoredTwice)
{
    ASSERT_TRUE(manager().saveAndProcessFullTranscript(id, 0, sentenceReply(QStringLiteral("r1"), QStringLiteral("A"))));
    // Overwrites the stored segments, so reprocessing would be visible by "edited" disappearing.
    ASSERT_TRUE(db().saveTranscriptSegments(id, 0, {TranscriptSegment(QStringLiteral("edited"), 0.0, 1.0)}));
    m_clock->advance(30);
    // Thirty seconds later the same id is only verified against the store; the call still succeeds
    // and leaves the edit in place.
    EXPECT_TRUE(manager().saveAndProcessFullTranscript(id, 0, sentenceReply(QStringLiteral("r1"), QStringLiteral("A"))));
    EXPECT_EQ(storedTexts(id, 0), QStringList{QStringLiteral("edited")});
    EXPECT_TRUE(m_log.contains(QStringLiteral("Verified existing transcript data in database.")));

    m_clock->advance(30); // 60 s: processed again in full
    EXPECT_TRUE(manager().saveAndProcessFullTranscript(id, 0, sentenceReply(QStringLiteral("r1"), QStringLiteral("A"))));
    // At 60 s after the first processing the same id counts as new again and its sentences replace
    // the edit.
    EXPECT_EQ(storedTexts(id, 0), (QStringList{QStringLiteral("A one."), QStringLiteral("A two?")}));
}

TEST_F(CloudReplyTest, RepliesWithoutAnIdAreEachProcessed)
{
    // With the id removed there is nothing to match on, so the second reply, 2.5 s later, is
    // processed in full and replaces the first.
    QJsonObject first = sentenceReply(QString(), QStringLiteral("First"));
    first.remove(QStringLiteral("id"));
    QJsonObject second = sentenceReply(QString(), QStringLiteral("Second"));
    second.remove(QStringLiteral("id"));
    ASSERT_TRUE(manager().saveAndProcessFullTranscript(id, 0, first));
    m_clock->advance(2.5);
    ASSERT_TRUE(manager().saveAndProcessFullTranscript(id, 0, second));
    EXPECT_EQ(storedTexts(id, 0), (QStringList{QStringLiteral("Second one."), QStringLiteral("Second two?")}));
}

TEST_F(CloudReplyTest, AReplyWithoutContentNeverReplacesAGoodReplyFile)
{
    const QJsonObject good = sentenceReply(QStringLiteral("g"), QStringLiteral("Good"));
    // The reply is written unchanged as the track's JSON file.
    ASSERT_TRUE(manager().saveRawTranscriptJSON(id, 0, good));
    const QByteArray stored = readFile(file(id, QStringLiteral("transcript_track0.json")));
    EXPECT_EQ(QJsonDocument::fromJson(stored).object(), good);

    // An object holding only an error key is refused: the call returns false, the good file keeps
    // its bytes, and no other file is left in the folder.
    EXPECT_FALSE(manager().saveRawTranscriptJSON(id, 0, QJsonObject{{QStringLiteral("error"), QStringLiteral("x")}}));
    EXPECT_EQ(readFile(file(id, QStringLiteral("transcript_track0.json"))), stored);
    EXPECT_EQ(QDir(folder(id)).entryList(QDir::Files), QStringList{QStringLiteral("transcript_track0.json")});
}

TEST_F(CloudReplyTest, ParseUtterancesGivesSecondsAndClosesWordGroupsAtPunctuationOrLength)
{
    // When both utterances and words are present, utterances win; 1500 and 2250 ms become 1.5 and
    // 2.25 s.
    const auto fromUtterances = TranscriptManager::parseUtterances(
        {{QStringLiteral("utterances"), words({word(QStringLiteral("Hi there"), 1500, 2250)})},
         {QStringLiteral("words"), words({word(QStringLiteral("ignored"), 0, 1)})}});
    ASSERT_TRUE(fromUtterances);
    ASSERT_EQ(fromUtterances->size(), 1);
    EXPECT_DOUBLE_EQ(fromUtterances->first().startTime, 1.5);
    EXPECT_DOUBLE_EQ(fromUtterances->first().endTime, 2.25);

    // An empty utterances array is a valid empty result, while a reply with neither utterances nor
    // words gives no result at all.
    const auto empty = TranscriptManager::parseUtterances({{QStringLiteral("utterances"), QJsonArray()}});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_FALSE(TranscriptManager::parseUtterances({{QStringLiteral("text"), QStringLiteral("t")}}));

    // "Well," is closed at once by its comma; the 30 four-letter "word" items after it carry no
    // punctuation, so only length can close their groups.
    QJsonArray many{word(QStringLiteral("Well,"), 0, 500)};
    for (int i = 0; i < 30; ++i)
        many.append(word(QStringLiteral("word"), 1000 + i * 100.0, 1050 + i * 100.0));
    const auto grouped = TranscriptManager::parseUtterances({{QStringLiteral("words"), many}});
    ASSERT_TRUE(grouped);
    ASSERT_EQ(grouped->size(), 3);
    EXPECT_EQ(grouped->at(0).text, QStringLiteral("Well,"));
    // Twenty such words with spaces make 20 * 4 + 19 = 99 characters; the 21st brings the group to
    // 104, past 100, so the group closes with it included, ending at 1050 + 20 * 100 = 3050 ms.
    // The nine left make 9 * 4 + 8 = 44 characters.
    EXPECT_EQ(grouped->at(1).text.size(), 104); // closed by the 21st word, which takes it past 100 characters
    EXPECT_DOUBLE_EQ(grouped->at(1).startTime, 1.0);
    EXPECT_DOUBLE_EQ(grouped->at(1).endTime, 3.05);
    EXPECT_EQ(grouped->at(2).text.size(), 9 * 5 - 1); // the unterminated tail
}

TEST_F(CloudReplyTest, ImportWithoutAUsableReplyLeavesTheStoreAlone)
{
    ASSERT_TRUE(db().saveTranscriptSegments(id, 0, {TranscriptSegment(QStringLiteral("kept"), 0.0, 1.0)}));
    // No reply file, a file without text, words or utterances, and a file with an empty utterances
    // list each fail, and the stored "kept" segment survives all three.
    EXPECT_FALSE(manager().importJSONTranscript(id, 0));
    writeFile(file(id, QStringLiteral("transcript_track0.json")), json({{QStringLiteral("test"), QStringLiteral("x")}}));
    EXPECT_FALSE(manager().importJSONTranscript(id, 0));
    writeFile(file(id, QStringLiteral("transcript_track0.json")), json({{QStringLiteral("utterances"), QJsonArray()}}));
    EXPECT_FALSE(manager().importJSONTranscript(id, 0));
    EXPECT_EQ(storedTexts(id, 0), QStringList{QStringLiteral("kept")});
}

// --- Export

TEST_F(CloudReplyTest, TimedExportWritesHeaderAndSortedStampedLines)
{
    // Stored out of order to show that export sorts by start; 150 s prints as [02:30] and 7384 s
    // as [2:03:04], so hours appear only when needed.
    ASSERT_TRUE(db().saveTranscriptSegments(id, 0,
                                            {TranscriptSegment(QStringLiteral("late"), 7384.0, 7390.0),
                                             TranscriptSegment(QStringLiteral("early"), 150.0, 151.0)}));
    const auto path = manager().exportTranscript(id, 0);
    ASSERT_TRUE(path);
    // Exports go to a TranscriptExports folder under the documents directory, named after the
    // project and track.
    EXPECT_EQ(QFileInfo(*path).absolutePath(), QDir(m_documents).filePath(QStringLiteral("TranscriptExports")));
    EXPECT_TRUE(QFileInfo(*path).fileName().startsWith(QStringLiteral("transcript_Demo_track0_")));
    // The header's export time comes from the fake clock, which is why the whole file can be
    // compared exactly.
    EXPECT_EQ(QString::fromUtf8(readFile(*path)),
              QStringLiteral("# Transcript for Project: Demo - Track: 0\n# Exported on: 2026-01-01 12:00:00 +0000\n\n"
                             "[02:30] early\n\n[2:03:04] late\n\n"));
    // For a segmented track, the save-panel text equals the written file.
    EXPECT_EQ(manager().formattedTranscriptContent(id, 0), QString::fromUtf8(readFile(*path)));
}

TEST_F(CloudReplyTest, ExportOfAFullTextOnlyTrackEstimatesSentenceTimes)
{
    // Sentences of 200, 100 and 290 characters joined by five-space gaps total exactly 600
    // characters, stored as one segment spanning 0 to 300 s.
    const QString s1 = QString(199, QLatin1Char('a')) + QLatin1Char('.');
    const QString s2 = QString(99, QLatin1Char('b')) + QLatin1Char('.');
    const QString s3 = QString(289, QLatin1Char('c')) + QLatin1Char('.');
    const QString text = s1 + QStringLiteral("     ") + s2 + QStringLiteral("     ") + s3;
    ASSERT_EQ(text.size(), 600);
    ASSERT_TRUE(db().saveTranscriptSegments(id, 0, {TranscriptSegment(text, 0.0, 300.0)}));

    const auto path = manager().exportTranscript(id, 0);
    ASSERT_TRUE(path);
    const QString written = QString::fromUtf8(readFile(*path));
    // Each sentence gets its own estimated stamp in the written export, here 0, 20 and 30 s,
    // instead of one line at 0.
    EXPECT_TRUE(written.contains(QStringLiteral("[00:00] ") + s1)) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("[00:20] ") + s2));
    EXPECT_TRUE(written.contains(QStringLiteral("[00:30] ") + s3));

    // The save-panel text keeps the single line at 0.
    EXPECT_TRUE(manager().formattedTranscriptContent(id, 0)->endsWith(QStringLiteral("[00:00] ") + text + QStringLiteral("\n\n")));
}

TEST_F(CloudReplyTest, ExportUsesTheReplysWordTimesForASingleLineAtZero)
{
    // A raw reply file for track 2 is stored alongside a single whole-text segment at 0, so the
    // stamps must come from the reply's words rather than from that segment.
    ASSERT_TRUE(manager().saveRawTranscriptJSON(id, 2, sentenceReply(QStringLiteral("w"), QStringLiteral("Word"))));
    ASSERT_TRUE(db().saveTranscriptSegments(id, 2, {TranscriptSegment(QStringLiteral("whole text"), 0.0, 300.0)}));
    const auto content = manager().formattedTranscriptContent(id, 2);
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->endsWith(QStringLiteral("[00:01] Word one.\n\n[00:03] Word two?\n\n"))) << content->toStdString();
}

TEST_F(CloudReplyTest, NothingToExportWritesNoFile)
{
    // With no segments and no reply, both calls give no value, and the exports folder is not even
    // created.
    EXPECT_FALSE(manager().exportTranscript(id, 0));
    EXPECT_FALSE(manager().formattedTranscriptContent(id, 0));
    EXPECT_FALSE(QDir(QDir(m_documents).filePath(QStringLiteral("TranscriptExports"))).exists());
}


// A save still under way when its project is deleted: whichever way the transcript arrives, the
// save fails and the deleted folder is not made again; for an existing project each still writes.
TEST_F(CloudReplyTest, SavesForADeletedProjectFailWithoutMakingItsFolder)
{
    using Save = std::function<bool(TranscriptManager&, const QString&)>;
    // The three ways a transcript can arrive; each runs against its own fresh project.
    const std::vector<std::pair<const char*, Save>> saves = {
        {"cloud reply", [this](TranscriptManager& m, const QString& p) {
             return m.saveAndProcessFullTranscript(p, 0, sentenceReply(QStringLiteral("r-") + p, QStringLiteral("Late")));
         }},
        {"reply file", [this](TranscriptManager& m, const QString& p) {
             return m.saveRawTranscriptJSON(p, 0, sentenceReply(QStringLiteral("f-") + p, QStringLiteral("Late")));
         }},
        {"full text", [](TranscriptManager& m, const QString& p) { return m.saveFullTranscript(p, 0, QStringLiteral("Late text.")); }},
    };
    int n = 0;
    for (const auto& [name, save] : saves) {
        SCOPED_TRACE(name);
        const QString project = QStringLiteral("Gone%1").arg(n++);
        makeProject(project);
        // While the project exists, every way writes something into its folder.
        EXPECT_TRUE(save(manager(), project));
        EXPECT_FALSE(QDir(folder(project)).isEmpty());

        // Connections are dropped before the folder is removed, as deleting a project does.
        manager().resetDatabaseConnections(project);
        ASSERT_TRUE(QDir(folder(project)).removeRecursively());
        // The same save now returns false and must not recreate the removed folder.
        EXPECT_FALSE(save(manager(), project));
        EXPECT_FALSE(QFileInfo::exists(folder(project)));
    }
}

} // namespace
} // namespace zelvora::testing
