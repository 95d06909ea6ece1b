/*
 * Exercises MediaProbe::probe on a freshly generated video and on inputs it cannot read. The first
 * test builds a roughly two-second clip with two audio tracks and checks duration, video presence,
 * track numbering, codec and file size. The second expects every bad input to give ok false, a
 * non-empty error and no duration.
 */
#include "platform/MediaProbe.h"

#include "ProjectsTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

TEST(MediaProbeTest, ReadsDurationAudioStreamsAndSize)
{
    QTemporaryDir dir;
    const QString video = dir.filePath(QStringLiteral("two tracks.mp4"));
    ASSERT_TRUE(makeVideo(video, 2, 2.0));
    const MediaProbe::Result result = MediaProbe::probe(video);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_TRUE(result.duration);
    // The 0.2 s tolerance allows the probed length to differ a little from the 2.0 s that was
    // requested.
    EXPECT_NEAR(*result.duration, 2.0, 0.2);
    EXPECT_TRUE(result.hasVideo);
    ASSERT_EQ(result.audioStreamCount(), 2);
    EXPECT_EQ(result.audioStreams[0].trackNumber, 0);
    EXPECT_EQ(result.audioStreams[1].trackNumber, 1);
    EXPECT_EQ(result.audioStreams[0].codecName, QStringLiteral("aac"));
    EXPECT_GT(result.audioStreams[0].sampleRate, 0);
    EXPECT_EQ(result.fileSize, QFileInfo(video).size());
}

TEST(MediaProbeTest, UnreadableFilesGiveAClearError)
{
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("not a movie.mp4"));
    writeText(garbage, QByteArray(4096, 'x'));
    // Each case pairs a path with its expected fileSize: the real byte count for the garbage file,
    // and -1 where there is no regular file (a missing path or a directory). So size is reported
    // even when probing fails.
    const struct {
        QString path;
        qint64 size;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.mov")), -1},
        {garbage, 4096},
        {dir.path(), -1},
    };
    for (const auto& c : cases) {
        const MediaProbe::Result result = MediaProbe::probe(c.path);
        EXPECT_FALSE(result.ok) << c.path.toStdString();
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_FALSE(result.duration);
        EXPECT_EQ(result.fileSize, c.size);
    }
}
