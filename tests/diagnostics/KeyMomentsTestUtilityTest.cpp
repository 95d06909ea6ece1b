/*
 * Tests the key-moments test utility from its pure helpers up to whole runs: time formatting,
 * synthetic transcripts with ground truth, greedy matching and the metrics drawn from matches.
 * Whole runs use a ScriptedService, where a set answer list or an unset one decides what
 * extraction returns, plus a SettingsStore and a TranscriptStore of callbacks that record saved
 * and removed project ids. Later sections drive the view model and view with SlowService, which
 * blocks inside extraction until released. The last section checks that a utility made by
 * KeyMomentsTestWorkspace removes its temporary folder.
 */
#include "diagnostics/KeyMomentsTestUtility.h"
#include "key_moments/KeyMomentsError.h"
#include "key_moments/KeyMomentsService.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace zelvora;
using Utility = KeyMomentsTestUtility;
using Length = Utility::TestCase::TranscriptLength;

namespace {

// Builds a moment at the given time with an empty third argument and no fourth. The description
// defaults to "m" because most tests compare timestamps only.
AIKeyMoment at(double seconds, const QString& description = QStringLiteral("m"))
{
    return AIKeyMoment(seconds, description, {}, std::nullopt);
}

// Reduces moments to their timestamps in order, so whole lists can be compared with one EXPECT_EQ.
QList<double> times(const QList<AIKeyMoment>& moments)
{
    QList<double> out;
    for (const AIKeyMoment& m : moments)
        out << m.timestamp;
    return out;
}

TEST(KeyMomentsTestUtilityTest, TimeText)
{
    // Fractions are dropped, not rounded: 245.9 gives 04:05 and 4500.7 gives 1:15:00. Below 3600 s
    // the form is mm:ss. From 3600 s on, an hour field appears with no leading zero, so 5000 s is
    // 1:23:20, and NaN falls back to 00:00.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "00:00"}, {245.9, "04:05"}, {3599, "59:59"}, {3600, "1:00:00"}, {4500.7, "1:15:00"}, {5000, "1:23:20"},
                 {std::nan(""), "00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(Utility::formatTime(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(KeyMomentsTestUtilityTest, SyntheticTranscript)
{
    // The short case with one speaker and no extra phrases has 50 segments 5 s apart, so the last
    // starts at 49 × 5 = 245 s. The first segment carries the KEY MOMENT marker, and segment 11
    // holds point 12 because points count from one.
    const Utility::GeneratedTranscript shortOne = Utility::generateTestTranscript(Length::shortLength, 1, false);
    ASSERT_EQ(shortOne.segments.size(), 50);
    EXPECT_EQ(shortOne.segments[49].startTime, 245.0);
    EXPECT_EQ(shortOne.segments[0].text,
              QStringLiteral("Speaker 1: Discussing Introduction to the topic. Point 1 of the discussion. [KEY MOMENT] "));
    EXPECT_TRUE(shortOne.segments[11].text.endsWith(QStringLiteral("Point 12 of the discussion. ")));
    // Ground truth takes every tenth segment: segments 0, 10, 20, 30 and 40 at 0, 50, 100, 150 and
    // 200 s. The third moment, at 100 s, describes segment 20 with a "Key moment: " prefix.
    EXPECT_EQ(times(shortOne.groundTruth), (QList<double>{0, 50, 100, 150, 200}));
    EXPECT_EQ(shortOne.groundTruth[2].description, QStringLiteral("Key moment: ") + shortOne.segments[20].text);
    EXPECT_TRUE(shortOne.text.startsWith(QStringLiteral("[00:00] Speaker 1: ")));
    // The joined text starts each segment with its [mm:ss] time and follows each of the 50
    // segments with a blank-line separator, hence exactly 50 occurrences.
    EXPECT_EQ(shortOne.text.count(QStringLiteral("\n\n")), 50);

    // With three speakers and the extra flag on, speaker labels differ by segment and some
    // segments open with fixed phrases. Segment 30 falls under a later topic than the
    // introduction, and segment 0 has no "earlier" wording.
    const Utility::GeneratedTranscript medium = Utility::generateTestTranscript(Length::medium, 3, true);
    EXPECT_TRUE(medium.segments[4].text.startsWith(QStringLiteral("Speaker 2: ")));
    EXPECT_TRUE(medium.segments[30].text.contains(QStringLiteral("Discussing Background information.")));
    EXPECT_TRUE(medium.segments[20].text.startsWith(QStringLiteral("Speaker 3: What's really important to understand is. ")));
    EXPECT_TRUE(medium.segments[40].text.startsWith(QStringLiteral("Speaker 2: As I mentioned earlier. ")));
    EXPECT_FALSE(medium.segments[0].text.contains(QStringLiteral("earlier")));
}

// Greedy matching in ground-truth order within 10 s; the first of equally near candidates wins.
TEST(KeyMomentsTestUtilityTest, MatchingTable)
{
    // In the first row 0 takes 8, the nearer of 8 and 12; 50 then finds nothing within 10 s, so 12
    // stays unmatched. In the third row 5 and 15 are both 5 s from 10, and the first listed wins.
    // A distance of exactly 10 matches, 10.001 does not, and a NaN timestamp never matches.
    const struct {
        QList<double> originals;
        QList<double> extracted;
        QList<QPair<double, double>> pairs;
        QList<double> unmatchedOriginals;
        QList<double> unmatchedExtracted;
    } cases[] = {
        {{0, 50}, {8, 12}, {{0, 8}}, {50}, {12}},
        {{0, 10}, {6}, {{0, 6}}, {10}, {}},
        {{10}, {5, 15}, {{10, 5}}, {}, {15}},
        {{0}, {10}, {{0, 10}}, {}, {}},
        {{0}, {10.001}, {}, {0}, {10.001}},
        {{0, 50}, {}, {}, {0, 50}, {}},
        {{0}, {std::nan(""), 3}, {{0, 3}}, {}, {std::nan("")}},
    };
    for (const auto& c : cases) {
        QList<AIKeyMoment> originals, extracted;
        for (double t : c.originals)
            originals << at(t);
        for (double t : c.extracted)
            extracted << at(t);
        const Utility::Matching m = Utility::matchKeyMoments(originals, extracted);
        QList<QPair<double, double>> pairs;
        for (const auto& p : m.pairs)
            pairs << qMakePair(p.original.timestamp, p.extracted.timestamp);
        EXPECT_EQ(pairs, c.pairs);
        EXPECT_EQ(times(m.unmatchedOriginals), c.unmatchedOriginals);
        // Only sizes are compared here because a NaN timestamp never equals itself, so list
        // equality would fail on the NaN row.
        EXPECT_EQ(m.unmatchedExtracted.size(), c.unmatchedExtracted.size());
    }
}

TEST(KeyMomentsTestUtilityTest, MetricsTable)
{
    // The rate counts matched pairs against originals, while average, maximum and within-threshold
    // are taken over the pairs alone. Row four: 2 of 4 originals matched gives 50%, errors 2 and 4
    // average 3 with maximum 4, and one of the two pairs is within. Row five: errors 1, 2, 3 and
    // 10 average 4, and 2 of the 4 pairs are within, so 50%. With no pairs every metric is 0.
    const struct {
        int originals;
        QList<double> errors; // one pair per error
        double rate, average, maximum, within;
    } cases[] = {
        {5, {}, 0, 0, 0, 0},
        {0, {}, 0, 0, 0, 0},
        {5, {0, 0, 0, 0, 0}, 100, 0, 0, 100},
        {4, {2.0, 4.0}, 50, 3.0, 4.0, 50},
        {5, {1, 2, 3, 10}, 80, 4.0, 10.0, 50},
    };
    for (const auto& c : cases) {
        Utility::TestResult r;
        for (int i = 0; i < c.originals; ++i)
            r.originalKeyMoments << at(i * 50.0);
        for (int i = 0; i < c.errors.size(); ++i)
            r.matchedPairs.append({at(i * 50.0), at(i * 50.0 + c.errors[i])});
        EXPECT_DOUBLE_EQ(r.matchRate(), c.rate);
        EXPECT_DOUBLE_EQ(r.averageTimestampError(), c.average);
        EXPECT_DOUBLE_EQ(r.maximumTimestampError(), c.maximum);
        EXPECT_DOUBLE_EQ(r.percentageWithinThreshold(), c.within);
    }
}

// An extraction service that answers from a list (or fails), over an in-memory settings store.
class ScriptedService : public KeyMomentsService {
public:
    // The base is built from a Dependencies value made in an immediately invoked lambda, so only
    // the settings pointer is set, to the caller's store. That store must outlive the service.
    explicit ScriptedService(SettingsStore& store)
        : KeyMomentsService([&store] {
            Dependencies d;
            d.settings = &store;
            return d;
        }())
    {
    }
    // Left unset, every extraction throws apiKeyMissing, which the report test uses as a failed
    // run. When set, each time becomes a moment described "found".
    std::optional<QList<double>> answer;
    QString lastProjectId;
    std::function<void()> whileExtracting; // what the user does while the run waits for the answer
    AIKeyMomentSections extractKeyMoments(const QString&, const QString& projectID, int, const std::optional<QString>&,
                                          CancelFlag) override
    {
        lastProjectId = projectID;
        // Runs after the project id is recorded and before the answer is checked, so a test can
        // change settings while the run is in the middle of extracting.
        if (whileExtracting)
            whileExtracting();
        if (!answer)
            throw KeyMomentsError(KeyMomentsError::Kind::apiKeyMissing);
        QList<AIKeyMoment> moments;
        for (double t : *answer)
            moments << at(t, QStringLiteral("found"));
        // All moments go into one section, so matching sees exactly the scripted times.
        return {AIKeyMomentSection(QStringLiteral("s"), moments, 0, 0)};
    }
};

// Members are declared store, then service, then utility, because each is initialised from the one
// before; reordering would hand out references to objects not yet built. The transcript store
// records the ids passed to save and remove, reports every save as a success and loads nothing.
struct RunFixture {
    SettingsStore store;
    ScriptedService service{store};
    QStringList saved, removed;
    Utility utility{service, store, Utility::TranscriptStore{
        [this](const QString& id, int, const TranscriptSegments&) {
            saved << id;
            return true;
        },
        [](const QString&, int) { return std::optional<QString>(); },
        [this](const QString& id, int) { removed << id; }}};
};

// A run restores the key-moments settings it changed and removes the synthetic project it stored.
TEST(KeyMomentsTestUtilityTest, RunRestoresSettingsAndRemovesItsProject)
{
    RunFixture f;
    // Chunking is stored as true beforehand to check that a run puts back a value that already
    // existed. The two other keys are absent before and must be absent after.
    f.store.setValue(KeyMomentsService::useChunkingKey, true);
    // These five times equal the short case's ground truth, so every moment matches and the rate
    // is 100.
    f.service.answer = QList<double>{0, 50, 100, 150, 200};
    const Utility::TestResult r = f.utility.runTest(f.utility.availableTestCases().first(), false, false, std::nullopt, 0);
    EXPECT_DOUBLE_EQ(r.matchRate(), 100.0);
    ASSERT_EQ(f.saved.size(), 1);
    EXPECT_TRUE(f.saved.first().startsWith(QStringLiteral("test_project_")));
    // 13 is the length of the "test_project_" prefix checked above, so 36 more characters follow
    // it.
    EXPECT_EQ(f.saved.first().size(), 13 + 36);
    // The single synthetic project that was saved is the one removed.
    EXPECT_EQ(f.removed, f.saved);
    EXPECT_TRUE(f.store.boolValue(KeyMomentsService::useChunkingKey, false));
    EXPECT_FALSE(f.store.contains(KeyMomentsService::useSimplifiedQuoteMatchingKey));
    EXPECT_FALSE(f.store.contains(KeyMomentsService::useQuoteMatchingKey));
    // The service's own flag follows the restored setting too, not just the store.
    EXPECT_TRUE(f.service.useChunking());

    // A project's own run stores and removes nothing.
    f.utility.runTest(f.utility.availableTestCases().first(), true, true, QStringLiteral("My Project"), 1);
    // The named project reaches the service unchanged. The save and remove counts stay at one from
    // the first run.
    EXPECT_EQ(f.service.lastProjectId, QStringLiteral("My Project"));
    EXPECT_EQ(f.saved.size(), 1);
    EXPECT_EQ(f.removed.size(), 1);
}

// A setting the user changes while a run goes on keeps the user's value when the run ends; the
// settings the run set and nobody touched since go back to what they were (here: not stored).
TEST(KeyMomentsTestUtilityTest, RunKeepsTheSettingsTheUserChangedMeanwhile)
{
    const QString chunking = KeyMomentsService::useChunkingKey;
    const QString simplified = KeyMomentsService::useSimplifiedQuoteMatchingKey;
    const QString quoteMatching = KeyMomentsService::useQuoteMatchingKey;
    struct Case {
        const char* name;
        std::function<void(SettingsStore&)> userChange;
        std::optional<bool> chunkingAfter;   // none: not stored
        std::optional<bool> simplifiedAfter; // none: not stored
    };
    const Case cases[] = {
        {"chunking switched on", [&](SettingsStore& s) { s.setValue(chunking, true); }, true, std::nullopt},
        {"simplified matching switched off", [&](SettingsStore& s) { s.setValue(simplified, false); }, std::nullopt, false},
        {"nothing changed", [](SettingsStore&) {}, std::nullopt, std::nullopt},
    };
    // Each case gets a fresh fixture, so settings left by one case cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFixture f;
        f.service.answer = QList<double>{0, 50, 100, 150, 200};
        // The user's change runs inside extraction: after the run has applied its settings and
        // before it restores them.
        f.service.whileExtracting = [&] { c.userChange(f.store); };
        // The run sets simplified matching on and chunking off; the service starts with both on.
        f.utility.runTest(f.utility.availableTestCases().first(), true, false, std::nullopt, 0);
        // contains() tells stored from not stored. The boolValue checks below pass the opposite
        // default, so a missing key cannot pass by chance.
        EXPECT_EQ(f.store.contains(chunking), c.chunkingAfter.has_value());
        EXPECT_EQ(f.store.contains(simplified), c.simplifiedAfter.has_value());
        // No case touches the quote-matching key, so it must never be left stored.
        EXPECT_FALSE(f.store.contains(quoteMatching));
        if (c.chunkingAfter) {
            EXPECT_EQ(f.store.boolValue(chunking, !*c.chunkingAfter), *c.chunkingAfter);
        }
        if (c.simplifiedAfter) {
            EXPECT_EQ(f.store.boolValue(simplified, !*c.simplifiedAfter), *c.simplifiedAfter);
        }
        // The service follows: the user's choice, else its value from before the run.
        EXPECT_EQ(f.service.useChunking(), c.chunkingAfter.value_or(true));
        EXPECT_EQ(f.service.useSimplifiedQuoteMatching(), c.simplifiedAfter.value_or(true));
    }
}

TEST(KeyMomentsTestUtilityTest, ReportOfAFailedAndAPerfectRun)
{
    RunFixture f;
    // Before any run the report is a fixed notice.
    EXPECT_EQ(f.utility.generateDetailedReport(),
              QStringLiteral("# No Test Results Available\n\nPlease run a test first to generate a detailed report."));
    // With no answer set the service throws, so the run ends with all five ground-truth moments
    // unmatched and nothing extracted.
    f.utility.runTest(f.utility.availableTestCases().first(), true, true, std::nullopt, 0);
    QString report = f.utility.generateDetailedReport();
    EXPECT_TRUE(report.contains(QStringLiteral("- Match Rate: 0.0% (0/5 moments matched)")));
    EXPECT_TRUE(report.contains(QStringLiteral("- Transcript Length: short (5 minutes)")));
    EXPECT_TRUE(report.contains(QStringLiteral("## Unmatched Original Moments: 5\n\nUnmatched original moments")));
    EXPECT_TRUE(report.contains(QStringLiteral("## Unmatched Extracted Moments: 0\n\n## Matched Pairs")));
    EXPECT_TRUE(report.contains(QStringLiteral("\n\nNo matched pairs found.")));
    // section(..., 1) keeps the text after the recommendations heading. The failed run must give
    // exactly two bullets, the low-match-rate one first and the missing-content note last.
    const QString recommendations = report.section(QStringLiteral("## Recommendations"), 1);
    EXPECT_EQ(recommendations.count(QStringLiteral("\n- ")), 2) << report.toStdString();
    EXPECT_TRUE(recommendations.startsWith(QStringLiteral("\n- The match rate is very low.")));
    EXPECT_TRUE(report.endsWith(QStringLiteral("The AI may be missing important content.")));

    // A perfect answer leaves the report ending at the recommendations heading with no bullets,
    // and one "Error:" line per matched pair.
    f.service.answer = QList<double>{0, 50, 100, 150, 200};
    f.utility.runTest(f.utility.availableTestCases().first(), true, true, std::nullopt, 0);
    report = f.utility.generateDetailedReport();
    EXPECT_TRUE(report.contains(QStringLiteral("- Match Rate: 100.0% (5/5 moments matched)")));
    EXPECT_TRUE(report.endsWith(QStringLiteral("## Recommendations")));
    EXPECT_EQ(report.count(QStringLiteral("\nError: ")), 5);
}

} // namespace

#include "diagnostics/KeyMomentsTestView.h"
#include "diagnostics/KeyMomentsTestViewModel.h"
#include "support/WaitUntil.h"

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QThreadPool>

using namespace zelvora::testing;

namespace {

// A service that waits until released, so a run can be watched while it lasts.
class SlowService : public ScriptedService {
public:
    using ScriptedService::ScriptedService;
    // All four fields are atomics because the worker thread writes them while the test thread
    // polls them.
    std::atomic<bool> release{false};
    std::atomic<bool> onGuiThread{false};
    std::atomic<int> entered{0};
    std::atomic<int> finished{0};
    AIKeyMomentSections extractKeyMoments(const QString& t, const QString& id, int track, const std::optional<QString>& c,
                                          CancelFlag cancel) override
    {
        ++entered;
        // Recorded on each call, so the test can check that the latest run did not execute on the
        // GUI thread.
        onGuiThread = QThread::currentThread() == qApp->thread();
        // Sleeps 2 ms at a time until the test sets release. The flag stays set afterwards, so the
        // test clears it again before any run that must block.
        while (!release)
            QThread::msleep(2);
        // Only after release does it return the scripted answer. finished counts completed calls,
        // which the close-during-run check relies on.
        AIKeyMomentSections sections = ScriptedService::extractKeyMoments(t, id, track, c, cancel);
        ++finished;
        return sections;
    }
};

TEST(KeyMomentsTestViewModelTest, RunsOffTheGuiThreadAndPublishesOnIt)
{
    SettingsStore store;
    auto service = std::make_shared<SlowService>(store);
    service->answer = QList<double>{0, 50};
    // The deleter captures the service's shared pointer, so the service lives at least as long as
    // the utility that holds it by reference. The utility itself is deleted normally.
    auto utility = std::shared_ptr<Utility>(new Utility(*service, store, {}), [service](Utility* u) { delete u; });
    KeyMomentsTestViewModel::Dependencies deps{utility, {}, {}};
    auto view = std::make_unique<KeyMomentsTestView>(deps);
    KeyMomentsTestViewModel& model = view->viewModel();
    EXPECT_EQ(model.testCases().size(), 7);
    EXPECT_TRUE(model.useChunking());
    EXPECT_TRUE(model.generateReport().startsWith(QStringLiteral("# No Test Results Available")));

    view->runButton()->click();
    EXPECT_TRUE(model.isTestRunning());
    EXPECT_FALSE(view->runButton()->isEnabled());
    // While a run is in progress a second runTest is refused and returns false.
    EXPECT_FALSE(model.runTest()); // one run at a time
    ASSERT_TRUE(waitUntil([&] { return service->entered > 0; }));
    // The run waits for the AI service without holding a thread of the global pool, which
    // painting waits for.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    service->release = true;
    ASSERT_TRUE(waitUntil([&] { return !model.isTestRunning(); }));
    // The worker ran extraction off the GUI thread, yet the result is published and shown here on
    // it.
    EXPECT_FALSE(service->onGuiThread);
    ASSERT_TRUE(model.testResult().has_value());
    EXPECT_EQ(model.testResult()->matchedPairs.size(), 2);
    // Answering 0 and 50 gives two matched pairs out of five originals: 2/5 = 40.0%.
    EXPECT_TRUE(view->metricsLabel()->text().contains(QStringLiteral("40.0%")));

    // A second run: until it ends, the report and its button stay with the result on screen.
    const QString firstReport = model.generateReport();
    ASSERT_TRUE(firstReport.startsWith(QStringLiteral("# Key Moments Extraction Test Report")));
    // release is still true from the first run, so it is cleared before the second click to hold
    // that run inside extraction.
    service->release = false;
    const int enteredFirst = service->entered;
    view->runButton()->click();
    ASSERT_TRUE(waitUntil([&] { return service->entered > enteredFirst; }));
    EXPECT_TRUE(model.isTestRunning());
    EXPECT_TRUE(view->reportButton()->isEnabled());
    // While the second run waits, the report is still the first run's text.
    EXPECT_EQ(model.generateReport(), firstReport);
    EXPECT_TRUE(view->progressGroup()->isVisibleTo(view.get())) << "the progress shows in place of the earlier result";
    EXPECT_FALSE(view->resultsGroup()->isVisibleTo(view.get()));
    EXPECT_EQ(view->runningLabel()->text(), QStringLiteral("Running test: ") + model.testCases().at(model.selectedTestCaseIndex()).name);
    service->release = true;
    ASSERT_TRUE(waitUntil([&] { return !model.isTestRunning(); }));
    EXPECT_FALSE(view->progressGroup()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->resultsGroup()->isVisibleTo(view.get()));

    // The report sheet shows the text selectable, or its empty state when there is none.
    QDialog* sheet = view->makeReportSheet(firstReport);
    // The text widget is looked up by object name, so the view must keep the name "reportText".
    auto* text = sheet->findChild<QPlainTextEdit*>(QStringLiteral("reportText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), firstReport);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_GE(sheet->minimumWidth(), 700);
    EXPECT_GE(sheet->minimumHeight(), 600);
    delete sheet;
    // An empty report makes the sheet show an emptyReport widget and no text editor.
    sheet = view->makeReportSheet(QString());
    EXPECT_EQ(sheet->findChild<QPlainTextEdit*>(), nullptr);
    EXPECT_NE(sheet->findChild<QWidget*>(QStringLiteral("emptyReport")), nullptr);
    delete sheet;

    // Closing the screen during a run leaves the worker its utility: the run ends on it, and the
    // utility goes once the worker is done with it.
    std::weak_ptr<Utility> held = utility;
    // Dropping the test's pointer and the copy held in deps leaves the view's model, and then the
    // running worker, as the only holders.
    utility.reset();
    deps.utility.reset();
    service->release = false;
    const int enteredBefore = service->entered;
    const int finishedBefore = service->finished;
    view->runButton()->click();
    ASSERT_TRUE(waitUntil([&] { return service->entered > enteredBefore; }));
    // Destroying the view mid-run must not destroy the utility, because the worker still holds it.
    view.reset();
    EXPECT_FALSE(held.expired()) << "the running worker lost its utility with the screen";
    service->release = true;
    // Once released, the worker finishes and drops the last reference, which deletes the utility.
    ASSERT_TRUE(waitUntil([&] { return held.expired(); })) << "the utility outlived its last holder";
    EXPECT_GT(service->finished.load(), finishedBefore) << "the run did not end";
}

} // namespace

#include "diagnostics/KeyMomentsTestWorkspace.h"

#include <QDir>

namespace {

// Test runs go to a temporary store: the synthetic project is removed after each run, and the
// whole folder when the last holder of the utility lets go.
TEST(KeyMomentsTestWorkspaceTest, RunsInATemporaryStoreThatIsRemoved)
{
    SettingsStore store;
    KeyMomentsService::Dependencies deps;
    // The key callback yields no key.
    deps.openRouterKey = [] { return std::optional<QString>(); };
    QString folder;
    // makeUtility writes the path of the temporary folder it created into folder.
    auto utility = KeyMomentsTestWorkspace::makeUtility(store, deps, {}, &folder);
    ASSERT_TRUE(QDir(folder).exists());
    const Utility::TestResult result = utility->runTest(utility->availableTestCases().first(), true, true, std::nullopt, 0);
    // The short case's five ground-truth moments are still reported.
    EXPECT_EQ(result.originalKeyMoments.size(), 5);
    EXPECT_EQ(QDir(folder + QStringLiteral("/projects")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    // Dropping the only holder removes the whole folder.
    utility.reset();
    EXPECT_FALSE(QDir(folder).exists());
}

} // namespace
