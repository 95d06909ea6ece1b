#include "app/AlertPresenter.h"
#include "app/ZelvoraAppState.h"
#include "assistant/ArdenoView.h"
#include "assistant/ChatViewModel.h"
#include "assistant/ModelSelectorView.h"
#include "assistant/SettingsView.h"
#include "key_moments_ui/KeyMomentsView.h"
#include "main_window/ContentView.h"
#include "main_window/MainToolbar.h"
#include "main_window/ProjectDeletion.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "projects/ProjectManager.h"
#include "support/WaitUntil.h"
#include "workflow/TranscriptionViewModel.h"
#include "workflow/ViewModelFixture.h"
#include "workspace/KeyEventHandler.h"
#include "workspace/KeyMomentsPaneTab.h"
#include "workspace/ModelDownloadPromptView.h"
#include "workspace/ModelDownloadView.h"
#include "workspace/ProductionWorkspaceHooks.h"
#include "workspace/ProjectWorkspaceView.h"
#include "workspace/TranscriptPaneView.h"
#include "workspace/TranscriptPanelView.h"
#include "workspace/TranscriptionMethodPanel.h"
#include "workspace/TranscriptionMethodSelectionView.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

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

void drain(int ms = 0)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The main window's content on the application's shared services, with the workspace page the
// application itself builds, for a project made from a generated clip.
class MainWindowWorkspaceTest : public ::testing::Test {
protected:
    QString makeVideo()
    {
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty())
            return {};
        const QString path = scratch.filePath(QStringLiteral("Wired Clip.mp4"));
        QProcess process;
        process.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y",
                               "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6",
                               "-f", "lavfi", "-i", "sine=frequency=440:duration=6",
                               "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p",
                               "-c:a", "aac", "-b:a", "64k", path});
        process.waitForFinished(120000);
        return process.exitCode() == 0 ? path : QString();
    }

    std::unique_ptr<ContentView> makeContent(ProjectDeletion& deletion)
    {
        ContentView::Dependencies deps;
        deps.appState = &ZelvoraAppState::shared();
        deps.notifications = &NotificationCenter::shared();
        deps.settings = &SettingsStore::shared();
        deps.alerts = &alerts;
        deps.isDevelopmentMode = [] { return false; };
        deps.makeWorkspace = ProductionWorkspaceHooks::makeWorkspace;
        deps.makeToolbar = [this, &deletion](QWidget* parent) {
            MainToolbar::Dependencies toolbar;
            toolbar.appState = &ZelvoraAppState::shared();
            toolbar.deletion = &deletion;
            toolbar.alerts = &alerts;
            return new MainToolbar(toolbar, parent);
        };
        auto content = std::make_unique<ContentView>(deps);
        content->resize(1000, 800);
        content->show();
        return content;
    }

    QTemporaryDir scratch;
    DecliningAlerts alerts;
};

TEST_F(MainWindowWorkspaceTest, OpeningAProjectBuildsTheRealWorkspaceAndHomeDestroysIt)
{
    const QString video = makeVideo();
    ASSERT_FALSE(video.isEmpty()) << "the ffmpeg tool could not make the clip";
    ProjectManager& projects = ProjectManager::shared();
    QString error;
    const auto created = projects.createProject(video, &error);
    ASSERT_TRUE(created.has_value()) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& project : projects.projects())
            if (project.name == created->name)
                return true;
        return false;
    }, 5000));

    ProjectDeletion deletion(projects, {});
    std::unique_ptr<ContentView> content = makeContent(deletion);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
    content->handleProjectSelected(*created);
    drain();

    QPointer<ProjectWorkspaceView> workspace(qobject_cast<ProjectWorkspaceView*>(content->currentPage()));
    ASSERT_TRUE(workspace) << "the workspace route shows no project workspace";
    EXPECT_EQ(workspace->projectFolderName(), created->name);
    ASSERT_TRUE(waitUntil([&] { return workspace->videoModel()->isVideoLoaded(); }, 20000))
        << workspace->videoModel()->loadErrorText().toStdString();
    TranscriptPanelView* panel = workspace->panel();

    // The keyboard is the workspace's from the start: Space plays and pauses, and the toolbar
    // button that had the focus before (Home) is not pressed.
    content->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(content.get()));
    drain();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus && workspace->isAncestorOf(focus)) << "the focus is outside the workspace: "
                                                         << (focus ? focus->metaObject()->className() : "none");
    QTest::keyClick(focus, Qt::Key_Space);
    EXPECT_TRUE(workspace->videoModel()->isPlaying());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(workspace->videoModel()->isPlaying());
    EXPECT_EQ(content->currentPage(), workspace.data());

    // The transcript tab: the pane on a real transcription view model, with the method panel.
    ASSERT_TRUE(waitUntil([&] { return panel->transcriptPane() != nullptr; }, 5000));
    TranscriptionViewModel* transcription = panel->transcriptionViewModel();
    ASSERT_NE(transcription, nullptr);
    EXPECT_EQ(transcription->projectID(), created->name);
    auto* methods = panel->transcriptPane()->findChild<TranscriptionMethodPanel*>();
    ASSERT_NE(methods, nullptr) << "the pane has no transcription-method panel";
    EXPECT_EQ(methods->selection()->selectedOption(), transcription->selectedTranscriptionOption());

    // The assistant tab is the real chat.
    auto* firstAssistant = qobject_cast<ArdenoView*>(panel->assistantView());
    ASSERT_NE(firstAssistant, nullptr);
    QPointer<ArdenoView> assistantBefore(firstAssistant);
    QPointer<ChatViewModel> chatModel(firstAssistant->chatViewModel());
    ASSERT_TRUE(chatModel);

    // The key-moments tab: the pane on the project's view model, whose seek moves the player.
    panel->setSelectedTab(TranscriptTab::keyMoments);
    drain();
    auto* keyMoments = dynamic_cast<KeyMomentsPaneTab*>(panel->keyMomentsTab());
    ASSERT_NE(keyMoments, nullptr) << "the key-moments tab is not the key-moments pane";
    auto* keyMomentsView = qobject_cast<KeyMomentsView*>(keyMoments->widget());
    ASSERT_NE(keyMomentsView, nullptr);
    EXPECT_TRUE(keyMomentsView->isVisible());
    EXPECT_EQ(keyMoments->viewModel()->projectID(), created->name);
    keyMoments->viewModel()->seekTo(3.0);
    ASSERT_TRUE(waitUntil([&] { return std::abs(workspace->videoModel()->player()->currentTime() - 3.0) < 0.2; }, 10000))
        << workspace->videoModel()->player()->currentTime();

    // Back on the assistant's tab: a new panel on the same chat, which the old panel's going did
    // not take with it.
    panel->setSelectedTab(TranscriptTab::askArdeno);
    drain();
    EXPECT_TRUE(assistantBefore.isNull()) << "the last visit's assistant panel is shown again";
    auto* assistant = qobject_cast<ArdenoView*>(panel->assistantView());
    ASSERT_NE(assistant, nullptr);
    EXPECT_TRUE(assistant->isVisible());
    ASSERT_TRUE(chatModel) << "the chat went with the last visit's panel";
    EXPECT_EQ(assistant->chatViewModel(), chatModel.data());

    // Home: the projects route again; the workspace, its player and its view models go.
    workspace->videoModel()->play();
    QPointer<VideoPlayerViewModel> player(workspace->videoModel());
    QPointer<KeyMomentsViewModel> keyMomentsModel(keyMoments->viewModel());
    QPointer<TranscriptionViewModel> transcriptionModel(transcription);
    content->toolbar()->homeButton()->click();
    drain();
    ASSERT_TRUE(waitUntil([&] { return workspace.isNull(); }, 5000)) << "the workspace outlived the route";
    EXPECT_TRUE(player.isNull());
    EXPECT_TRUE(keyMomentsModel.isNull());
    EXPECT_TRUE(transcriptionModel.isNull());
    EXPECT_TRUE(chatModel.isNull());
    EXPECT_EQ(ZelvoraAppState::shared().navigationState().kind(), AppNavigationState::Kind::projectsList);
    EXPECT_TRUE(alerts.titles.isEmpty()) << alerts.titles.join(QStringLiteral(", ")).toStdString();

    content.reset();
    projects.deleteProject(*created);
    projects.waitForBackgroundWork();
}

// The method panel on a view model without local models: a local method asks for models through
// the model-download sheet, and a job's missing-model notice opens the prompt, whose answer goes
// back to the view model.
class TranscriptionMethodPanelTest : public ViewModelFixture {
protected:
    // The panel on a view model, in a window on screen.
    TranscriptionMethodPanel* showPanel(TranscriptionViewModel& viewModel)
    {
        window.resize(600, 400);
        auto* panel = new TranscriptionMethodPanel(&viewModel, &window);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return panel;
    }
    QWidget window;
};

TEST_F(TranscriptionMethodPanelTest, FollowsTheViewModelAndOpensItsModelSheets)
{
    TranscriptionViewModel& viewModel = make();
    TranscriptionMethodPanel* panel = showPanel(viewModel);

    // The view model's choice shows; without models the local methods are greyed out.
    viewModel.setTranscriptionOption(TranscriptionOption::cloud);
    settle();
    EXPECT_EQ(panel->selection()->selectedOption(), TranscriptionOption::cloud);
    EXPECT_TRUE(panel->selection()->isRowDisabled(TranscriptionOption::accurateLocal));
    EXPECT_EQ(panel->downloadSheet(), nullptr);

    // A click on a greyed-out local method opens the model-download sheet, once.
    panel->selection()->clickRow(TranscriptionOption::accurateLocal);
    drain();
    ASSERT_NE(panel->downloadSheet(), nullptr) << "no model-download sheet for a local method without models";
    EXPECT_TRUE(panel->downloadSheet()->isVisible());
    QPointer<ModelDownloadView> sheet(panel->downloadSheet());
    panel->openModelDownloadSheet();
    EXPECT_EQ(panel->downloadSheet(), sheet.data());
    sheet->close();
    drain();
    EXPECT_TRUE(sheet.isNull());

    // The view model asking for models (a local method chosen) opens it again.
    viewModel.setTranscriptionOption(TranscriptionOption::fastLocal);
    settle();
    drain();
    ASSERT_NE(panel->downloadSheet(), nullptr);
    EXPECT_EQ(panel->selection()->selectedOption(), TranscriptionOption::fastLocal);
    panel->downloadSheet()->close();
    drain();

    // A job that needs a model: the prompt names it; cancelling it reaches the view model.
    notifications.post(QStringLiteral("ModelDownloadRequired"), {{QStringLiteral("modelName"), QStringLiteral("whisper-tiny")}});
    settle();
    drain();
    ASSERT_TRUE(viewModel.showModelDownloadSheet());
    ASSERT_NE(panel->downloadPrompt(), nullptr) << "no prompt for the model a job needs";
    QPointer<ModelDownloadPromptView> prompt(panel->downloadPrompt());
    prompt->cancelButton()->click();
    drain();
    EXPECT_TRUE(prompt.isNull());
    EXPECT_FALSE(viewModel.showModelDownloadSheet());
    EXPECT_TRUE(viewModel.showError());
}

// The pane's method list is given neither the video nor its length: it shows no estimate line,
// and nothing reads the video when the view model changes.
TEST_F(TranscriptionMethodPanelTest, ThePanesListShowsNoEstimate)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.m4a"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                                            "-c:a", "aac", clip});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    TranscriptionViewModel viewModel(dependencies(), clip, QStringLiteral("P"), 0);
    settle();
    TranscriptionMethodPanel panel(&viewModel);
    viewModel.setTranscriptionOption(TranscriptionOption::cloud);
    settle();
    QTest::qWait(300); // time enough for a probe of the clip to come back
    EXPECT_TRUE(panel.selection()->estimateText().isEmpty()) << panel.selection()->estimateText().toStdString();
}

QPushButton* buttonWithText(QWidget* parent, const QString& text)
{
    for (QPushButton* button : parent->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// However the model-download sheet is closed, the view model hears it: Transcribe with a local
// method opens the sheet again, and a model downloaded while it was open counts at once.
TEST_F(TranscriptionMethodPanelTest, EveryWayOfClosingTheModelSheetLetsItOpenAgain)
{
    TranscriptionViewModel& viewModel = make();
    TranscriptionMethodPanel* panel = showPanel(viewModel);
    viewModel.setTranscriptionOption(TranscriptionOption::fastLocal); // no model: the sheet opens
    settle();
    drain();

    const std::vector<std::pair<const char*, std::function<void(ModelDownloadView*)>>> closers = {
        {"Close", [](ModelDownloadView* sheet) { buttonWithText(sheet, QStringLiteral("Close"))->click(); }},
        {"the close box", [](ModelDownloadView* sheet) { buttonWithText(sheet, QStringLiteral("✕"))->click(); }},
        {"Escape", [](ModelDownloadView* sheet) { QTest::keyClick(sheet, Qt::Key_Escape); }},
    };
    for (const auto& [name, close] : closers) {
        QPointer<ModelDownloadView> sheet(panel->downloadSheet());
        ASSERT_TRUE(sheet) << name << ": Transcribe did not open the sheet";
        ASSERT_TRUE(viewModel.showModelDownloadView()) << name;
        if (std::string(name) == "Escape")
            downloadedModels << QStringLiteral("whisper-tiny"); // fetched while the sheet was open, never "Used"
        close(sheet);
        drain();
        EXPECT_TRUE(sheet.isNull()) << name;
        EXPECT_FALSE(viewModel.showModelDownloadView()) << name;
        viewModel.startTranscription();
        settle();
        drain();
    }
    EXPECT_TRUE(viewModel.localModelsAvailable()) << "closing the sheet did not look at the models again";
    EXPECT_EQ(panel->downloadSheet(), nullptr);
    EXPECT_TRUE(viewModel.transcriptionInProgress()); // with a model, Transcribe starts the job
}

// A model the sheet reports ready counts at once and closes the sheet; whether to start the
// transcription now is asked only while the user is at one of the application's windows.
TEST_F(TranscriptionMethodPanelTest, AReadyModelAsksToStartOnlyWithAKeyWindow)
{
    for (const bool keyWindow : {true, false}) {
        alerts.shown.clear();
        TranscriptionViewModel::Dependencies deps = dependencies();
        deps.hasKeyWindow = [keyWindow] { return keyWindow; };
        TranscriptionViewModel viewModel(deps, QStringLiteral("/videos/P.mp4"), QStringLiteral("P"), 0);
        settle();
        viewModel.setShowModelDownloadView(true);
        viewModel.handleModelDownloaded(QStringLiteral("whisper-tiny"));
        settle();
        drain(50);
        EXPECT_TRUE(viewModel.localModelsAvailable()) << keyWindow;
        EXPECT_FALSE(viewModel.showModelDownloadView()) << keyWindow;
        QStringList asked;
        for (const AlertSpec& alert : alerts.shown)
            asked << alert.messageText;
        EXPECT_EQ(asked, keyWindow ? QStringList{QStringLiteral("Model Downloaded Successfully")} : QStringList{}) << keyWindow;
    }
}

// Escape or the close box on the missing-model prompt give up as "Cancel" does: the view model
// hears the cancel, and the prompt does not come back at the next unrelated change.
TEST_F(TranscriptionMethodPanelTest, ClosingThePromptCancelsAndKeepsItClosed)
{
    TranscriptionViewModel& viewModel = make();
    TranscriptionMethodPanel* panel = showPanel(viewModel);
    const std::vector<std::pair<const char*, std::function<void(ModelDownloadPromptView*)>>> closers = {
        {"Escape", [](ModelDownloadPromptView* prompt) { QTest::keyClick(prompt, Qt::Key_Escape); }},
        {"the close box", [](ModelDownloadPromptView* prompt) { prompt->close(); }},
    };
    for (const auto& [name, close] : closers) {
        viewModel.dismissError();
        notifications.post(QStringLiteral("ModelDownloadRequired"), {{QStringLiteral("modelName"), QStringLiteral("whisper-tiny")}});
        settle();
        drain();
        QPointer<ModelDownloadPromptView> prompt(panel->downloadPrompt());
        ASSERT_TRUE(prompt) << name;
        close(prompt);
        drain();
        EXPECT_TRUE(prompt.isNull()) << name;
        EXPECT_FALSE(viewModel.showModelDownloadSheet()) << name;
        EXPECT_TRUE(viewModel.showError()) << name << ": closing did not answer as a cancel";
        EXPECT_EQ(viewModel.transcriptionError(), QStringLiteral("Transcription cancelled because required model was not downloaded.")) << name;
        viewModel.setTranscriptionOption(TranscriptionOption::cloud); // an unrelated change
        settle();
        drain();
        EXPECT_EQ(panel->downloadPrompt(), nullptr) << name << ": the prompt came back";
        EXPECT_TRUE(queue->allJobs().isEmpty()) << name;
    }
}

} // namespace
