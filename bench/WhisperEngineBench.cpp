// The on-device transcription road against whisper-cli run directly, on the same audio and model.
//
// Budget: the road (the track extracted from the video, converted to 16 kHz WAV, transcribed by
// the engine through the bridge, its JSON read into segments) takes no more than 1.1x the engine
// run directly on a ready-made 16 kHz WAV of the same audio, plus the extraction (the track out of
// the video and into the WAV the engine reads, which the direct run is handed ready-made). The model is the
// generated fixture model (no download); the clip is 60 s, so the engine walks two 30 s windows.
// Each contender runs several times and the fastest run counts, the one least disturbed by other
// work on the machine. Needs `whisper-cli` on PATH (scripts/setup.sh installs it).

#include "support/GgmlFixtureModel.h"
#include "transcription/AudioExtractionService.h"
#include "transcription/WavConverter.h"
#include "transcription/WhisperBridgeAdapter.h"
#include "transcription/WhisperEngineJob.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <optional>
#include <mutex>
#include <string>

using namespace zelvora;

namespace {

constexpr int kSeconds = 60;
constexpr double kBudget = 1.1;

bool ffmpeg(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                        QStringLiteral("-nostdin"), QStringLiteral("-y")}
                                                + args);
    if (!process.waitForFinished(300000) || process.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n%s\n", qPrintable(args.join(QLatin1Char(' '))), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// The media, the model and the engine, made once per run.
struct Fixture {
    QTemporaryDir dir;
    QString engine;
    QString video;  // 60 s video with one AAC track
    QString wav;    // the same track as 16 kHz mono WAV, for the direct run
    QString model;
    QString error;

    Fixture()
    {
        engine = WhisperBridgeAdapter::findEngine(QString());
        if (engine.isEmpty()) {
            error = QStringLiteral("whisper-cli is not installed (scripts/setup.sh installs it)");
            return;
        }
        video = dir.filePath(QStringLiteral("talk.mp4"));
        wav = dir.filePath(QStringLiteral("talk.wav"));
        model = dir.filePath(QStringLiteral("model.bin"));
        if (!ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=black:s=160x90:r=1:d=%1").arg(kSeconds),
                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(kSeconds), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                     QStringLiteral("-c:a"), QStringLiteral("aac"), video})
            || !ffmpeg({QStringLiteral("-i"), video, QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-ar"), QStringLiteral("16000"),
                        QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), wav})) {
            error = QStringLiteral("the media could not be made");
            return;
        }
        testing::GgmlFixtureModel::write(model, &error);
    }
    bool ready() const { return error.isEmpty(); }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Fastest run in seconds, by name.
std::map<std::string, double>& best()
{
    static std::map<std::string, double> r;
    return r;
}

void record(benchmark::State& state, const std::string& name, double seconds)
{
    state.SetIterationTime(seconds);
    auto [it, inserted] = best().try_emplace(name, seconds);
    if (!inserted)
        it->second = std::min(it->second, seconds);
}

void BM_Extraction(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready())
        return state.SkipWithError(qPrintable(f.error));
    QTemporaryDir projects;
    AudioExtractionService extraction([&](const QString& id) { return QDir(projects.path()).filePath(id); });
    int run = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto outcome = extraction.extractAudioAndWait(f.video, QStringLiteral("Bench%1").arg(run++), 0);
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!outcome.audioPath)
            return state.SkipWithError(qPrintable(outcome.error));
        record(state, "extraction", seconds);
    }
}

// One run of the engine directly on the ready-made WAV, as the tool itself is used.
std::optional<double> runDirect(const Fixture& f, const QString& outputPrefix)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(f.engine, WhisperEngineJob::arguments(f.model, f.wav, outputPrefix));
    process.waitForFinished(300000);
    process.readAll();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return seconds;
}

// One transcription through the bridge, from the extracted audio to the finished transcript.
std::optional<double> runBridge(WhisperBridgeAdapter& bridge, const QString& audio, QString* why)
{
    QElapsedTimer timer;
    timer.start();
    auto stream = bridge.transcribe(audio, QStringLiteral("Bench"), 0);
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    std::optional<StreamError> error;
    stream->subscribe([](const TranscriptionProgressUpdate&) {},
                      [&](const std::optional<StreamError>& e) {
                          std::lock_guard lock(mutex);
                          finished = true;
                          error = e;
                          cv.notify_all();
                      });
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return finished; });
    const double seconds = timer.nsecsElapsed() / 1e9;
    const auto last = stream->value();
    if (error || !last || !last->isComplete) {
        *why = error ? error->description : QStringLiteral("the transcription did not complete");
        return std::nullopt;
    }
    return seconds;
}

// The extracted track converted to 16 kHz WAV (the bridge's first step), then the engine run
// directly and through the bridge, in turn, so that both meet the same load on the machine.
void BM_EngineDirectAndThroughTheBridge(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready())
        return state.SkipWithError(qPrintable(f.error));
    QTemporaryDir projects;
    AudioExtractionService extraction([&](const QString& id) { return QDir(projects.path()).filePath(id); });
    const auto extracted = extraction.extractAudioAndWait(f.video, QStringLiteral("Bench"), 0);
    if (!extracted.audioPath)
        return state.SkipWithError(qPrintable(extracted.error));
    WhisperBridgeAdapter bridge([&] { return f.engine; }, [&](const QString&) { return f.model; });
    bridge.initialize(QStringLiteral("whisper-tiny"));
    if (!bridge.waitUntilReady(QStringLiteral("whisper-tiny"), 30))
        return state.SkipWithError("the engine did not start");
    QTemporaryDir out;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QString error;
        if (!WavConverter::convertTo16kMono(*extracted.audioPath, out.filePath(QStringLiteral("audio.wav")), &error))
            return state.SkipWithError(qPrintable(error));
        const double conversion = timer.nsecsElapsed() / 1e9;
        const auto direct = runDirect(f, out.filePath(QStringLiteral("result")));
        if (!direct)
            return state.SkipWithError("whisper-cli failed");
        const auto through = runBridge(bridge, *extracted.audioPath, &error);
        if (!through)
            return state.SkipWithError(qPrintable(error));
        record(state, "conversion", conversion);
        record(state, "direct", *direct);
        record(state, "bridge", *through);
        state.SetIterationTime(conversion + *direct + *through);
    }
}

} // namespace

BENCHMARK(BM_Extraction)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineDirectAndThroughTheBridge)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto& r = best();
    const auto find = [&](const char* name) {
        const auto it = r.find(name);
        return it == r.end() ? std::optional<double>() : std::optional<double>(it->second);
    };
    const auto extraction = find("extraction");
    const auto conversion = find("conversion");
    const auto bridge = find("bridge");
    const auto direct = find("direct");
    if (!extraction || !conversion || !bridge || !direct || *direct <= 0) {
        std::printf("on-device road vs whisper-cli: not measured%s%s\n", fixture().ready() ? "" : ": ", qPrintable(fixture().error));
        return 0;
    }
    // The extraction covers getting the engine's input out of the video: the track into the
    // project folder and its conversion to 16 kHz WAV (the direct run is handed that WAV).
    const double preparation = *extraction + *conversion;
    const double road = *extraction + *bridge;
    const double budget = kBudget * *direct + preparation;
    const double ratio = (*bridge - *conversion) / *direct;
    const bool ok = road <= budget;
    std::printf("on-device road vs whisper-cli: %.2fx without the extraction (road %.3f s = extraction %.3f s + bridge %.3f s, of which "
                "WAV conversion %.3f s; whisper-cli %.3f s; budget %.3f s = %.1fx + extraction and conversion) %s\n",
                ratio, road, *extraction, *bridge, *conversion, *direct, budget, kBudget, ok ? "within budget" : "OVER BUDGET");
    return ok ? 0 : 2;
}
