/*
 * Tests the Whisper tester view model through injected dependencies only: starting the engine,
 * readiness polling, a transcription stream, the test-audio lookup and the model list. Delayed
 * readiness checks go to a manual scheduler that the test drains by hand, so their delays are read
 * as numbers rather than waited for. Outcomes are judged from the developer log, with each line's
 * bracketed prefix stripped. Updates sent from another thread are awaited with waitUntil, because
 * the model applies them only on the GUI thread.
 */
#include "diagnostics/WhisperTesterViewModel.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// A scheduler that keeps the delayed work until the test runs it.
struct ManualScheduler {
    // Each entry keeps the requested delay in milliseconds together with its work, in request
    // order. The owner QObject passed to the scheduler is dropped.
    QList<QPair<int, std::function<void()>>> pending;
    WhisperTesterViewModel::Scheduler scheduler()
    {
        // The lambda captures this, so the returned scheduler must not outlive this
        // ManualScheduler.
        return [this](int ms, QObject*, std::function<void()> work) { pending.append({ms, std::move(work)}); };
    }
    void runNext()
    {
        // Needs a non-empty list. Running the work may append the next check, and the drain loops
        // below pick it up.
        auto next = pending.takeFirst();
        next.second();
    }
};

QStringList messages(const DeveloperLog& log)
{
    QStringList out;
    for (const QString& line : log.lines())
        out << line.mid(line.indexOf(QStringLiteral("] ")) + 2);
    return out;
}

// The engine is checked 3 s after the start and, when not ready, once more 5 s later; the start
// button is free again after the check that finds it ready or after the second check.
TEST(WhisperTesterTest, ReadinessChecksOnTheInjectedClock)
{
    // Each case gives the readiness answers in order, the number of checks expected to be
    // scheduled, and the last log message expected.
    const struct {
        QList<bool> answers;
        int checks;
        QString last;
    } cases[] = {
        {{true}, 1, QStringLiteral("✅ Whisper is now ready for transcription")},
        {{false, true}, 2, QStringLiteral("✅ Whisper is now ready for transcription")},
        {{false, false}, 2, QStringLiteral("❌ Whisper initialization failed or is taking too long")},
    };
    for (const auto& c : cases) {
        ManualScheduler clock;
        QList<bool> answers = c.answers;
        QStringList started;
        WhisperTesterViewModel::Dependencies deps;
        deps.initialize = [&started](const QString& model) {
            started << model;
            return true;
        };
        // Once the listed answers run out, every further check reads as not ready.
        deps.isReadyForTranscription = [&answers] { return answers.isEmpty() ? false : answers.takeFirst(); };
        deps.schedule = clock.scheduler();
        WhisperTesterViewModel tester(deps);
        tester.runInitialization();
        EXPECT_TRUE(tester.isInitializing());
        EXPECT_EQ(started, QStringList{QStringLiteral("whisper-tiny")});
        QList<int> delays;
        // Draining runs each check in turn, and a not-ready first check schedules the second one.
        // For example, answers {false, true} record the delays {3000, 5000}.
        while (!clock.pending.isEmpty()) {
            delays << clock.pending.first().first;
            clock.runNext();
        }
        EXPECT_EQ(delays.size(), c.checks);
        EXPECT_EQ(delays.first(), 3000);
        if (c.checks == 2) {
            EXPECT_EQ(delays.last(), 5000);
        }
        EXPECT_FALSE(tester.isInitializing());
        // Log lines can arrive through the event loop, so the last message is polled for instead
        // of read at once.
        ASSERT_TRUE(waitUntil([&] { return !tester.log().lines().isEmpty() && messages(tester.log()).last() == c.last; }));
    }
}

// Progress from the bridge's thread reaches the screen on the GUI thread; a finished transcript
// is shown with its first two segments.
TEST(WhisperTesterTest, TranscriptionFollowsTheBridgeStream)
{
    auto stream = std::make_shared<WhisperBridgeAdapter::ProgressStream>();
    WhisperTesterViewModel::Dependencies deps;
    deps.testAudio = [] { return std::optional<QString>(QStringLiteral("/tmp/x/test_audio.wav")); };
    // The lambda returns the same shared stream, so the test can feed it from its own thread.
    deps.transcribe = [stream](const QString&, const QString& id, int track) {
        EXPECT_TRUE(id.startsWith(QStringLiteral("test-")));
        EXPECT_EQ(track, 0);
        return stream;
    };
    WhisperTesterViewModel tester(deps);
    tester.runTranscription();
    EXPECT_TRUE(tester.isTranscribing());
    // The update is sent from a separate thread to show that it is delivered to the GUI thread
    // rather than applied where it was sent.
    std::thread bridge([stream] {
        TranscriptionProgressUpdate done;
        done.progress = 100;
        done.stage = QStringLiteral("Completed");
        done.isComplete = true;
        // Three segments are sent, but only the first two may reach the log; the absence of
        // "unused" checks the third.
        done.finalTranscript = TranscriptionTypes::Transcript{
            QStringLiteral("Hello there"),
            {TranscriptSegment(QStringLiteral("Hello"), 0.0, 2.5), TranscriptSegment(QStringLiteral("there"), 2.5, 4.0),
             TranscriptSegment(QStringLiteral("unused"), 4.0, 5.0)},
            QStringLiteral("p"), 0};
        stream->send(done);
        stream->finish();
    });
    bridge.join();
    EXPECT_TRUE(tester.isTranscribing()); // nothing changes off the GUI thread
    // waitUntil turns the event loop, which lets the queued update land.
    ASSERT_TRUE(waitUntil([&] { return !tester.isTranscribing(); }));
    EXPECT_EQ(tester.transcription(), QStringLiteral("Hello there"));
    ASSERT_TRUE(waitUntil([&] { return messages(tester.log()).contains(QStringLiteral("✅ Transcription completed successfully")); }));
    const QStringList lines = messages(tester.log());
    EXPECT_TRUE(lines.contains(QStringLiteral("Using test audio: test_audio.wav")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Progress: 100% - Completed")));
    EXPECT_TRUE(lines.contains(QStringLiteral("First segment: \"Hello\" (0.0-2.5s)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Second segment: \"there\" (2.5-4.0s)")));
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("unused")));
}

TEST(WhisperTesterTest, FailedStreamAndMissingAudioEndTheRun)
{
    auto stream = std::make_shared<WhisperBridgeAdapter::ProgressStream>();
    // The audio starts empty, so the first run finds no file and ends at once, without starting a
    // transcription.
    std::optional<QString> audio;
    WhisperTesterViewModel::Dependencies deps;
    deps.testAudio = [&audio] { return audio; };
    deps.transcribe = [stream](const QString&, const QString&, int) { return stream; };
    WhisperTesterViewModel tester(deps);
    tester.runTranscription();
    EXPECT_FALSE(tester.isTranscribing());
    audio = QStringLiteral("/a.wav");
    tester.runTranscription();
    // Finishing with a StreamError ends the run as failed, and the log shows the error's message
    // text.
    stream->finish(StreamError{QStringLiteral("d"), 1, QStringLiteral("Audio file not found")});
    ASSERT_TRUE(waitUntil([&] { return !tester.isTranscribing(); }));
    ASSERT_TRUE(waitUntil([&] { return messages(tester.log()).contains(QStringLiteral("❌ Transcription failed: Audio file not found")); }));
    EXPECT_TRUE(messages(tester.log()).contains(QStringLiteral("❌ Test audio file not found")));
}

// On appearance: a recording found is named; one missing is announced as about to be generated,
// asked for again, and then named or reported as not made.
TEST(WhisperTesterTest, TheTestRecordingIsCheckedOnAppearance)
{
    const QString path = QStringLiteral("/data/test_audio.wav");
    const struct {
        const char* name;
        QList<std::optional<QString>> answers;
        QStringList lines;
    } cases[] = {
        {"found", {path}, {QStringLiteral("Checking for test audio file..."), QStringLiteral("✅ Generated test audio available at: ") + path}},
        {"generated",
         {std::nullopt, path},
         {QStringLiteral("Checking for test audio file..."), QStringLiteral("⚠️ No test audio file found. Will generate one."),
          QStringLiteral("✅ Generated test audio at: ") + path}},
        {"not made",
         {std::nullopt, std::nullopt},
         {QStringLiteral("Checking for test audio file..."), QStringLiteral("⚠️ No test audio file found. Will generate one."),
          QStringLiteral("❌ Failed to generate test audio file")}},
    };
    for (const auto& c : cases) {
        QList<std::optional<QString>> answers = c.answers;
        int asked = 0;
        WhisperTesterViewModel::Dependencies deps;
        deps.testAudio = [&] {
            ++asked;
            // A missing answer counts as not found. asked must equal the number of listed answers,
            // so a file found on the first lookup is not looked up again.
            return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        };
        WhisperTesterViewModel tester(deps);
        tester.checkTestAudio();
        // Waits for the log to reach the expected line count before the lines are compared.
        ASSERT_TRUE(waitUntil([&] { return tester.log().lines().size() == c.lines.size(); })) << c.name;
        EXPECT_EQ(messages(tester.log()), c.lines) << c.name;
        EXPECT_EQ(asked, c.answers.size()) << c.name;
    }
}

// The four choices as listed; the large one runs the large model the application keeps.
TEST(WhisperTesterTest, TheLargeChoiceRunsTheStoredLargeModel)
{
    EXPECT_EQ(WhisperTesterViewModel::availableModels(),
              (QStringList{QStringLiteral("whisper-tiny"), QStringLiteral("whisper-small"), QStringLiteral("whisper-medium"),
                           QStringLiteral("whisper-large")}));
    ManualScheduler clock;
    QStringList started;
    WhisperTesterViewModel::Dependencies deps;
    deps.initialize = [&started](const QString& model) {
        started << model;
        return true;
    };
    deps.isReadyForTranscription = [] { return true; };
    deps.schedule = clock.scheduler();
    WhisperTesterViewModel tester(deps);
    // Choosing "whisper-large" must start the engine with "whisper-large-v3", as checked below.
    tester.setSelectedModel(QStringLiteral("whisper-large"));
    tester.runInitialization();
    EXPECT_EQ(started, QStringList{QStringLiteral("whisper-large-v3")});
    // Runs the pending readiness check so the run ends before the test returns.
    while (!clock.pending.isEmpty())
        clock.runNext();
}

} // namespace
