// Drives the application's real views over a keyring that takes a second to answer every call
// (as one behind an unlock prompt does) and fails when the GUI thread stalls: the window must
// never wait for the keyring. Besides the heartbeat, which measures, every keyring call made on
// the GUI thread is recorded, and every wait of the GUI thread for a key is logged by the key
// cache: both fail the test whatever the machine's load.

#include "app/AlertPresenter.h"
#include "app/ShellHooks.h"
#include "app/ZelvoraAppState.h"
#include "assistant/APIKeySheetModel.h"
#include "assistant/ArdenoView.h"
#include "assistant/ChatHistoryCodec.h"
#include "assistant/ChatHistoryStore.h"
#include "assistant/ChatMessageListModel.h"
#include "assistant/ChatViewModel.h"
#include "assistant/ModelSelectorView.h"
#include "assistant/OpenRouterService.h"
#include "assistant/SettingsView.h"
#include "diagnostics/KeyMomentsTestView.h"
#include "diagnostics/KeyMomentsTestWorkspace.h"
#include "key_moments/KeyMomentsService.h"
#include "key_moments_ui/KeyMomentsContextView.h"
#include "key_moments_ui/KeyMomentsView.h"
#include "key_moments_ui/KeyMomentsViewModel.h"
#include "main_window/ContentView.h"
#include "main_window/MainToolbar.h"
#include "main_window/ProjectDeletion.h"
#include "playback/MpvMediaBackend.h"
#include "platform/MemoryKeychainBackend.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "queue/QueueService.h"
#include "queue/TranscriptionEngineAdapter.h"
#include "projects/APIKeyCache.h"
#include "projects/KeychainManager.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectManager.h"
#include "projects/UserSettingsManager.h"
#include "settings_ui/APISettingsView.h"
#include "settings_ui/AppSettingsView.h"
#include "settings_ui/DirectoryPickerView.h"
#include "settings_ui/TranscriptionSettingsView.h"
#include "settings_ui/UpdateSettingsView.h"
#include "settings_ui/UserSettingsView.h"
#include "support/FakeChatPeers.h"
#include "support/FakeChatPlayer.h"
#include "support/FakeHttpServer.h"
#include "support/LogCapture.h"
#include "support/SlowKeychainBackend.h"
#include "support/WaitUntil.h"
#include "transcript_store/TranscriptDatabase.h"
#include "transcription/AssemblyAIService.h"
#include "workflow/TranscriptionViewModel.h"
#include "workspace/KeyMomentsPaneTab.h"
#include "workspace/ProductionWorkspaceHooks.h"
#include "workspace/ProjectWorkspaceView.h"
#include "workspace/TranscriptPaneView.h"
#include "workspace/TranscriptPanelView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace zelvora;
using namespace zelvora::testing;
using Provider = KeychainManager::APIProvider;

namespace {

// Each run of this program keeps its settings, projects and databases in a home of its own, set
// before anything reads where they are.
const struct PrivateHome {
    QTemporaryDir dir;
    PrivateHome()
    {
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_CACHE_HOME", (dir.path() + QStringLiteral("/.cache")).toUtf8());
    }
} privateHome;

constexpr int kKeyringDelayMs = 1000;
// The longest the GUI thread may stall once a screen is up. A screen's one-off build (opening a
// workspace builds its widgets and media pipeline on the GUI thread) is made before the measuring
// starts; what is measured is the window at work: typing, answers arriving, data saved, loaded and
// deleted while the keyring or the database's queue is busy.
constexpr double kLongestStallMs = 100;

// The process's keyring: every call takes a second. Set once, before anything uses the shared
// key manager; the OpenRouter key is stored, the AssemblyAI key is not.
SlowKeychainBackend& slowKeyring()
{
    static std::shared_ptr<SlowKeychainBackend> keyring = [] {
        auto memory = std::make_shared<MemoryKeychainBackend>();
        memory->store(QStringLiteral("com.zelvora.Zelvora.openrouter"), KeychainManager::accountFor(Provider::openRouter),
                      "sk-or-stored");
        auto slow = std::make_shared<SlowKeychainBackend>(memory, kKeyringDelayMs);
        KeychainManager::configureShared(slow);
        return slow;
    }();
    return *keyring;
}

// The time the calling thread has spent waiting for a CPU while runnable (Linux's scheduler
// statistics), in milliseconds; none where the system does not keep them.
std::optional<double> runQueueWaitMs()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    bool ok = false;
    const double nanoseconds = fields.value(1).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return nanoseconds / 1e6;
}

// Ticks on the GUI thread every 10 ms and keeps the longest stall of a phase: the gap between two
// ticks, less the time the thread was ready to run but had no CPU. A loaded machine delays the
// thread without it waiting for anything; a keyring call, a network exchange or a child process
// is a wait of the thread itself and counts in full.
class Heartbeat {
public:
    Heartbeat()
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void begin(const char* phase)
    {
        m_phase = phase;
        m_clock.start();
        m_last = 0;
        m_lastRunWait = runQueueWaitMs();
        m_longest = 0;
        m_longestGap = 0;
        m_timer.start();
    }
    // Ends the phase and checks that no stall was longer than allowed.
    void end()
    {
        tick();
        m_timer.stop();
        EXPECT_LE(m_longest, kLongestStallMs) << "the GUI thread stalled for " << m_longest << " ms (a gap of " << m_longestGap
                                              << " ms between two ticks) while: " << m_phase;
    }

private:
    void tick()
    {
        const double now = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
        const std::optional<double> runWait = runQueueWaitMs();
        double stall = now - m_last;
        if (runWait && m_lastRunWait)
            stall -= *runWait - *m_lastRunWait;
        if (stall > m_longest) {
            m_longest = stall;
            m_longestGap = now - m_last;
        }
        m_last = now;
        m_lastRunWait = runWait;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    std::optional<double> m_lastRunWait;
    double m_longest = 0;
    double m_longestGap = 0;
    const char* m_phase = "";
};

// Runs the event loop for a while (the heartbeat keeps ticking).
void idle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QPushButton* buttonNamed(QWidget* root, const QString& text)
{
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

// Types as a user does: one key at a time, the event loop turning in between.
void typeSlowly(QWidget* field, const QString& text)
{
    for (const QChar c : text) {
        QTest::keyClicks(field, QString(c));
        idle(15);
    }
}

class DecliningAlerts final : public AlertPresenter {
public:
    int runModal(const AlertSpec& alert) override
    {
        titles << alert.messageText;
        return -1;
    }
    std::function<void()> showProgress(const AlertSpec&) override { return [] {}; }
    bool openUrl(const QUrl&) override { return false; }
    QStringList titles;
};

class ResponsivenessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        slowKeyring();
        m_callsBefore = slowKeyring().guiThreadCalls().size();
        // Peers on the loopback: an OpenRouter fake that accepts any key, and a closed port for
        // AssemblyAI's status checks.
        m_openRouter.setHandler([](const FakeHttpRequest&) { return FakeHttpResponse::json(FakeChatPeers::chatCompletion("ok")); });
        SettingsStore::shared().setValue(OpenRouterService::baseUrlSettingsKey(), m_openRouter.baseUrl().toString());
        SettingsStore::shared().setValue(AssemblyAIService::baseUrlSettingsKey(), QStringLiteral("http://127.0.0.1:9"));
    }

    void TearDown() override
    {
        const QStringList calls = slowKeyring().guiThreadCalls().mid(m_callsBefore);
        EXPECT_TRUE(calls.isEmpty()) << "keyring calls on the GUI thread: " << calls.join(QStringLiteral(", ")).toStdString();
        EXPECT_FALSE(m_log.contains(QStringLiteral("The GUI thread waited for the keyring")))
            << m_log.lines().filter(QStringLiteral("waited for the keyring")).join('\n').toStdString();
    }

    LogCapture m_log;
    Heartbeat m_heartbeat;
    DecliningAlerts m_alerts;
    FakeHttpServer m_openRouter;
    qsizetype m_callsBefore = 0;
};

QString makeVideo(const QTemporaryDir& scratch)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return {};
    const QString path = scratch.filePath(QStringLiteral("Slow Keyring.mp4"));
    QProcess process;
    process.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4",
                           "-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-c:v", "libx264", "-preset", "ultrafast",
                           "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", path});
    process.waitForFinished(120000);
    return process.exitCode() == 0 ? path : QString();
}

// Holds the database's queue, as a long save or a recovery does, until released (ten seconds at
// most, so a failing test never hangs).
class HeldDatabaseQueue {
public:
    HeldDatabaseQueue()
    {
        std::promise<void> started;
        std::future<void> running = started.get_future();
        TranscriptDatabase::shared().databaseQueue().post([&started, released = m_released] {
            started.set_value();
            released.wait_for(std::chrono::seconds(10));
        });
        running.wait();
    }
    ~HeldDatabaseQueue() { release(); }
    HeldDatabaseQueue(const HeldDatabaseQueue&) = delete;
    HeldDatabaseQueue& operator=(const HeldDatabaseQueue&) = delete;

    void release()
    {
        if (!m_done) {
            m_done = true;
            m_release.set_value();
        }
    }

private:
    std::promise<void> m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
    bool m_done = false;
};

// The engine as the job queue sees it, with the on-device run played by the test: the audio is
// there, the model is present, and the transcription delivers what the test sends. Everything
// else, the transcript's save included, is the real engine's (the shared services and store).
class PlayedOnDeviceEngine final : public TranscriptionEngine {
public:
    bool isTranscribing(const QString& p, int t) override { return m_real.isTranscribing(p, t); }
    TranscriptionStatusPublisher transcribeExtractedAudio(const QString& a, const QString& p, int t) override
    {
        return m_real.transcribeExtractedAudio(a, p, t);
    }
    TranscriptionStatusPublisher startTranscription(const QString& v, const QString& p, int t) override
    {
        return m_real.startTranscription(v, p, t);
    }
    bool cancelTranscription(const QString& p, int t) override { return m_real.cancelTranscription(p, t); }
    Token subscribeTerminalStatuses(StatusHandler handler) override { return m_real.subscribeTerminalStatuses(std::move(handler)); }
    void unsubscribeTerminalStatuses(Token token) override { m_real.unsubscribeTerminalStatuses(token); }
    QString projectDirectory(const QString& p) override { return m_real.projectDirectory(p); }
    bool isAudioExtracted(const QString&, int) override { return true; }
    QString extractedAudioURL(const QString& p, int t) override { return m_real.extractedAudioURL(p, t); }
    std::optional<QString> findExtractedAudioFile(const QString&, int) override { return QStringLiteral("/nonexistent/audio.wav"); }
    AudioExtractionService::StreamPtr extractAudioIfNeeded(const QString& v, const QString& p, int t) override
    {
        return m_real.extractAudioIfNeeded(v, p, t);
    }
    void verifyModelAvailability(TranscriptionOption, const std::function<void(bool, std::optional<QString>)>& completion) override
    {
        completion(true, std::nullopt);
    }
    QString modelName(TranscriptionOption) override { return QStringLiteral("whisper-tiny"); }
    bool isModelDownloaded(const QString&) override { return true; }
    bool initializeWhisper(const QString&) override { return true; }
    WhisperBridgeAdapter::ProgressStreamPtr transcribeLocally(const QString&, const QString&, int) override
    {
        TranscriptionProgressUpdate first;
        first.stage = QStringLiteral("Initializing");
        stream = std::make_shared<WhisperBridgeAdapter::ProgressStream>(first);
        return stream;
    }
    std::optional<QString> saveTranscript(const Transcript& transcript) override { return m_real.saveTranscript(transcript); }

    WhisperBridgeAdapter::ProgressStreamPtr stream;

private:
    TranscriptionEngineAdapter m_real;
};

} // namespace

// A project's workspace: opening it, typing a question, the key-moments tab and its generation,
// and the transcript pane's status check.
TEST_F(ResponsivenessTest, WorkspaceNeverWaitsForTheKeyring)
{
    QTemporaryDir scratch;
    const QString video = makeVideo(scratch);
    ASSERT_FALSE(video.isEmpty()) << "the ffmpeg tool could not make the clip";
    ProjectManager& projects = ProjectManager::shared();
    QString error;
    const auto created = projects.createProject(video, &error);
    ASSERT_TRUE(created.has_value()) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return projects.projects().size() > 0; }, 5000));
    // A cloud transcription the application was following when it last quit: opening the
    // workspace checks on it, and the pane offers "Check".
    SettingsStore::shared().setValue(QStringLiteral("active_transcription_") + created->name + QStringLiteral("_0"),
                                     QStringLiteral("abc123"));

    ProjectDeletion deletion(projects, {});
    ContentView::Dependencies deps;
    deps.appState = &ZelvoraAppState::shared();
    deps.notifications = &NotificationCenter::shared();
    deps.settings = &SettingsStore::shared();
    deps.alerts = &m_alerts;
    deps.isDevelopmentMode = [] { return false; };
    deps.makeWorkspace = ProductionWorkspaceHooks::makeWorkspace;
    deps.makeToolbar = [this, &deletion](QWidget* parent) {
        MainToolbar::Dependencies toolbar;
        toolbar.appState = &ZelvoraAppState::shared();
        toolbar.deletion = &deletion;
        toolbar.alerts = &m_alerts;
        return new MainToolbar(toolbar, parent);
    };
    auto content = std::make_unique<ContentView>(deps);
    content->resize(1200, 800);
    content->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
    {
        // The first player of a process loads its decoders and sound outputs (a one-time cost
        // that has nothing to do with the keyring): it is paid before the measuring starts.
        MpvMediaBackend player;
        player.setSource(video);
        idle(200);
    }
    idle(50);

    // The workspace's one-off build is not measured; the window is, from the moment it is on
    // screen, while the keys' first reads answer.
    content->handleProjectSelected(*created);
    auto* workspace = qobject_cast<ProjectWorkspaceView*>(content->currentPage());
    ASSERT_NE(workspace, nullptr);
    TranscriptPanelView* panel = workspace->panel();
    ASSERT_TRUE(waitUntil([&] { return panel->transcriptPane() != nullptr && workspace->isVisible(); }, 5000));
    idle(100);
    m_heartbeat.begin("the project's workspace on screen");
    idle(2500);
    m_heartbeat.end();

    panel->setSelectedTab(TranscriptTab::askArdeno);
    auto* ardeno = qobject_cast<ArdenoView*>(panel->assistantView());
    ASSERT_NE(ardeno, nullptr);
    idle(50);
    m_heartbeat.begin("typing in the AskArdeno field");
    typeSlowly(ardeno->inputField(), QStringLiteral("What happens first?"));
    m_heartbeat.end();
    EXPECT_EQ(ardeno->inputField()->toPlainText(), QStringLiteral("What happens first?"));
    EXPECT_FALSE(ardeno->missingKeyRow()->isVisible()) << "the stored key was not found";

    panel->setSelectedTab(TranscriptTab::keyMoments);
    idle(100);
    auto* keyMoments = dynamic_cast<KeyMomentsPaneTab*>(panel->keyMomentsTab());
    ASSERT_NE(keyMoments, nullptr);
    auto* keyMomentsView = qobject_cast<KeyMomentsView*>(keyMoments->widget());
    ASSERT_NE(keyMomentsView, nullptr);
    m_heartbeat.begin("the key-moments tab on display");
    idle(300);
    m_heartbeat.end();
    keyMoments->viewModel()->setShowingContextSheet(true);
    idle(100);
    auto* contextSheet = keyMomentsView->findChild<KeyMomentsContextView*>();
    ASSERT_NE(contextSheet, nullptr);
    QPushButton* skip = buttonNamed(contextSheet, QStringLiteral("Skip"));
    ASSERT_NE(skip, nullptr);
    m_heartbeat.begin("generating key moments");
    skip->click();
    // No transcript yet: the generation's checks (key, transcript) answer on a worker.
    ASSERT_TRUE(waitUntil([&] { return keyMoments->viewModel()->errorMessage().has_value(); }, 10000));
    m_heartbeat.end();
    EXPECT_EQ(keyMoments->viewModel()->errorMessage(), QStringLiteral("No transcript found. Please transcribe the audio first."));

    panel->setSelectedTab(TranscriptTab::transcription);
    idle(100);
    m_heartbeat.begin("checking the cloud transcription's status");
    QPushButton* check = buttonNamed(panel->transcriptPane(), QStringLiteral("Check"));
    if (check)
        check->click();
    else
        panel->transcriptionViewModel()->forceCheckTranscriptionStatus();
    idle(1500);
    m_heartbeat.end();

    content.reset();
    idle(50);
    projects.deleteProject(*created);
    projects.waitForBackgroundWork();
}

// Every settings screen, and a key saved and deleted in the API-keys sheet.
TEST_F(ResponsivenessTest, SettingsScreensNeverWaitForTheKeyring)
{
    SettingsStore& settings = SettingsStore::shared();
    UserSettingsManager& userSettings = UserSettingsManager::shared();
    ProjectDirectoryManager& directories = ProjectDirectoryManager::shared();
    ProjectsFolderHooks folders;
    folders.getProjectsDirectory = [&directories] { return directories.getProjectsDirectory(); };
    folders.getDefaultProjectsDirectory = [&directories] { return directories.getDefaultProjectsDirectory(); };
    folders.isUsingCustomDirectory = [&directories] { return directories.isUsingCustomDirectory(); };
    folders.getCustomDirectory = [&directories] { return directories.getCustomDirectory(); };

    auto openAPIKeys = [this](QWidget* parent) {
        auto* sheet = new APISettingsView(APIKeysViewModel::keyringOf(&APIKeyCache::shared), &m_alerts, {}, parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    };
    AppSettingsView::Screens screens;
    screens.developmentMode = true;
    screens.user = [&](QWidget* parent) -> QWidget* {
        UserSettingsViewModel::Dependencies d;
        d.settings = &userSettings;
        d.userDefaults = &settings;
        d.folders = folders;
        return new UserSettingsView(d, &m_alerts, DirectoryPickerView::standardChooser(), parent);
    };
    screens.transcription = [&](QWidget* parent) -> QWidget* {
        TranscriptionSettingsViewModel::Dependencies d;
        d.userDefaults = &settings;
        d.localModelsAvailable = [] { return false; };
        d.assemblyAIKey = &APIKeyCache::shared(Provider::assemblyAI);
        d.makeKeyMomentsService = [] { return std::make_unique<KeyMomentsService>(); };
        TranscriptionSettingsView::Actions actions;
        actions.openAPIKeys = openAPIKeys;
        return new TranscriptionSettingsView(d, actions, parent);
    };
    screens.updates = [&](QWidget* parent) -> QWidget* { return new UpdateSettingsView(&userSettings, [] {}, parent); };
    screens.developer = [&](QWidget* parent) -> QWidget* {
        KeyMomentsTestViewModel::Dependencies d;
        d.utility = KeyMomentsTestWorkspace::makeUtility(settings, KeyMomentsService::standardDependencies(),
                                                         [](const QString&, int) { return std::optional<QString>(); });
        d.currentProjectId = [] { return QString(); };
        d.selectedAudioTrack = [] { return 1; };
        return new KeyMomentsTestView(d, parent);
    };

    // Each screen is built when it is selected; its one-off build is not measured, the screen
    // on display is.
    QPointer<AppSettingsView> window = AppSettingsView::openWindow(screens, SettingsTab::user);
    ASSERT_TRUE(window);
    idle(100);
    for (SettingsTab tab : {SettingsTab::transcription, SettingsTab::updates, SettingsTab::debug, SettingsTab::user,
                            SettingsTab::transcription}) {
        window->select(tab);
        idle(50);
        EXPECT_NE(window->currentScreen(), nullptr);
        m_heartbeat.begin("a settings screen on display");
        idle(300);
        m_heartbeat.end();
    }
    m_heartbeat.begin("the settings screen on display while the first reads answer");
    idle(2000);
    m_heartbeat.end();

    openAPIKeys(window);
    idle(100);
    auto* sheet = window->findChild<APISettingsView*>();
    ASSERT_NE(sheet, nullptr);
    m_heartbeat.begin("saving and deleting a key in the API-keys sheet");
    typeSlowly(sheet->field(Provider::assemblyAI), QStringLiteral("aai-key"));
    sheet->saveButton(Provider::assemblyAI)->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->viewModel().hasAssemblyAIKey() && !sheet->viewModel().isSaving(); }, 10000));
    EXPECT_EQ(APIKeyCache::shared(Provider::assemblyAI).key(), QStringLiteral("aai-key"));
    sheet->deleteButton(Provider::assemblyAI)->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet->viewModel().hasAssemblyAIKey() && !sheet->viewModel().isLoading(); }, 10000));
    m_heartbeat.end();
    EXPECT_FALSE(APIKeyCache::shared(Provider::assemblyAI).hasKey());
    EXPECT_TRUE(m_alerts.titles.isEmpty()) << m_alerts.titles.join(", ").toStdString();

    window->close();
    idle(50);
}

// The assistant's key sheet: testing a typed key and saving it.
TEST_F(ResponsivenessTest, AssistantKeySheetNeverWaitsForTheKeyring)
{
    ArdenoView ardeno(nullptr);
    ardeno.resize(520, 640);
    ardeno.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ardeno));
    m_heartbeat.begin("the assistant on screen");
    typeSlowly(ardeno.inputField(), QStringLiteral("Hello"));
    idle(1500);
    m_heartbeat.end();

    ardeno.showSettings();
    SettingsView* sheet = ardeno.settingsSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    idle(50);
    m_heartbeat.begin("testing and saving a key in the assistant's key sheet");
    auto* field = sheet->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->clear();
    sheet->model()->setKeyText(QString());
    typeSlowly(field, QStringLiteral("sk-or-new"));
    buttonNamed(sheet, QStringLiteral("Test Key"))->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->model()->testResult().has_value(); }, 10000));
    EXPECT_EQ(sheet->model()->testResult(), true);
    buttonNamed(sheet, QStringLiteral("Save"))->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }, 10000));
    m_heartbeat.end();
    EXPECT_EQ(APIKeyCache::shared(Provider::openRouter).key(), QStringLiteral("sk-or-new"));
    EXPECT_EQ(m_openRouter.requests().last().header("Authorization"), QByteArray("Bearer sk-or-new"));
}

// A cloud transcription started with no key: the key typed at the prompt is saved while the
// pane shows the save as under way and rests its start controls; the job starts after.
TEST_F(ResponsivenessTest, TranscriptionKeyPromptShowsTheSaveWhileTheKeyringWorks)
{
    QTemporaryDir scratch;
    const QString video = makeVideo(scratch);
    ASSERT_FALSE(video.isEmpty()) << "the ffmpeg tool could not make the clip";
    ProjectManager& projects = ProjectManager::shared();
    QString error;
    const auto created = projects.createProject(video, &error);
    ASSERT_TRUE(created.has_value()) << error.toStdString();

    // The prompt is answered "Enter API Key" and a key is typed; every other alert is declined.
    class KeyPromptAlerts final : public AlertPresenter {
    public:
        int runModal(const AlertSpec& alert) override
        {
            titles << alert.messageText;
            return alert.messageText == QLatin1String("API Key Required") ? 0 : -1;
        }
        std::function<void()> showProgress(const AlertSpec&) override { return [] {}; }
        bool openUrl(const QUrl&) override { return false; }
        QStringList titles;
    } alerts;
    TranscriptionViewModel::Dependencies deps = TranscriptionViewModel::productionDependencies();
    deps.alerts = &alerts;
    deps.askForCloudKey = [] { return std::optional<QString>(QStringLiteral("aai-typed")); };
    auto model = std::make_unique<TranscriptionViewModel>(deps, video, created->name, 0);
    auto pane = std::make_unique<TranscriptPaneView>(model.get(), TranscriptPaneView::SeekAction{});
    pane->resize(760, 520);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    // The keyring's first answer: no AssemblyAI key is stored.
    ASSERT_TRUE(waitUntil([&] { return APIKeyCache::shared(Provider::assemblyAI).isLoaded(); }, 10000));
    idle(50);
    ASSERT_FALSE(model->cloudApiKeyConfigured());
    ASSERT_EQ(model->selectedTranscriptionOption(), TranscriptionOption::cloud);

    m_heartbeat.begin("saving a key typed at the transcription pane's prompt");
    QPushButton* transcribe = pane->transcribeButton();
    ASSERT_TRUE(transcribe->isVisible() && transcribe->isEnabled());
    transcribe->click();
    ASSERT_TRUE(waitUntil([&] { return model->isSavingCloudKey(); }, 2000));
    idle(50);
    EXPECT_TRUE(pane->keySavingRow()->isVisible());
    EXPECT_FALSE(transcribe->isEnabled());
    // The keyring takes a second to store the key: the save shows all along, and the job starts
    // once the key is stored.
    idle(kKeyringDelayMs / 2);
    EXPECT_TRUE(model->isSavingCloudKey());
    EXPECT_TRUE(pane->keySavingRow()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return model->queuedJobID().has_value(); }, 10000));
    idle(50);
    m_heartbeat.end();
    EXPECT_FALSE(model->isSavingCloudKey());
    EXPECT_FALSE(pane->keySavingRow()->isVisible());
    EXPECT_EQ(APIKeyCache::shared(Provider::assemblyAI).key(), QStringLiteral("aai-typed"));
    EXPECT_EQ(alerts.titles.value(0), QStringLiteral("API Key Required"));

    model->cancelTranscription();
    pane.reset();
    model.reset();
    idle(200);
    projects.deleteProject(*created);
    projects.waitForBackgroundWork();
}

// Work that grows with the data, made while the database's queue is held busy (a long save, a
// recovery): a long on-device transcript saved, a chat history of 5,000 messages loaded and a
// project deleted. The window never waits for any of it.
TEST_F(ResponsivenessTest, WindowNeverWaitsForWorkThatGrowsWithTheData)
{
    QTemporaryDir scratch;
    const QString video = makeVideo(scratch);
    ASSERT_FALSE(video.isEmpty()) << "the ffmpeg tool could not make the clip";
    ProjectManager& projects = ProjectManager::shared();
    QString error;
    const auto created = projects.createProject(video, &error);
    ASSERT_TRUE(created.has_value()) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return projects.projects().size() > 0; }, 5000));

    // A project whose chat history holds 5,000 messages.
    const QString chatProject = QStringLiteral("Long Conversation");
    const QString chatFolder = ProjectDirectoryManager::shared().getProjectDirectory(chatProject);
    ASSERT_TRUE(QDir().mkpath(chatFolder));
    {
        QList<Message> history;
        const QDateTime when = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 2500; ++i) {
            history << Message::userQuestion(QStringLiteral("Question %1 about the talk?").arg(i), when);
            history << Message::assistantMessage(QStringLiteral("Answer %1: see [0:%2].").arg(i).arg(i % 60, 2, 10, QLatin1Char('0')),
                                                 AIServiceType::claude, when, {});
        }
        QFile file(QDir(chatFolder).filePath(QStringLiteral("chat_history.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ChatHistoryCodec::encode(history));
    }

    FakeChatPlayer player;
    ArdenoView ardeno(&player);
    ardeno.resize(520, 640);
    ardeno.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ardeno));
    PlayedOnDeviceEngine engine;
    QueueService::Dependencies queueDeps;
    queueDeps.engine = &engine;
    QueueService queue(queueDeps);
    idle(300);

    // A transcript of 20,000 lines, saved once the engine ends.
    const QueuedJobPtr job = queue.addTranscriptionJob(created->name, 0, created->name, TranscriptionOption::fastLocal);
    ASSERT_TRUE(waitUntil([&] { return engine.stream != nullptr; }, 5000));
    constexpr int kLines = 20000;
    TranscriptionProgressUpdate done;
    done.progress = 100;
    done.stage = QStringLiteral("Completed");
    done.isComplete = true;
    done.finalTranscript = TranscriptionTypes::Transcript{{}, {}, created->name, 0};
    QStringList text;
    for (int i = 0; i < kLines; ++i) {
        text << QStringLiteral("Line %1 of the talk.").arg(i);
        done.finalTranscript->segments << TranscriptSegment(text.last(), i * 0.5, i * 0.5 + 0.5);
    }
    done.finalTranscript->text = text.join(QLatin1Char(' '));
    {
        HeldDatabaseQueue held;
        m_heartbeat.begin("saving a long transcript while the database's queue is busy");
        engine.stream->send(done);
        engine.stream->finish();
        idle(500);
        EXPECT_FALSE(job->status().isTerminal()) << "the job ended before its transcript was saved";
        held.release();
        ASSERT_TRUE(waitUntil([&] { return job->status().isTerminal(); }, 60000));
        m_heartbeat.end();
    }
    EXPECT_EQ(job->status(), JobStatus::completed());
    EXPECT_EQ(TranscriptDatabase::shared().getTranscriptSegments(created->name, 0).size(), kLines);

    {
        HeldDatabaseQueue held;
        m_heartbeat.begin("loading a chat history of 5,000 messages while the database's queue is busy");
        player.setProjectName(chatProject);
        ASSERT_TRUE(waitUntil([&] { return ardeno.chatViewModel()->messages().size() == 5000; }, 20000));
        // The list is laid out bit by bit, and ends showing the last message.
        const QModelIndex last = ardeno.listModel()->index(4999);
        auto inView = [&] {
            const QRect place = ardeno.messageList()->visualRect(last);
            return place.isValid() && place.top() >= 0 && place.bottom() < ardeno.messageList()->viewport()->height();
        };
        EXPECT_TRUE(waitUntil(inView, 10000))
            << "the last message is not in view: it lies at y " << ardeno.messageList()->visualRect(last).top() << " to "
            << ardeno.messageList()->visualRect(last).bottom() << " of a view " << ardeno.messageList()->viewport()->height()
            << " high, scrolled to " << ardeno.messageList()->verticalScrollBar()->value() << " of "
            << ardeno.messageList()->verticalScrollBar()->maximum();
        idle(300);
        m_heartbeat.end();
    }

    ProjectDeletion::TranscriptHooks storeHooks;
    storeHooks.resetDatabaseConnections = [](const QString& name) { TranscriptDatabase::shared().resetConnections(name); };
    storeHooks.deleteAllDatabaseFiles = [](const QString& name) { return TranscriptDatabase::shared().deleteAllDatabaseFiles(name); };
    storeHooks.resetCache = [](const QString& name) { TranscriptDatabase::shared().resetTranscriptCache(name); };
    ProjectDeletion deletion(projects, storeHooks);
    std::optional<bool> deleted;
    QObject::connect(&deletion, &ProjectDeletion::finished, [&](const QString&, bool succeeded) { deleted = succeeded; });
    {
        HeldDatabaseQueue held;
        m_heartbeat.begin("deleting a project while the database's queue is busy");
        deletion.deleteProject(*created);
        idle(500);
        EXPECT_FALSE(deleted.has_value()) << "the project went before its database was closed";
        held.release();
        ASSERT_TRUE(waitUntil([&] { return deleted.has_value(); }, 30000));
        m_heartbeat.end();
    }
    EXPECT_EQ(deleted, true);
    EXPECT_FALSE(QFileInfo::exists(created->folderPath));

    ardeno.close();
    idle(50);
    ChatHistoryStore::shared().drain();
    QDir(chatFolder).removeRecursively();
    projects.waitForBackgroundWork();
}
