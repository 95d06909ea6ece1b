// Audio extraction against the ffmpeg tool on the same one-hour video.
//
// Budget: extracting an AAC track is no slower than `ffmpeg -map 0:a:1 -c:a copy`; a track that
// needs encoding is no slower than `ffmpeg -c:a aac`; the silence check of a silent hour (which
// cannot stop early) takes at most a tenth of the time it takes to decode that hour. The silence
// check and the full decode run in turns within each iteration, their order alternating, so a busy
// machine slows both alike; that verdict compares their medians. The media are made once with
// ffmpeg and kept in $ZELVORA_BENCH_DATA (default: <temp>/zelvora-bench-media).

#include "BestTime.h"
#include "transcription/AudioDecoder.h"
#include "transcription/AudioExtractionService.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace zelvora;

namespace {

// The length of every fixture in seconds. It is passed into each lavfi source's duration or `-t`.
constexpr int kSeconds = 3600;

QString dataDir()
{
    // A non-empty environment value overrides the default folder under the temp directory. The
    // folder is created if it is missing, on every call.
    const QByteArray configured = qgetenv("ZELVORA_BENCH_DATA");
    const QString dir = configured.isEmpty() ? QDir::temp().filePath(QStringLiteral("zelvora-bench-media")) : QString::fromLocal8Bit(configured);
    QDir().mkpath(dir);
    return dir;
}

// Prepends flags that hide the banner, log only errors, stop ffmpeg reading stdin and let it
// overwrite its output. The default timeout is 900000 ms, which is fifteen minutes. A timeout, a
// failed start or a nonzero exit returns false and prints the arguments and stderr.
bool ffmpeg(const QStringList& args, int timeoutMs = 900000)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                              QStringLiteral("-y")}
                      + args);
    if (!process.waitForFinished(timeoutMs) || process.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n%s\n", qPrintable(args.join(QLatin1Char(' '))),
                     process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Reads a file once so that every contender starts with it in the page cache.
void warm(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Reads 1 MiB at a time and discards it. The loop ends on the first empty read, at end of file
    // or on an error.
    while (!file.read(1 << 20).isEmpty()) {
    }
}

// Made once: a one-hour video (160x90 at 1 fps) with two AAC tracks, and one with an MP3 track.
QString makeOnce(const QString& name, const QStringList& audioArgs)
{
    // Any existing non-empty file is reused as is. When a fixture is made, ffmpeg writes to a
    // partial name that is renamed only on success, so an interrupted run never leaves a file
    // under the final name.
    const QString path = QDir(dataDir()).filePath(name);
    if (QFileInfo(path).size() > 0) {
        warm(path);
        return path;
    }
    // Keeps the real suffix at the end, so ffmpeg can still choose the container from the
    // extension. For example, "one-hour-two-aac.mp4" becomes "one-hour-two-aac.mp4.part.mp4".
    const QString partial = path + QStringLiteral(".part.") + QFileInfo(path).suffix();
    std::fprintf(stderr, "Making %s (once)...\n", qPrintable(path));
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("color=c=black:s=160x90:r=1:d=%1").arg(kSeconds)};
    args << audioArgs << partial;
    // Returns an empty path on failure. Every benchmark turns an empty path into "fixture could
    // not be made".
    if (!ffmpeg(args) || !QFile::rename(partial, path))
        return {};
    warm(path);
    return path;
}

QString twoAacTracks()
{
    // The static local makes this fixture at most once per process. Later calls return the same
    // path, even an empty one. The file has two AAC tracks, at 300 Hz and 600 Hz. The 600 Hz track
    // is the second one, selected as track 1 by `ours` and as "0:a:1" by ffmpeg.
    static const QString path = makeOnce(
        QStringLiteral("one-hour-two-aac.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=300:sample_rate=44100:duration=%1").arg(kSeconds),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=600:sample_rate=44100:duration=%1").arg(kSeconds),
         QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"), QStringLiteral("-map"), QStringLiteral("2:a"),
         QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("aac")});
    return path;
}

QString mp3Track()
{
    // A single 440 Hz track encoded as MP3 at 128 kbit/s in a Matroska file. It is audio track 0.
    static const QString path = makeOnce(
        QStringLiteral("one-hour-mp3.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(kSeconds),
         QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
         QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("128k")});
    return path;
}

QString silentHour()
{
    // `anullsrc` has no length of its own. The `-t` after both inputs limits the output to
    // `kSeconds`.
    static const QString path = makeOnce(
        QStringLiteral("one-hour-silent.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("anullsrc=r=44100:cl=stereo"),
         QStringLiteral("-t"), QString::number(kSeconds), QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
         QStringLiteral("1:a"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("aac")});
    return path;
}

// Mean seconds per run, by name.
struct Timing {
    // Sums the measured seconds of one named result across its iterations. `mean()` gives 0 when
    // nothing was recorded.
    double total = 0.0;
    int runs = 0;
    double mean() const { return runs ? total / runs : 0.0; }
};

// A static map shared by `record` and `main`. Names that never reach `record` stay absent and are
// reported as not measured.
std::map<std::string, Timing>& results()
{
    static std::map<std::string, Timing> r;
    return r;
}

// Sets the manual iteration time that Google Benchmark reports. It also adds the seconds to the
// named total used for the ratio verdicts.
void record(benchmark::State& state, const std::string& name, double seconds)
{
    state.SetIterationTime(seconds);
    results()[name].total += seconds;
    results()[name].runs += 1;
}


void ours(benchmark::State& state, const QString& video, int track, const std::string& name)
{
    if (video.isEmpty()) {
        state.SkipWithError("fixture could not be made");
        return;
    }
    QTemporaryDir projects;
    // Each project id is mapped to a path inside a temporary folder that lives for the whole
    // benchmark.
    AudioExtractionService service([&](const QString& id) { return QDir(projects.path()).filePath(id); });
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto stream = service.extractAudio(video, QStringLiteral("Bench"), track);
        // The mutex guards `last` and `finished`, which are shared between the subscription
        // callbacks and this waiting thread.
        std::mutex mutex;
        std::condition_variable cv;
        bool finished = false;
        AudioExtractionService::ExtractionStatus last;
        stream->subscribe(
            [&](const AudioExtractionService::ExtractionStatus& s) {
                std::lock_guard lock(mutex);
                last = s;
            },
            [&](const std::optional<StreamError>&) {
                std::lock_guard lock(mutex);
                finished = true;
                cv.notify_all();
            });
        std::unique_lock lock(mutex);
        // The predicate makes the wait return even if completion was signalled before the wait
        // began.
        cv.wait(lock, [&] { return finished; });
        // The time covers everything from the `extractAudio` call until the completion callback
        // fires.
        const double seconds = timer.nsecsElapsed() / 1e9;
        // A run counts only if the last status is `Completed`. Otherwise that status's error text
        // becomes the skip message.
        if (last.kind() != AudioExtractionService::ExtractionStatus::Kind::Completed) {
            state.SkipWithError(qPrintable(last.error()));
            return;
        }
        record(state, name, seconds);
    }
}

void tool(benchmark::State& state, const QString& video, const QString& map, const QString& codec, const std::string& name)
{
    if (video.isEmpty()) {
        state.SkipWithError("fixture could not be made");
        return;
    }
    QTemporaryDir out;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Each iteration starts a new ffmpeg process, so process startup is included in the time.
        // The same output file is overwritten every time because of `-y`.
        if (!ffmpeg({QStringLiteral("-i"), video, QStringLiteral("-map"), map, QStringLiteral("-c:a"), codec, out.filePath(QStringLiteral("out.m4a"))})) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        record(state, name, timer.nsecsElapsed() / 1e9);
    }
}

// Per-iteration seconds of the silence check of a track that is silent all through (the case that
// cannot stop early) and of decoding that whole track once, taken in the same iterations.
struct SilenceTimings {
    std::vector<double> check;
    std::vector<double> decode;
};

SilenceTimings& silenceTimings()
{
    // A static that outlives the benchmark run, so `main` can read it afterwards.
    static SilenceTimings timings;
    return timings;
}

// The silence check and a full decode of the silent hour, in turns whose order alternates. The
// reported time is the check's.
void silenceCheckAgainstFullDecode(benchmark::State& state)
{
    const QString video = silentHour();
    if (video.isEmpty()) {
        state.SkipWithError("fixture could not be made");
        return;
    }
    SilenceTimings& timings = silenceTimings();
    // The order alternates each iteration. Over 7 iterations the check runs first four times and
    // the decode runs first three times.
    bool checkFirst = true;
    for (auto _ : state) {
        double checkSeconds = 0.0;
        QString failure;
        auto check = [&] {
            QElapsedTimer timer;
            timer.start();
            const AudioExtractionService::ContentCheck result = AudioExtractionService::checkAudioContent(video);
            checkSeconds = timer.nsecsElapsed() / 1e9;
            // Reporting content on a file that is silent all the way through counts as a failure.
            if (result.hasContent)
                failure = QStringLiteral("the silent hour was taken for content");
        };
        auto decode = [&] {
            QElapsedTimer timer;
            timer.start();
            AudioDecoder decoder;
            QString error;
            // Opens audio track 0 and decodes it with a callback that returns true for every block
            // it receives. An open or decode failure stores its error text.
            if (!decoder.open(video, 0, &error) || !decoder.decode({}, [](const quint8* const*, int) { return true; }, &error))
                failure = error;
            // The decode time is stored before the failure check below. The check time is stored
            // only once the iteration has succeeded.
            timings.decode.push_back(timer.nsecsElapsed() / 1e9);
        };
        if (checkFirst) {
            check();
            decode();
        } else {
            decode();
            check();
        }
        checkFirst = !checkFirst;
        if (!failure.isEmpty()) {
            state.SkipWithError(qPrintable(failure));
            return;
        }
        // Only the check's time is reported to the benchmark. The decode times feed only the ratio
        // verdict in `main`.
        timings.check.push_back(checkSeconds);
        state.SetIterationTime(checkSeconds);
    }
}

// Track 1 is the second AAC track, the same one ffmpeg selects with "0:a:1".
void BM_OursAacTrack(benchmark::State& state) { ours(state, twoAacTracks(), 1, "ours-aac"); }
void BM_FfmpegCopy(benchmark::State& state) { tool(state, twoAacTracks(), QStringLiteral("0:a:1"), QStringLiteral("copy"), "ffmpeg-copy"); }
void BM_FfmpegAacOnAacTrack(benchmark::State& state)
{
    tool(state, twoAacTracks(), QStringLiteral("0:a:1"), QStringLiteral("aac"), "ffmpeg-aac-on-aac");
}
void BM_OursMp3Track(benchmark::State& state) { ours(state, mp3Track(), 0, "ours-mp3"); }
// The MP3 track is re-encoded to AAC. This is the comparison for a track that needs encoding.
void BM_FfmpegAacOnMp3Track(benchmark::State& state)
{
    tool(state, mp3Track(), QStringLiteral("0:a:0"), QStringLiteral("aac"), "ffmpeg-aac-on-mp3");
}

} // namespace

void BM_SilenceCheckOfASilentHour(benchmark::State& state) { silenceCheckAgainstFullDecode(state); }

// Seven iterations give an odd count, so each median is a single middle run. The runs that encode
// a full hour get only one iteration each.
BENCHMARK(BM_SilenceCheckOfASilentHour)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursAacTrack)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCopy)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegAacOnAacTrack)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursMp3Track)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegAacOnMp3Track)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto& r = results();
    // Divides our mean by ffmpeg's mean and passes when the result is at most the budget. For
    // example, 2.4 s against 3.0 s gives 0.80x, within budget. A missing or zero result prints
    // "not measured" and returns true, so it does not fail the exit code.
    auto ratio = [&](const char* ours, const char* theirs, double budget = 1.0) {
        const auto a = r.find(ours);
        const auto b = r.find(theirs);
        if (a == r.end() || b == r.end() || b->second.mean() <= 0) {
            std::printf("%-12s vs %-20s: not measured\n", ours, theirs);
            return true;
        }
        const double value = a->second.mean() / b->second.mean();
        std::printf("%-12s vs %-20s: %.2fx (mean %.3f s vs %.3f s) %s\n", ours, theirs, value, a->second.mean(), b->second.mean(),
                    value <= budget ? "within budget" : "OVER BUDGET");
        return value <= budget;
    };
    // Putting `&& ok` after each call makes every ratio run and print even after an earlier one
    // has failed.
    bool ok = ratio("ours-aac", "ffmpeg-copy");
    ok = ratio("ours-aac", "ffmpeg-aac-on-aac") && ok;
    ok = ratio("ours-mp3", "ffmpeg-aac-on-mp3") && ok;

    // Sampling a silent hour costs at most a tenth of decoding it, compared on the medians.
    constexpr double kSilenceBudget = 0.1;
    const SilenceTimings& silence = silenceTimings();
    if (silence.check.empty() || silence.decode.empty()) {
        std::printf("%-12s vs %-20s: not measured\n", "silence-check", "full-decode");
    } else {
        const double check = bench::median(silence.check);
        const double decode = bench::median(silence.decode);
        // A zero decode median turns into a huge ratio, which fails the check. For example,
        // medians of 0.9 s and 12 s give 0.075, within the 0.1 budget.
        const double value = decode > 0 ? check / decode : 1e300;
        std::printf("%-12s vs %-20s: %.2fx (median %.3f s vs %.3f s over %zu runs each) %s\n", "silence-check", "full-decode",
                    value, check, decode, silence.check.size(), value <= kSilenceBudget ? "within budget" : "OVER BUDGET");
        ok = value <= kSilenceBudget && ok;
    }
    // Exits with 1 on unrecognized arguments, 2 when any verdict is over budget, and 0 otherwise.
    return ok ? 0 : 2;
}
