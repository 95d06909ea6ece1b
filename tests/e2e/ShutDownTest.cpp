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

namespace {

// The engine probe on a private HOME and temporary folder, with a held stand-in engine running.
struct EngineProbeRun {
    QTemporaryDir home;
    QString temporary;
    QProcess probe;
    QByteArray output; // the probe's standard output read so far (its log shares it)
    HeldEngine engine;
    QString folder; // the job's temporary folder
};

void startEngineProbe(EngineProbeRun& run, const char* mode)
{
    ASSERT_TRUE(run.home.isValid());
    run.temporary = run.home.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(run.temporary));
    const QString audio = run.home.filePath("speech.m4a");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=2", "-c:a", "aac", audio});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", run.home.path());
    env.insert("XDG_CONFIG_HOME", run.home.path() + "/.config");
    env.insert("XDG_DATA_HOME", run.home.path() + "/.local/share");
    env.insert("XDG_CACHE_HOME", run.home.path() + "/.cache");
    env.insert("TMPDIR", run.temporary);
    env.insert("XDG_RUNTIME_DIR", run.home.path() + "/run"); // else Qt makes one under TMPDIR
    env.insert("QT_QPA_PLATFORM", "offscreen");
    run.probe.setProcessEnvironment(env);
    run.probe.start(QStringLiteral(ZELVORA_ENGINE_QUIT_PROBE),
                    {QStringLiteral(ZELVORA_FAKE_WHISPER_CLI), audio, QString::fromLatin1(mode)});
    ASSERT_TRUE(run.probe.waitForStarted());

    QByteArray& output = run.output;
    const auto heldLine = [&] {
        const qsizetype at = output.startsWith("held: ") ? 0 : output.indexOf("\nheld: ") + 1;
        const qsizetype end = at > 0 || output.startsWith("held: ") ? output.indexOf('\n', at) : -1;
        return end < 0 ? QByteArray() : output.mid(at + 6, end - at - 6);
    };
    while (heldLine().isEmpty() && run.probe.waitForReadyRead(20000))
        output += run.probe.readAllStandardOutput();
    ASSERT_FALSE(heldLine().isEmpty()) << output.toStdString();
    const QString heldFile = QString::fromUtf8(heldLine());
    std::optional<HeldEngine> engine;
    ASSERT_TRUE(waitUntil([&] { return (engine = readHeldEngine(heldFile)).has_value(); }, 30000))
        << run.probe.readAllStandardError().toStdString();
    run.engine = *engine;
    run.folder = QFileInfo(engine->wav).absolutePath();
    ASSERT_TRUE(run.folder.startsWith(run.temporary)) << run.folder.toStdString();
    ASSERT_TRUE(QFileInfo::exists(engine->wav));
    ASSERT_TRUE(heldEngineRuns(engine->pid));
}

// Waits for the held engine to be gone; kills it when it is not (no stray engine from a failed run).
bool engineEnds(const HeldEngine& engine)
{
    const bool gone = waitUntil([&] { return !heldEngineRuns(engine.pid); }, 5000);
    if (!gone)
        ::kill(pid_t(engine.pid), SIGKILL);
    return gone;
}

} // namespace

// Closing the last window while the speech engine runs a transcription ends the engine (one that
// ignores the request to terminate too) and removes the job's temporary folder with its WAV file;
// the process still ends at once. A request to end from outside (SIGTERM from `kill`, SIGHUP when
// the terminal closes, SIGINT from Ctrl+C) takes the same way out.
TEST(ShutDownTest, ClosingTheWindowDuringAnEngineRunEndsTheEngineAndRemovesItsFolder)
{
    struct Case {
        const char* mode;
        int signalNumber; // 0: the last window is closed
    };
    for (const Case& c : {Case{"hold", 0}, Case{"stubborn", 0}, Case{"hold", SIGTERM}, Case{"stubborn", SIGTERM},
                          Case{"hold", SIGHUP}, Case{"hold", SIGINT}}) {
        SCOPED_TRACE(std::string(c.mode) + " signal " + std::to_string(c.signalNumber));
        EngineProbeRun run;
        startEngineProbe(run, c.mode);
        if (::testing::Test::HasFatalFailure())
            return;

        if (c.signalNumber == 0) {
            closeAndExpectTheEnd(run.probe, run.output, 1500);
        } else {
            QElapsedTimer ending;
            ending.start();
            ASSERT_EQ(::kill(pid_t(run.probe.processId()), c.signalNumber), 0);
            const bool ended = run.probe.waitForFinished(20000);
            if (!ended) {
                run.probe.kill();
                run.probe.waitForFinished();
            }
            ASSERT_TRUE(ended) << "the process outlived the request to end";
            EXPECT_LT(ending.elapsed(), 1500);
            EXPECT_EQ(run.probe.exitStatus(), QProcess::NormalExit) << "the signal ended the process on the spot";
            EXPECT_EQ(run.probe.exitCode(), 0);
            EXPECT_TRUE((run.output + run.probe.readAllStandardOutput()).contains("quit\n"));
        }
        if (::testing::Test::HasFatalFailure())
            return;

        EXPECT_TRUE(engineEnds(run.engine)) << "the speech engine outlived the application";
        EXPECT_FALSE(QFileInfo::exists(run.folder)) << "the job's temporary folder was left behind";
        EXPECT_TRUE(QDir(run.temporary).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << QDir(run.temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
    }
}

// A process killed outright (SIGKILL, a crash) cannot end its engine: the engine ends with it all
// the same, and the next start of the application removes the temporary folder it left.
TEST(ShutDownTest, AKilledProcessTakesItsEngineAlongAndTheNextStartRemovesItsFolder)
{
    EngineProbeRun run;
    startEngineProbe(run, "stubborn");
    if (::testing::Test::HasFatalFailure())
        return;
    const qint64 probePid = run.probe.processId();
    run.probe.kill();
    ASSERT_TRUE(run.probe.waitForFinished(10000));
    EXPECT_TRUE(engineEnds(run.engine)) << "the speech engine outlived the process that started it";
    ASSERT_TRUE(QFileInfo::exists(run.folder));
    EXPECT_TRUE(QFileInfo(run.folder).fileName().startsWith(QStringLiteral("Zelvora-%1-").arg(probePid)))
        << run.folder.toStdString();
    // Another process's folder, still running, stays.
    const QString running = QDir(run.temporary).filePath(QStringLiteral("Zelvora-%1-Abc123").arg(qint64(::getpid())));
    ASSERT_TRUE(QDir().mkpath(running));

    QProcessEnvironment tmp;
    tmp.insert("TMPDIR", run.temporary);
    tmp.insert("XDG_RUNTIME_DIR", run.home.path() + "/run");
    const zelvora::e2e::LaunchResult result = zelvora::e2e::launch(run.home.path(), 1500, {}, false, tmp);
    ASSERT_FALSE(result.crashed) << result.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(run.folder)) << result.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(running));
}

// The real application asked to end from outside quits as the Quit command does: it asks nothing,
// ends the speech engine's work and returns normally.
TEST(ShutDownTest, SignalsToEndTheApplicationTakeTheOrdinaryWayOut)
{
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("ZELVORA_DEV_MODE");
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
        env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
        env.insert("XDG_DOCUMENTS_DIR", home.path() + "/Documents");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");
        env.remove("ZELVORA_QUIT_AFTER_MS");
        env.remove("ZELVORA_SCREENSHOT");
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(ZELVORA_EXECUTABLE), {});
        ASSERT_TRUE(app.waitForStarted());
        QByteArray output;
        while (!output.contains("Zelvora started") && app.waitForReadyRead(30000))
            output += app.readAll();
        ASSERT_TRUE(output.contains("Zelvora started")) << output.toStdString();

        ASSERT_EQ(::kill(pid_t(app.processId()), signalNumber), 0);
        const bool ended = app.waitForFinished(20000);
        if (!ended) {
            app.kill();
            app.waitForFinished();
        }
        output += app.readAll();
        ASSERT_TRUE(ended) << output.toStdString();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "the signal ended the process on the spot";
        EXPECT_EQ(app.exitCode(), 0);
        EXPECT_TRUE(output.contains(QStringLiteral("Quitting on signal %1").arg(signalNumber).toUtf8())) << output.toStdString();
        EXPECT_TRUE(output.contains("WhisperBridgeAdapter: Quitting: ending the speech engine's work")) << output.toStdString();
        EXPECT_TRUE(output.contains("Zelvora quit")) << output.toStdString();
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
