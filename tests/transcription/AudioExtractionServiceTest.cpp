/*
 * Checks audio extraction end to end on real media that the fixture helpers make with ffmpeg. A
 * fixture roots every project folder in a temporary directory and feeds the service a resolver
 * from project id to folder, so tests can assert what was written and what was never created.
 * Recorder subscribes to a status stream and lets a test block until it ends, while audioPackets
 * and durationOf inspect results independently of the service. The tests cover track choice and
 * naming, copying AAC against encoding other formats, failure and cancellation, the order of
 * stream events, silence flagging and its thresholds, and lookups of both current and older file
 * names.
 */
#include "transcription/AudioExtractionService.h"
#include "transcription/AudioDecoder.h"
#include "transcription/AudioTrackExporter.h"

#include "MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include <condition_variable>
#include <mutex>

using namespace zelvora;
using namespace zelvora::testing;
using Status = AudioExtractionService::ExtractionStatus;

namespace {

// Collects what a stream delivers and lets the test wait for its end.
struct Recorder {
    // Guards both values and finished, since stream callbacks may run on the extraction's thread
    // while the test reads from its own.
    std::mutex mutex;
    std::condition_variable changed;
    QList<Status> values;
    bool finished = false;

    void attach(AudioExtractionService::Stream& stream)
    {
        stream.subscribe(
            [this](const Status& s) {
                std::lock_guard lock(mutex);
                values << s;
                // Wakes waitFinished after each status, though only the finished flag ends the
                // wait.
                changed.notify_all();
            },
            [this](const std::optional<StreamError>&) {
                // The end callback gets an optional error, but only the fact of the end is kept.
                // The outcome itself is the last status value.
                std::lock_guard lock(mutex);
                finished = true;
                changed.notify_all();
            });
    }
    bool waitFinished(int seconds = 60)
    {
        std::unique_lock lock(mutex);
        // Returns false if the stream has not ended within the timeout, which is 60 s by default,
        // so a hung extraction fails the test instead of blocking it.
        return changed.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished; });
    }
    Status last()
    {
        std::lock_guard lock(mutex);
        // idle() stands in when nothing was delivered, so callers always get a status to compare.
        return values.isEmpty() ? Status::idle() : values.last();
    }
};

// The packets of one audio stream of a file (`audioTrack` counts the file's audio streams from
// 0), read with libavformat as they are stored; empty when the file cannot be read.
QList<QByteArray> audioPackets(const QString& path, int audioTrack)
{
    // Packets are copied out as raw bytes, so a copied track can be compared packet by packet
    // against its source.
    QList<QByteArray> packets;
    AVFormatContext* format = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&format, name.constData(), nullptr, nullptr) < 0)
        return packets;
    int stream = -1;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        // seen advances only for audio streams, because && skips the increment on any other type.
        // With video, audio, audio and audioTrack 1, the match is stream index 2.
        for (unsigned i = 0, seen = 0; i < format->nb_streams; ++i) {
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && static_cast<int>(seen++) == audioTrack)
                stream = static_cast<int>(i);
        }
    }
    AVPacket* packet = av_packet_alloc();
    // With no matching stream, stream stays -1 and the loop never runs, so an unreadable file or
    // one without that track gives an empty list.
    while (stream >= 0 && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream)
            packets << QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
        // Each packet is unreferenced after use so the single allocated packet can be reused on
        // every read.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return packets;
}

double durationOf(const QString& path)
{
    AudioDecoder decoder;
    QString error;
    // Opens the first audio track of the file and returns -1 when it cannot be opened, which no
    // EXPECT_NEAR against a real length can match.
    return decoder.open(path, 0, &error) ? decoder.durationSeconds() : -1.0;
}

class AudioExtractionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_projects = m_dir.filePath(QStringLiteral("projects"));
        // The resolver only builds the path. Nothing here creates the projects root, so tests can
        // assert it never appears unless a step makes it.
        m_service = std::make_unique<AudioExtractionService>(
            [root = m_projects](const QString& id) { return QDir(root).filePath(id); });
    }

    QString media(const QString& name) const { return m_dir.filePath(name); }
    QString projectDir(const QString& id) const { return QDir(m_projects).filePath(id); }
    // A project's folder, as project creation makes it: extraction never makes one.
    void makeProject(const QString& id) const { ASSERT_TRUE(QDir().mkpath(projectDir(id))); }

    Status extract(const QString& video, const QString& project, int track)
    {
        Recorder recorder;
        // Subscribing after extractAudio returns depends on a late subscriber still receiving the
        // final status, which StreamsReportStartProgressAndCompletionInOrder checks.
        auto stream = m_service->extractAudio(video, project, track);
        recorder.attach(*stream);
        EXPECT_TRUE(recorder.waitFinished());
        return recorder.last();
    }

    QTemporaryDir m_dir;
    QString m_projects;
    std::unique_ptr<AudioExtractionService> m_service;
};

} // namespace

TEST_F(AudioExtractionTest, ExtractsTheChosenTrackUnderOneNameThatEveryLookupFinds)
{
    // Tracks of different lengths tell which one was written.
    const QString three = media(QStringLiteral("three.mp4"));
    ASSERT_TRUE(makeVideo(three,
                          {{QStringLiteral("sine=frequency=300"), 1.0},
                           {QStringLiteral("sine=frequency=500"), 2.0},
                           {QStringLiteral("sine=frequency=700"), 3.0}},
                          QStringLiteral("aac"), 3.0));
    const QString single = media(QStringLiteral("single.mp4"));
    ASSERT_TRUE(makeVideo(single, {{QStringLiteral("sine=frequency=440"), 1.5}}, QStringLiteral("aac"), 1.5));

    struct Case {
        QString video;
        int requested;
        QString fileName;
        double expectedSeconds;
    } cases[] = {
        {three, 1, QStringLiteral("extracted_audio_track1.m4a"), 2.0},
        {three, 5, QStringLiteral("extracted_audio_track5.m4a"), 3.0},  // past the end: the last track
        {three, -1, QStringLiteral("extracted_audio_track0.m4a"), 1.0}, // negative: the first track
        {single, 1, QStringLiteral("extracted_audio_track1.m4a"), 1.5}, // a single track asked for as 1
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh project per case keeps the files of one case from satisfying the lookups of
        // another.
        const QString project = QStringLiteral("P%1").arg(n++);
        makeProject(project);
        const Status status = extract(c.video, project, c.requested);
        // The file name keeps the requested number, such as track5, even though the audio comes
        // from the last track. A request of -1 is named track0.
        const QString expected = QDir(projectDir(project)).filePath(c.fileName);
        ASSERT_EQ(status, Status::completed(expected)) << status.toString().toStdString();
        EXPECT_NEAR(durationOf(expected), c.expectedSeconds, 0.1) << c.fileName.toStdString();
        EXPECT_TRUE(AudioTrackExporter::isAacTrack(expected, 0));
        // All three lookups must resolve to the one path that extraction wrote for the requested
        // number.
        EXPECT_TRUE(m_service->isAudioExtracted(project, c.requested));
        EXPECT_EQ(m_service->findExtractedAudioFile(project, c.requested), std::optional<QString>(expected));
        EXPECT_EQ(m_service->extractedAudioURL(project, c.requested), expected);
        // Nothing but the file itself is left in the folder (no partial file, no flag for a tone).
        EXPECT_EQ(QDir(projectDir(project)).entryList(QDir::Files | QDir::Hidden), QStringList{c.fileName});
    }
}

TEST_F(AudioExtractionTest, CopiesAacAndEncodesOtherFormats)
{
    struct Case {
        QString file;
        QString codec;
        bool copied;
    } cases[] = {
        {QStringLiteral("aac.mp4"), QStringLiteral("aac"), true},
        {QStringLiteral("aac.mkv"), QStringLiteral("aac"), true},
        {QStringLiteral("mp3.mkv"), QStringLiteral("libmp3lame"), false},
        {QStringLiteral("pcm.mov"), QStringLiteral("pcm_s16le"), false},
    };
    for (const Case& c : cases) {
        const QString video = media(c.file);
        // Every video gets two tracks, and track 1 (the 880 Hz one) is exported, so a mix-up with
        // track 0 would show.
        ASSERT_TRUE(makeVideo(video, {{QStringLiteral("sine=frequency=440"), 2.0}, {QStringLiteral("sine=frequency=880"), 2.0}},
                              c.codec, 2.0));
        const QString output = media(c.file + QStringLiteral(".m4a"));
        const auto result = AudioTrackExporter::exportTrack(video, 1, output);
        ASSERT_TRUE(result.success) << c.file.toStdString() << ": " << result.error.toStdString();
        // AAC sources in mp4 and mkv are copied as they are, while mp3 and PCM are re-encoded. The
        // output is AAC either way.
        EXPECT_EQ(result.copiedWithoutEncoding, c.copied) << c.file.toStdString();
        if (c.copied) {
            // A copy holds exactly the source track's packets, byte for byte.
            const QList<QByteArray> source = audioPackets(video, 1);
            const QList<QByteArray> copy = audioPackets(output, 0);
            ASSERT_FALSE(source.isEmpty()) << c.file.toStdString();
            ASSERT_EQ(copy.size(), source.size()) << c.file.toStdString();
            for (qsizetype i = 0; i < source.size(); ++i) {
                ASSERT_EQ(copy[i].size(), source[i].size()) << c.file.toStdString() << ", packet " << i;
                // Equal sizes are checked first so a failure points at the first packet whose
                // length differs.
                ASSERT_EQ(copy[i], source[i]) << c.file.toStdString() << ", packet " << i;
            }
        }
        EXPECT_TRUE(AudioTrackExporter::isAacTrack(output, 0)) << c.file.toStdString();
        EXPECT_NEAR(durationOf(output), 2.0, 0.1) << c.file.toStdString();
        EXPECT_TRUE(AudioExtractionService::checkAudioContent(output).hasContent) << c.file.toStdString();
    }
}

TEST_F(AudioExtractionTest, FailuresEndTheRunAndLeaveNothingBehind)
{
    const QString silentVideo = media(QStringLiteral("noaudio.mp4"));
    ASSERT_TRUE(makeVideo(silentVideo, {}, QStringLiteral("aac")));

    struct Case {
        QString video;
        QString project;
        QString error;
    } cases[] = {
        {silentVideo, QStringLiteral("NoAudio"), QStringLiteral("No audio tracks found in video")},
        {silentVideo, QStringLiteral("../escape"), QStringLiteral("Invalid project identifier: \"../escape\"")},
        {media(QStringLiteral("missing.mp4")), QStringLiteral("Missing"), QString()},
    };
    for (const Case& c : cases) {
        Recorder shared;
        // statusSubject is the service-wide stream, unlike the per-run stream that extract listens
        // to. Both must agree on how the run ended.
        shared.attach(m_service->statusSubject());
        const Status status = extract(c.video, c.project, 0);
        ASSERT_EQ(status.kind(), Status::Kind::Failed) << c.project.toStdString();
        if (!c.error.isEmpty())
            EXPECT_EQ(status.error(), c.error);
        else
            EXPECT_TRUE(status.error().startsWith(QLatin1String("Failed to load video: "))) << status.error().toStdString();
        // The shared stream announces the start even for runs that fail right away, such as an
        // invalid id like "../escape".
        EXPECT_EQ(shared.values.first(), Status::starting());
        EXPECT_EQ(shared.values.last(), status);
    }
    // No case creates the projects root, including the refusal of "../escape", which would
    // otherwise point outside it.
    EXPECT_FALSE(QFileInfo::exists(m_projects)) << "no project folder is made for a failed run";
}

// An extraction whose project is deleted before it writes fails with the usual failure and does
// not make the folder again; the same run for the existing project writes its file.
TEST_F(AudioExtractionTest, AnExtractionForADeletedProjectFailsWithoutMakingItsFolder)
{
    const QString video = media(QStringLiteral("one.mp4"));
    ASSERT_TRUE(makeVideo(video, {{QStringLiteral("sine=frequency=440"), 1.0}}, QStringLiteral("aac"), 1.0));
    makeProject(QStringLiteral("Kept"));
    ASSERT_EQ(extract(video, QStringLiteral("Kept"), 0).kind(), Status::Kind::Completed);
    EXPECT_TRUE(QFileInfo::exists(QDir(projectDir(QStringLiteral("Kept"))).filePath(QStringLiteral("extracted_audio_track0.m4a"))));

    makeProject(QStringLiteral("Gone"));
    // The folder existed and is then deleted, so the run must fail rather than recreate it.
    ASSERT_TRUE(QDir(projectDir(QStringLiteral("Gone"))).removeRecursively());
    const Status status = extract(video, QStringLiteral("Gone"), 0);
    ASSERT_EQ(status.kind(), Status::Kind::Failed);
    EXPECT_TRUE(status.error().startsWith(QLatin1String("Failed to create project directory: "))) << status.error().toStdString();
    EXPECT_FALSE(QFileInfo::exists(projectDir(QStringLiteral("Gone"))));
    // The audio subfolder is not made in its place either.
    m_service->createAudioDirectory(QStringLiteral("Gone"));
    EXPECT_FALSE(QFileInfo::exists(projectDir(QStringLiteral("Gone"))));
}

TEST_F(AudioExtractionTest, StreamsReportStartProgressAndCompletionInOrder)
{
    // Long enough (PCM to encode) that at least one progress tick comes while it runs.
    const QString video = media(QStringLiteral("long.mkv"));
    // 240 s of PCM has to be encoded, not copied, which gives the run enough time to report
    // progress at least once.
    ASSERT_TRUE(makeVideo(video, {{QStringLiteral("sine=frequency=440"), 240.0}}, QStringLiteral("pcm_s16le"), 1.0));
    Recorder shared;
    shared.attach(m_service->statusSubject());
    Recorder own;
    makeProject(QStringLiteral("Long"));
    auto stream = m_service->extractAudio(video, QStringLiteral("Long"), 0);
    own.attach(*stream);
    ASSERT_TRUE(own.waitFinished());

    ASSERT_GE(own.values.size(), 2);
    // The run's own stream begins at Extracting. The starting() value appears only on the shared
    // stream.
    EXPECT_EQ(own.values.first().kind(), Status::Kind::Extracting);
    EXPECT_EQ(own.values.last().kind(), Status::Kind::Completed);
    double previous = 0.0;
    // Every value before the last must be Extracting, with progress that never falls and never
    // goes above 1.0.
    for (int i = 0; i + 1 < own.values.size(); ++i) {
        EXPECT_EQ(own.values[i].kind(), Status::Kind::Extracting);
        EXPECT_GE(own.values[i].progress(), previous);
        EXPECT_LE(own.values[i].progress(), 1.0);
        previous = own.values[i].progress();
    }
    // The shared stream gets the start and the 0 first, then the same values.
    ASSERT_EQ(shared.values.size(), own.values.size() + 2);
    EXPECT_EQ(shared.values[0], Status::starting());
    EXPECT_EQ(shared.values[1], Status::extracting(0.0));
    EXPECT_EQ(shared.values.mid(2), own.values);

    // A subscriber that comes after the end still learns how it ended.
    Recorder late;
    late.attach(*stream);
    // A subscriber added after the end is called back at once, before attach returns, with
    // finished set and the final status.
    EXPECT_TRUE(late.finished);
    EXPECT_EQ(late.last(), own.values.last());
}

TEST_F(AudioExtractionTest, CancellingStopsTheRunWithoutAFile)
{
    const QString video = media(QStringLiteral("cancel.mkv"));
    // 600 s of PCM keeps the run busy long enough that cancelAll reaches it before it completes.
    ASSERT_TRUE(makeVideo(video, {{QStringLiteral("sine=frequency=440"), 600.0}}, QStringLiteral("pcm_s16le"), 1.0));
    Recorder recorder;
    makeProject(QStringLiteral("Cancel"));
    auto stream = m_service->extractAudio(video, QStringLiteral("Cancel"), 0);
    recorder.attach(*stream);
    m_service->cancelAll();
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_EQ(recorder.last(), Status::failed(QStringLiteral("Audio extraction was cancelled")));
    // A cancelled run leaves no partial output and no flag in the project folder.
    EXPECT_TRUE(QDir(projectDir(QStringLiteral("Cancel"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(m_service->isAudioExtracted(QStringLiteral("Cancel"), 0));
}

TEST_F(AudioExtractionTest, SilentTrackIsFlaggedButStillCompletes)
{
    const QString video = media(QStringLiteral("silent.mp4"));
    // Track 0 is silence from anullsrc and track 1 is a tone, so one video yields one flagged
    // track and one with content.
    ASSERT_TRUE(makeVideo(video, {{QStringLiteral("anullsrc"), 2.0}, {QStringLiteral("sine=frequency=440"), 2.0}},
                          QStringLiteral("aac"), 2.0));
    makeProject(QStringLiteral("S"));
    const Status quiet = extract(video, QStringLiteral("S"), 0);
    ASSERT_EQ(quiet.kind(), Status::Kind::Completed);
    // The flag file sits next to the audio with the extension swapped: extracted_audio_track0.m4a
    // gives extracted_audio_track0.potentiallysilent.
    QFile flag(AudioExtractionService::silenceFlagPath(quiet.audioPath()));
    ASSERT_TRUE(flag.open(QIODevice::ReadOnly));
    EXPECT_EQ(flag.readAll(), QByteArray("potentially silent"));
    EXPECT_EQ(QFileInfo(flag.fileName()).fileName(), QStringLiteral("extracted_audio_track0.potentiallysilent"));

    // A flag left by an earlier extraction of the same track goes once the track shows content.
    QFile stale(AudioExtractionService::silenceFlagPath(QDir(projectDir(QStringLiteral("S"))).filePath(QStringLiteral("extracted_audio_track1.m4a"))));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("potentially silent");
    stale.close();
    const auto loud = m_service->extractAudioAndWait(video, QStringLiteral("S"), 1);
    ASSERT_TRUE(loud.audioPath) << loud.error.toStdString();
    // Extracting a track with content deletes the planted flag instead of leaving it.
    EXPECT_FALSE(QFileInfo::exists(AudioExtractionService::silenceFlagPath(*loud.audioPath)));
    // The blocking variant refuses an invalid project id with the same message as the stream
    // variant.
    EXPECT_EQ(m_service->extractAudioAndWait(video, QStringLiteral("../S"), 1).error, QStringLiteral("Invalid project identifier: \"../S\""));
}

TEST_F(AudioExtractionTest, SpokenAudioInPcmIsEncodedAndCountsAsContent)
{
    // Speech synthesis needs espeak-ng, so the test is skipped rather than failed when the tool is
    // absent.
    if (!haveTool(QStringLiteral("espeak-ng")))
        GTEST_SKIP() << "espeak-ng is not installed";
    const QString speech = media(QStringLiteral("speech.wav"));
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), speech, QStringLiteral("Welcome to the interview. Today we talk about editing.")});
    ASSERT_TRUE(espeak.waitForFinished(30000) && espeak.exitCode() == 0);
    const QString video = media(QStringLiteral("speech.mov"));
    // Black video is muxed with the synthesized speech stored as PCM, which forces an encode to
    // AAC.
    ASSERT_TRUE(runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=black:s=160x90:r=5:d=4"),
                           QStringLiteral("-i"), speech, QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"),
                           QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), video}));
    makeProject(QStringLiteral("Speech"));
    const Status status = extract(video, QStringLiteral("Speech"), 0);
    ASSERT_EQ(status.kind(), Status::Kind::Completed) << status.toString().toStdString();
    EXPECT_TRUE(AudioTrackExporter::isAacTrack(status.audioPath(), 0));
    EXPECT_FALSE(QFileInfo::exists(AudioExtractionService::silenceFlagPath(status.audioPath())));
    // The encoded file must be as long as the speech it came from, within 0.1 s.
    EXPECT_NEAR(durationOf(status.audioPath()), durationOf(speech), 0.1);
}

TEST_F(AudioExtractionTest, SilenceCheckThresholds)
{
    // Constant levels measure exactly: above 0.01 stops at the first buffer, between 0.005 and
    // 0.01 reads every buffer and counts as content, 0.005 and below is silence.
    struct Case {
        const char* source;
        bool content;
        int buffers;
    } cases[] = {
        {"aevalsrc=0.02", true, 1},
        {"aevalsrc=0.007", true, 3},
        {"aevalsrc=0.004", false, 3},
        {"anullsrc", false, 3},
    };
    for (const Case& c : cases) {
        const QString path = media(QStringLiteral("level.wav"));
        // The same path is overwritten for each level.
        ASSERT_TRUE(makeFloatWav(path, QString::fromLatin1(c.source), 3.0)); // 24000 frames: 3 buffers
        // A level of 0.02 is above 0.01, so the check stops after one buffer. A level of 0.007
        // lies between the thresholds, so all 3 buffers are read before it counts as content.
        const auto check = AudioExtractionService::checkAudioContent(path);
        EXPECT_EQ(check.hasContent, c.content) << c.source;
        EXPECT_EQ(check.buffersMeasured, c.buffers) << c.source;
    }

    const QString video = media(QStringLiteral("video-only.mp4"));
    ASSERT_TRUE(makeVideo(video, {}));
    // A file with no audio track is judged silent.
    EXPECT_FALSE(AudioExtractionService::checkAudioContent(video).hasContent) << "no audio track counts as silent";
    const auto unreadable = AudioExtractionService::checkAudioContent(media(QStringLiteral("nothing.m4a")));
    // A path that cannot be opened reports content with an error, so a failed check never flags a
    // track as silent.
    EXPECT_TRUE(unreadable.hasContent) << "a check that cannot run does not flag";
    EXPECT_FALSE(unreadable.error.isEmpty());

    const float samples[] = {3.0f, 4.0f, 0.0f, 0.0f};
    // RMS over the first two samples: (3² + 4²) / 2 = 12.5, so the level is √12.5 ≈ 3.536. The
    // trailing zeros are outside the count.
    EXPECT_FLOAT_EQ(AudioExtractionService::calculateRMSLevel(samples, 2), std::sqrt(12.5f));
    // A count of 0 gives 0 instead of dividing by zero.
    EXPECT_FLOAT_EQ(AudioExtractionService::calculateRMSLevel(samples, 0), 0.0f);
}

TEST_F(AudioExtractionTest, SilenceCheckJudgesTheWholeTrack)
{
    // AAC at 44.1 kHz: a buffer is 8192 frames, so five minutes hold about 1600 buffers.
    struct Case {
        const char* name;
        const char* source;
        double seconds;
        bool content;
    } cases[] = {
        {"silence, then a tone after 20 s", "aevalsrc=if(gt(t\\,20)\\,0.5*sin(2*PI*440*t)\\,0)", 30.0, true},
        {"a tone in the last 10 s of five minutes", "aevalsrc=if(gt(t\\,290)\\,0.5*sin(2*PI*440*t)\\,0)", 300.0, true},
        {"a tone, then silence", "aevalsrc=if(lt(t\\,5)\\,0.5*sin(2*PI*440*t)\\,0)", 60.0, true},
        {"five minutes of silence", "anullsrc=r=44100", 300.0, false},
    };
    for (const Case& c : cases) {
        const QString path = media(QStringLiteral("whole.m4a"));
        // Each case re-encodes the same file name to AAC for the given number of seconds.
        ASSERT_TRUE(runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-t"), QString::number(c.seconds),
                               QStringLiteral("-i"), QString::fromLatin1(c.source), QStringLiteral("-c:a"), QStringLiteral("aac"), path}));
        const auto check = AudioExtractionService::checkAudioContent(path);
        EXPECT_EQ(check.hasContent, c.content) << c.name << ", max level " << check.maxLevel;
        EXPECT_TRUE(check.error.isEmpty()) << c.name << ": " << check.error.toStdString();
        if (!c.content) {
            // Sampled over the whole length, not decoded whole.
            EXPECT_GT(check.buffersMeasured, 50) << c.name;
            EXPECT_LT(check.buffersMeasured, 800) << c.name;
        }
    }
}

TEST_F(AudioExtractionTest, LookupsAcceptOlderNamesAndCreateNoFolders)
{
    const QString project = QStringLiteral("Lookups");
    // A project that does not exist: nothing found, nothing made.
    EXPECT_FALSE(m_service->isAudioExtracted(project, 0));
    EXPECT_EQ(m_service->findExtractedAudioFile(project, 2), std::nullopt);
    // When no file exists, the URL still names where the current-format file for that track would
    // go.
    EXPECT_EQ(m_service->extractedAudioURL(project, 2), QDir(projectDir(project)).filePath(QStringLiteral("extracted_audio_track2.m4a")));
    EXPECT_FALSE(QFileInfo::exists(m_projects));

    QDir().mkpath(projectDir(project));
    auto touch = [&](const QString& relative) {
        const QString path = QDir(projectDir(project)).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return path;
    };
    // A lookup in an existing project still makes no audio subfolder.
    EXPECT_FALSE(m_service->isAudioExtracted(project, 3));
    EXPECT_FALSE(QFileInfo::exists(QDir(projectDir(project)).filePath(QStringLiteral("audio")))) << "lookups make no subfolder";

    // The older generic name counts only as track 0, and -1 maps to track 0. The older
    // audio/audio_track_N.m4a form holds numbered tracks.
    const QString generic = touch(QStringLiteral("extracted_audio.wav"));
    const QString sub = touch(QStringLiteral("audio/audio_track_3.m4a"));
    struct Case {
        int track;
        std::optional<QString> found;
    } cases[] = {
        {0, generic},
        {-1, generic},
        {1, std::nullopt}, // the generic name is only ever track 0
        {3, sub},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_service->findExtractedAudioFile(project, c.track), c.found) << c.track;
        EXPECT_EQ(m_service->isAudioExtracted(project, c.track), c.found.has_value()) << c.track;
        // With nothing found, the URL falls back to the current name built by
        // extractedAudioFileName.
        EXPECT_EQ(m_service->extractedAudioURL(project, c.track),
                  c.found.value_or(QDir(projectDir(project)).filePath(AudioExtractionService::extractedAudioFileName(c.track))));
    }
    // The current name wins over older ones.
    const QString current = touch(QStringLiteral("extracted_audio_track0.m4a"));
    EXPECT_EQ(m_service->findExtractedAudioFile(project, 0), std::optional<QString>(current));

    // Ids with path parts are refused: ".." is never extracted and "a/b" gets an empty URL.
    EXPECT_FALSE(m_service->isAudioExtracted(QStringLiteral(".."), 0));
    EXPECT_TRUE(m_service->extractedAudioURL(QStringLiteral("a/b"), 0).isEmpty());
}

TEST_F(AudioExtractionTest, ExtractIfNeededAnswersAtOnceForAnExtractedTrack)
{
    const QString project = QStringLiteral("Done");
    QDir().mkpath(projectDir(project));
    const QString path = QDir(projectDir(project)).filePath(QStringLiteral("extracted_audio_track2.m4a"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();

    Recorder recorder;
    // The video path does not exist. The stream completes at once only because the track's file is
    // already there, so the video is never opened.
    recorder.attach(*m_service->extractAudioIfNeeded(media(QStringLiteral("absent.mp4")), project, 2));
    EXPECT_TRUE(recorder.finished);
    // Exactly one value, completed with the existing path, and no starting or progress values
    // before it.
    EXPECT_EQ(recorder.values, QList<Status>{Status::completed(path)});
}

TEST(ExtractionStatusTest, Equality)
{
    // Equality compares each status's kind and its payload: progress, error text or path.
    EXPECT_EQ(Status::extracting(0.5), Status::extracting(0.5));
    EXPECT_NE(Status::failed(QStringLiteral("a")), Status::failed(QStringLiteral("b")));
    EXPECT_NE(Status::idle(), Status::starting());
    EXPECT_NE(Status::completed(QStringLiteral("/a")), Status::failed(QStringLiteral("/a")));
}
