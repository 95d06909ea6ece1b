/*
 * Exercises KeyMomentsService directly through KeyMomentsServiceFixture. It covers how stored
 * settings and model choices are read; error texts; extraction against the fake server with quote
 * matching, chunking, cancels and failures; the rules for saving moments; quote-match refreshes of
 * stored rows; the video duration; and importing replies and backup copies. Most tests seed a
 * project with lateSegments and an "old moment" row, then check whether a call replaced that set
 * whole or left it untouched. A local subclass overrides the request step to set the cancel flag
 * right after the answer arrives.
 */
#include "key_moments/KeyMomentsSamples.h"
#include "key_moments/KeyMomentsServiceFixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <thread>

using namespace zelvora;
using namespace zelvora::testing;
using Kind = KeyMomentsError::Kind;
using Type = KeyMomentsService::AIServiceType;

namespace {

const QString demo = QStringLiteral("Demo");

} // namespace

class KeyMomentsServiceTest : public KeyMomentsServiceFixture {};

TEST_F(KeyMomentsServiceTest, SettingsFromTheDefaults)
{
    m_settings.setValue(KeyMomentsService::aiServiceKey, QStringLiteral("Gemini"));
    m_settings.setValue(KeyMomentsService::selectedModelKey, QStringLiteral("anthropic/claude-3-opus"));
    m_settings.setValue(KeyMomentsService::useChunkingKey, QStringLiteral("no"));
    m_settings.setValue(KeyMomentsService::useSimplifiedQuoteMatchingKey, false);
    // Not every stored value is taken. An unrecognised service name gives Type::claude. The model
    // falls back to the 3-7-sonnet default. The string "no" leaves chunking on. Only the bool
    // false for simplified matching is kept.
    EXPECT_EQ(service().selectedServiceType(), Type::claude);
    EXPECT_EQ(service().getCurrentModel(), QStringLiteral("anthropic/claude-3-7-sonnet"));
    EXPECT_TRUE(service().useChunking());
    EXPECT_FALSE(service().useSimplifiedQuoteMatching());
    EXPECT_TRUE(m_log.hasLine(QStringLiteral("ℹ️ 🔄 KeyMomentsService initialized, service: Claude (Anthropic), quote matching: false, "
                                             "simplified quote matching: false, chunking: true")));

    // Asking for quote matching on is not honoured: the getter stays false, and false is what ends
    // up in the settings.
    service().setUseQuoteMatching(true);
    EXPECT_FALSE(service().useQuoteMatching());
    EXPECT_EQ(m_settings.value(KeyMomentsService::useQuoteMatchingKey), QVariant(false));
    service().setUseChunking(false);
    service().setServiceType(Type::openAI);
    // A new service reads the saved service type and chunking switch back from m_settings.
    m_service.reset();
    EXPECT_EQ(service().selectedServiceType(), Type::openAI);
    EXPECT_FALSE(service().useChunking());
}

TEST_F(KeyMomentsServiceTest, ModelChoice)
{
    service().setModel(QStringLiteral("anthropic/claude-3-5-sonnet"));
    // setModel rejects this id under the current service, logs a warning and keeps the default
    // model.
    EXPECT_TRUE(m_log.hasLine(QStringLiteral("⚠️ ⚠️ Invalid Claude model ID: anthropic/claude-3-5-sonnet")));
    EXPECT_EQ(service().getCurrentModel(), QStringLiteral("anthropic/claude-3-7-sonnet"));
    QStringList ids;
    for (const auto& model : service().getAvailableModels())
        ids << model.first;
    EXPECT_EQ(ids, (QStringList{"anthropic/claude-3-7-sonnet", "anthropic/claude-3-5-sonnet", "anthropic/claude-3-opus"}));
    // Switching the service type switches the list of offered models.
    service().setServiceType(Type::openAI);
    ids.clear();
    for (const auto& model : service().getAvailableModels())
        ids << model.first;
    EXPECT_EQ(ids, (QStringList{"openai/gpt-4o", "openai/gpt-4-turbo", "openai/gpt-3.5-turbo"}));
    service().setModel(QStringLiteral("openai/gpt-4-turbo"));
    EXPECT_EQ(service().getCurrentModel(), QStringLiteral("openai/gpt-4-turbo"));
    EXPECT_EQ(service().openAIModelID(), QStringLiteral("openai/gpt-4-turbo"));
    // The accepted model is written to the settings under "openrouter_selected_model".
    EXPECT_EQ(m_settings.stringValue(QStringLiteral("openrouter_selected_model")), QStringLiteral("openai/gpt-4-turbo"));
}

TEST_F(KeyMomentsServiceTest, ErrorTexts)
{
    EXPECT_EQ(KeyMomentsError(Kind::contextLengthExceeded).errorDescription(),
              QStringLiteral("The transcript is too large for the AI's context window. Would you like to process it in chunks instead?"));
    EXPECT_EQ(KeyMomentsError(Kind::serverError, QStringLiteral("boom")).errorDescription(), QStringLiteral("Server error: boom"));
    // sendMessage is not offered by this service and always throws a serverError with a fixed
    // text.
    const KeyMomentsError notOffered = expectError([&] { service().sendMessage(QStringLiteral("hi")); });
    EXPECT_EQ(notOffered.errorDescription(), QStringLiteral("Server error: Not implemented for key moments service"));
}

TEST_F(KeyMomentsServiceTest, ExtractionMatchesQuotesInSecondsAndReplacesTheStoredMoments)
{
    makeProject(demo, 1000.0);
    ASSERT_TRUE(m_db->saveTranscriptSegments(demo, 0, lateSegments()));
    ASSERT_TRUE(m_db->saveKeyMoment(demo, 0, QStringLiteral("Old"), 1, 9, QStringLiteral("old moment"), std::nullopt));
    m_server.script({FakeOpenRouterServer::answer(answerWithQuotes())});

    // The transcript argument is what is sent and copied. Timestamps are matched against the
    // segments stored for track 0. The model's times are 00:05 = 5 s, 05:01 = 301 s and 15:01 =
    // 901 s.
    const AIKeyMomentSections sections = service().extractKeyMoments(QStringLiteral("[02:30] Welcome"), demo, 0, std::nullopt);
    ASSERT_EQ(sections.size(), 2);
    // 5 s moved to the segment at 150 s (not 0.15 s); 301 s is within 2 s of 300 s and stays.
    EXPECT_EQ(sections[0].moments[0].timestamp, 150.0);
    EXPECT_EQ(sections[0].moments[1].timestamp, 301.0);
    // Because a moment moved, the section bounds are rebuilt from its moments: start 150, the
    // first moment; end 331 = 301 + 30, the last moment plus 30 s.
    EXPECT_EQ(sections[0].startTime, 150.0);
    EXPECT_EQ(sections[0].endTime, 331.0);

    const auto rows = m_db->getKeyMoments(demo, 0);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3);
    EXPECT_EQ(rows->at(0).section, QStringLiteral("Intro"));
    EXPECT_EQ(rows->at(0).startTime, 150.0);
    // A stored row ends 8 s after its start: 150 + 8 = 158.
    EXPECT_EQ(rows->at(0).endTime, 158.0);
    EXPECT_EQ(rows->at(1).endTime, 316.0); // the section's last moment gets 15 s
    EXPECT_EQ(rows->at(1).internalTags, QStringLiteral("funny"));
    // The three new rows replace the old one; none is appended to it.
    EXPECT_FALSE(storedSummaries(demo).contains(QStringLiteral("old moment")));

    // The copies went into the project's "AI Documents": the transcript that was sent and the answer.
    const QDir documents(QDir(folder(demo)).filePath(QStringLiteral("AI Documents")));
    // One copy of the sent transcript and one of the reply for track 0, named with the service's
    // prefix and a timestamp.
    const QStringList inputs = documents.entryList({QStringLiteral("claude_input_track0_*")}, QDir::Files);
    const QStringList responses = documents.entryList({QStringLiteral("claude_response_track0_*")}, QDir::Files);
    ASSERT_EQ(inputs.size(), 1);
    ASSERT_EQ(responses.size(), 1);
    QFile input(documents.filePath(inputs.first()));
    QFile response(documents.filePath(responses.first()));
    ASSERT_TRUE(input.open(QIODevice::ReadOnly) && response.open(QIODevice::ReadOnly));
    // The copy holds the transcript argument exactly, not the stored segments.
    EXPECT_EQ(QString::fromUtf8(input.readAll()), QStringLiteral("[02:30] Welcome"));
    EXPECT_EQ(QString::fromUtf8(response.readAll()), answerWithQuotes());
}

// The settings switches as an extraction reads them: chunking sends a long transcript in chunks,
// and simplified matching moves each moment to the line its quote was spoken in.
TEST_F(KeyMomentsServiceTest, ChunkingAndMatchingSwitchesShapeTheExtraction)
{
    const struct {
        const char* name;
        bool chunking;
        bool matching;
        bool chunked;      // requests carry the chunk note
        double firstTime;  // the stored time of the moment quoting "Welcome to our special episode"
    } cases[] = {
        {"both on", true, true, true, 150.0},
        {"chunking off", false, true, false, 150.0},
        {"matching off", true, false, true, 5.0},
        {"both off", false, false, false, 5.0},
    };
    // Two hours, so a transcript long enough to be chunked.
    makeProject(demo, 7200.0);
    TranscriptSegments segments = lateSegments();
    // A segment at 7000 s makes the stored transcript span most of the two hours, long enough to
    // be split into chunks.
    segments.append({QStringLiteral("Closing words are spoken."), 7000, 7005});
    ASSERT_TRUE(m_db->saveTranscriptSegments(demo, 0, segments));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.setValue(KeyMomentsService::useChunkingKey, c.chunking);
        m_settings.setValue(KeyMomentsService::useSimplifiedQuoteMatchingKey, c.matching);
        std::atomic<int> requests{0};
        std::atomic<int> chunkNotes{0};
        // Counts every request, and separately those whose system message carries the "CHUNK
        // INFO:" note. Counting both tells one whole request apart from a set of chunk requests.
        m_server.setResponder([&](const FakeHttpRequest& request, const QJsonObject&) {
            ++requests;
            if (FakeOpenRouterServer::message(request, QStringLiteral("system")).contains(QStringLiteral("CHUNK INFO:")))
                ++chunkNotes;
            return FakeOpenRouterServer::answer(QStringLiteral("#SECTION: [Intro][00:00-05:00]\n"
                                                               "* [00:05] [important] - \"Welcome to our special episode\" Host opens\n"));
        });
        m_clock->advance(5);
        // Built after this case's switches are written, so the engine starts from them.
        KeyMomentsService engine(dependencies());
        engine.extractKeyMoments(QStringLiteral("[02:30] Welcome to our special episode everyone"), demo, 0, std::nullopt);
        EXPECT_EQ(chunkNotes.load() > 0, c.chunked);
        // With chunking on, every request is a chunk request. With it off, no request carries the
        // note, and exactly one request is made.
        EXPECT_EQ(chunkNotes.load() == requests.load(), c.chunked) << requests.load() << " requests";
        if (!c.chunked) {
            EXPECT_EQ(requests.load(), 1);
        }
        const QList<KeyMomentRow> rows = m_db->getKeyMoments(demo, 0).value_or(QList<KeyMomentRow>());
        ASSERT_EQ(rows.size(), 1);
        // With matching on, the 00:05 moment moves to its quote's segment at 150 s; with it off,
        // it keeps the model's 5 s.
        EXPECT_EQ(rows[0].startTime, c.firstTime);
    }
}

TEST_F(KeyMomentsServiceTest, NoKeyTouchesNothing)
{
    setKey(std::nullopt);
    makeProject(demo);
    ASSERT_TRUE(m_db->saveKeyMoment(demo, 0, QStringLiteral("Old"), 1, 9, QStringLiteral("old moment"), std::nullopt));
    // A missing key ends the extraction before anything else happens.
    EXPECT_EQ(expectError([&] { service().extractKeyMoments(QStringLiteral("x"), demo, 0, std::nullopt); }).kind(), Kind::apiKeyMissing);
    // The absent log line shows the duration lookup never ran, and the zero request count below
    // shows nothing was sent.
    EXPECT_FALSE(m_log.contains(QStringLiteral("Getting actual video duration")));
    EXPECT_EQ(m_server.requestCount(), 0);
    EXPECT_EQ(storedSummaries(demo), QStringList{QStringLiteral("old moment")});
}

TEST_F(KeyMomentsServiceTest, FailedRequestOrStoreKeepsTheOldMoments)
{
    makeProject(demo);
    ASSERT_TRUE(m_db->saveKeyMoment(demo, 0, QStringLiteral("Old"), 1, 9, QStringLiteral("old moment"), std::nullopt));
    m_server.script({FakeOpenRouterServer::error(429, QStringLiteral("slow"))});
    // A 429 reply becomes rateLimitExceeded and the stored rows are not touched.
    EXPECT_EQ(expectError([&] { service().extractKeyMoments(QStringLiteral("x"), demo, 0, std::nullopt); }).kind(), Kind::rateLimitExceeded);
    EXPECT_TRUE(m_log.hasLine(QStringLiteral("❌ ❌ Key moments extraction failed: Rate limit exceeded. Please try again in a moment.")));
    EXPECT_EQ(storedSummaries(demo), QStringList{QStringLiteral("old moment")});

    // An insert that fails half-way rolls the whole replacement back.
    rawExec(QDir(folder(demo)).filePath(QStringLiteral("transcripts.db")),
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON key_moments WHEN NEW.summary LIKE '%Goodbye%' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    // Drops the store's open connections and waits for queued work after the schema change made
    // through another handle, before the next extraction writes.
    m_db->closeAllConnections();
    m_db->waitForPendingWork();
    m_server.script({FakeOpenRouterServer::answer(answerWithQuotes())});
    m_clock->advance(5);
    // The insert failure surfaces as storageFailed, and the old row stays as the only one.
    EXPECT_EQ(expectError([&] { service().extractKeyMoments(QStringLiteral("x"), demo, 0, std::nullopt); }).kind(), Kind::storageFailed);
    EXPECT_EQ(storedSummaries(demo), QStringList{QStringLiteral("old moment")});
}

TEST_F(KeyMomentsServiceTest, StorageRules)
{
    makeProject(demo);
    const AIKeyMomentSections sections{
        AIKeyMomentSection(QStringLiteral("A"),
                           {AIKeyMoment(10, QStringLiteral("ten"), {QStringLiteral("important"), QStringLiteral("funny")}, std::nullopt),
                            AIKeyMoment(20, QStringLiteral("twenty"), {}, std::nullopt), AIKeyMoment(20, QStringLiteral("twenty again"), {}, std::nullopt),
                            AIKeyMoment(30, QString(), {}, std::nullopt)},
                           0, 0),
        AIKeyMomentSection(QStringLiteral("Empty"), {}, 0, 0)};
    // The section's last moment (in list order) is at 30 s: only it would get 15 s, but it has no text.
    ASSERT_TRUE(service().saveKeyMomentsToDatabase(sections, demo, 0));
    const QList<KeyMomentRow> rows = m_db->getKeyMoments(demo, 0).value_or(QList<KeyMomentRow>());
    // Three rows: the empty-text moment at 30 s and the section with no moments store nothing.
    ASSERT_EQ(rows.size(), 3);
    // Each end is start + 8 s (10 → 18, 20 → 28). No stored moment gets the longer end, because
    // the last moment was skipped.
    EXPECT_EQ(rows[0].endTime, 18.0);
    EXPECT_EQ(rows[0].internalTags, QStringLiteral("important,funny"));
    EXPECT_EQ(rows[1].endTime, 28.0);
    // A moment without tags stores no tag value at all, and its log line reads "tag: none".
    EXPECT_FALSE(rows[1].internalTags);
    EXPECT_TRUE(m_log.contains(QStringLiteral("with tag: none")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("⚠️ ⚠️ Skipping moment with empty description at 30.0s")));

    const AIKeyMomentSections ends{AIKeyMomentSection(
        QStringLiteral("B"), {AIKeyMoment(10, "a", {}, {}), AIKeyMoment(20, "b", {}, {}), AIKeyMoment(20, "c", {}, {})}, 0, 0)};
    ASSERT_TRUE(service().saveKeyMomentsToDatabase(ends, demo, 0));
    QList<double> stored;
    const QList<KeyMomentRow> endRows = m_db->getKeyMoments(demo, 0).value_or(QList<KeyMomentRow>());
    for (const KeyMomentRow& row : endRows)
        stored << row.endTime;
    // Section B's last moment is at 20 s, and both moments at 20 s get 20 + 15 = 35. This save
    // replaced the three rows stored above.
    EXPECT_EQ(stored, (QList<double>{18, 35, 35}));

    // An empty list stores nothing and keeps what is there.
    ASSERT_TRUE(service().saveKeyMomentsToDatabase({}, demo, 0));
    EXPECT_EQ(m_db->getKeyMoments(demo, 0)->size(), 3);

    // A time that is not finite or is negative costs its moment only.
    const AIKeyMomentSections bad{AIKeyMomentSection(
        QStringLiteral("C"),
        {AIKeyMoment(std::numeric_limits<double>::quiet_NaN(), "nan", {}, {}), AIKeyMoment(-55, "negative", {}, {}),
         AIKeyMoment(std::numeric_limits<double>::infinity(), "infinite", {}, {}), AIKeyMoment(12, "fine", {}, {})},
        0, 0)};
    // NaN, −55 and infinity are each dropped alone. The save still succeeds and stores the one
    // good moment.
    ASSERT_TRUE(service().saveKeyMomentsToDatabase(bad, demo, 0));
    EXPECT_EQ(storedSummaries(demo), QStringList{QStringLiteral("fine")});
}

TEST_F(KeyMomentsServiceTest, MomentsFromStoredRows)
{
    KeyMomentRow row;
    row.startTime = 42;
    row.summary = QStringLiteral("First line [funny] \"quoted words\" here\n\n  \nsecond line");
    row.internalTags = QStringLiteral("story,important");
    // Each non-blank line of the summary becomes its own moment at the row's start time. The
    // whitespace-only line between the two is dropped.
    const auto moments = KeyMomentsService::keyMomentsFromDatabaseRecords({row});
    ASSERT_EQ(moments.size(), 2);
    // Inline [tags] on a line win over the row's stored tags, and the quoted text becomes the
    // moment's quote.
    EXPECT_EQ(moments[0].tags, QStringList{QStringLiteral("funny")});
    EXPECT_EQ(moments[0].quote, QStringLiteral("quoted words"));
    // A line without inline tags takes the row's comma-separated tags and has no quote.
    EXPECT_EQ(moments[1].tags, (QStringList{"story", "important"}));
    EXPECT_FALSE(moments[1].quote);
    EXPECT_EQ(moments[1].timestamp, 42.0);
}

TEST_F(KeyMomentsServiceTest, ApplyingMatchesHonoursTheTwoSecondBoundary)
{
    const TranscriptSegments segments{{QStringLiteral("alpha words here"), 100.0, 101.0}, {QStringLiteral("beta words here"), 200.0, 201.0}};
    // Builds one section with bounds 1–2 and a moment quoting the segment at 100 s.
    auto verify = [&](double own) {
        return service().verifyTimestampsWithQuotes(
            {AIKeyMomentSection(QStringLiteral("S"), {AIKeyMoment(own, QStringLiteral("d"), {}, QStringLiteral("alpha words"))}, 1, 2)}, segments);
    };
    // At exactly 2 s from the segment the time is kept, and the section keeps its given bounds
    // because nothing changed.
    auto exactlyTwo = verify(102.0);
    EXPECT_EQ(exactlyTwo[0].moments[0].timestamp, 102.0);
    EXPECT_EQ(exactlyTwo[0].startTime, 1.0); // untouched: no correction, no rebuild
    // Just past 2 s the moment moves to 100 s, and the section is rebuilt as 100 to 100 + 30 =
    // 130.
    auto beyond = verify(102.01);
    EXPECT_EQ(beyond[0].moments[0].timestamp, 100.0);
    EXPECT_EQ(beyond[0].startTime, 100.0);
    EXPECT_EQ(beyond[0].endTime, 130.0);

    // A corrected own time moves every moment at that time; a section without moments keeps its
    // bounds; the sections are re-sorted.
    const AIKeyMomentSections sections{
        AIKeyMomentSection(QStringLiteral("Late"), {AIKeyMoment(500, "x", {}, QStringLiteral("beta words"))}, 500, 530),
        AIKeyMomentSection(QStringLiteral("Empty"), {}, 300, 310),
        AIKeyMomentSection(QStringLiteral("Other"), {AIKeyMoment(500, "no quote", {}, std::nullopt), AIKeyMoment(50, "early", {}, std::nullopt)}, 0, 0)};
    // "Late" quotes the segment at 200 s, so the own time 500 is corrected to 200. The unquoted
    // moment at 500 in "Other" moves with it. Sorting by start then gives Other (50), Late (200),
    // Empty (300).
    const auto rebuilt = service().verifyTimestampsWithQuotes(sections, segments);
    ASSERT_EQ(rebuilt.size(), 3);
    EXPECT_EQ(rebuilt[0].title, QStringLiteral("Other"));
    EXPECT_EQ(rebuilt[0].moments[0].timestamp, 50.0);
    EXPECT_EQ(rebuilt[0].moments[1].timestamp, 200.0);
    EXPECT_EQ(rebuilt[1].title, QStringLiteral("Late"));
    EXPECT_EQ(rebuilt[1].startTime, 200.0);
    EXPECT_EQ(rebuilt[2].title, QStringLiteral("Empty"));
    EXPECT_EQ(rebuilt[2].startTime, 300.0);
}

TEST_F(KeyMomentsServiceTest, RefreshQuoteMatching)
{
    makeProject(demo);
    ASSERT_TRUE(m_db->saveTranscriptSegments(demo, 1, lateSegments()));
    ASSERT_TRUE(m_db->saveKeyMoment(demo, 1, QStringLiteral("One"), 145, 160, QStringLiteral("\"Welcome to our special\" opens"), QStringLiteral("funny,story")));
    ASSERT_TRUE(m_db->saveKeyMoment(demo, 1, QStringLiteral("Two"), 298.5, 310, QStringLiteral("\"craziest thing\" laughs"), std::nullopt));
    ASSERT_TRUE(m_db->saveKeyMoment(demo, 1, QStringLiteral("Three"), 700, 710, QStringLiteral("no quote here"), std::nullopt));

    // Returns 1: only the first row's time changed. 145 → 150 is 5 s; 298.5 → 300 is 1.5 s and is
    // kept; the third row has no quote.
    EXPECT_EQ(service().refreshQuoteMatching(demo, 1), 1);
    const QList<KeyMomentRow> rows = m_db->getKeyMoments(demo, 1).value_or(QList<KeyMomentRow>());
    ASSERT_EQ(rows.size(), 3);
    for (const KeyMomentRow& row : rows) {
        EXPECT_EQ(row.section, QStringLiteral("Combined"));
        // The refresh rewrites every row of the track into one "Combined" section, each ending
        // start + 8 s.
        EXPECT_EQ(row.endTime, row.startTime + 8.0);
    }
    EXPECT_EQ(rows[0].startTime, 150.0);   // 5 s away: moved and counted
    // The row's stored tags survive the rewrite.
    EXPECT_EQ(rows[0].internalTags, QStringLiteral("funny,story"));
    EXPECT_EQ(rows[1].startTime, 298.5);   // 1.5 s away: kept
    EXPECT_TRUE(m_log.hasLine(QStringLiteral("ℹ️ ✅ Corrected timestamp for moment: 145.0s -> 150.0s")));

    // Nothing stored: 0, nothing written.
    EXPECT_EQ(service().refreshQuoteMatching(demo, 5), 0);
    EXPECT_TRUE(m_log.contains(QStringLiteral("No key moments found in database (sections is nil)")));
    // Switched off: 0 and the rows untouched.
    service().setUseSimplifiedQuoteMatching(false);
    ASSERT_TRUE(m_db->saveKeyMoment(demo, 1, QStringLiteral("Four"), 10, 12, QStringLiteral("\"Thanks for watching\""), std::nullopt));
    // With simplified matching off, the refresh reports 0 and leaves the four rows as they are.
    EXPECT_EQ(service().refreshQuoteMatching(demo, 1), 0);
    EXPECT_EQ(m_db->getKeyMoments(demo, 1)->size(), 4);
}

// A refresh whose project folder goes after it has read the moments and the transcript, before it
// saves: the folder is never made again, whether the project is still listed (its deletion is under
// way) or not; nothing is written, and the log says why.
TEST_F(KeyMomentsServiceTest, ARefreshNeverSavesIntoAMissingFolder)
{
    const QString missing = QStringLiteral("DEBUG: ❌ [CRITICAL] Project folder does not exist, key moments are not saved: ");
    const QString skipped = QStringLiteral("DEBUG: 🔍 [CRITICAL] Skipping permission test during quote refresh for non-existent directory");
    // Runs once with the project unknown to projectExists and once with it still listed; the
    // expected log line differs between the two.
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "listed" : "not listed");
        const QString name = listed ? QStringLiteral("Listed") : QStringLiteral("Unlisted");
        makeProject(name);
        ASSERT_TRUE(m_db->saveTranscriptSegments(name, 1, lateSegments()));
        ASSERT_TRUE(m_db->saveKeyMoment(name, 1, QStringLiteral("One"), 145, 160, QStringLiteral("\"Welcome to our special\" opens"),
                                        std::nullopt));
        KeyMomentsService::Dependencies deps = dependencies();
        // The user removes the folder once the refresh has read what it needs.
        deps.projectDirectory = [this, base = deps.projectDirectory](const QString& id) {
            if (m_log.contains(QStringLiteral("transcript segments in database")))
                QDir(folder(id)).removeRecursively();
            return base(id);
        };
        QStringList asked;
        // Records which ids are asked about and answers with this case's listing.
        deps.projectExists = [&asked, listed](const QString& id) {
            asked << id;
            return listed;
        };
        KeyMomentsService refresher(deps);
        m_log.clear();
        const std::optional<int> moved = refresher.refreshQuoteMatching(name, 1);
        // The check happens exactly once, for this project.
        EXPECT_EQ(asked, QStringList{name});
        EXPECT_EQ(moved, std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(folder(name)));
        // A listed project logs that the folder is missing; an unlisted one logs that the
        // permission test is skipped. Neither recreates the folder.
        EXPECT_EQ(m_log.hasLine(missing + folder(name)), listed);
        EXPECT_EQ(m_log.hasLine(skipped), !listed);
    }
    // A folder that is there is saved into without asking.
    makeProject(demo);
    ASSERT_TRUE(m_db->saveTranscriptSegments(demo, 1, lateSegments()));
    ASSERT_TRUE(m_db->saveKeyMoment(demo, 1, QStringLiteral("One"), 145, 160, QStringLiteral("\"Welcome to our special\" opens"),
                                    std::nullopt));
    KeyMomentsService::Dependencies deps = dependencies();
    bool asked = false;
    // The assignment yields true, so the lambda both answers "exists" and records that it was
    // asked.
    deps.projectExists = [&asked](const QString&) { return asked = true; };
    EXPECT_EQ(KeyMomentsService(deps).refreshQuoteMatching(demo, 1), 1);
    // When the folder exists, the save goes ahead without consulting projectExists.
    EXPECT_FALSE(asked);
}

// An extraction whose project is deleted while its request is under way: the save fails as a
// storage failure and the folder is not made again; before the deletion the same extraction saves.
TEST_F(KeyMomentsServiceTest, AnExtractionForADeletedProjectFailsWithoutMakingItsFolder)
{
    makeProject(demo, 1000.0);
    ASSERT_TRUE(m_db->saveTranscriptSegments(demo, 0, lateSegments()));
    m_server.script({FakeOpenRouterServer::answer(answerWithQuotes()), FakeOpenRouterServer::answer(answerWithQuotes())});
    // Two answers are scripted: this extraction uses the first and stores 3 rows, the one after
    // the deletion uses the second.
    ASSERT_EQ(service().extractKeyMoments(QStringLiteral("[02:30] Welcome"), demo, 0, std::nullopt).size(), 2);
    EXPECT_EQ(m_db->getKeyMoments(demo, 0)->size(), 3);

    // Closes and drains the store's connections so none is still open on the database file deleted
    // next.
    m_db->closeAllConnections();
    m_db->waitForPendingWork();
    ASSERT_TRUE(QDir(folder(demo)).removeRecursively());
    m_clock->advance(5);
    EXPECT_EQ(expectError([&] { service().extractKeyMoments(QStringLiteral("[02:30] Welcome"), demo, 0, std::nullopt); }).kind(),
              Kind::storageFailed);
    // The failed save does not recreate the project folder.
    EXPECT_FALSE(QFileInfo::exists(folder(demo)));
}

TEST_F(KeyMomentsServiceTest, ARefreshWhoseSaveFailsKeepsTheRowsAndSaysSo)
{
    makeProject(demo);
    ASSERT_TRUE(m_db->saveTranscriptSegments(demo, 1, lateSegments()));
    ASSERT_TRUE(m_db->saveKeyMoment(demo, 1, QStringLiteral("One"), 145, 160, QStringLiteral("\"Welcome to our special\" opens"), std::nullopt));
    ASSERT_TRUE(m_db->saveKeyMoment(demo, 1, QStringLiteral("Two"), 700, 710, QStringLiteral("no quote here"), std::nullopt));
    // The trigger refuses to reinsert the second row, so the refresh's rewrite fails part-way.
    rawExec(QDir(folder(demo)).filePath(QStringLiteral("transcripts.db")),
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON key_moments WHEN NEW.summary LIKE '%no quote%' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    m_db->closeAllConnections();
    m_db->waitForPendingWork();
    // A failed save gives nullopt, not a count, and the rows keep their old section and time.
    EXPECT_EQ(service().refreshQuoteMatching(demo, 1), std::nullopt);
    const QList<KeyMomentRow> rows = m_db->getKeyMoments(demo, 1).value_or(QList<KeyMomentRow>());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].section, QStringLiteral("One"));
    EXPECT_EQ(rows[0].startTime, 145.0);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Failed to save updated key moments; the stored key moments are unchanged")));
}

TEST_F(KeyMomentsServiceTest, RefreshNeverWaitsForARunningExtraction)
{
    makeProject(demo);
    ASSERT_TRUE(m_db->saveTranscriptSegments(demo, 0, lateSegments()));
    ASSERT_TRUE(m_db->saveKeyMoment(demo, 0, QStringLiteral("One"), 145, 160, QStringLiteral("\"Welcome to our special\" opens"), std::nullopt));
    FakeHttpResponse slow = FakeOpenRouterServer::answer(answerWithQuotes());
    slow.delayMs = 1500;
    m_server.script({slow});
    KeyMomentsService extractor(dependencies());
    // Exceptions are swallowed inside the thread, so a failing extraction cannot end the test
    // binary through std::terminate.
    std::thread job([&] {
        try {
            extractor.extractKeyMoments(QStringLiteral("x"), demo, 0, std::nullopt);
        } catch (...) {
        }
    });
    // Waits until the extraction's slow request is in flight before starting the refresh.
    while (m_server.requestCount() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(service().refreshQuoteMatching(demo, 0), 1);
    // The refresh finishes well inside the 1.5 s reply delay, so it did not wait for the
    // extraction.
    EXPECT_LT(timer.elapsed(), 1000);
    job.join();
    // The extraction finishes after the refresh and replaces its result with its own three rows.
    EXPECT_EQ(m_db->getKeyMoments(demo, 0)->size(), 3); // the extraction's set, whole
}

TEST_F(KeyMomentsServiceTest, ChunkedExtractionMergesAndStores)
{
    // Sparse segments over 2 hours: the corrected total gives several chunks.
    makeProject(demo, 7200.0);
    const TranscriptSegments segments{{QStringLiteral("Opening words are spoken."), 0, 5}, {QStringLiteral("Closing words are spoken."), 7000, 7005}};
    ASSERT_TRUE(m_db->saveTranscriptSegments(demo, 0, segments));
    std::atomic<int> calls{0};
    // The chunk holding the opening segment answers a moment at 00:01. Every other chunk answers
    // 01:56:30 = 3600 + 3360 + 30 = 6990 s, quoting the closing words.
    m_server.setResponder([&](const FakeHttpRequest& request, const QJsonObject&) {
        ++calls;
        const QString system = FakeOpenRouterServer::message(request, QStringLiteral("system"));
        EXPECT_TRUE(system.contains(QStringLiteral("CHUNK INFO: This is chunk ")));
        const QString user = FakeOpenRouterServer::message(request, QStringLiteral("user"));
        if (user.contains(QStringLiteral("Opening")))
            return FakeOpenRouterServer::answer(QStringLiteral("#SECTION: [Talk][00:00-00:20]\n* [00:01] [story] - \"Opening words\" start"));
        return FakeOpenRouterServer::answer(QStringLiteral("#SECTION: [Talk][1:56:40-1:56:45]\n* [01:56:30] [story] - \"Closing words\" end"));
    });
    // The chunks are built from the stored segments, not from this argument; the responder finds
    // "Opening" in one of the user messages.
    const AIKeyMomentSections sections = service().extractKeyMoments(QStringLiteral("unused"), demo, 0, QStringLiteral("ctx"));
    EXPECT_GE(calls.load(), 2);
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0].title, QStringLiteral("Talk"));
    ASSERT_EQ(sections[0].moments.size(), 2); // repeats from overlapping chunks come out once
    EXPECT_EQ(sections[0].moments[0].timestamp, 1.0);
    // 6990 s is 10 s from the closing segment, beyond 2 s, so the time moves to 7000.
    EXPECT_EQ(sections[0].moments[1].timestamp, 7000.0); // matched to the segment's own time
    EXPECT_EQ(m_db->getKeyMoments(demo, 0)->size(), 2);
}

TEST_F(KeyMomentsServiceTest, FirstChunkFailureCancelsTheOthers)
{
    makeProject(demo, 7200.0);
    ASSERT_TRUE(m_db->saveTranscriptSegments(demo, 0, {{QStringLiteral("Opening words."), 0, 5}, {QStringLiteral("Closing words."), 7000, 7005}}));
    ASSERT_TRUE(m_db->saveKeyMoment(demo, 0, QStringLiteral("Old"), 1, 9, QStringLiteral("old moment"), std::nullopt));
    // The opening chunk is refused at once with a 429, while every other chunk would take 5 s to
    // answer.
    m_server.setResponder([&](const FakeHttpRequest& request, const QJsonObject&) {
        if (FakeOpenRouterServer::message(request, QStringLiteral("user")).contains(QStringLiteral("Opening")))
            return FakeOpenRouterServer::error(429, QStringLiteral("slow down"));
        FakeHttpResponse slow = FakeOpenRouterServer::answer(QStringLiteral("#SECTION: [Talk][00:00-00:20]\n* [00:01] [story] - x"));
        slow.delayMs = 5000;
        return slow;
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(expectError([&] { service().extractKeyMoments(QStringLiteral("unused"), demo, 0, std::nullopt); }).kind(), Kind::rateLimitExceeded);
    // Under 4 s shows the error ended the extraction without waiting out the 5 s chunks.
    EXPECT_LT(timer.elapsed(), 4000);
    EXPECT_EQ(storedSummaries(demo), QStringList{QStringLiteral("old moment")});
}

TEST_F(KeyMomentsServiceTest, ChunkedExtractionFinishesForACallerOnABusySharedPool)
{
    makeProject(demo, 7200.0);
    ASSERT_TRUE(m_db->saveTranscriptSegments(demo, 0, {{QStringLiteral("Opening words."), 0, 5}, {QStringLiteral("Closing words."), 7000, 7005}}));
    m_server.setResponder([](const FakeHttpRequest&, const QJsonObject&) {
        return FakeOpenRouterServer::answer(QStringLiteral("#SECTION: [Talk][00:00-00:20]\n* [00:01] [story] - \"Opening words\" start"));
    });
    KeyMomentsService& engine = service();
    // The caller holds the shared pool's only thread, as on a one-core machine.
    QThreadPool* shared = QThreadPool::globalInstance();
    const int threads = shared->maxThreadCount();
    // With one thread in the global pool, the caller below occupies it. Chunks queued on that same
    // pool could then never start.
    shared->setMaxThreadCount(1);
    std::atomic<bool> done{false};
    std::atomic<bool> stored{false};
    // Runs the extraction from inside the shared pool, the way a pooled caller would.
    QFuture<void> caller = QtConcurrent::run([&] {
        try {
            stored = !engine.extractKeyMoments(QStringLiteral("unused"), demo, 0, std::nullopt).isEmpty();
        } catch (...) {
        }
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    // Waits up to 20 s for the extraction to finish while the pool is still limited to one thread.
    while (!done && timer.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(done.load()) << "the chunks waited behind their own caller";
    shared->setMaxThreadCount(threads); // lets a stuck extraction end
    // Raising the limit first means waitForFinished cannot hang if the chunks were stuck.
    caller.waitForFinished();
    EXPECT_TRUE(stored.load());
    EXPECT_GE(m_server.requestCount(), 2);
}

TEST_F(KeyMomentsServiceTest, CancelEndsTheChunksStillWaiting)
{
    makeProject(demo, 7200.0);
    ASSERT_TRUE(m_db->saveTranscriptSegments(demo, 0, {{QStringLiteral("Opening words."), 0, 5}, {QStringLiteral("Closing words."), 7000, 7005}}));
    ASSERT_TRUE(m_db->saveKeyMoment(demo, 0, QStringLiteral("Old"), 1, 9, QStringLiteral("old moment"), std::nullopt));
    m_server.setResponder([](const FakeHttpRequest&, const QJsonObject&) {
        FakeHttpResponse slow = FakeOpenRouterServer::answer(QStringLiteral("#SECTION: [Talk][00:00-00:20]\n* [00:01] [story] - x"));
        slow.delayMs = 5000;
        return slow;
    });
    KeyMomentsService::Dependencies deps = dependencies();
    // A limit of one lets the first chunk run while the rest wait, so the cancel can catch chunks
    // that never started.
    deps.maxConcurrentChunks = 1; // the second chunk waits for the first
    KeyMomentsService engine(deps);
    const CancelFlag cancel = makeCancelFlag();
    // Sets the cancel flag as soon as the first chunk's request reaches the server.
    std::thread user([&] {
        while (m_server.requestCount() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel->store(true);
    });
    QElapsedTimer timer;
    timer.start();
    const KeyMomentsError error = expectError([&] { engine.extractKeyMoments(QStringLiteral("unused"), demo, 0, std::nullopt, cancel); });
    user.join();
    // A cancelled extraction throws networkError.
    EXPECT_EQ(error.kind(), Kind::networkError);
    // Ending before 3 s, against the 5 s reply, shows the cancel cut the pending request short.
    EXPECT_LT(timer.elapsed(), 3000) << "the extraction ends with the cancel, not with the slow reply";
    EXPECT_EQ(m_server.requestCount(), 1);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Processing chunk 1/")));
    EXPECT_FALSE(m_log.contains(QStringLiteral("Processing chunk 2/"))) << "a waiting chunk started after the cancel";
    EXPECT_EQ(storedSummaries(demo), QStringList{QStringLiteral("old moment")});
}

TEST_F(KeyMomentsServiceTest, VideoDuration)
{
    makeProject(demo, 90000.0);
    // 90000 s is above 24 hours and is capped at 86400 s, with a log line.
    EXPECT_EQ(service().getVideoDuration(demo, 0), 86400.0);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Unusually large duration in metadata: 90000.0s, capping at 24 hours")));
    makeProject(QStringLiteral("NoDuration"));
    // No duration in the metadata and no stored transcript gives no duration.
    EXPECT_FALSE(service().getVideoDuration(QStringLiteral("NoDuration"), 0));
    // Estimated from the transcript's seconds as stored.
    ASSERT_TRUE(m_db->saveTranscriptSegments(QStringLiteral("NoDuration"), 0, lateSegments()));
    // Estimated from the last segment's end: 905 × 1.05 = 950.25 s.
    EXPECT_DOUBLE_EQ(*service().getVideoDuration(QStringLiteral("NoDuration"), 0), 905.0 * 1.05);
}

TEST_F(KeyMomentsServiceTest, ImportParsesAndStores)
{
    makeProject(demo);
    // The reply carries a thinking block ahead of the sections; it still parses into two sections
    // and three rows on track 2.
    const AIKeyMomentSections sections = service().parseAIResponse(QStringLiteral("<thinking>...</thinking>\n") + answerWithQuotes(), demo, 2);
    EXPECT_EQ(sections.size(), 2);
    EXPECT_EQ(m_db->getKeyMoments(demo, 2)->size(), 3);
    // An unparsable reply throws, and the rows already stored on track 2 stay.
    EXPECT_THROW(service().parseAIResponse(QStringLiteral("no sections"), demo, 2), KeyMomentParser::ParserError);
    EXPECT_EQ(m_db->getKeyMoments(demo, 2)->size(), 3);

    // A reply with out-of-range times, from a file with Windows line ends: every readable line is
    // stored, none negative or infinite, and no description keeps a carriage return.
    const QString huge = QStringLiteral("1") + QString(308, QLatin1Char('0'));
    const QString damaged = QStringList{QStringLiteral("#SECTION: [Odd][%1:00-%1:30]").arg(huge),
                                        QStringLiteral("* -1e308:1e308:0 [funny] - Not a number"),
                                        QStringLiteral("* [-01:05] [funny] - Negative"),
                                        QStringLiteral("* -1 [funny] - Negative seconds"),
                                        QStringLiteral("* [%1:00] [story] - Far away").arg(huge),
                                        QStringLiteral("* 12.5 [story] - Fine by tokens")}
                                .join(QStringLiteral("\r\n"));
    // All the lines fall in one section.
    ASSERT_EQ(service().parseAIResponse(damaged, demo, 3).size(), 1);
    const QList<KeyMomentRow> rows = m_db->getKeyMoments(demo, 3).value_or(QList<KeyMomentRow>());
    QStringList summaries;
    for (const KeyMomentRow& row : rows) {
        summaries << row.summary;
        EXPECT_TRUE(std::isfinite(row.startTime) && row.startTime >= 0) << row.summary.toStdString();
        EXPECT_TRUE(std::isfinite(row.endTime)) << row.summary.toStdString();
    }
    // "Negative seconds" is the one line not stored; every other line is kept with a finite,
    // non-negative start.
    EXPECT_EQ(summaries, (QStringList{"Not a number", "Negative", "Far away", "Fine by tokens"}));

    const QString bad = QDir(m_tmp.path()).filePath(QStringLiteral("bad.txt"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The body holds bytes that are never valid UTF-8.
    file.write("#SECTION: [A][00:00-01:00]\n\xff\xfe broken");
    file.close();
    EXPECT_EQ(expectError([&] { KeyMomentsService::loadAIResponseFromFile(QUrl::fromLocalFile(bad)); }).kind(), Kind::responseParsingFailed);
    // A file that does not exist fails with the same error kind as the unreadable one.
    EXPECT_EQ(expectError([&] { KeyMomentsService::loadAIResponseFromFile(QUrl::fromLocalFile(bad + "x")); }).kind(), Kind::responseParsingFailed);
}

TEST_F(KeyMomentsServiceTest, BackupsNeverCollideAndFallBackToDocuments)
{
    makeProject(demo);
    service().saveAIResponse(QStringLiteral("first"), demo, 0);
    // The second backup in the same clock second gets a "_2" suffix instead of overwriting the
    // first.
    service().saveAIResponse(QStringLiteral("second"), demo, 0); // same second on the fake clock
    const QString docs = QDir(folder(demo)).filePath(QStringLiteral("AI Documents"));
    const QStringList names = filesIn(docs);
    ASSERT_EQ(names.size(), 2);
    // The expected names are built from the fake clock's time in local time, formatted as
    // yyyyMMdd_HHmmss.
    const QString stamp = m_clock->now().toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    EXPECT_TRUE(names.contains(QStringLiteral("claude_response_track0_%1.txt").arg(stamp)));
    EXPECT_TRUE(names.contains(QStringLiteral("claude_response_track0_%1_2.txt").arg(stamp)));

    service().setServiceType(Type::openAI);
    service().saveInputTranscript(QStringLiteral("input"), QStringLiteral("Missing"), 1);
    // An unknown project id sends the copy to AIInputs under the documents directory, named with
    // the new service's prefix.
    EXPECT_TRUE(m_log.contains(QStringLiteral("No matching project found for ID: Missing, falling back to documents directory")));
    EXPECT_EQ(filesIn(QDir(m_documents).filePath(QStringLiteral("AIInputs"))),
              QStringList{QStringLiteral("openai_input_Missing_track1_%1.txt").arg(stamp)});
    // An id that is not one path component never becomes part of a path.
    service().saveInputTranscript(QStringLiteral("input"), QStringLiteral("../escape"), 1);
    // The "../escape" id adds no file to AIInputs and none beside the temporary root.
    EXPECT_EQ(filesIn(QDir(m_documents).filePath(QStringLiteral("AIInputs"))).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(QDir(m_tmp.path()).filePath(QStringLiteral("escape_track1_%1.txt").arg(stamp))));
}

namespace {

// Cancels its job's extraction just as the model's answer has come in.
class CancelOnAnswerService final : public KeyMomentsService {
public:
    explicit CancelOnAnswerService(Dependencies deps)
        : KeyMomentsService(std::move(deps))
    {
    }
    // Lets the base class make the request and parse the answer, then sets the cancel flag before
    // returning, so the flag flips after the answer is in and before anything is stored.
    AIKeyMomentSections requestClaudeKeyMoments(const QString& transcript, const QString& projectID, int audioTrack,
                                                const std::optional<QString>& userContext, int retryCount,
                                                CancelFlag cancel) override
    {
        AIKeyMomentSections sections =
            KeyMomentsService::requestClaudeKeyMoments(transcript, projectID, audioTrack, userContext, retryCount, cancel);
        cancel->store(true);
        return sections;
    }
};

} // namespace

TEST_F(KeyMomentsServiceTest, ACancelThatCrossesTheAnswerStoresNothing)
{
    makeProject(demo, 1000.0);
    ASSERT_TRUE(m_db->saveTranscriptSegments(demo, 0, lateSegments()));
    ASSERT_TRUE(m_db->saveKeyMoment(demo, 0, QStringLiteral("Old"), 1, 9, QStringLiteral("old moment"), std::nullopt));
    m_server.script({FakeOpenRouterServer::answer(answerWithQuotes())});
    CancelOnAnswerService service(dependencies());
    const CancelFlag cancel = makeCancelFlag();
    // The cancel seen after the answer still ends the extraction as networkError.
    const KeyMomentsError error = expectError([&] { service.extractKeyMoments(QStringLiteral("x"), demo, 0, std::nullopt, cancel); });
    EXPECT_EQ(error.kind(), Kind::networkError);
    EXPECT_EQ(m_server.requestCount(), 1);
    // One request was made, yet the old row is still the only one stored.
    EXPECT_EQ(storedSummaries(demo), QStringList{QStringLiteral("old moment")});
}
