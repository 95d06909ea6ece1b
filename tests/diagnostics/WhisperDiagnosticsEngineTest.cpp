/*
 * Tests WhisperDiagnosticsViewModel against the kFakeEngine program, a real whisper-cli when one
 * is installed, and missing or failing engines. Each view model gets a models folder under a
 * temporary directory, an engine-locating callback and a test-audio callback, and by default a
 * fixture ggml model written as model.bin. Tests start an action, wait until isRunningTests()
 * turns false, then compare log messages with their prefixes stripped. Silent 16 kHz mono WAV
 * files act as typed recordings. A final table checks that every action waits for the engine on
 * the waiting-work pool and leaves the global pool free.
 */
#include "diagnostics/DeveloperLog.h"
#include "diagnostics/WhisperDiagnosticsViewModel.h"
#include "diagnostics/WhisperTestHelper.h"
#include "support/GgmlFixtureModel.h"
#include "support/WaitUntil.h"
#include "platform/WaitingWork.h"
#include "transcription/WhisperBridgeAdapter.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// The engine path is fixed at build time by the ZELVORA_FAKE_WHISPER_CLI definition.
const QString kFakeEngine = QStringLiteral(ZELVORA_FAKE_WHISPER_CLI);

// Drops everything up to and including the first "] ", so lines compare by message alone. A line
// without that marker loses only its first character, because indexOf gives -1.
QStringList messages(const DeveloperLog& log)
{
    QStringList out;
    for (const QString& line : log.lines())
        out << line.mid(line.indexOf(QStringLiteral("] ")) + 2);
    return out;
}

// A 16 kHz mono 16-bit WAV file of silence.
void writePcmWav(const QString& path, int milliseconds)
{
    // Each millisecond is 16 samples of 2 bytes, so 32 bytes: 3000 ms gives 96,000 bytes of data.
    const quint32 dataBytes = quint32(milliseconds) * 32;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts everything after its own field: the 36 header bytes that follow, plus
    // the data.
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    // The fmt body holds 16 bytes: PCM format 1, one channel, 16000 samples per second, 32000
    // bytes per second, 2-byte frames and 16 bits per sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(16000) << quint32(32000) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    // The data bytes are all zero, so the file is silence.
    file.write(QByteArray(int(dataBytes), '\0'));
}

// A model store with the selected model's model.bin, an engine and a place for recordings.
class DiagnosticsEngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    std::unique_ptr<WhisperDiagnosticsViewModel> make(const QString& engine, std::optional<QString> generated = std::nullopt,
                                                      bool withModel = true)
    {
        // Wraps a fixed engine path in a locator callback. An empty path means no engine is found.
        return make([engine] { return engine; }, generated, withModel);
    }

    std::unique_ptr<WhisperDiagnosticsViewModel> make(std::function<QString()> locateEngine,
                                                      std::optional<QString> generated = std::nullopt, bool withModel = true)
    {
        WhisperDiagnosticsViewModel::Dependencies deps;
        deps.modelsDirectory = m_dir.filePath(QStringLiteral("models"));
        deps.enginePath = std::move(locateEngine);
        // The test-audio callback returns generated: a path, or nothing to act as a failed
        // generation.
        deps.testAudio = [generated] { return generated; };
        auto model = std::make_unique<WhisperDiagnosticsViewModel>(deps);
        if (withModel) {
            // The folder comes from the view model, so the fixture model is written after
            // construction.
            QDir().mkpath(model->modelFolder());
            QString error;
            EXPECT_TRUE(GgmlFixtureModel::write(model->modelFolder() + QStringLiteral("/model.bin"), &error))
                << error.toStdString();
        }
        return model;
    }

    QStringList finished(WhisperDiagnosticsViewModel& model)
    {
        // Waits up to 20 s for the run to end. A timeout records a failure but still returns the
        // log so far.
        EXPECT_TRUE(waitUntil([&] { return !model.isRunningTests(); }, 20000));
        return messages(model.log());
    }

    QString wav(int milliseconds)
    {
        // Named by length, so clips of different lengths never overwrite one another.
        const QString path = m_dir.filePath(QStringLiteral("clip-%1.wav").arg(milliseconds));
        writePcmWav(path, milliseconds);
        return path;
    }

    QTemporaryDir m_dir;
};

// Which recording the transcription test takes, and where it stops without one.
TEST_F(DiagnosticsEngineTest, RecordingSourceTable)
{
    const QString missing = m_dir.filePath(QStringLiteral("gone.wav"));
    // A generated path wins whenever generated audio is on, even if it is missing and a valid file
    // is typed. If generation fails, the typed file is not used either. With generation off, an
    // empty path stops at once, while blanks count as a path and are resolved against the current
    // directory.
    const struct {
        const char* name;
        bool generated;
        std::optional<QString> generatedPath;
        QString typed;
        QStringList expected;
    } cases[] = {
        {"generated wins over a typed path", true, missing, wav(1000),
         {QStringLiteral("📂 Using generated test audio file: ") + missing,
          QStringLiteral("❌ Test audio file does not exist at path: ") + missing}},
        {"generation failed", true, std::nullopt, wav(1000),
         {QStringLiteral("❌ Failed to generate test audio file"),
          QStringLiteral("❌ No test audio file found. Please specify a valid path or enable generated test audio.")}},
        {"nothing typed", false, missing, QString(),
         {QStringLiteral("❌ No test audio file found. Please specify a valid path or enable generated test audio.")}},
        {"blanks count as typed", false, std::nullopt, QStringLiteral("  "),
         {QStringLiteral("📂 Using specified test audio file:   "),
          QStringLiteral("❌ Test audio file does not exist at path: ") + QDir::current().absoluteFilePath(QStringLiteral("  "))}},
    };
    for (const auto& c : cases) {
        auto model = make(kFakeEngine, c.generatedPath);
        model->setUseGeneratedTestAudio(c.generated);
        model->setTestAudioPath(c.typed);
        model->runTranscriptionTest();
        // The run is asynchronous, so it is still in progress right after the call.
        EXPECT_TRUE(model->isRunningTests()) << c.name;
        const QStringList lines = finished(*model);
        // Every run starts with the model-name line.
        EXPECT_EQ(lines, QStringList{QStringLiteral("🔍 Testing transcription with whisper-tiny")} + c.expected) << c.name;
    }
}

// The stand-in engine transcribes a typed 16-bit recording: the lines in order, the text, and
// the two segments with their times.
TEST_F(DiagnosticsEngineTest, TranscribesATypedRecordingWithTheEngine)
{
    auto model = make(kFakeEngine);
    model->setUseGeneratedTestAudio(false);
    const QString clip = wav(3000);
    model->setTestAudioPath(clip);
    model->runTranscriptionTest();
    const QStringList lines = finished(*model);
    // Ten lines: four before transcription, the timing line and five result lines.
    ASSERT_EQ(lines.size(), 10) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(0, 4), (QStringList{QStringLiteral("🔍 Testing transcription with whisper-tiny"),
                                            QStringLiteral("📂 Using specified test audio file: ") + clip,
                                            QStringLiteral("🔄 Creating Whisper instance"),
                                            QStringLiteral("🔄 Starting transcription...")}));
    // The duration varies, so only its shape is checked: whole seconds, then two decimals.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^✅ Transcription completed in \d+\.\d\d seconds$)")).match(lines[4]).hasMatch())
        << lines[4].toStdString();
    EXPECT_EQ(lines.mid(5), (QStringList{QStringLiteral("📊 Results count: 1"), QStringLiteral("📊 First result segments: 2"),
                                         QStringLiteral("📝 Text: Hello world"),
                                         QStringLiteral("📋 First segment: \"Hello\" (0.00-1.50s)"),
                                         QStringLiteral("📋 Second segment: \"world\" (1.50-3.00s)")}));
}

// Engine failures: no engine (no start line), an engine that fails, and one that finds nothing.
TEST_F(DiagnosticsEngineTest, TranscriptionFailuresTable)
{
    // A shell engine that takes the value after -of as its output prefix and writes an empty
    // transcription list to prefix.json. It succeeds with no results.
    const QString emptyEngine = m_dir.filePath(QStringLiteral("empty-engine.sh"));
    {
        QFile script(emptyEngine);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -of ] && p=$2; shift; done\n"
                     "echo '{\"transcription\": []}' > \"$p.json\"\n");
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }
    const struct {
        const char* name;
        QString engine;
        QStringList tail;
    } cases[] = {
        {"no engine", QString(),
         {QStringLiteral("❌ Transcription failed: the speech engine program (whisper-cli) was not found")}},
        {"engine fails", QStringLiteral("/bin/false"), {QStringLiteral("🔄 Starting transcription...")}},
        {"empty results", emptyEngine,
         {QStringLiteral("🔄 Starting transcription..."), QStringLiteral("❌ Transcription returned empty results")}},
    };
    for (const auto& c : cases) {
        auto model = make(c.engine);
        model->setUseGeneratedTestAudio(false);
        model->setTestAudioPath(wav(1000));
        model->runTranscriptionTest();
        const QStringList lines = finished(*model);
        ASSERT_GE(lines.size(), 3) << c.name;
        EXPECT_EQ(lines[2], QStringLiteral("🔄 Creating Whisper instance")) << c.name;
        const QStringList rest = lines.mid(3);
        EXPECT_EQ(rest.mid(0, c.tail.size()), c.tail) << c.name << "\n" << lines.join('\n').toStdString();
        if (QString(c.name) != QLatin1String("empty results")) {
            ASSERT_FALSE(rest.isEmpty()) << c.name;
            EXPECT_TRUE(rest.last().startsWith(QStringLiteral("❌ Error details: engine=\""))) << c.name;
            EXPECT_TRUE(rest.at(rest.size() - 2).startsWith(QStringLiteral("❌ Transcription failed: "))) << c.name;
        }
        EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("✅"))) << c.name;
    }
}

// The API-surface test lists what our engine offers: its program, version output, command line
// and model header, and the model folder's entries, hidden ones included.
TEST_F(DiagnosticsEngineTest, APISurfaceListsEngineModelHeaderAndFolder)
{
    auto model = make(kFakeEngine);
    // An empty hidden file checks that the folder listing includes dot files.
    QFile hidden(model->modelFolder() + QStringLiteral("/.partial"));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    model->testAPICompatibility();
    EXPECT_TRUE(model->isRunningTests());
    const QStringList lines = finished(*model);
    // The header is read here independently to build the expected n_vocab and ftype lines. It has
    // 11 fields, n_vocab first and ftype last.
    const auto header = WhisperDiagnosticsViewModel::readGgmlHeader(model->modelFolder() + QStringLiteral("/model.bin"));
    ASSERT_TRUE(header.has_value());
    ASSERT_EQ(header->size(), 11);
    EXPECT_EQ(header->first().first, QStringLiteral("n_vocab"));
    EXPECT_GT(header->first().second, 0);
    EXPECT_EQ(lines.first(), QStringLiteral("🔍 Testing Whisper API compatibility"));
    for (const QString& expected :
         {QStringLiteral("  - enginePath: QString = ") + kFakeEngine,
          QStringLiteral("  - version: QString = (the engine reports no version)"),
          QStringLiteral("  - n_vocab: int32 = %1").arg(header->first().second),
          QStringLiteral("  - ftype: int32 = %1").arg(header->last().second),
          QStringLiteral("  - arguments: -m MODEL -f WAV -oj -of PREFIX -pp"),
          QStringLiteral("  - Using model directory: ") + model->modelFolder(), QStringLiteral("  - Model directory exists"),
          QStringLiteral("    - model.bin"), QStringLiteral("    - .partial")})
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << "\n" << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("✅ API test completed successfully"));

    // A file that is not a ggml model, or no engine, fails the creation.
    for (const bool engine : {true, false}) {
        // With the engine, model.bin holds only four bytes and no fixture model. Without it, the
        // fixture is written but no engine is found. Both runs end after four lines, with the
        // failure at index 2.
        auto broken = make(engine ? kFakeEngine : QString(), std::nullopt, !engine);
        if (engine) {
            QDir().mkpath(broken->modelFolder());
            QFile text(broken->modelFolder() + QStringLiteral("/model.bin"));
            ASSERT_TRUE(text.open(QIODevice::WriteOnly));
            text.write("lmgg"); // the magic alone: no header
        }
        broken->testAPICompatibility();
        const QStringList failed = finished(*broken);
        ASSERT_EQ(failed.size(), 4) << failed.join('\n').toStdString();
        EXPECT_TRUE(failed[2].startsWith(QStringLiteral("❌ API test failed: "))) << failed[2].toStdString();
        EXPECT_TRUE(failed[3].startsWith(QStringLiteral("❌ Error details: "))) << failed[3].toStdString();
    }
}

// The inspection gives the buttons back at once, lists the engine's properties and ends with its
// fixed lines; a failed creation writes one line.
TEST_F(DiagnosticsEngineTest, InspectTypesReleasesTheButtonsAtOnce)
{
    auto model = make(kFakeEngine);
    model->inspectTypes();
    // inspectTypes clears the running flag at once, so the test waits for the last inspection line
    // instead of using finished().
    EXPECT_FALSE(model->isRunningTests());
    ASSERT_TRUE(waitUntil([&] { return messages(model->log()).contains(QStringLiteral("✅ Inspection completed")); }, 20000));
    const QStringList lines = messages(model->log());
    EXPECT_EQ(lines.mid(0, 3), (QStringList{QStringLiteral("🔍 Inspecting Whisper types"),
                                            QStringLiteral("🔄 Creating Whisper instance for inspection"),
                                            QStringLiteral("📋 Whisper instance properties:")}));
    EXPECT_TRUE(lines.contains(QStringLiteral("  - modelFile: QString = ") + model->modelFolder() + QStringLiteral("/model.bin")));
    EXPECT_TRUE(lines.contains(QStringLiteral("📋 Our TranscriptSegment structure: TranscriptSegment")));

    auto noEngine = make(QString());
    noEngine->inspectTypes();
    // A failed inspection writes three lines, the last being the failure. processEvents lets any
    // pending update land before that line is read.
    ASSERT_TRUE(waitUntil([&] { return messages(noEngine->log()).size() == 3; }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(messages(noEngine->log()).last(),
              QStringLiteral("❌ Inspection failed: the speech engine program (whisper-cli) was not found"));
}

// The real engine transcribes the generated float recording with the fixture model, whose text
// and times are known, and reports its own version.
TEST_F(DiagnosticsEngineTest, RealEngineTranscribesTheGeneratedRecording)
{
    // Looks for an installed whisper-cli. If none is found, the test is skipped, or fails when
    // ZELVORA_REQUIRE_ENGINE is set.
    const QString engine = WhisperBridgeAdapter::findEngine(QString());
    if (engine.isEmpty()) {
        if (qEnvironmentVariableIsSet("ZELVORA_REQUIRE_ENGINE"))
            FAIL() << "whisper-cli is not installed although the test run requires it (scripts/setup.sh installs it)";
        GTEST_SKIP() << "whisper-cli is not installed; run scripts/setup.sh to build it and run this test";
    }
    // Generates the test recording in a bundle folder under the temporary directory.
    const std::optional<QString> generated = WhisperTestHelper(m_dir.filePath(QStringLiteral("bundle"))).getTestAudioURL();
    ASSERT_TRUE(generated.has_value());
    auto model = make(engine, generated);
    model->runTranscriptionTest();
    const QStringList lines = finished(*model);
    ASSERT_GE(lines.size(), 9) << lines.join('\n').toStdString();
    // Only the last five lines are fixed; the ones before them include a timing that varies.
    EXPECT_EQ(lines.mid(lines.size() - 5),
              (QStringList{QStringLiteral("📊 Results count: 1"), QStringLiteral("📊 First result segments: 2"),
                           QStringLiteral("📝 Text: Hello world from Zelvora"),
                           QStringLiteral("📋 First segment: \"Hello world\" (0.00-1.00s)"),
                           QStringLiteral("📋 Second segment: \"from Zelvora\" (1.00-2.00s)")}))
        << lines.join('\n').toStdString();

    // The same view model then runs the API test, whose version line must carry the real engine's
    // version text.
    model->testAPICompatibility();
    const QStringList api = finished(*model);
    EXPECT_TRUE(std::any_of(api.begin(), api.end(),
                            [](const QString& line) { return line.startsWith(QStringLiteral("  - version: QString = whisper.cpp version: ")); }))
        << api.join('\n').toStdString();
}

} // namespace

// Every test waits for the engine (a child process) and the disk on the waiting-work pool, never
// on the global pool: Qt's painting splits large fills over that pool and waits for them, so a
// global-pool thread waiting for the engine would stall the window.
TEST_F(DiagnosticsEngineTest, TestsWaitingForTheEngineLeaveTheGlobalPoolFree)
{
    const struct {
        const char* name;
        // Member-function pointers let one loop drive each of the four actions in turn.
        void (WhisperDiagnosticsViewModel::*run)();
    } cases[] = {
        {"initialization", &WhisperDiagnosticsViewModel::runInitializationTest},
        {"transcription", &WhisperDiagnosticsViewModel::runTranscriptionTest},
        {"API compatibility", &WhisperDiagnosticsViewModel::testAPICompatibility},
        {"types", &WhisperDiagnosticsViewModel::inspectTypes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Looking for the engine waits until released, as a slow disk or engine would.
        auto entered = std::make_shared<QSemaphore>();
        auto release = std::make_shared<QSemaphore>();
        auto model = make(
            [entered, release] {
                entered->release();
                // The locator signals entry, then waits up to 20 s for release, so a stuck action
                // cannot hang the suite.
                release->tryAcquire(1, 20000);
                return kFakeEngine;
            },
            wav(1000));
        ((*model).*(c.run))();
        ASSERT_TRUE(entered->tryAcquire(1, 10000)) << "the test never looked for the engine";
        // While the locator blocks, no global-pool thread may be busy.
        EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0) << "the waiting test holds a global-pool thread";
        release->release();
        ASSERT_NE(waitingWorkPool(), nullptr);
        // Waits for every waiting-work task to finish before the log is read.
        waitingWorkPool()->waitForDone();
        // The test ends as it does without the wait.
        const QString lines = finished(*model).join(QLatin1Char('\n'));
        // Each action must end with a success line and no failure line.
        EXPECT_TRUE(lines.contains(QStringLiteral("✅")) && !lines.contains(QStringLiteral("❌"))) << lines.toStdString();
    }
}
