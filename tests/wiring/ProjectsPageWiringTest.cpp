/*
 * Tests the projects page as the application wiring builds it. The first test checks that the
 * header's API Keys button opens the window-modal API settings sheet with the stored keys loaded.
 * The second test covers the path from a moved video to a working workspace. It creates a project,
 * moves its video, and clicks the project's row. It then answers the missing-video alert, picks
 * the new file in the relink sheet, and expects the real workspace to load the moved file. That
 * test uses the shared project manager, app state and settings, so it deletes its project and
 * waits for background work before ending.
 */
#include "main_window/ProjectsPageFixture.h"

#include "app/SheetViews.h"
#include "app/ZelvoraAppState.h"
#include "main_window/ContentView.h"
#include "main_window/ProjectsView.h"
#include "platform/SettingsStore.h"
#include "playback/VideoPlayerViewModel.h"
#include "playback/VideoRelinkModel.h"
#include "playback/VideoRelinkView.h"
#include "settings_ui/APISettingsView.h"
#include "settings_ui/SettingsTestSupport.h"
#include "support/LogCapture.h"
#include "wiring/ProjectsPageWiring.h"
#include "wiring/SettingsWiring.h"
#include "workspace/ProductionWorkspaceHooks.h"
#include "workspace/ProjectWorkspaceView.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

void drain(int ms = 0)
{
    // Deferred deletions are flushed before and after the wait, so widgets closed with deleteLater
    // are gone when the caller resumes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Clicks a project's row on the page as the user does.
void clickRow(ProjectsView& page, const QString& name)
{
    // Finds the row by its name role and clicks the centre of its visual rectangle on the
    // viewport. A missing name is recorded as a failure without stopping the test.
    QListView* list = page.listView();
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data(ProjectListModel::NameRole).toString() == name) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
            return;
        }
    }
    ADD_FAILURE() << "no row " << name.toStdString();
}

QPushButton* buttonNamed(QWidget& parent, const QString& text)
{
    // Searches every descendant and returns the first button whose text matches exactly, or
    // nullptr when none does.
    for (QPushButton* button : parent.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The page built the way the application builds it, over the test's project services.
class ProjectsPageWiringTest : public ProjectsPageFixture {
protected:
    // Fills only the fixture's project services, notifications and alerts. Each test adds the
    // callbacks it needs.
    ProjectsPageWiring::Dependencies pageDependencies()
    {
        ProjectsPageWiring::Dependencies deps;
        deps.projects = &manager();
        deps.deletion = &deletion();
        deps.notifications = &center;
        deps.alerts = &alerts;
        return deps;
    }
};

// The header's "API Keys" button opens the sheet that shows both stored keys and leads to the
// diagnostics, not the entry for the transcription key alone.
TEST_F(ProjectsPageWiringTest, TheApiKeysButtonOpensTheApiKeysSheet)
{
    WaitForWorkers workers;
    QMap<KeychainManager::APIProvider, QString> stored{{KeychainManager::APIProvider::openRouter, QStringLiteral("sk-or-kept")}};
    SettingsStore settingsStore;
    SettingsWiring::Dependencies settingsDeps;
    settingsDeps.userDefaults = &settingsStore;
    settingsDeps.alerts = &alerts;
    // Only providers present in the map report a key. Here that means OpenRouter has one and
    // AssemblyAI has none.
    settingsDeps.keyring.getKey = [&stored](KeychainManager::APIProvider provider) -> std::optional<QString> {
        if (!stored.contains(provider))
            return std::nullopt;
        return stored.value(provider);
    };
    const SettingsWiring settings(settingsDeps);
    ProjectsPageWiring::Dependencies deps = pageDependencies();
    // Captures settings by reference, so the callback may run only while this test's
    // SettingsWiring is alive.
    deps.openAPIKeys = [&settings](QWidget* parent) { settings.openAPIKeys(parent); };

    QWidget window;
    window.resize(900, 600);
    QWidget* page = ProjectsPageWiring::makePage(deps, {}, &window);
    page->resize(window.size());
    window.show();
    QPushButton* keys = buttonNamed(*page, QStringLiteral("API Keys"));
    ASSERT_NE(keys, nullptr);
    keys->click();
    drain();

    auto* sheet = window.findChild<APISettingsView*>();
    ASSERT_NE(sheet, nullptr) << "the API Keys button did not open the API-keys sheet";
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The single-key entry view must not appear in place of the full sheet.
    EXPECT_EQ(window.findChild<APIKeyInputView*>(), nullptr);
    // It shows which keys are stored, offers the chat service's key and reaches the diagnostics.
    ASSERT_TRUE(waitUntil([&] { return sheet->viewModel().hasOpenRouterKey(); }, 5000));
    EXPECT_FALSE(sheet->viewModel().hasAssemblyAIKey());
    EXPECT_NE(sheet->field(KeychainManager::APIProvider::openRouter), nullptr);
    EXPECT_TRUE(sheet->deleteButton(KeychainManager::APIProvider::openRouter)->isEnabled());
    EXPECT_NE(sheet->diagnosticsButton(), nullptr);
    // Closing and then draining lets the sheet's deletion run before the window goes out of scope.
    sheet->close();
    drain();
}

// A project whose video was moved is relinked from the missing-video dialog and then opens in
// the real workspace on the video's new place, although the project list is still being
// reloaded when the workspace appears.
class RelinkToWorkspaceTest : public ::testing::Test {
protected:
    // Generates a four-second 320x240 H.264 clip with an AAC tone. Returns an empty string when
    // ffmpeg is not on the path or exits with an error.
    QString makeVideo(const QString& name)
    {
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty())
            return {};
        const QString path = scratch.filePath(name);
        QProcess process;
        process.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y",
                               "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4",
                               "-f", "lavfi", "-i", "sine=frequency=440:duration=4",
                               "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p",
                               "-c:a", "aac", "-b:a", "64k", path});
        // Waits up to two minutes for the encoder.
        process.waitForFinished(120000);
        return process.exitCode() == 0 ? path : QString();
    }

    QTemporaryDir scratch;
    ScriptedAlerts alerts;
};

TEST_F(RelinkToWorkspaceTest, ARelinkedProjectOpensOnItsNewVideo)
{
    const QString original = makeVideo(QStringLiteral("Relinked Clip.mp4"));
    ASSERT_FALSE(original.isEmpty()) << "the ffmpeg tool could not make the clip";
    // The shared manager keeps its projects past this test, so the project created here is deleted
    // at the end.
    ProjectManager& projects = ProjectManager::shared();
    QString error;
    const auto created = projects.createProject(original, &error);
    ASSERT_TRUE(created.has_value()) << error.toStdString();
    // Waits up to five seconds for the new project to appear in the manager's list before going
    // on.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& project : projects.projects())
            if (project.name == created->name)
                return true;
        return false;
    }, 5000));
    // The user moved the video.
    QDir(scratch.path()).mkpath(QStringLiteral("moved"));
    const QString moved = scratch.filePath(QStringLiteral("moved/Relinked Clip.mp4"));
    // After the rename the project's stored video path no longer exists, so the row click finds no
    // video.
    ASSERT_TRUE(QFile::rename(original, moved));

    // A modal alert of the workspace would wait for the user: it is answered at once, and seen.
    QStringList workspaceAlerts;
    // Every 50 ms, any modal other than the relink sheet is closed and its title recorded. The
    // test expects none to appear.
    QTimer dismisser;
    QObject::connect(&dismisser, &QTimer::timeout, [&workspaceAlerts] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && !qobject_cast<VideoRelinkView*>(modal)) {
            workspaceAlerts << modal->windowTitle();
            modal->close();
        }
    });
    dismisser.start(50);

    ProjectDeletion deletion(projects, {});
    ProjectsPageWiring::Dependencies page;
    page.projects = &projects;
    page.deletion = &deletion;
    page.notifications = &NotificationCenter::shared();
    page.alerts = &alerts;
    // Returns the moved clip without a file dialog.
    page.pickRelinkVideo = [moved](QWidget*) { return QStringList{moved}; };
    ContentView::Dependencies deps;
    deps.appState = &ZelvoraAppState::shared();
    deps.notifications = &NotificationCenter::shared();
    deps.settings = &SettingsStore::shared();
    deps.alerts = &alerts;
    deps.isDevelopmentMode = [] { return false; };
    // The page dependencies are copied into the factory. ContentView supplies the OpenProject
    // callback that a successful relink uses.
    deps.makeProjectsPage = [page](ContentView::OpenProject open, QWidget* parent) {
        return ProjectsPageWiring::makePage(page, std::move(open), parent);
    };
    deps.makeWorkspace = ProductionWorkspaceHooks::makeWorkspace;
    auto content = std::make_unique<ContentView>(deps);
    content->resize(1000, 800);
    content->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
    auto* projectsPage = qobject_cast<ProjectsView*>(content->currentPage());
    ASSERT_NE(projectsPage, nullptr);
    drain();

    // The row's click finds no video; the dialog's "Re-Link Video" opens the relink sheet.
    LogCapture log;
    // Answers the missing-video alert with its first choice, which the test expects to open the
    // relink sheet.
    alerts.answers = {0};
    clickRow(*projectsPage, created->name);
    ASSERT_EQ(alerts.titles(), QStringList{QStringLiteral("Oops...we can't find the video file.")});
    // A QPointer turns null when the sheet is deleted, which is how its closing is detected.
    QPointer<VideoRelinkView> sheet(content->findChild<VideoRelinkView*>());
    ASSERT_TRUE(sheet) << "no relink sheet";
    sheet->selectButton()->click();
    // On timeout, prints the sheet's message so the reason the relink was not allowed is visible.
    ASSERT_TRUE(waitUntil([&] { return sheet->relinkButton()->isEnabled(); })) << sheet->messageLabel()->text().toStdString();
    sheet->relinkButton()->click();
    // drain runs between checks so the sheet's deferred deletion can happen.
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull(); }, [&] { drain(); })) << "the relink sheet stays open";
    QPointer<ProjectWorkspaceView> workspace(qobject_cast<ProjectWorkspaceView*>(content->currentPage()));
    ASSERT_TRUE(workspace) << "the relinked project did not open";
    EXPECT_EQ(workspace->projectFolderName(), created->name);
    // Also stops waiting if the workspace is destroyed. The next assertion tells that case apart
    // from a loaded video.
    ASSERT_TRUE(waitUntil([&] { return !workspace || workspace->videoModel()->isVideoLoaded(); }, 20000));
    ASSERT_TRUE(workspace) << "the workspace went back to the projects page";
    EXPECT_EQ(workspace->videoModel()->currentVideoPath().value_or(QString()).toStdString(), moved.toStdString());
    // This log line would mean the workspace gave up on the video and went back to the projects
    // page.
    EXPECT_FALSE(log.contains(QStringLiteral("Video file not found, returning to projects")));
    EXPECT_TRUE(workspaceAlerts.isEmpty()) << workspaceAlerts.join(", ").toStdString();
    EXPECT_EQ(ZelvoraAppState::shared().navigationState().kind(), AppNavigationState::Kind::videoPlayer);

    // The content view goes first, then the project is removed from the shared manager.
    // waitForBackgroundWork lets that deletion finish before the next test.
    content.reset();
    drain();
    for (const auto& project : projects.projects()) {
        if (project.name == created->name)
            projects.deleteProject(project);
    }
    projects.waitForBackgroundWork();
}

} // namespace
