// The assistant's own work around a question: building and encoding the chat-completions request
// for a long transcript, and saving and loading a long chat history.
//
// Budgets (absolute, on this machine): a request with a 2 MB transcript and ten history items is
// built and encoded in under 50 ms; a 5,000-message history is saved in under 500 ms and loaded
// in under 500 ms.

#include "assistant/ChatHistoryFile.h"
#include "assistant/ChatViewModel.h"
#include "assistant/OpenRouterService.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>

using namespace zelvora;

namespace {

// Sums the manually measured seconds of one named result over its iterations. `bytes` keeps only
// the output size of the latest iteration. `mean()` returns 0 when nothing was recorded, although
// `main` only reads entries that `record` created.
struct Timing {
    double total = 0.0;
    int runs = 0;
    qint64 bytes = 0;
    double mean() const { return runs ? total / runs : 0.0; }
};

// A function-local static map that `record` fills and `main` reads after the benchmarks finish. An
// entry exists only once `record` has run for that name, so a skipped benchmark leaves its name
// absent.
std::map<std::string, Timing>& results()
{
    static std::map<std::string, Timing> r;
    return r;
}

// The benchmarks are registered with `UseManualTime`, so `SetIterationTime` is what sets their
// reported time. The same seconds are also summed here for the budget check in `main`.
void record(benchmark::State& state, const std::string& name, double seconds, qint64 bytes)
{
    state.SetIterationTime(seconds);
    results()[name].total += seconds;
    results()[name].runs += 1;
    results()[name].bytes = bytes;
}

// About 2 MB of "[mm:ss] text" lines, as the chat builds them from stored segments.
QString twoMegabyteTranscript()
{
    // The reserve adds 200 characters of slack because the loop stops only after passing 2 MB, so
    // the last line can overshoot the target.
    QString text;
    text.reserve(2 * 1024 * 1024 + 200);
    int second = 0;
    // The size is counted in QString characters. The loop stops after the first line that brings
    // the text to 2 * 1024 * 1024 or more.
    while (text.size() < 2 * 1024 * 1024) {
        text += QStringLiteral("[%1:%2] And then the speaker explains the next step of the process in some detail.\n\n")
                    .arg(second / 60, 2, 10, QLatin1Char('0'))
                    .arg(second % 60, 2, 10, QLatin1Char('0'));
        // Lines are four seconds apart. For example, second 124 gives "[02:04]". The field width
        // of 2 is only a minimum, so once second / 60 reaches 100 the minute field grows to three
        // digits.
        second += 4;
    }
    return text;
}

// Even indexes become user questions and odd ones assistant answers. Timestamps are one second
// apart from the current UTC time. Each answer's timestamp list is whatever `detectTimestamps`
// finds in its text.
QList<Message> history(int count)
{
    QList<Message> messages;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            messages.append(Message::userQuestion(QStringLiteral("Question %1: what happens around the middle of the video?").arg(i),
                                                  start.addSecs(i)));
        } else {
            const QString answer = QStringLiteral("Answer %1: the demo starts at [12:30], the summary at [1:02:03], and the "
                                                  "questions at [58:10]. The speaker also mentions the budget twice.")
                                       .arg(i);
            messages.append(Message::assistantMessage(answer, AIServiceType::claude, start.addSecs(i),
                                                      ChatViewModel::detectTimestamps(answer)));
        }
    }
    return messages;
}

void BM_BuildAndEncodeRequest(benchmark::State& state)
{
    const QString transcript = twoMegabyteTranscript();
    QList<ChatHistoryItem> items;
    // `history(10)` ends at index 9, which is odd. So `items.last().text`, passed below as the
    // question, is an assistant answer.
    for (const Message& message : history(10))
        items.append(ChatHistoryItem{message.content, message.isUser});
    // The transcript and items are built before the loop. Only building the request and encoding
    // it compactly are timed.
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray body = QJsonDocument(OpenRouterService::chatRequestBody(
                                                  QStringLiteral("anthropic/claude-3-7-sonnet"), items.last().text, items, transcript))
                                    .toJson(QJsonDocument::Compact);
        // Keeps the encoded body observable, so its construction cannot be dropped as unused.
        benchmark::DoNotOptimize(body.data());
        record(state, "request-2MB", timer.nsecsElapsed() / 1e9, body.size());
    }
}

void BM_SaveHistory5k(benchmark::State& state)
{
    // The 5,000 messages are built once. Every iteration saves them into the same temporary
    // folder.
    const QList<Message> messages = history(5000);
    QTemporaryDir folder;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const ChatHistoryFile::SaveResult result = ChatHistoryFile::save(folder.path(), messages);
        // The elapsed time is read before the result is checked, so the error handling and the
        // file-size lookup below are not timed.
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!result.ok) {
            state.SkipWithError(qPrintable(result.error));
            return;
        }
        record(state, "save-5k", seconds, QFileInfo(result.path).size());
    }
}

void BM_LoadHistory5k(benchmark::State& state)
{
    QTemporaryDir folder;
    // The file is written once before the loop, so only loading is timed. If the write fails, the
    // benchmark is skipped and `main` reports "load-5k" as not measured.
    if (!ChatHistoryFile::save(folder.path(), history(5000)).ok) {
        state.SkipWithError("history could not be written");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const ChatHistoryFile::LoadResult result = ChatHistoryFile::load(folder.path());
        const double seconds = timer.nsecsElapsed() / 1e9;
        // A run counts only if the outcome is `loaded` and all 5,000 messages come back. Anything
        // less skips the benchmark.
        if (result.outcome != ChatHistoryFile::LoadResult::Outcome::loaded || result.messages.size() != 5000) {
            state.SkipWithError("history did not load whole");
            return;
        }
        record(state, "load-5k", seconds, QFileInfo(result.path).size());
    }
}

} // namespace

// With manual time, each benchmark's reported time is the sum of the values passed to
// `SetIterationTime`, not the wall-clock time of the loop.
BENCHMARK(BM_BuildAndEncodeRequest)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveHistory5k)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHistory5k)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    bool ok = true;
    // Compares a result's mean with its budget in seconds. A missing result also fails the run.
    // For example, a mean of 0.040 s against 0.050 prints "mean 40.0 ms" and "within budget".
    auto check = [&](const char* name, double budgetSeconds) {
        const auto it = results().find(name);
        if (it == results().end()) {
            std::printf("%-12s: not measured\n", name);
            ok = false;
            return;
        }
        const double mean = it->second.mean();
        const bool within = mean <= budgetSeconds;
        std::printf("%-12s: mean %.1f ms for %.2f MB (budget %.0f ms) %s\n", name, mean * 1000.0,
                    it->second.bytes / (1024.0 * 1024.0), budgetSeconds * 1000.0, within ? "within budget" : "OVER BUDGET");
        ok = ok && within;
    };
    check("request-2MB", 0.050);
    check("save-5k", 0.500);
    check("load-5k", 0.500);
    // Exits with 1 on unrecognized arguments, 2 when any budget is exceeded or any result is
    // missing, and 0 otherwise.
    return ok ? 0 : 2;
}
