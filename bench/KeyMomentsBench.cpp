// The key-moments engine on large inputs: quote matching of 200 quotes (half of them nowhere in
// the transcript) over a 10k-segment transcript, dividing 20k segments into chunks, and exporting
// 10k moments in each format.
//
// Budget: the quote matching takes under 100 ms. The other figures are reported.

#include "BestTime.h"
#include "key_moments/KeyMomentsExportHelper.h"
#include "key_moments/SimplifiedQuoteMatching.h"
#include "key_moments/TimeBasedChunkingService.h"
#include "platform/Log.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

using namespace zelvora;

namespace {

// Split on single spaces into a word list that the random segments draw from.
const QStringList vocabulary = QString::fromLatin1(
    "the a we you they this that here there now then really very quite just so and but or because "
    "engine video moment quote time track answer model section cut scene light sound voice camera "
    "great strange funny quick slow loud quiet happy angry early late first last next other same").split(' ');

// Each segment holds 6 to 16 random words, then a unique token such as "marker12.". Segments last
// 3.2 s and start every 3.5 s, so segment 2 spans 7.0 to 10.2 s, with 0.3 s gaps between segments.
TranscriptSegments makeTranscript(int count, std::mt19937& random)
{
    TranscriptSegments segments;
    segments.reserve(count);
    std::uniform_int_distribution<int> word(0, int(vocabulary.size()) - 1);
    std::uniform_int_distribution<int> length(6, 16);
    double t = 0.0;
    for (int i = 0; i < count; ++i) {
        QStringList words;
        const int n = length(random);
        for (int w = 0; w < n; ++w)
            words << vocabulary.at(word(random));
        words << QStringLiteral("marker%1.").arg(i);
        segments.append(TranscriptSegment(words.join(' '), t, t + 3.2));
        t += 3.5;
    }
    return segments;
}

} // namespace

using bench::milliseconds;

int main()
{
    setLogSink([](const QString&) {});
    // The fixed seed keeps the transcripts and quotes the same from run to run.
    std::mt19937 random(42);
    bool ok = true;

    // Quote matching.
    const TranscriptSegments transcript = makeTranscript(10000, random);
    QList<AIKeyMoment> moments;
    std::uniform_int_distribution<int> pick(0, int(transcript.size()) - 1);
    for (int i = 0; i < 200; ++i) {
        QString quote;
        if (i % 2 == 0) {
            // Even-indexed quotes are up to six tokens starting at the third token of a random
            // segment. A segment with only 6 words yields 5 tokens, the last of which is its
            // marker.
            const QStringList words = transcript.at(pick(random)).text.split(' ');
            quote = words.mid(2, 6).join(' ');
        } else {
            quote = QStringLiteral("nothing of this appears anywhere in the transcript %1").arg(i);
        }
        // Each moment's time is its index times 10 s. Every moment carries the single tag "story".
        moments.append(AIKeyMoment(i * 10.0, QStringLiteral("moment %1").arg(i), {QStringLiteral("story")}, quote));
    }
    SimplifiedQuoteMatching matcher;
    int matched = 0;
    // `matched` is the size of whatever list `matchQuotes` returns for all 200 quotes.
    const double matchMs = milliseconds([&] { matched = int(matcher.matchQuotes(moments, transcript).size()); });
    // With no moments at all, this times only the preparation of the transcript, as the printed
    // label says.
    const double indexMs = milliseconds([&] { matcher.matchQuotes({}, transcript); });
    QList<AIKeyMoment> unmatchedOnly, matchedOnly;
    for (int i = 0; i < moments.size(); ++i)
        (i % 2 ? unmatchedOnly : matchedOnly).append(moments.at(i));
    const double unmatchedMs = milliseconds([&] { matcher.matchQuotes(unmatchedOnly, transcript); });
    const double matchedMs = milliseconds([&] { matcher.matchQuotes(matchedOnly, transcript); });
    std::printf("  (preparing the transcript %.1f ms; matched quotes alone %.1f ms; unmatched alone %.1f ms)\n", indexMs, matchedMs, unmatchedMs);
    // Only the combined matching of all 200 quotes has a budget. The split timings are printed for
    // comparison.
    const bool matchOk = matchMs < 100.0;
    ok = ok && matchOk;
    std::printf("quote matching: 200 quotes (%d matched) over 10000 segments: %.1f ms (budget 100 ms) %s\n", matched, matchMs,
                matchOk ? "within budget" : "OVER BUDGET");

    // Chunking.
    const TranscriptSegments long20k = makeTranscript(20000, random);
    const TimeBasedChunkingService chunking;
    qsizetype chunks = 0;
    // Three runs instead of the default five, keeping the best.
    const double chunkMs = milliseconds([&] { chunks = chunking.divideIntoChunks(long20k, true).size(); }, 3);
    std::printf("chunking: 20000 segments into %lld chunk(s): %.1f ms\n", static_cast<long long>(chunks), chunkMs);

    // Exports.
    QList<KeyMomentsExportHelper::ExportableKeyMoment> exportable;
    for (int i = 0; i < 10000; ++i) {
        // There are 100 moments per section. Starts are 3.7 s apart and each moment is 8 s long,
        // so neighbouring moments overlap. Each summary contains "<", "&" and double quotes, which
        // XML text must escape.
        exportable.append(KeyMomentsExportHelper::ExportableKeyMoment(i, QStringLiteral("Section %1").arg(i / 100), i * 3.7, i * 3.7 + 8,
                                                                      QStringLiteral("Summary <%1> & \"quoted\" text").arg(i),
                                                                      QStringLiteral("story,funny")));
    }
    const struct {
        const char* name;
        std::function<QString()> make;
    } formats[] = {
        {"text", [&] { return KeyMomentsExportHelper::generateTextExport(exportable, QStringLiteral("Bench")); }},
        {"FCPXML", [&] { return KeyMomentsExportHelper::generateFCPXML(exportable, QStringLiteral("Bench")); }},
        {"XMEML", [&] { return KeyMomentsExportHelper::generatePremiereXML(exportable, QStringLiteral("Bench")); }},
        {"EDL", [&] { return KeyMomentsExportHelper::generateDaVinciEDL(exportable, QStringLiteral("Bench")); }},
    };
    for (const auto& format : formats) {
        qsizetype size = 0;
        // The size is counted in QString characters, and only the best of three runs is reported.
        const double ms = milliseconds([&] { size = format.make().size(); }, 3);
        std::printf("export %-6s: 10000 moments, %lld characters: %.1f ms\n", format.name, static_cast<long long>(size), ms);
    }
    std::printf("verdict: %s\n", ok ? "within budget" : "OVER BUDGET");
    // The exit code depends only on the quote-matching budget.
    return ok ? 0 : 2;
}
