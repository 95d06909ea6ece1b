/*
 * Checks diagnostics code around the speech engine: the helper that writes a test tone as a WAV
 * file, the model-folder and initialization checks of WhisperDiagnosticsViewModel, and
 * DeveloperLog's handling of lines from other threads. The view model runs its checks in the
 * background. Each test starts one, polls isRunningTests until it ends, then compares log lines
 * after messages() strips their time prefix.
 */
#include "diagnostics/DeveloperLog.h"
#include "diagnostics/WhisperDiagnosticsViewModel.h"
#include "diagnostics/WhisperTestHelper.h"
#include "support/GgmlFixtureModel.h"
#include "support/WaitUntil.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <thread>

#include <gtest/gtest.h>

#include <cmath>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

TEST(WhisperTestHelperTest, WritesA3SecondFloatToneOnceAndReusesIt)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("a/b/bundle"));
    // The folder is three levels deep and does not exist yet; the helper creates it to write the
    // file.
    WhisperTestHelper helper(folder);
    const std::optional<QString> path = helper.getTestAudioURL();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, QDir(folder).filePath(QStringLiteral("test_audio.wav")));
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    char tag[4];
    quint32 riffSize, fmtSize, sampleRate, byteRate, factSize, frames, dataSize;
    quint16 format, channels, blockAlign, bits, extra;
    in.readRawData(tag, 4);
    EXPECT_EQ(QByteArray(tag, 4), "RIFF");
    in >> riffSize;
    // The RIFF size counts everything after its own eight-byte tag and size.
    EXPECT_EQ(riffSize, quint32(bytes.size() - 8));
    in.readRawData(tag, 4);
    EXPECT_EQ(QByteArray(tag, 4), "WAVE");
    in.readRawData(tag, 4);
    EXPECT_EQ(QByteArray(tag, 4), "fmt ");
    in >> fmtSize >> format >> channels >> sampleRate >> byteRate >> blockAlign >> bits >> extra;
    EXPECT_EQ(format, 3); // IEEE float
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(sampleRate, 16000u);
    // 16000 samples per second × 4 bytes per float sample = 64000 bytes per second.
    EXPECT_EQ(byteRate, 64000u);
    EXPECT_EQ(blockAlign, 4);
    EXPECT_EQ(bits, 32);
    in.readRawData(tag, 4);
    EXPECT_EQ(QByteArray(tag, 4), "fact");
    in >> factSize >> frames;
    // Three seconds at 16000 Hz is 48000 frames, so the data chunk holds 48000 × 4 = 192000 bytes.
    EXPECT_EQ(frames, 48000u);
    in.readRawData(tag, 4);
    EXPECT_EQ(QByteArray(tag, 4), "data");
    in >> dataSize;
    EXPECT_EQ(dataSize, 48000u * 4);
    // QDataStream reads floats as double by default; single precision matches the 4-byte samples
    // in the file.
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    for (int i = 0; i < 48000; ++i) {
        float sample;
        in >> sample;
        // Every 997th sample is compared with a 440 Hz sine at half amplitude; for example, sample
        // 16000 lies at t = 1 s.
        if (i % 997 == 0) {
            ASSERT_NEAR(sample, 0.5 * std::sin(2 * M_PI * 440 * i / 16000.0), 1e-6) << i;
        }
    }
    // An Ok status means the stream never ran past the end, so the file holds all 48000 samples.
    EXPECT_EQ(in.status(), QDataStream::Ok);

    // A file already there is used as it stands, by this and by a later helper.
    ASSERT_TRUE(QFile::resize(*path, 10));
    WhisperTestHelper later(folder);
    EXPECT_EQ(later.getTestAudioURL(), path);
    EXPECT_EQ(QFileInfo(*path).size(), 10);
}

QStringList messages(const DeveloperLog& log)
{
    // Drops everything up to and including the first "] ", so "[12:00:01] one" gives "one".
    QStringList out;
    for (const QString& line : log.lines())
        out << line.mid(line.indexOf(QStringLiteral("] ")) + 2);
    return out;
}

// The folder test looks for the file our engine reads, model.bin, and checks that it is a ggml
// model; another engine's files do not make a model usable.
TEST(WhisperDiagnosticsTest, ModelFolderTable)
{
    // Each case sets up the model folder and names the last log line the check must end with.
    const struct {
        const char* name;
        std::function<void(const QString& folder)> prepare;
        QString last;
    } cases[] = {
        {"missing", [](const QString&) {}, QStringLiteral("❌ Model directory does not exist")},
        {"regular file",
         [](const QString& folder) {
             // Opening for writing creates an empty regular file where the folder should be.
             QFile f(folder);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         QStringLiteral("❌ Failed to list directory contents: it is not a folder")},
        {"empty", [](const QString& folder) { QDir().mkpath(folder); },
         QStringLiteral("⚠️ Some critical files may be missing: model.bin")},
        {"other engine's files",
         [](const QString& folder) {
             // A folder and a file with similar names, but no model.bin, still count as missing.
             QDir().mkpath(folder + QStringLiteral("/encoder.mlmodelc"));
             QFile f(folder + QStringLiteral("/model.bin.bak"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         QStringLiteral("⚠️ Some critical files may be missing: model.bin")},
        {"not ggml",
         [](const QString& folder) {
             QDir().mkpath(folder);
             QFile f(folder + QStringLiteral("/model.bin"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // Text where a model should be fails the ggml check.
             f.write("<html>not a model</html>");
         },
         QStringLiteral("⚠️ model.bin is not a ggml model: the speech engine cannot load it")},
        {"ggml model",
         [](const QString& folder) {
             QDir().mkpath(folder);
             ASSERT_TRUE(GgmlFixtureModel::write(folder + QStringLiteral("/model.bin")));
         },
         QStringLiteral("✅ All critical model files appear to be present")},
    };
    for (const auto& c : cases) {
        QTemporaryDir models;
        // The model folder lies under the temporary directory but is not created here; each case
        // decides what exists there.
        WhisperDiagnosticsViewModel model({models.path(), {}, {}});
        c.prepare(model.modelFolder());
        model.runModelPathTest();
        // The check runs in the background, so it is still running right after the call returns.
        EXPECT_TRUE(model.isRunningTests());
        ASSERT_TRUE(waitUntil([&] { return !model.isRunningTests(); }, 3000)) << c.name;
        const QStringList lines = messages(model.log());
        ASSERT_FALSE(lines.isEmpty()) << c.name;
        EXPECT_EQ(lines.first(), QStringLiteral("🔍 Testing model paths for whisper-tiny")) << c.name;
        EXPECT_EQ(lines.last(), c.last) << c.name;
    }
}

TEST(WhisperDiagnosticsTest, InitializationNeedsTheEngineAndAGgmlModel)
{
    for (bool engine : {false, true}) {
        QTemporaryDir models;
        // The second member locates the engine program; an empty path is treated as not found.
        WhisperDiagnosticsViewModel model({models.path(), [engine] { return engine ? QStringLiteral("/usr/bin/whisper-cli") : QString(); }, {}});
        QDir().mkpath(model.modelFolder());
        // A valid ggml model is present in both runs, so only the engine's presence decides the
        // outcome.
        ASSERT_TRUE(GgmlFixtureModel::write(model.modelFolder() + QStringLiteral("/model.bin")));
        model.runInitializationTest();
        ASSERT_TRUE(waitUntil([&] { return !model.isRunningTests(); }, 3000));
        const QStringList lines = messages(model.log());
        if (engine)
            EXPECT_EQ(lines.last(), QStringLiteral("📊 Whisper initialization test completed successfully"));
        else
            EXPECT_TRUE(lines.contains(QStringLiteral("❌ Initialization failed: the speech engine program (whisper-cli) was not found")))
                << lines.join('\n').toStdString();
    }
}

// A line from a worker thread arrives on the GUI thread, after the current turn.
TEST(DeveloperLogTest, LinesArriveLaterOnTheGuiThreadInOrder)
{
    DeveloperLog log;
    log.addLog(QStringLiteral("one"));
    // Even on the GUI thread a line is not added during the call; it appears on a later turn of
    // the event loop.
    EXPECT_TRUE(log.lines().isEmpty());
    // The worker's line is passed to the GUI thread and joins the list after "one".
    std::thread worker([&log] { log.addLog(QStringLiteral("two")); });
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return log.lines().size() == 2; }));
    EXPECT_EQ(messages(log), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    // Each stored line starts with a bracketed hh:mm:ss time before the message.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] one$)")).match(log.lines().first()).hasMatch());
}

} // namespace
