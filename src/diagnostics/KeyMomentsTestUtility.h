#pragma once

#include "key_moments/AIKeyMoment.h"
#include "transcript_store/TranscriptSegment.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace zelvora {

class KeyMomentsService;
class SettingsStore;

// Measures how well key-moment extraction finds moments whose times are known: a synthetic
// transcript marks every tenth segment as a key moment, the service extracts moments from it (or
// from a project's own transcript), and the moments found are matched to the marked ones by time.
// A run restores the key-moments settings it changed and removes the synthetic project it stored.
class KeyMomentsTestUtility {
public:
    struct TestCase {
        enum class TranscriptLength { shortLength, medium, longLength, veryLong };
        QString name;
        TranscriptLength transcriptLength = TranscriptLength::shortLength;
        qint64 speakerCount = 1;
        bool includeRepeatedPhrases = false;

        static QString lengthName(TranscriptLength length); // "short", "medium", "long", "veryLong"
        static int segmentCount(TranscriptLength length);   // 50, 300, 900, 1800
        static int nominalSeconds(TranscriptLength length); // 300, 1800, 5400, 10800
    };

    struct MatchedPair {
        AIKeyMoment original;
        AIKeyMoment extracted;
        double error() const;
    };

    struct Matching {
        QList<MatchedPair> pairs;
        QList<AIKeyMoment> unmatchedOriginals;
        QList<AIKeyMoment> unmatchedExtracted;
    };

    struct TestResult {
        TestCase testCase;
        double processingTimeSeconds = 0.0;
        QList<AIKeyMoment> originalKeyMoments;
        QList<AIKeyMoment> extractedKeyMoments;
        QList<MatchedPair> matchedPairs;
        QList<AIKeyMoment> unmatchedOriginals;
        QList<AIKeyMoment> unmatchedExtracted;

        double matchRate() const;
        double averageTimestampError() const;
        double maximumTimestampError() const;
        double percentageWithinThreshold() const;
    };

    struct GeneratedTranscript {
        QString text;
        TranscriptSegments segments;
        QList<AIKeyMoment> groundTruth;
    };

    // Where the synthetic segments go; set at composition time (a temporary store in the app).
    struct TranscriptStore {
        std::function<bool(const QString& projectId, int track, const TranscriptSegments&)> saveTranscriptSegments;
        std::function<std::optional<QString>(const QString& projectId, int track)> getRawTranscript;
        // Removes what a run stored for a synthetic project (segments, key moments, backups).
        std::function<void(const QString& projectId, int track)> removeTestProject;
    };

    static constexpr double matchLimitSeconds = 10.0;
    static constexpr double accuracyThresholdSeconds = 2.0;

    KeyMomentsTestUtility(KeyMomentsService& service, SettingsStore& settings, TranscriptStore store);

    const QList<TestCase>& availableTestCases() const { return m_testCases; }
    const std::optional<TestResult>& lastTestResult() const { return m_lastResult; }

    // Runs one case; blocks while the service extracts, so callers run it off the GUI thread.
    // Never fails: a failed extraction gives an empty extracted list.
    TestResult runTest(const TestCase& testCase, bool useSimplifiedQuoteMatching, bool useChunking,
                       const std::optional<QString>& projectID, int audioTrack);
    QString generateDetailedReport() const;
    // The report of a given result (none: the text that asks for a run first).
    static QString detailedReport(const std::optional<TestResult>& result);
    // A report's length as the user sees it: characters as they appear on screen, so an emoji
    // or a letter with its combining accent counts once.
    static int reportLength(const QString& report);

    static GeneratedTranscript generateTestTranscript(TestCase::TranscriptLength length, qint64 speakerCount,
                                                      bool includeRepeatedPhrases);
    static Matching matchKeyMoments(const QList<AIKeyMoment>& originals, const QList<AIKeyMoment>& extracted);
    static QString formatTime(double seconds);

private:
    KeyMomentsService& m_service;
    SettingsStore& m_settings;
    TranscriptStore m_store;
    QList<TestCase> m_testCases;
    std::optional<TestResult> m_lastResult;
};

} // namespace zelvora
