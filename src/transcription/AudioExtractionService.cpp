/*
 * Extracts one audio track of a video into a project's folder on a worker pool and reports
 * progress and outcome through a per-run status stream and a shared status subject. It then checks
 * the written file for near silence. extractAudio registers a Run in the active set and queues
 * execute. execute opens the container, exports on a separate thread while polling its progress,
 * renames the finished temporary file into place, and writes or removes a silence flag beside it.
 * Lookups search current and older file names. cancelAll and the destructor stop runs through each
 * Run's cancel flag.
 */
#include "transcription/AudioExtractionService.h"

#include "platform/Log.h"
#include "projects/ProjectDirectoryManager.h"
#include "transcript_store/ProjectIdCheck.h"
#include "transcription/AudioDecoder.h"
#include "transcription/AudioTrackExporter.h"
#include "transcription/FFmpegSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>


namespace zelvora {

namespace {

// The silence check measures buffers of 8192 frames. A track of up to 100 buffers is read whole;
// a longer one is sampled one buffer at a time at places spread over its whole length, about one
// every 5 s, at least 100 and at most 600 of them.
constexpr int kMaxBuffers = 100;
constexpr int kFramesPerBuffer = 8192;
constexpr double kWindowSpacingSeconds = 5.0;
constexpr int kMaxWindows = 600;
// A buffer whose RMS passes this ends the check at once as content. After a full scan, a maximum
// above kSilenceThreshold still counts, so levels between the two only pass once every buffer was
// measured.
constexpr float kContentThreshold = 0.01f;
constexpr float kSilenceThreshold = 0.005f;
// How often execute forwards the exporter's progress to the run's stream while it waits.
constexpr auto kProgressInterval = std::chrono::milliseconds(500);

void say(const QString& text) { logLine(QStringLiteral("🔊 ") + text); }

bool isFile(const QString& path) { return QFileInfo(path).isFile(); }

// Read once, by the first call to shared(); setting it later leaves the shared instance's resolver
// unchanged.
std::mutex g_sharedResolverMutex;
AudioExtractionService::ProjectDirectoryResolver g_sharedResolver;

QString defaultProjectDirectory(const QString& projectID)
{
    return ProjectDirectoryManager::shared().getProjectDirectory(projectID, "AudioExtractionService");
}

} // namespace

// ---- ExtractionStatus ----

using ExtractionStatus = AudioExtractionService::ExtractionStatus;

// Each factory sets only the field its kind uses: progress for extracting, text (path or error)
// for completed and failed.
ExtractionStatus ExtractionStatus::extracting(double progress)
{
    ExtractionStatus s;
    s.m_kind = Kind::Extracting;
    s.m_progress = progress;
    return s;
}

ExtractionStatus ExtractionStatus::completed(const QString& audioPath)
{
    ExtractionStatus s;
    s.m_kind = Kind::Completed;
    s.m_text = audioPath;
    return s;
}

ExtractionStatus ExtractionStatus::failed(const QString& error)
{
    ExtractionStatus s;
    s.m_kind = Kind::Failed;
    s.m_text = error;
    return s;
}

ExtractionStatus ExtractionStatus::idle() { return {}; }

ExtractionStatus ExtractionStatus::starting()
{
    ExtractionStatus s;
    s.m_kind = Kind::Starting;
    return s;
}

QString ExtractionStatus::toString() const
{
    switch (m_kind) {
    case Kind::Extracting:
        return QStringLiteral("extracting(progress: %1)").arg(m_progress);
    case Kind::Completed:
        return QStringLiteral("completed(audioURL: %1)").arg(m_text);
    case Kind::Failed:
        return QStringLiteral("failed(error: %1)").arg(m_text);
    case Kind::Idle:
        return QStringLiteral("idle");
    case Kind::Starting:
        return QStringLiteral("starting");
    }
    return {};
}

// Equal when the kinds match and, for kinds with a payload, the payloads match; idle and starting
// compare by kind alone.
bool operator==(const ExtractionStatus& a, const ExtractionStatus& b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case ExtractionStatus::Kind::Extracting:
        return a.m_progress == b.m_progress;
    case ExtractionStatus::Kind::Completed:
    case ExtractionStatus::Kind::Failed:
        return a.m_text == b.m_text;
    default:
        return true;
    }
}

// ---- service ----

struct AudioExtractionService::Run {
    // One extraction's inputs and its own stream, shared by the pool task and the active set;
    // cancel is handed to the exporter so a set flag reaches the export.
    QString videoPath;
    QString projectID;
    int trackIndex = 0;
    StreamPtr stream;
    std::atomic_bool cancel{false};
};

// Runs queued or executing, guarded by the mutex; cancelAll walks this set.
struct AudioExtractionService::Active {
    std::mutex mutex;
    std::set<std::shared_ptr<Run>> runs;
};

AudioExtractionService& AudioExtractionService::shared()
{
    // Built once by the static initializer. It copies the registered resolver under its mutex and
    // otherwise falls back to the project directory manager. The instance is never deleted.
    static AudioExtractionService* instance = [] {
        ProjectDirectoryResolver resolver;
        {
            std::lock_guard lock(g_sharedResolverMutex);
            resolver = g_sharedResolver;
        }
        return new AudioExtractionService(resolver ? resolver : ProjectDirectoryResolver(defaultProjectDirectory));
    }();
    return *instance;
}

void AudioExtractionService::setSharedProjectDirectoryResolver(ProjectDirectoryResolver resolver)
{
    std::lock_guard lock(g_sharedResolverMutex);
    g_sharedResolver = std::move(resolver);
}

QString AudioExtractionService::audioExtractionCompletedNotification()
{
    return QStringLiteral("com.zelvora.audioExtractionCompleted");
}

AudioExtractionService::AudioExtractionService(ProjectDirectoryResolver resolver)
    : m_resolver(std::move(resolver))
    , m_statusSubject(std::make_unique<Stream>(Stream::Replay::none))
    , m_pool(std::make_unique<QThreadPool>())
    , m_active(std::make_unique<Active>())
{
    // At least two threads even when the machine reports a single ideal thread.
    m_pool->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
}

AudioExtractionService::~AudioExtractionService()
{
    // Flags every run first, so waiting for the pool ends when the exports notice their flags
    // rather than after they run to completion.
    cancelAll();
    waitForIdle();
}

void AudioExtractionService::cancelAll()
{
    std::lock_guard lock(m_active->mutex);
    for (const auto& run : m_active->runs)
        run->cancel = true;
}

void AudioExtractionService::waitForIdle() { m_pool->waitForDone(); }

bool AudioExtractionService::waitForIdle(int timeoutMs) { return m_pool->waitForDone(timeoutMs); }

QString AudioExtractionService::projectDirectory(const QString& projectID) const
{
    // An id that fails the check gives an empty path, which each caller here treats as no project.
    if (!isSafeProjectId(projectID))
        return {};
    return m_resolver ? m_resolver(projectID) : defaultProjectDirectory(projectID);
}

QString AudioExtractionService::extractedAudioFileName(int trackIndex)
{
    // Negative indexes map to track 0: -1 gives extracted_audio_track0.m4a.
    return QStringLiteral("extracted_audio_track%1.m4a").arg(std::max(trackIndex, 0));
}

QStringList AudioExtractionService::lookupCandidates(const QString& directory, int trackIndex) const
{
    const QDir dir(directory);
    const int track = std::max(trackIndex, 0);
    // The current name comes first, so it wins over an older file for the same track; the
    // track-less names are only tried for track 0.
    QStringList candidates{dir.filePath(extractedAudioFileName(track))};
    // Names written by earlier versions.
    for (const char* ext : {"mp4", "aac", "wav"})
        candidates << dir.filePath(QStringLiteral("extracted_audio_track%1.%2").arg(track).arg(QLatin1String(ext)));
    if (track == 0) {
        for (const char* ext : {"m4a", "wav", "mp3", "aac", "mp4"})
            candidates << dir.filePath(QStringLiteral("extracted_audio.%1").arg(QLatin1String(ext)));
    }
    candidates << dir.filePath(QStringLiteral("audio/audio_track_%1.m4a").arg(track));
    return candidates;
}

std::optional<QString> AudioExtractionService::findExtractedAudioFile(const QString& projectID, int trackIndex) const
{
    const QString directory = projectDirectory(projectID);
    if (directory.isEmpty())
        return std::nullopt;
    // The first candidate that exists as a regular file wins; only the name is checked, not the
    // content.
    for (const QString& candidate : lookupCandidates(directory, trackIndex)) {
        if (isFile(candidate)) {
            say(QStringLiteral("[AUDIO] Found extracted audio file for track %1: %2").arg(trackIndex).arg(candidate));
            return candidate;
        }
    }
    say(QStringLiteral("[AUDIO] Could not find extracted audio file at path: %1")
            .arg(QDir(directory).filePath(extractedAudioFileName(trackIndex))));
    return std::nullopt;
}

bool AudioExtractionService::isAudioExtracted(const QString& projectID, int trackIndex) const
{
    return findExtractedAudioFile(projectID, trackIndex).has_value();
}

QString AudioExtractionService::extractedAudioURL(const QString& projectID, int trackIndex) const
{
    if (auto found = findExtractedAudioFile(projectID, trackIndex))
        return *found;
    // Without a found file this still returns the path a new extraction would write, or empty for
    // an unusable id.
    const QString directory = projectDirectory(projectID);
    return directory.isEmpty() ? QString() : QDir(directory).filePath(extractedAudioFileName(trackIndex));
}

QString AudioExtractionService::createAudioDirectory(const QString& projectID) const
{
    const QString directory = projectDirectory(projectID);
    if (directory.isEmpty())
        return {};
    const QString audio = QDir(directory).filePath(QStringLiteral("audio"));
    // Only the subfolder is made: a project folder that is gone (the project was deleted) is not
    // made again.
    if (!QFileInfo::exists(audio) && !QDir().mkdir(audio))
        say(QStringLiteral("[AUDIO] Error creating audio directory: cannot create %1").arg(audio));
    // The path is returned even when mkdir failed, so callers cannot assume it exists.
    return audio;
}

AudioExtractionService::StreamPtr AudioExtractionService::extractAudioIfNeeded(const QString& videoPath,
                                                                                const QString& projectID,
                                                                                int trackIndex)
{
    say(QStringLiteral("[AUDIO] Checking if audio extraction is needed for project %1, track %2").arg(projectID).arg(trackIndex));
    // An existing file yields a stream already sent its completed status and finished; no pool
    // work starts.
    if (auto found = findExtractedAudioFile(projectID, trackIndex)) {
        say(QStringLiteral("[AUDIO] Audio already extracted, skipping extraction"));
        auto stream = std::make_shared<Stream>();
        stream->send(ExtractionStatus::completed(*found));
        stream->finish();
        return stream;
    }
    say(QStringLiteral("[AUDIO] Audio not extracted yet, starting extraction"));
    return extractAudio(videoPath, projectID, trackIndex);
}

AudioExtractionService::StreamPtr AudioExtractionService::extractAudio(const QString& videoPath,
                                                                        const QString& projectID, int trackIndex)
{
    say(QStringLiteral("AudioExtractionService: Extracting audio for project %1, track %2 from %3")
            .arg(projectID)
            .arg(trackIndex)
            .arg(videoPath));
    // The starting status goes only to the shared subject; the run's stream does not exist yet.
    m_statusSubject->send(ExtractionStatus::starting());
    auto run = std::make_shared<Run>();
    run->videoPath = videoPath;
    run->projectID = projectID;
    run->trackIndex = trackIndex;
    run->stream = std::make_shared<Stream>();
    {
        std::lock_guard lock(m_active->mutex);
        // Registered before the task is queued, so a cancelAll in between still reaches it. The
        // task removes it after execute returns, and the lambda's copy of the shared pointer keeps
        // the Run alive until then.
        m_active->runs.insert(run);
    }
    m_pool->start([this, run] {
        execute(run);
        std::lock_guard lock(m_active->mutex);
        m_active->runs.erase(run);
    });
    return run->stream;
}

// Blocks the caller until the run's stream completes. The handlers record the path or error under
// the mutex and set finished, which the wait checks. Progress is called from the stream's value
// handler, which need not be the caller's thread.
AudioExtractionService::Outcome AudioExtractionService::extractAudioAndWait(const QString& videoPath, const QString& projectID,
                                                                           int trackIndex, const std::function<void(double)>& progress)
{
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    Outcome outcome;
    auto stream = extractAudio(videoPath, projectID, trackIndex);
    stream->subscribe(
        [&](const ExtractionStatus& status) {
            if (status.kind() == ExtractionStatus::Kind::Extracting && progress)
                progress(status.progress());
            std::lock_guard lock(mutex);
            if (status.kind() == ExtractionStatus::Kind::Completed)
                outcome.audioPath = status.audioPath();
            else if (status.kind() == ExtractionStatus::Kind::Failed)
                outcome.error = status.error();
        },
        [&](const std::optional<StreamError>&) {
            std::lock_guard lock(mutex);
            finished = true;
            ended.notify_all();
        });
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return finished; });
    return outcome;
}

// Every status of a run goes to both the shared subject and the run's own stream.
void AudioExtractionService::send(const std::shared_ptr<Run>& run, const ExtractionStatus& status)
{
    m_statusSubject->send(status);
    run->stream->send(status);
}

// The stream is finished after the failed status, so waiters such as extractAudioAndWait wake.
void AudioExtractionService::fail(const std::shared_ptr<Run>& run, const QString& error)
{
    send(run, ExtractionStatus::failed(error));
    run->stream->finish();
}

void AudioExtractionService::execute(const std::shared_ptr<Run>& run)
{
    const QString directory = projectDirectory(run->projectID);
    if (directory.isEmpty()) {
        fail(run, QStringLiteral("Invalid project identifier: \"%1\"").arg(run->projectID));
        return;
    }

    // The container is read once, for the track list and then for the export itself.
    AudioTrackExporter exporter;
    QString loadError;
    const bool readable = exporter.open(run->videoPath, &loadError);
    if (!readable)
        say(QStringLiteral("AudioExtractionService: Failed to load asset: %1").arg(loadError));
    const int audioTracks = exporter.audioTrackCount();
    say(QStringLiteral("AudioExtractionService: Project %1, duration %2 s, %3 video and %4 audio tracks")
            .arg(run->projectID)
            .arg(exporter.durationSeconds())
            .arg(exporter.videoTrackCount())
            .arg(audioTracks));
    // When the container could not be read, a zero track count reports the load error instead of
    // "no audio tracks".
    if (audioTracks == 0) {
        fail(run, readable ? QStringLiteral("No audio tracks found in video") : QStringLiteral("Failed to load video: %1").arg(loadError));
        return;
    }
    for (int i = 0; i < audioTracks; ++i)
        say(QStringLiteral("AudioExtractionService: Audio track %1: %2").arg(i).arg(exporter.audioTrackDescription(i)));

    // Clamps the request to an existing track: with 2 tracks, index 5 selects track 1 and -1
    // selects track 0.
    const int selected = std::min(std::max(run->trackIndex, 0), audioTracks - 1);
    say(QStringLiteral("[MULTI-TRACK DEBUG] Processing %1 tracks, selected: %2").arg(audioTracks).arg(selected));

    // Only project creation makes a project's folder. A missing one means the project was deleted
    // while the job ran: the run fails rather than bringing the folder back.
    if (!QFileInfo(directory).isDir()) {
        say(QStringLiteral("AudioExtractionService: Project folder does not exist, no audio is written: %1").arg(directory));
        fail(run, QStringLiteral("Failed to create project directory: the project folder %1 does not exist").arg(directory));
        return;
    }
    const QString output = QDir(directory).filePath(extractedAudioFileName(run->trackIndex));
    say(QStringLiteral("AudioExtractionService: Output file: %1").arg(output));
    // A failed removal is only logged; the same file is removed again just before the final
    // rename.
    if (QFileInfo::exists(output) && !QFile::remove(output))
        say(QStringLiteral("AudioExtractionService: Warning: Failed to remove existing audio file: %1").arg(output));

    // Written under a temporary name and renamed at the end, so no lookup ever finds half a file.
    const QString partial = QDir(directory).filePath(
        QStringLiteral(".%1-%2.part.m4a").arg(QFileInfo(output).completeBaseName(), QUuid::createUuid().toString(QUuid::WithoutBraces)));

    // The initial zero goes to the shared subject only; the run's stream first gets progress after
    // one polling interval, unless the export ends sooner.
    m_statusSubject->send(ExtractionStatus::extracting(0.0));
    say(QStringLiteral("AudioExtractionService: Starting export session to %1").arg(output));

    std::atomic<double> progress{0.0};
    AudioTrackExporter::Result result;
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    // The export runs on its own thread so this pool thread stays free to report progress. The
    // export thread stores result and sets done under doneMutex, and it is joined before result is
    // read.
    std::thread exportThread([&] {
        result = exporter.exportTrack(selected, partial, &run->cancel, &progress);
        std::lock_guard lock(doneMutex);
        done = true;
        doneChanged.notify_all();
    });
    {
        std::unique_lock lock(doneMutex);
        while (!done) {
            // Wakes when the export signals done or after each kProgressInterval. The lock is
            // released while sending, so the export thread can set done meanwhile and a slow
            // subscriber never holds it up.
            if (doneChanged.wait_for(lock, kProgressInterval, [&] { return done; }))
                break;
            lock.unlock();
            send(run, ExtractionStatus::extracting(progress.load()));
            lock.lock();
        }
    }
    exportThread.join();

    if (!result.success) {
        QFile::remove(partial);
        if (result.cancelled)
            say(QStringLiteral("AudioExtractionService: Export cancelled"));
        else
            say(QStringLiteral("AudioExtractionService: ERROR - Export failed: %1").arg(result.error));
        fail(run, result.error);
        return;
    }
    // QFile::rename does not replace an existing file, so any leftover output is removed first.
    QFile::remove(output);
    if (!QFile::rename(partial, output)) {
        QFile::remove(partial);
        fail(run, QStringLiteral("Audio extraction completed but file not found"));
        return;
    }
    const QFileInfo written(output);
    if (!written.exists()) {
        say(QStringLiteral("AudioExtractionService: ERROR - Audio extraction completed but file not found"));
        fail(run, QStringLiteral("Audio extraction completed but file not found"));
        return;
    }
    if (written.size() <= 0) {
        say(QStringLiteral("AudioExtractionService: ERROR - Extracted audio file is empty"));
        QFile::remove(output);
        fail(run, QStringLiteral("Extracted audio file is empty"));
        return;
    }
    say(QStringLiteral("AudioExtractionService: Export successful! File size: %1 bytes (%2)")
            .arg(written.size())
            .arg(result.copiedWithoutEncoding ? QStringLiteral("copied") : QStringLiteral("encoded")));
    say(QStringLiteral("AudioExtractionService: Audio extraction completed for track %1").arg(selected));
    // Only logged; a small file still completes.
    if (written.size() < 1000)
        say(QStringLiteral("[MULTI-TRACK DEBUG] ⚠️ WARNING: Audio file is suspiciously small!"));

    // The silence check only flags the file; the run completes either way.
    const ContentCheck check = checkAudioContent(output);
    if (check.hasContent) {
        say(QStringLiteral("[MULTI-TRACK DEBUG] ✅ Audio verification confirmed real content"));
        // A flag left by an earlier extraction of this track no longer holds.
        QFile::remove(silenceFlagPath(output));
    } else {
        say(QStringLiteral("[MULTI-TRACK DEBUG] ⚠️ Audio verification detected potential silence"));
        // QSaveFile writes to a temporary file and commits by replacing, so the flag is either
        // whole or absent.
        QSaveFile flag(silenceFlagPath(output));
        if (!flag.open(QIODevice::WriteOnly) || flag.write("potentially silent") < 0 || !flag.commit())
            say(QStringLiteral("[MULTI-TRACK DEBUG] Error creating silent flag: %1").arg(flag.errorString()));
    }
    send(run, ExtractionStatus::completed(output));
    run->stream->finish();
}

// ---- silence check ----

QString AudioExtractionService::silenceFlagPath(const QString& audioPath)
{
    // The flag sits beside the audio with the suffix replaced: /p/extracted_audio_track0.m4a gives
    // /p/extracted_audio_track0.potentiallysilent.
    const QFileInfo info(audioPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".potentiallysilent"));
}

float AudioExtractionService::calculateRMSLevel(const float* samples, qsizetype count)
{
    // Square root of the mean square: samples 0.5 and -0.5 give 0.5; an empty buffer gives 0.
    if (count <= 0)
        return 0.0f;
    float sum = 0.0f;
    for (qsizetype i = 0; i < count; ++i)
        sum += samples[i] * samples[i];
    return std::sqrt(sum / static_cast<float>(count));
}

AudioExtractionService::ContentCheck AudioExtractionService::checkAudioContent(const QString& audioPath)
{
    ContentCheck check;
    AudioDecoder decoder;
    QString error;
    // A file with no audio track is judged silent. Any other open error goes into check.error and
    // leaves hasContent at its default.
    if (!decoder.open(audioPath, 0, &error)) {
        if (decoder.audioTrackCount() == 0) {
            say(QStringLiteral("[AUDIO VERIFICATION] ❌ No audio track found in extracted file"));
            check.hasContent = false;
        } else {
            say(QStringLiteral("[AUDIO VERIFICATION] ❌ Error during verification: %1").arg(error));
            check.error = error;
        }
        return check;
    }

    std::vector<float> buffer;
    // A buffer holds kFramesPerBuffer interleaved frames, so its size in floats scales with the
    // channel count: 16384 for stereo.
    const int channels = std::max(decoder.sourceChannels(), 1);
    const size_t bufferSamples = static_cast<size_t>(kFramesPerBuffer) * channels;
    buffer.reserve(bufferSamples);
    float maxLevel = 0.0f;
    int count = 0;
    bool early = false;

    // Measures the buffer as it stands (full, or a partial tail) and empties it. It then raises
    // maxLevel and sets early once the maximum passes kContentThreshold.
    auto measure = [&] {
        ++count;
        const float level = calculateRMSLevel(buffer.data(), static_cast<qsizetype>(buffer.size()));
        buffer.clear();
        if (level >= maxLevel)
            maxLevel = level;
        if (count % 10 == 0)
            say(QStringLiteral("[AUDIO VERIFICATION] Sample %1 level: %2, max so far: %3").arg(count).arg(level).arg(maxLevel));
        if (maxLevel > kContentThreshold)
            early = true;
    };
    // Fills buffers from the decoder and measures each full one; stops after `limit` buffers or
    // at the first that shows content.
    auto fill = [&](int limit) {
        // limit is captured by value because the returned sink outlives fill's own call;
        // everything else refers to checkAudioContent's locals.
        return [&, limit](const quint8* const* planes, int frames) {
            // The default OutputFormat is interleaved float, so plane 0 holds frames * channels
            // samples.
            const float* samples = reinterpret_cast<const float*>(planes[0]);
            size_t remaining = static_cast<size_t>(frames) * channels;
            while (remaining > 0) {
                // Tops up the current buffer; one decoded chunk can complete several buffers or
                // leave a partial one for the next chunk.
                const size_t take = std::min(remaining, bufferSamples - buffer.size());
                buffer.insert(buffer.end(), samples, samples + take);
                samples += take;
                remaining -= take;
                if (buffer.size() == bufferSamples) {
                    measure();
                    if (early || count >= limit)
                        return false;
                }
            }
            return true;
        };
    };

    AudioDecoder::OutputFormat format; // float, interleaved, the file's own rate and channels
    const double duration = decoder.durationSeconds();
    // At 48 kHz, 100 buffers are 819200 frames, about 17 s; a track that long or shorter, or of
    // unknown length, takes this branch.
    const double frames = duration * decoder.sourceSampleRate();
    if (duration <= 0.0 || frames <= static_cast<double>(kMaxBuffers) * kFramesPerBuffer) {
        // Short (or of unknown length): read from the start, up to the whole track.
        const bool decoded = decoder.decode(format, fill(kMaxBuffers), &error);
        // A trailing partial buffer is measured too, unless the limit or an early result already
        // ended the read.
        if (!early && count < kMaxBuffers && !buffer.empty())
            measure();
        if (!decoded)
            say(QStringLiteral("[AUDIO VERIFICATION] ❌ Error during verification: %1").arg(error));
    } else {
        // Long: one buffer at each of many places spread evenly over the whole track, from its
        // opening to its end, so a track that opens (or ends) with a long quiet stretch is still
        // judged by what it holds. Each window costs one seek and one buffer's decoding.
        const int windows = std::clamp(static_cast<int>(std::ceil(duration / kWindowSpacingSeconds)), kMaxBuffers, kMaxWindows);
        for (int i = 0; i < windows && !early; ++i) {
            // Window i starts at duration * i / windows, so window starts run evenly from 0 to
            // just before the end.
            if (!decoder.seek(duration * i / windows, &error)) {
                // Without seeking the track cannot be judged as a whole: no flag.
                say(QStringLiteral("[AUDIO VERIFICATION] ❌ Error during verification: %1").arg(error));
                check.error = error;
                check.maxLevel = maxLevel;
                check.buffersMeasured = count;
                return check;
            }
            const int before = count;
            // A limit of count + 1 lets the sink stop after exactly one more full buffer.
            if (!decoder.decode(format, fill(count + 1), &error))
                say(QStringLiteral("[AUDIO VERIFICATION] ❌ Error during verification: %1").arg(error));
            if (count == before && !buffer.empty())
                measure(); // the track ended inside this window
            // Drops leftover samples so the next window's buffer holds only audio from its own
            // position.
            buffer.clear();
        }
    }

    check.maxLevel = maxLevel;
    check.buffersMeasured = count;
    if (early) {
        say(QStringLiteral("[AUDIO VERIFICATION] ✅ Detected actual audio content at level: %1").arg(maxLevel));
        check.hasContent = true;
        return check;
    }
    say(QStringLiteral("[AUDIO VERIFICATION] Completed with max level: %1").arg(maxLevel));
    // For example, a track peaking at 0.007 counts as content here, while one peaking at 0.003 is
    // flagged.
    check.hasContent = maxLevel > kSilenceThreshold;
    return check;
}

void AudioExtractionService::verifyAudioContent(const QString& audioPath, int trackIndex,
                                                std::function<void(bool)> completion)
{
    say(QStringLiteral("[AUDIO VERIFICATION] Starting verification of audio content for track %1").arg(trackIndex));
    // The check and the completion both run on the service's pool, not on the caller's thread;
    // trackIndex only appears in the log line.
    m_pool->start([audioPath, completion = std::move(completion)] {
        const bool result = checkAudioContent(audioPath).hasContent;
        if (completion)
            completion(result);
    });
}

} // namespace zelvora
