/*
 * Measures key-moment extraction against known answers. generateTestTranscript builds a timed
 * transcript in which every tenth segment is a ground-truth moment. runTest points the service at
 * that transcript, or at a project's stored one, and extracts moments. matchKeyMoments then pairs
 * the extracted moments with the ground truth by nearest timestamp, and TestResult turns the pairs
 * into rates and errors that detailedReport writes as Markdown. Within runTest the steps run in a
 * fixed order: settings are saved, the run's options are applied and noted, the transcript is
 * made, extraction runs, the synthetic project is removed, the service options are put back, and
 * the moments are matched. SettingsRestorer spans the whole run, so stored settings come back on
 * every exit path.
 */
#include "diagnostics/KeyMomentsTestUtility.h"

#include "key_moments/KeyMomentsError.h"
#include "key_moments/KeyMomentsService.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"

#include <QElapsedTimer>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace zelvora {

namespace {

// Ten topics, picked by (i / block) % 10 so that each tenth of the transcript discusses one topic.
// With 50 segments, block is 5: segments 0–4 use topic 0 and segments 45–49 use topic 9.
const QStringList kTopics = {
    QStringLiteral("Introduction to the topic"),    QStringLiteral("Background information"),
    QStringLiteral("Main discussion points"),       QStringLiteral("Technical details"),
    QStringLiteral("Case studies"),                 QStringLiteral("Analysis of results"),
    QStringLiteral("Comparison with alternatives"), QStringLiteral("Practical applications"),
    QStringLiteral("Future directions"),            QStringLiteral("Conclusion and summary"),
};

// Picked by i % 8, but only on segments whose index is a nonzero multiple of 20. For example,
// segment 20 gets index 4.
const QStringList kRepeatedPhrases = {
    QStringLiteral("As I mentioned earlier"),       QStringLiteral("This is a critical point"),
    QStringLiteral("Let me emphasize this again"),  QStringLiteral("The key takeaway here is"),
    QStringLiteral("What's really important to understand is"), QStringLiteral("I want to circle back to"),
    QStringLiteral("Let's revisit the main idea"),  QStringLiteral("To summarize what we've discussed"),
};

// The first `count` characters as the user sees them (a base character with its marks is one).
QString firstCharacters(const QString& text, int count)
{
    // The finder starts at position 0, and each toNextBoundary call steps over one grapheme, so a
    // base letter with a combining accent is passed in a single step.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() != -1)
        ++seen;
    // Text with fewer graphemes than count is returned whole. Otherwise the cut falls on the
    // boundary after the count-th grapheme, so a mark is never split from its base.
    return seen < count ? text : text.left(finder.position());
}

// Counts grapheme boundaries the same way as firstCharacters, so the lengths in the log match what
// the user sees.
int characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Fixed-point text with exactly `decimals` digits, e.g. fixed(2.5, 2) gives "2.50".
QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Lists at most ten moments, each as "- [time] first 100 graphemes...". A longer list ends with a
// count line: 13 moments give ten items and "... and 3 more". An empty list gives an empty string.
QString momentItems(const QList<AIKeyMoment>& moments)
{
    QString text;
    const int shown = std::min<int>(10, moments.size());
    for (int i = 0; i < shown; ++i) {
        text += QStringLiteral("\n- [") + KeyMomentsTestUtility::formatTime(moments[i].timestamp) + QStringLiteral("] ")
                + firstCharacters(moments[i].description, 100) + QStringLiteral("...");
    }
    if (moments.size() > 10)
        text += QStringLiteral("\n- ... and %1 more").arg(moments.size() - 10);
    return text;
}

// The settings a run changes, restored when it ends. Only what the run set itself is put back: a
// setting the user changed while the run went on keeps the user's value.
class SettingsRestorer {
public:
    // Keeps the values that exist before the run. A key absent now stays out of m_saved, so the
    // destructor knows to remove it.
    explicit SettingsRestorer(SettingsStore& settings)
        : m_settings(settings)
    {
        for (const QString& key : keys()) {
            if (m_settings.contains(key))
                m_saved.insert(key, m_settings.value(key));
        }
    }
    // For each key the user did not change, writes back the pre-run value, or removes the key if
    // it had none.
    ~SettingsRestorer()
    {
        // If runTest already asked at the run's end, the cached list is reused. Otherwise it is
        // decided here, before any key is written back, so the restore itself cannot look like a
        // user change.
        const QStringList changed = keysTheUserChanged();
        for (const QString& key : keys()) {
            if (changed.contains(key))
                continue;
            if (m_saved.contains(key))
                m_settings.setValue(key, m_saved.value(key));
            else
                m_settings.remove(key);
        }
    }
    // The restorer holds a reference and writes settings in its destructor; a copy would restore a
    // second time.
    SettingsRestorer(const SettingsRestorer&) = delete;
    SettingsRestorer& operator=(const SettingsRestorer&) = delete;

    // Called once the run has set its settings: what it set, to tell the user's later changes from it.
    void noteRunValues()
    {
        // Snapshot of the values the run itself set; keysTheUserChanged compares the store against
        // this.
        for (const QString& key : keys()) {
            if (m_settings.contains(key))
                m_run.insert(key, m_settings.value(key));
        }
        // Until this flag is set, no key counts as changed, so an early exit restores every key.
        m_runNoted = true;
    }

    // The settings whose value is no longer the one the run set; decided once, at the first call
    // (the run's end), so the run's own clean-up does not count as the user's.
    QStringList keysTheUserChanged()
    {
        // Computed once and cached, so later calls return the same list even after the run writes
        // settings back.
        if (!m_userChanged) {
            QStringList changed;
            for (const QString& key : keys()) {
                const bool now = m_settings.contains(key);
                // A key counts as changed if it appeared, vanished, or took a different value
                // since noteRunValues. For example, if the run set chunking to true and the user
                // switched it off mid-run, chunking is listed and keeps false.
                if (m_runNoted && (now != m_run.contains(key) || (now && m_settings.value(key) != m_run.value(key))))
                    changed << key;
            }
            m_userChanged = changed;
        }
        return *m_userChanged;
    }

private:
    // The three keys that runTest sets; these are the only keys saved and restored.
    static QStringList keys()
    {
        return {KeyMomentsService::useQuoteMatchingKey, KeyMomentsService::useSimplifiedQuoteMatchingKey,
                KeyMomentsService::useChunkingKey};
    }
    SettingsStore& m_settings;
    // Values from before the run; keys that were absent then are not in it.
    QVariantMap m_saved;
    // Values right after the run set its options.
    QVariantMap m_run;
    bool m_runNoted = false;
    // Empty until the first keysTheUserChanged call, then fixed.
    std::optional<QStringList> m_userChanged;
};

} // namespace

QString KeyMomentsTestUtility::TestCase::lengthName(TranscriptLength length)
{
    switch (length) {
    case TranscriptLength::shortLength: return QStringLiteral("short");
    case TranscriptLength::medium: return QStringLiteral("medium");
    case TranscriptLength::longLength: return QStringLiteral("long");
    case TranscriptLength::veryLong: return QStringLiteral("veryLong");
    }
    // Reached only for a value outside the four enumerators; the report then shows an empty length
    // name.
    return {};
}

// Each generated segment lasts 5 s, so the transcript spans segmentCount × 5 seconds, e.g. 300
// segments span 1500 s.
int KeyMomentsTestUtility::TestCase::segmentCount(TranscriptLength length)
{
    switch (length) {
    case TranscriptLength::shortLength: return 50;
    case TranscriptLength::medium: return 300;
    case TranscriptLength::longLength: return 900;
    case TranscriptLength::veryLong: return 1800;
    }
    return 0;
}

// Used only for the report's minute figure: 1800 / 60 gives 30 for medium.
int KeyMomentsTestUtility::TestCase::nominalSeconds(TranscriptLength length)
{
    switch (length) {
    case TranscriptLength::shortLength: return 300;
    case TranscriptLength::medium: return 1800;
    case TranscriptLength::longLength: return 5400;
    case TranscriptLength::veryLong: return 10800;
    }
    return 0;
}

// Absolute difference, so an early and a late extraction of the same size count the same.
double KeyMomentsTestUtility::MatchedPair::error() const
{
    return std::abs(original.timestamp - extracted.timestamp);
}

// Matched pairs as a percentage of ground-truth moments, e.g. 27 of 30 gives 90.0. With no
// originals the result is 0 instead of a division by zero.
double KeyMomentsTestUtility::TestResult::matchRate() const
{
    if (originalKeyMoments.isEmpty())
        return 0.0;
    return double(matchedPairs.size()) / double(originalKeyMoments.size()) * 100.0;
}

// Mean absolute error over the pairs. It is 0 when nothing matched, which is why the report's
// timestamp advice checks for pairs first.
double KeyMomentsTestUtility::TestResult::averageTimestampError() const
{
    if (matchedPairs.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (const MatchedPair& pair : matchedPairs)
        sum += pair.error();
    return sum / double(matchedPairs.size());
}

// Starts at 0, so a result without pairs reports 0.
double KeyMomentsTestUtility::TestResult::maximumTimestampError() const
{
    double largest = 0.0;
    for (const MatchedPair& pair : matchedPairs)
        largest = std::max(largest, pair.error());
    return largest;
}

// The threshold is inclusive: an error of exactly 2.0 s counts as within. For example, 3 of 4
// pairs within gives 75.0.
double KeyMomentsTestUtility::TestResult::percentageWithinThreshold() const
{
    if (matchedPairs.isEmpty())
        return 0.0;
    const auto within = std::count_if(matchedPairs.cbegin(), matchedPairs.cend(),
                                      [](const MatchedPair& pair) { return pair.error() <= accuracyThresholdSeconds; });
    return double(within) / double(matchedPairs.size()) * 100.0;
}

KeyMomentsTestUtility::KeyMomentsTestUtility(KeyMomentsService& service, SettingsStore& settings, TranscriptStore store)
    : m_service(service)
    , m_settings(settings)
    , m_store(std::move(store))
{
    using L = TestCase::TranscriptLength;
    // Seven fixed cases; the multi-speaker cases use three speakers. The view fills its picker in
    // this order.
    m_testCases = {
        {QStringLiteral("Short Single Speaker"), L::shortLength, 1, false},
        {QStringLiteral("Medium Single Speaker"), L::medium, 1, false},
        {QStringLiteral("Long Single Speaker"), L::longLength, 1, false},
        {QStringLiteral("Very Long Single Speaker"), L::veryLong, 1, false},
        {QStringLiteral("Medium Multiple Speakers"), L::medium, 3, false},
        {QStringLiteral("Medium with Repeated Phrases"), L::medium, 1, true},
        {QStringLiteral("Long with Multiple Speakers and Repeated Phrases"), L::longLength, 3, true},
    };
}

QString KeyMomentsTestUtility::formatTime(double seconds)
{
    // Non-finite values and magnitudes beyond 9e15 show "00:00". The bound keeps the cast below
    // well inside the qint64 range.
    if (!std::isfinite(seconds) || std::abs(seconds) > 9.0e15)
        return QStringLiteral("00:00");
    // Truncating drops fractions: 59.9 gives "00:59".
    const qint64 s = static_cast<qint64>(seconds); // toward zero
    // Under an hour the format is mm:ss. From an hour on it is h:mm:ss, e.g. 3725 gives "1:02:05".
    if (s < 3600)
        return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
}

KeyMomentsTestUtility::GeneratedTranscript KeyMomentsTestUtility::generateTestTranscript(TestCase::TranscriptLength length,
                                                                                        qint64 speakerCount,
                                                                                        bool includeRepeatedPhrases)
{
    // Clamped to at least 1, so i % speakers below never divides by zero.
    const qint64 speakers = std::max<qint64>(1, speakerCount);
    const int count = TestCase::segmentCount(length);
    // The smallest segment count is 50, so block is at least 5 and never zero.
    const int block = count / 10;
    GeneratedTranscript out;
    double t = 0.0;
    for (int i = 0; i < count; ++i) {
        // Speaker labels rotate; with three speakers, segment 4 is "Speaker 2".
        QString text = QStringLiteral("Speaker %1: ").arg(i % speakers + 1);
        // Segment 0 is skipped, so the first repeated phrase appears at segment 20.
        if (i != 0 && i % 20 == 0 && includeRepeatedPhrases)
            text += kRepeatedPhrases[i % 8] + QStringLiteral(". ");
        text += QStringLiteral("Discussing ") + kTopics[(i / block) % 10] + QStringLiteral(". ");
        text += QStringLiteral("Point %1 of the discussion. ").arg(i + 1);
        // Every tenth segment from 0 is a key moment: 50 segments give moments at 0, 50, 100, 150
        // and 200 s.
        if (i % 10 == 0)
            text += QStringLiteral("[KEY MOMENT] ");
        out.segments.append(TranscriptSegment(text, t, t + 5.0, i));
        // The text sent to the service: each segment is prefixed by its start time and followed by
        // a blank line.
        out.text += QStringLiteral("[") + formatTime(t) + QStringLiteral("] ") + text + QStringLiteral("\n\n");
        // Ground truth takes the segment's start time; matching compares only that timestamp.
        if (i % 10 == 0)
            out.groundTruth.append(AIKeyMoment(t, QStringLiteral("Key moment: ") + text, {QStringLiteral("important")}, text));
        t += 5.0;
    }
    return out;
}

// Greedy matching in the order of the originals. Each original takes the nearest extracted moment
// that is still free, and an extracted moment is used at most once. Earlier originals win: with
// originals at 0 and 10 and one extraction at 6, the original at 0 takes it (error 6) and the
// original at 10 stays unmatched.
KeyMomentsTestUtility::Matching KeyMomentsTestUtility::matchKeyMoments(const QList<AIKeyMoment>& originals,
                                                                       const QList<AIKeyMoment>& extracted)
{
    Matching result;
    result.unmatchedOriginals = originals;
    result.unmatchedExtracted = extracted;
    for (const AIKeyMoment& original : originals) {
        if (result.unmatchedExtracted.isEmpty())
            continue;
        int best = -1;
        double bestError = std::numeric_limits<double>::infinity();
        for (int i = 0; i < result.unmatchedExtracted.size(); ++i) {
            const double error = std::abs(result.unmatchedExtracted[i].timestamp - original.timestamp);
            // The strict comparison keeps the earlier extracted moment when two errors tie.
            if (error < bestError) {
                bestError = error;
                best = i;
            }
        }
        // Errors up to and including 10 s match; 10.5 s does not.
        if (best < 0 || bestError > matchLimitSeconds)
            continue;
        result.pairs.append({original, result.unmatchedExtracted[best]});
        result.unmatchedExtracted.removeAt(best);
        // Removes the first unmatched original with this timestamp. When timestamps repeat, the
        // removed entry may be a twin of this one, but the counts stay right.
        for (int i = 0; i < result.unmatchedOriginals.size(); ++i) {
            if (result.unmatchedOriginals[i].timestamp == original.timestamp) {
                result.unmatchedOriginals.removeAt(i);
                break;
            }
        }
    }
    return result;
}

KeyMomentsTestUtility::TestResult KeyMomentsTestUtility::runTest(const TestCase& testCase, bool useSimplifiedQuoteMatching,
                                                                 bool useChunking, const std::optional<QString>& projectID,
                                                                 int audioTrack)
{
    // The user's key-moments settings come back when the run ends, whatever happens.
    SettingsRestorer restoreSettings(m_settings);
    // The service's in-memory options from before the run are read here; the restorer only handles
    // stored settings.
    const bool previousSimplified = m_service.useSimplifiedQuoteMatching();
    const bool previousChunking = m_service.useChunking();
    // Quote matching is off for every run. Only the simplified variant and chunking follow the
    // arguments.
    m_service.setUseQuoteMatching(false);
    m_service.setUseSimplifiedQuoteMatching(useSimplifiedQuoteMatching);
    m_service.setUseChunking(useChunking);
    // Called after the three setters so the run's own values are the baseline. Calling it earlier
    // would make the run's setup count as a user change.
    restoreSettings.noteRunValues();

    const GeneratedTranscript generated =
        generateTestTranscript(testCase.transcriptLength, testCase.speakerCount, testCase.includeRepeatedPhrases);

    QString transcript = generated.text;
    QString sendProjectId;
    std::optional<QString> syntheticProject;
    QElapsedTimer clock;
    // Without a project id, a synthetic project with a random uppercase id receives the generated
    // segments. A failed save is only logged, and extraction still runs on the text.
    if (!projectID || projectID->isEmpty()) {
        sendProjectId = QStringLiteral("test_project_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        syntheticProject = sendProjectId;
        if (!m_store.saveTranscriptSegments || !m_store.saveTranscriptSegments(sendProjectId, audioTrack, generated.segments))
            logLine(QStringLiteral("❌ Failed to save test segments to database"));
        // In this branch the timer starts after the save, so storage time is not counted. In the
        // other branch it starts before the fetch, so fetch time is counted.
        clock.start();
    } else {
        clock.start();
        sendProjectId = *projectID;
        logLine(QStringLiteral("Getting actual transcript for project %1, track %2").arg(sendProjectId).arg(audioTrack));
        // If there is no getter, or it returns nothing or empty text, the generated text is used.
        // Ground truth always comes from the generated transcript.
        const std::optional<QString> actual =
            m_store.getRawTranscript ? m_store.getRawTranscript(sendProjectId, audioTrack) : std::nullopt;
        if (actual && !actual->isEmpty())
            transcript = *actual;
    }

    QList<AIKeyMoment> extracted;
    try {
        // All sections are flattened into one list. A KeyMomentsError or std::exception is logged
        // and leaves the list empty.
        const AIKeyMomentSections sections = m_service.extractKeyMoments(transcript, sendProjectId, audioTrack, std::nullopt);
        for (const AIKeyMomentSection& section : sections)
            extracted.append(section.moments);
    } catch (const KeyMomentsError& error) {
        logLine(QStringLiteral("❌ Error extracting key moments: ") + error.errorDescription());
    } catch (const std::exception& error) {
        logLine(QStringLiteral("❌ Error extracting key moments: ") + QString::fromUtf8(error.what()));
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    // Only a project this run created is removed; a caller's project is left alone.
    if (syntheticProject && m_store.removeTestProject)
        m_store.removeTestProject(*syntheticProject, audioTrack);
    // The service goes back to the user's settings: those from before the run, or those the user
    // chose while it ran.
    const QStringList userChanged = restoreSettings.keysTheUserChanged();
    const QString simplifiedKey = KeyMomentsService::useSimplifiedQuoteMatchingKey;
    const QString chunkingKey = KeyMomentsService::useChunkingKey;
    // For a key the user changed mid-run, the service takes the stored value, falling back to the
    // pre-run value if the key is absent. For other keys it takes the pre-run value.
    m_service.setUseSimplifiedQuoteMatching(userChanged.contains(simplifiedKey)
                                                ? m_settings.boolValue(simplifiedKey, previousSimplified)
                                                : previousSimplified);
    m_service.setUseChunking(userChanged.contains(chunkingKey) ? m_settings.boolValue(chunkingKey, previousChunking)
                                                               : previousChunking);

    const Matching matching = matchKeyMoments(generated.groundTruth, extracted);
    TestResult result{testCase, seconds, generated.groundTruth, extracted, matching.pairs, matching.unmatchedOriginals,
                      matching.unmatchedExtracted};
    // Kept for generateDetailedReport, which reports the most recent run.
    m_lastResult = result;
    return result;
}

QString KeyMomentsTestUtility::generateDetailedReport() const
{
    return detailedReport(m_lastResult);
}

int KeyMomentsTestUtility::reportLength(const QString& report)
{
    return characterCount(report);
}

// Builds the Markdown report: configuration, metrics, summary, unmatched lists, the five largest
// errors, and recommendations.
QString KeyMomentsTestUtility::detailedReport(const std::optional<TestResult>& result)
{
    if (!result)
        return QStringLiteral("# No Test Results Available\n\nPlease run a test first to generate a detailed report.");
    const TestResult& r = *result;
    const TestCase& c = r.testCase;
    logLine(QStringLiteral("Generating detailed test report for test case: ") + c.name);
    const QString length = TestCase::lengthName(c.transcriptLength);
    QString text = QStringLiteral("# Key Moments Extraction Test Report\n\n## Test Configuration\n- Test Case: ") + c.name;
    // Integer minutes from nominalSeconds, e.g. long gives 5400 / 60 = 90.
    text += QStringLiteral("\n- Transcript Length: %1 (%2 minutes)\n- Speaker Count: %3")
                .arg(length)
                .arg(TestCase::nominalSeconds(c.transcriptLength) / 60)
                .arg(c.speakerCount);
    text += QStringLiteral("\n- Repeated Phrases: ") + (c.includeRepeatedPhrases ? QStringLiteral("Yes") : QStringLiteral("No"));
    // Each .arg applies only to the literal just before it, because a member call binds tighter
    // than +. So %1 and %2 there receive the matched and original counts.
    text += QStringLiteral("\n- Processing Time: ") + fixed(r.processingTimeSeconds, 2)
            + QStringLiteral(" seconds\n\n## Accuracy Metrics\n- Match Rate: ") + fixed(r.matchRate(), 1)
            + QStringLiteral("% (%1/%2 moments matched)\n- Average Timestamp Error: ")
                  .arg(r.matchedPairs.size())
                  .arg(r.originalKeyMoments.size());
    text += fixed(r.averageTimestampError(), 2) + QStringLiteral(" seconds\n- Maximum Timestamp Error: ")
            + fixed(r.maximumTimestampError(), 2) + QStringLiteral(" seconds\n- Percentage Within 2s Threshold: ")
            + fixed(r.percentageWithinThreshold(), 1);
    text += QStringLiteral("%\n\n## Summary\nThis test evaluated the key moments extraction functionality using a %1 transcript "
                           "with %2 speaker(s). The extraction process %3 repeated phrases.\n\nThe test generated %4 ground "
                           "truth key moments and extracted %5 moments. Of these, %6 were successfully matched, resulting in "
                           "a match rate of ")
                .arg(length)
                .arg(c.speakerCount)
                .arg(c.includeRepeatedPhrases ? QStringLiteral("included") : QStringLiteral("did not include"))
                .arg(r.originalKeyMoments.size())
                .arg(r.extractedKeyMoments.size())
                .arg(r.matchedPairs.size())
            + fixed(r.matchRate(), 1) + QStringLiteral("%.\n\n## Unmatched Original Moments: ")
            + QString::number(r.unmatchedOriginals.size());
    if (!r.unmatchedOriginals.isEmpty()) {
        text += QStringLiteral("\n\nUnmatched original moments (ground truth moments that were not found in the extraction):")
                + momentItems(r.unmatchedOriginals);
    }
    text += QStringLiteral("\n\n## Unmatched Extracted Moments: ") + QString::number(r.unmatchedExtracted.size());
    if (!r.unmatchedExtracted.isEmpty()) {
        text += QStringLiteral("\n\nUnmatched extracted moments (moments found by the AI that don't match any ground truth):")
                + momentItems(r.unmatchedExtracted);
    }
    text += QStringLiteral("\n\n## Matched Pairs with Largest Timestamp Errors");
    if (r.matchedPairs.isEmpty()) {
        text += QStringLiteral("\n\nNo matched pairs found.");
    } else {
        // A stable sort on a copy, ordered by falling error; equal errors keep matching order, and
        // only the first five are printed.
        QList<MatchedPair> sorted = r.matchedPairs;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const MatchedPair& a, const MatchedPair& b) { return a.error() > b.error(); });
        for (int i = 0; i < std::min<int>(5, sorted.size()); ++i) {
            const MatchedPair& pair = sorted[i];
            text += QStringLiteral("\n\nOriginal: [") + formatTime(pair.original.timestamp) + QStringLiteral("] ")
                    + firstCharacters(pair.original.description, 100) + QStringLiteral("...");
            text += QStringLiteral("\nExtracted: [") + formatTime(pair.extracted.timestamp) + QStringLiteral("] ")
                    + firstCharacters(pair.extracted.description, 100) + QStringLiteral("...");
            text += QStringLiteral("\nError: ") + fixed(pair.error(), 2) + QStringLiteral(" seconds");
        }
    }
    text += QStringLiteral("\n\n## Recommendations");
    const double rate = r.matchRate();
    // No originals, or a rate below 50, gives the "very low" note; 50 up to but not including 80
    // gives "moderate"; 80 or more adds nothing.
    if (r.originalKeyMoments.isEmpty() || rate < 50.0)
        text += QStringLiteral("\n- The match rate is very low. Consider improving the AI prompt or transcript formatting.");
    else if (rate < 80.0)
        text += QStringLiteral("\n- The match rate is moderate. Consider fine-tuning the AI prompt for better key moment identification.");
    // Skipped when nothing matched, since the average would be a meaningless 0.
    if (!r.matchedPairs.isEmpty()) {
        const double average = r.averageTimestampError();
        if (average > 5.0)
            text += QStringLiteral("\n- Timestamp accuracy is poor. Consider enabling quote matching to improve timestamp precision.");
        else if (average > 2.0)
            text += QStringLiteral("\n- Timestamp accuracy could be improved. Review the quote matching algorithm for potential enhancements.");
    }
    // Integer division: with 30 originals, 11 or more unmatched triggers the note. With 2
    // originals the limit is 0, so any unmatched one triggers it.
    if (r.originalKeyMoments.size() / 3 < r.unmatchedOriginals.size())
        text += QStringLiteral("\n- Many ground truth moments were not found. The AI may be missing important content.");
    if (r.extractedKeyMoments.size() / 3 < r.unmatchedExtracted.size())
        text += QStringLiteral("\n- The AI is generating many moments that don't match ground truth. Consider refining the prompt to "
                               "focus on more relevant content.");
    logLine(QStringLiteral("Generated test report with %1 characters").arg(characterCount(text)));
    return text;
}

} // namespace zelvora
