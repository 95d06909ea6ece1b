#include "AppLaunch.h"
#include "platform/SettingsStore.h"
#include "support/FakeChatPeers.h"
#include "support/FakeHttpServer.h"
#include "support/HeldEngine.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace zelvora::testing;

namespace {

// The assistant's peer, holding every answer far longer than any test runs.
FakeHttpResponse heldAnswer(const FakeHttpRequest&)
{
    FakeHttpResponse response = FakeHttpResponse::json(FakeChatPeers::chatCompletion("late"));
    response.delayMs = 60000;
    return response;
}

// Tells a probe to close its last window, waits for the process to end (killing it if it never
// does) and checks that it ended of itself, cleanly, within `boundMs`. The probe's output read on
// the way is added to `output`.
void closeAndExpectTheEnd(QProcess& probe, QByteArray& output, qint64 boundMs)
{
    probe.write("close\n");
    // The probe's log shares its output; "closing" comes just before the window closes.
    while (!output.contains("closing\n") && probe.waitForReadyRead(10000))
        output += probe.readAllStandardOutput();
    ASSERT_TRUE(output.contains("closing\n")) << output.toStdString();
    QElapsedTimer closing;
    closing.start();
    const bool ended = probe.waitForFinished(20000);
    const qint64 took = closing.elapsed();
    if (!ended) {
        probe.kill();
        probe.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the process outlived its last window";
    EXPECT_LT(took, boundMs) << "the process ended " << took << " ms after its last window closed";
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
}

} // namespace

// Closing the last window while a question or a key test waits for its answer ends the process
// at once, as it does with nothing in flight.
TEST(ShutDownTest, ClosingTheWindowWithARequestInFlightEndsTheProcessAtOnce)
{
    for (const char* mode : {"question", "key-test"}) {
        SCOPED_TRACE(mode);
        FakeHttpServer peer(heldAnswer);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
        env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(ZELVORA_CHAT_QUIT_PROBE), {QString::fromLatin1(mode), peer.baseUrl().toString()});
        ASSERT_TRUE(probe.waitForStarted());

        QElapsedTimer waiting;
        waiting.start();
        while (peer.requestCount() == 0 && waiting.elapsed() < 20000 && probe.state() == QProcess::Running)
            QThread::msleep(10);
        ASSERT_EQ(peer.requestCount(), 1) << probe.readAllStandardError().toStdString();

        QByteArray output;
        closeAndExpectTheEnd(probe, output, 1000);
        if (::testing::Test::HasFatalFailure())
            return;
        EXPECT_TRUE((output + probe.readAllStandardOutput()).contains("quit\n"));
    }
}

// Closing the last window while the speech engine runs a transcription ends the engine (one that
// ignores the request to terminate too) and removes the job's temporary folder with its WAV file;
// the process still ends at once.
TEST(ShutDownTest, ClosingTheWindowDuringAnEngineRunEndsTheEngineAndRemovesItsFolder)
{
    for (const char* mode : {"hold", "stubborn"}) {
        SCOPED_TRACE(mode);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString temporary = home.filePath("tmp");
        ASSERT_TRUE(QDir().mkpath(temporary));
        const QString audio = home.filePath("speech.m4a");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=2", "-c:a", "aac", audio});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
        env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
        env.insert("TMPDIR", temporary);
        env.insert("XDG_RUNTIME_DIR", home.path() + "/run"); // else Qt makes one under TMPDIR
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(ZELVORA_ENGINE_QUIT_PROBE),
                    {QStringLiteral(ZELVORA_FAKE_WHISPER_CLI), audio, QString::fromLatin1(mode)});
        ASSERT_TRUE(probe.waitForStarted());

        // The probe's log shares its output.
        QByteArray output;
        const auto heldLine = [&] {
            const qsizetype at = output.startsWith("held: ") ? 0 : output.indexOf("\nheld: ") + 1;
            const qsizetype end = at > 0 || output.startsWith("held: ") ? output.indexOf('\n', at) : -1;
            return end < 0 ? QByteArray() : output.mid(at + 6, end - at - 6);
        };
        while (heldLine().isEmpty() && probe.waitForReadyRead(20000))
            output += probe.readAllStandardOutput();
        ASSERT_FALSE(heldLine().isEmpty()) << output.toStdString();
        const QString heldFile = QString::fromUtf8(heldLine());
        std::optional<HeldEngine> engine;
        ASSERT_TRUE(waitUntil([&] { return (engine = readHeldEngine(heldFile)).has_value(); }, 30000))
            << probe.readAllStandardError().toStdString();
        const QString folder = QFileInfo(engine->wav).absolutePath();
        ASSERT_TRUE(folder.startsWith(temporary)) << folder.toStdString();
        ASSERT_TRUE(QFileInfo::exists(engine->wav));
        ASSERT_TRUE(heldEngineRuns(engine->pid));

        closeAndExpectTheEnd(probe, output, 1500);

        const bool engineGone = waitUntil([&] { return !heldEngineRuns(engine->pid); }, 5000);
        if (!engineGone)
            ::kill(pid_t(engine->pid), SIGKILL); // no stray engine from a failed run
        EXPECT_TRUE(engineGone) << "the speech engine outlived the application";
        EXPECT_FALSE(QFileInfo::exists(folder)) << "the job's temporary folder was left behind";
        EXPECT_TRUE(QDir(temporary).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
    }
}

// The real application ends the speech engine's work when it quits, and keeps the record of a
// cloud transcription that goes on at the service, for the next start to take up.
TEST(ShutDownTest, TheApplicationEndsTheSpeechEnginesWorkWhenItQuits)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString record = QStringLiteral("active_transcription_Interview_0");
    {
        QDir().mkpath(home.path() + "/.config/zelvora");
        zelvora::SettingsStore store(zelvora::e2e::settingsPath(home.path()));
        store.setValue("com.zelvora.firstLaunchCompleted", true);
        store.setValue("Zelvora.updateFeedURL", "http://127.0.0.1:9/appcast.xml");
        store.setValue("Zelvora.crashReportEndpoint", "http://127.0.0.1:9/report");
        store.setValue(record, QStringLiteral("5551234-abcd"));
    }
    const zelvora::e2e::LaunchResult result = zelvora::e2e::launch(home.path());
    ASSERT_FALSE(result.crashed) << result.output.toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("WhisperBridgeAdapter: Quitting: ending the speech engine's work")) << result.output.toStdString();
    zelvora::SettingsStore after(zelvora::e2e::settingsPath(home.path()));
    EXPECT_EQ(after.stringValue(record), QStringLiteral("5551234-abcd"));
}
