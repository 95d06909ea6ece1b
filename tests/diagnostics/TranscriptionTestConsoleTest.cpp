/*
 * Tests TranscriptionTestConsole and its view over a real AudioExtractionService rooted in a
 * temporary folder and a TranscriptionService with default dependencies. The console reads asset,
 * project and track through player callbacks backed by fixture fields. It writes log lines through
 * a callback into a mutex-guarded list. Table tests cover the pure status texts. The rest check
 * that appear() makes three subscriptions and disappear() drops them along with pending
 * deliveries, that a test without an asset or project stops at once, and that with logging off the
 * status line still follows extraction.
 */
#include "diagnostics/TranscriptionTestConsole.h"
#include "diagnostics/TranscriptionTestView.h"
#include "support/WaitUntil.h"
#include "transcription/MediaFixtures.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

using ExtractionStatus = AudioExtractionService::ExtractionStatus;
using Status = TranscriptionStatusPublisher::Status;

// Services of their own over a temporary projects folder, a player to fill in, and the console's
// output lines.
class TranscriptionTestConsoleTest : public ::testing::Test {
protected:
    // The extraction service maps each project id to a folder of the same name inside the
    // temporary directory.
    TranscriptionTestConsoleTest()
        : m_extraction([this](const QString& id) { return m_root.filePath(id); })
        , m_transcriptions(TranscriptionService::Dependencies{})
    {
    }

    TranscriptionTestConsole::Dependencies deps()
    {
        TranscriptionTestConsole::Dependencies deps;
        deps.player.assetPath = [this] { return m_asset; };
        deps.player.projectName = [this] { return m_project; };
        deps.player.selectedAudioTrack = [this] { return m_track; };
        deps.extraction = &m_extraction;
        deps.transcriptions = &m_transcriptions;
        // The lock pairs with the one in lines(), so the test always reads a whole copy even when
        // a write comes from another thread.
        deps.writeLine = [this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines << line;
        };
        return deps;
    }

    QStringList lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    // Pumps the event loop a fixed five times, so queued status deliveries reach the console
    // before lines are checked. It does not wait for any condition.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QTemporaryDir m_root;
    AudioExtractionService m_extraction;
    TranscriptionService m_transcriptions;
    std::optional<QString> m_asset;
    QString m_project;
    int m_track = 0;
    std::mutex m_mutex;
    QStringList m_lines;
};

TEST(TranscriptionTestConsoleTexts, StatusLineTable)
{
    // Progress becomes a whole percent by truncation (0.257 gives 25, 0.999 gives 99) and is
    // clamped, so NaN shows 0% and the largest double shows 100%. idle and starting produce no
    // line at all.
    const struct {
        ExtractionStatus status;
        std::optional<QString> line;
    } cases[] = {
        {ExtractionStatus::extracting(0.257), QStringLiteral("Extracting audio: 25%")},
        {ExtractionStatus::extracting(0.999), QStringLiteral("Extracting audio: 99%")},
        {ExtractionStatus::extracting(1.0), QStringLiteral("Extracting audio: 100%")},
        {ExtractionStatus::extracting(std::nan("")), QStringLiteral("Extracting audio: 0%")},
        {ExtractionStatus::extracting(std::numeric_limits<double>::max()), QStringLiteral("Extracting audio: 100%")},
        {ExtractionStatus::completed(QStringLiteral("/tmp/a.m4a")), QStringLiteral("✅ Audio extraction completed")},
        {ExtractionStatus::failed(QStringLiteral("no audio track")), QStringLiteral("❌ Audio extraction failed: no audio track")},
        {ExtractionStatus::idle(), std::nullopt},
        {ExtractionStatus::starting(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptionTestConsole::statusLineFor(c.status), c.line) << c.status.toString().toStdString();
}

TEST(TranscriptionTestConsoleTexts, StatusTextTable)
{
    // Progress always prints one decimal, even for 1.0. The completed path is shown as a file URL
    // with its space kept, and the error is quoted without escaping its own quotes.
    const struct {
        ExtractionStatus status;
        const char* text;
    } cases[] = {
        {ExtractionStatus::idle(), "idle"},
        {ExtractionStatus::starting(), "starting"},
        {ExtractionStatus::extracting(0.5), "extracting(progress: 0.5)"},
        {ExtractionStatus::extracting(1.0), "extracting(progress: 1.0)"},
        {ExtractionStatus::extracting(0.1), "extracting(progress: 0.1)"},
        {ExtractionStatus::completed(QStringLiteral("/tmp/a b.m4a")), "completed(audioURL: file:///tmp/a b.m4a)"},
        {ExtractionStatus::failed(QStringLiteral("it \"broke\"")), "failed(error: \"it \"broke\"\")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptionTestConsole::statusText(c.status), QString::fromUtf8(c.text));
}

// A new console is ready with logging on; showing it writes the test key's idle status once.
TEST_F(TranscriptionTestConsoleTest, ShowingWritesTheIdleStatusOnce)
{
    TranscriptionTestConsole console(deps());
    EXPECT_EQ(console.statusMessage(), QStringLiteral("Ready for testing"));
    EXPECT_TRUE(console.isLogging());
    console.appear();
    // Showing subscribes three times. The single line written is the transcription service's idle
    // status.
    EXPECT_EQ(console.subscriptionCount(), 3);
    // The wait covers the first line; settle then gives any stray second line a chance to arrive
    // before the list is compared.
    ASSERT_TRUE(waitUntil([&] { return !lines().isEmpty(); }));
    settle();
    EXPECT_EQ(lines(), QStringList{QStringLiteral("🎙️ TranscriptionService status: idle")});
}

// Without an item or a project nothing starts and nothing is written.
TEST_F(TranscriptionTestConsoleTest, CannotTestTable)
{
    const struct {
        std::optional<QString> asset;
        QString project;
        QString status;
    } cases[] = {
        {std::nullopt, QStringLiteral("p"), QStringLiteral("❌ Cannot test: No asset loaded")},
        {QStringLiteral("/videos/a.mp4"), QString(), QStringLiteral("❌ Cannot test: No project loaded")},
    };
    for (const auto& c : cases) {
        // The fields are set before each console is built, and the player callbacks read them at
        // call time.
        m_asset = c.asset;
        m_project = c.project;
        TranscriptionTestConsole console(deps());
        QStringList seen;
        QObject::connect(&console, &TranscriptionTestConsole::statusMessageChanged, [&] { seen << console.statusMessage(); });
        console.testAudioExtraction();
        // The status changes exactly twice, to the start text and then to the refusal, and no
        // subscription is made.
        EXPECT_EQ(seen, (QStringList{QStringLiteral("Testing audio extraction..."), c.status}));
        EXPECT_EQ(console.subscriptionCount(), 0);
        settle();
        EXPECT_TRUE(lines().isEmpty());
    }
}

// A real extraction of the second audio track: progress and the end reach the status line, and
// every status is logged by the console's own subscription and by the service-wide one.
TEST_F(TranscriptionTestConsoleTest, ExtractsTheSelectedTrackAndLogsItsStatuses)
{
    // Skipped where ffmpeg is missing, because a real extraction runs.
    if (!haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg is not installed";
    const QString video = m_root.filePath(QStringLiteral("clip.mp4"));
    // Two one-second sine tones make two audio tracks; setting m_track to 1 below selects the
    // second.
    ASSERT_TRUE(makeVideo(video, {{QStringLiteral("sine=frequency=440"), 1.0}, {QStringLiteral("sine=frequency=880"), 1.0}}));
    // The project folder is created so the extracted file has somewhere to go.
    QDir().mkpath(m_root.filePath(QStringLiteral("proj")));
    m_asset = video;
    m_project = QStringLiteral("proj");
    m_track = 1;
    TranscriptionTestConsole console(deps());
    console.appear();
    QStringList seen;
    QObject::connect(&console, &TranscriptionTestConsole::statusMessageChanged, [&] { seen << console.statusMessage(); });
    console.testAudioExtraction();
    // Allows up to 60 s for extraction. On timeout, the statuses seen so far are printed.
    ASSERT_TRUE(waitUntil([&] { return console.statusMessage().startsWith(QStringLiteral("✅")); }, 60000)) << seen.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(m_extraction.extractedAudioURL(QStringLiteral("proj"), 1)));
    EXPECT_EQ(seen.first(), QStringLiteral("Testing audio extraction..."));
    settle();
    const QStringList out = lines();
    // Lines from the console's own subscription start with 🧪 and those from the service-wide one
    // with 🔊, so both kinds must appear.
    EXPECT_TRUE(out.contains(QStringLiteral("🧪 Testing audio extraction for proj")));
    EXPECT_TRUE(out.contains(QStringLiteral("🔊 AudioExtractionService status: extracting(progress: 0.0)")));
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("🧪 Audio extraction status: completed(audioURL: file:///"))
               && line.endsWith(QStringLiteral("extracted_audio_track1.m4a)"));
    })) << out.join('\n').toStdString();
}

// With logging off nothing is written, yet the status line follows the extraction.
TEST_F(TranscriptionTestConsoleTest, LoggingOffStillShowsTheStatusLine)
{
    // The asset path does not exist, so extraction fails quickly.
    m_asset = m_root.filePath(QStringLiteral("missing.mp4"));
    m_project = QStringLiteral("proj");
    TranscriptionTestConsole console(deps());
    console.setLogging(false);
    console.appear();
    console.testAudioExtraction();
    ASSERT_TRUE(waitUntil([&] { return console.statusMessage().startsWith(QStringLiteral("❌ Audio extraction failed: ")); }, 20000))
        << console.statusMessage().toStdString();
    // A transcription status is sent too, to check that the service-wide subscription is also
    // silent.
    m_transcriptions.updateStatus(Status::failed(QStringLiteral("x")), QStringLiteral("p"), 1);
    settle();
    EXPECT_TRUE(lines().isEmpty()) << lines().join('\n').toStdString();
}

// Terminal statuses of every job are logged while shown; once the console is hidden nothing
// more arrives, not even a status sent from another thread just before.
TEST_F(TranscriptionTestConsoleTest, HidingEndsEverySubscription)
{
    TranscriptionTestConsole console(deps());
    console.appear();
    settle();
    // After the idle line written on showing, this failed status becomes the second line.
    m_transcriptions.updateStatus(Status::failed(QStringLiteral("boom")), QStringLiteral("p"), 1);
    ASSERT_TRUE(waitUntil([&] { return lines().size() == 2; }));
    EXPECT_TRUE(lines().last().startsWith(QStringLiteral("🔄 TranscriptionService update: Project p, Track 1, Status: failed")))
        << lines().last().toStdString();

    // Sending from another thread and joining leaves the status queued for the GUI thread but not
    // yet delivered when disappear() runs. Hiding must therefore also drop pending deliveries.
    std::thread sender([this] { m_extraction.statusSubject().send(ExtractionStatus::extracting(0.5)); });
    sender.join();
    console.disappear(); // the status above is still queued for the GUI thread
    EXPECT_EQ(console.subscriptionCount(), 0);
    m_extraction.statusSubject().send(ExtractionStatus::extracting(0.75));
    m_transcriptions.updateStatus(Status::failed(QStringLiteral("again")), QStringLiteral("p"), 0);
    settle();
    EXPECT_EQ(lines().size(), 2) << lines().join('\n').toStdString();

    // Shown again: the subscriptions are made afresh.
    console.appear();
    // The same value sent after showing again arrives through the fresh subscription.
    m_extraction.statusSubject().send(ExtractionStatus::extracting(0.5));
    ASSERT_TRUE(waitUntil([&] { return lines().contains(QStringLiteral("🔊 AudioExtractionService status: extracting(progress: 0.5)")); }));
}

// The screen: the status line and switch follow the console, and hiding it stops the listening.
TEST_F(TranscriptionTestConsoleTest, ViewFollowsTheConsoleAndListensWhileShown)
{
    TranscriptionTestView view(deps(), {});
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Ready for testing"));
    EXPECT_TRUE(view.loggingSwitch()->isChecked());
    view.show();
    // Showing the view subscribes its console three times, and hiding drops every subscription, as
    // the two counts show.
    EXPECT_EQ(view.console().subscriptionCount(), 3);
    view.testButton()->click();
    // With no asset set, the click is refused at once and the label shows the refusal
    // synchronously.
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("❌ Cannot test: No asset loaded"));
    view.loggingSwitch()->setChecked(false);
    // The switch writes through to the console's logging flag.
    EXPECT_FALSE(view.console().isLogging());
    view.hide();
    EXPECT_EQ(view.console().subscriptionCount(), 0);
}

} // namespace
