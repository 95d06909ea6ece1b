// The transcript pane during playback and search, over a 20k-line transcript.
//
// Budgets: the current-line lookup of one playback tick (current rows and the row to follow)
// under 1 microsecond; the whole tick of the list model (lookup plus the row updates) is reported
// too. A search over all 20k lines is reported (it runs once per Return, not per tick).

#include "transcript_store/TranscriptLine.h"
#include "workspace/TranscriptLineListModel.h"
#include "workspace/TranscriptLineTimes.h"
#include "workspace/TranscriptSearch.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace zelvora;

namespace {

constexpr int kLines = 20000;

QList<TranscriptLine> makeLines()
{
    QList<TranscriptLine> lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i)
        lines << TranscriptLine(QStringLiteral("Line %1 of the interview, where the speaker explains the plan").arg(i), i * 2.5);
    return lines;
}

QStringList textsOf(const QList<TranscriptLine>& lines)
{
    QStringList texts;
    for (const auto& line : lines)
        texts << line.text;
    return texts;
}

void BM_CurrentLineLookup(benchmark::State& state)
{
    const TranscriptLineTimes times = TranscriptLineTimes::fromLines(makeLines());
    double t = 0;
    // Time moves by 0.1 s per iteration, so successive lookups walk through the transcript instead
    // of repeating one line.
    for (auto _ : state) {
        benchmark::DoNotOptimize(times.currentRows(t));
        benchmark::DoNotOptimize(times.followIndex(t));
        t += 0.1;
        // Wraps to 0 once past kLines * 2.5 = 50000 s, the span the lines cover, so the sweep
        // restarts at the first line.
        if (t > kLines * 2.5)
            t = 0;
    }
}
BENCHMARK(BM_CurrentLineLookup);

void BM_ListModelTick(benchmark::State& state)
{
    TranscriptLineListModel model;
    model.setLines(makeLines(), true);
    // Called once with the last row before timing, so every tick measures the same model state as
    // the tick loop in main.
    model.ensureVisible(kLines - 1);
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.setCurrentTime(t));
        t += 0.1;
        if (t > kLines * 2.5)
            t = 0;
    }
}
BENCHMARK(BM_ListModelTick);

void BM_Search(benchmark::State& state)
{
    const QStringList texts = textsOf(makeLines());
    for (auto _ : state)
        benchmark::DoNotOptimize(TranscriptSearch::findMatches(texts, QStringLiteral("Plan")));
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    const auto lines = makeLines();
    const TranscriptLineTimes times = TranscriptLineTimes::fromLines(lines);
    constexpr int kTicks = 2000000;
    long long sink = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kTicks; ++i) {
        // kLines * 25 = 500000 steps of 0.1 s cover the same 0 to 49999.9 s span; at i = 500000
        // the time returns to 0.
        const double t = (i % (kLines * 25)) * 0.1;
        // The results are summed into sink, which is printed at the end, so the compiler cannot
        // drop the lookups as unused.
        sink += times.currentRows(t).first + times.followIndex(t);
    }
    // Total nanoseconds over the tick count, divided by 1000, gives microseconds per tick; 400 ms
    // over 2000000 ticks is 0.2 us.
    const double lookupUs = static_cast<double>(timer.nsecsElapsed()) / kTicks / 1000.0;

    TranscriptLineListModel model;
    model.setLines(lines, true);
    model.ensureVisible(kLines - 1);
    constexpr int kModelTicks = 200000;
    timer.restart();
    for (int i = 0; i < kModelTicks; ++i)
        sink += model.setCurrentTime((i % (kLines * 25)) * 0.1);
    const double tickUs = static_cast<double>(timer.nsecsElapsed()) / kModelTicks / 1000.0;

    const QStringList texts = textsOf(lines);
    constexpr int kSearches = 20;
    timer.restart();
    for (int i = 0; i < kSearches; ++i)
        sink += TranscriptSearch::findMatches(texts, QStringLiteral("Plan")).size();
    const double searchMs = static_cast<double>(timer.nsecsElapsed()) / kSearches / 1e6;

    // Only the lookup has a budget; the model tick and the search are printed, and only a lookup
    // miss makes the exit code 1.
    const bool ok = lookupUs < 1.0;
    std::printf("current-line lookup over %d lines: %.3f us per tick (budget 1 us): %s\n", kLines, lookupUs, ok ? "PASS" : "MISS");
    std::printf("list model tick (lookup and row updates): %.3f us\n", tickUs);
    std::printf("search over %d lines: %.2f ms per search\n", kLines, searchMs);
    std::printf("(checksum %lld)\n", sink);
    return ok ? 0 : 1;
}
