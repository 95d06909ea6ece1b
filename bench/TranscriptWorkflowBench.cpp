// Shaping stored segments into display lines (1k, 10k and 50k segments: the grouping alone and
// the whole road from the transcript database), and processing a completed cloud reply of 40k
// words end to end (reply file, sentence segments, store, verification).
//
// Budget: the grouping is linear, so its time per segment at 50k stays within 2x of that at 10k
// (a quadratic grouping is 5x; the 1k case fits the processor's caches and is only reported). Each case runs several times; the median counts. The
// program prints the figures and one verdict ("PASS"/"MISS") and exits non-zero on a miss.

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "transcript_store/TranscriptDatabase.h"
#include "workflow/TranscriptManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zelvora;

namespace {

double medianSeconds(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Speech-like segments: mostly 1.5 s apart, with every fifth one close behind its predecessor.
TranscriptSegments makeSegments(int count)
{
    TranscriptSegments list;
    list.reserve(count);
    double t = 0.0;
    for (int i = 0; i < count; ++i) {
        t += (i % 5 == 4) ? 0.04 : 1.5;
        list.append(TranscriptSegment(QStringLiteral("Segment %1 of the benchmark transcript.").arg(i), t, t + 1.2));
    }
    return list;
}

QJsonObject makeReply(int words)
{
    QJsonArray list;
    QStringList texts;
    for (int i = 0; i < words; ++i) {
        const QString text = (i % 12 == 11) ? QStringLiteral("end.") : QStringLiteral("word%1").arg(i);
        list.append(QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("start"), i * 300.0}, {QStringLiteral("end"), i * 300.0 + 250.0}});
        texts << text;
    }
    return {{QStringLiteral("id"), QStringLiteral("bench-reply")}, {QStringLiteral("status"), QStringLiteral("completed")},
            {QStringLiteral("text"), texts.join(QLatin1Char(' '))}, {QStringLiteral("words"), list}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setLogSink([](const QString&) {});
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).filePath(QStringLiteral("projects"));
    QDir().mkpath(root);
    TranscriptDatabase::Dependencies storeDeps;
    storeDeps.projectsDirectory = [root] { return root; };
    storeDeps.projectDirectory = [root](const QString& id) { return QDir(root).filePath(id); };
    storeDeps.runStartupTasks = false;
    storeDeps.startMaintenanceTimer = false;
    TranscriptDatabase store(storeDeps);
    SettingsStore settings;
    TranscriptManager::Dependencies deps;
    deps.database = &store;
    deps.projectDirectory = [root](const QString& id) { return QDir(root).filePath(id); };
    deps.settings = &settings;
    deps.runInBackground = [](std::function<void()>) {};
    TranscriptManager manager(deps);

    std::printf("%-44s %12s %14s\n", "case", "median ms", "us/segment");
    std::vector<double> perSegment;
    for (int count : {1000, 10000, 50000}) {
        const TranscriptSegments segments = makeSegments(count);
        std::size_t lines = 0;
        const double grouping = medianSeconds(11, [&] { lines = TranscriptManager::groupSegments(segments).size(); });
        perSegment.push_back(grouping / count);
        std::printf("%-44s %12.3f %14.4f  (%zu lines)\n", qPrintable(QStringLiteral("grouping %1 segments").arg(count)), grouping * 1e3,
                    grouping / count * 1e6, lines);
        const int track = count / 1000;
        store.saveTranscriptSegments(QStringLiteral("Bench"), track, segments);
        const double road = medianSeconds(5, [&] {
            store.resetTranscriptCache(QStringLiteral("Bench"), track);
            manager.getFormattedTranscript(QStringLiteral("Bench"), track);
        });
        std::printf("%-44s %12.3f %14.4f\n", qPrintable(QStringLiteral("display lines from the store, %1 segments").arg(count)),
                    road * 1e3, road / count * 1e6);
    }

    const QJsonObject reply = makeReply(40000);
    int run = 0;
    const double processing = medianSeconds(3, [&] {
        // A fresh track each run, so the duplicate guard never short-cuts the work.
        manager.saveAndProcessFullTranscript(QStringLiteral("Cloud"), run++, reply);
    });
    std::printf("%-44s %12.3f\n", "processing a 40k-word cloud reply", processing * 1e3);

    const double ratio = perSegment[2] / perSegment[1];
    const bool pass = ratio <= 2.0;
    std::printf("grouping time per segment, 50k vs 10k: %.2fx (budget 2x) %s\n", ratio, pass ? "PASS" : "MISS");
    return pass ? 0 : 1;
}
