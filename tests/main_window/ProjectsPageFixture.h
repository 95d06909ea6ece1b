/*
 * Shared fixture for the main window tests. On top of ProjectServicesFixture it adds a
 * ProjectManager, a ProjectDeletion and a ProjectsPageViewModel, each built on first use and then
 * kept. It also provides fakes that record their calls: ScriptedAlerts for dialogs and
 * FakeTranscripts for the transcript store. The members that shape these objects (probeVideo,
 * updateMetadata, durations, ownWorkers) are read only when each object is built, so a test sets
 * them first, or resets m_page to rebuild the page. settle() repeats a round of background waits
 * and event delivery so that chained work finishes.
 */
#pragma once

#include "app/AlertPresenter.h"
#include "main_window/ProjectDeletion.h"
#include "platform/WaitingWork.h"
#include "main_window/ProjectsPageViewModel.h"
#include "platform/GuiThread.h"
#include "projects/ProjectServicesFixture.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace zelvora::testing {

// Alerts answered from a list; every alert shown is kept.
class ScriptedAlerts final : public AlertPresenter {
public:
    // Records the alert, then runs duringModal as a real modal loop would run pending events, then
    // returns the next scripted answer; once the answers run out it returns -1.
    int runModal(const AlertSpec& alert) override
    {
        shown.push_back(alert);
        // What arrives while a real modal loop runs its events.
        if (duringModal)
            duringModal();
        if (answers.empty())
            return -1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // The progress closer it returns does nothing.
    std::function<void()> showProgress(const AlertSpec&) override { return [] {}; }
    // Each URL is recorded and reported as opened, without anything being opened.
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    // The messageText of each alert shown, in order; tests compare these against alert headings.
    QStringList titles() const
    {
        QStringList list;
        for (const AlertSpec& alert : shown)
            list.append(alert.messageText);
        return list;
    }

    std::vector<AlertSpec> shown;
    std::deque<int> answers;
    std::function<void()> duringModal;
    std::vector<QUrl> opened;
};

// Transcripts by project name and track, standing in for the transcript services; every call is
// recorded in order, with the project manager's own delete call.
struct FakeTranscripts {
    std::map<QString, std::set<int>> stored; // what the database holds
    std::map<QString, std::set<int>> cached; // what a cache would still answer
    // Hook calls as "hook:project", in order; "late" marks a cache reset that came after the store
    // had already been used.
    QStringList calls;
    // Every export request, as project and track, recorded whether or not a transcript exists.
    std::vector<std::pair<QString, int>> exports;

    // A track in the cache answers even after the database copy is gone, so a missed resetCache
    // shows up as a transcript that survives deletion.
    bool has(const QString& name, int track) const
    {
        auto inCache = cached.find(name);
        if (inCache != cached.end() && inCache->second.count(track))
            return true;
        auto found = stored.find(name);
        return found != stored.end() && found->second.count(track) > 0;
    }
};

class ProjectsPageFixture : public ProjectServicesFixture {
protected:
    ProjectManager& manager()
    {
        if (!m_manager) {
            ProjectManager::Options options;
            options.transcriptStore = &store;
            options.clock = clock;
            options.startUp = false;
            // Access succeeds when the file exists, and a bookmark is just the path's UTF-8 bytes.
            // Resolving maps the path through `moved`, so a test relocates a video by adding an
            // entry there.
            options.videoAccess.startAccessing = [](const QString& path) { return QFileInfo::exists(path); };
            options.videoAccess.createBookmark = [](const QString& path) { return std::optional(path.toUtf8()); };
            options.videoAccess.resolveBookmark = [this](const QByteArray& data, QString*) {
                const QString path = QString::fromUtf8(data);
                return std::optional(ProjectManager::VideoAccess::Resolution{moved.value(path, path), false});
            };
            // probeVideo is read only here, so it must be set before the first call to manager().
            if (probeVideo)
                options.probeVideo = probeVideo;
            m_manager = std::make_unique<ProjectManager>(directories, service, std::move(options));
        }
        return *m_manager;
    }

    ProjectDeletion& deletion()
    {
        if (!m_deletion) {
            ProjectDeletion::TranscriptHooks hooks;
            // Each hook records its call and forgets what it clears: resetting connections or the
            // cache empties `cached`, and deleting database files empties `stored`.
            hooks.resetDatabaseConnections = [this](const QString& n) { transcripts.calls.append("resetDatabaseConnections:" + n); transcripts.cached.erase(n); };
            hooks.deleteAllDatabaseFiles = [this](const QString& n) { transcripts.calls.append("deleteAllDatabaseFiles:" + n); transcripts.stored.erase(n); return true; };
            hooks.resetCache = [this](const QString& n) {
                transcripts.calls.append("resetCache:" + n);
                transcripts.cached.erase(n);
                // The project manager has not begun: it closes the store's connections first.
                if (!store.calls().isEmpty())
                    transcripts.calls.append("late");
            };
            hooks.closeAllConnections = [this] { transcripts.calls.append("closeAllConnections"); };
            m_deletion = std::make_unique<ProjectDeletion>(manager(), hooks);
        }
        return *m_deletion;
    }

    ProjectsPageViewModel& page()
    {
        if (!m_page) {
            ProjectsPageViewModel::Dependencies deps;
            deps.projects = &manager();
            deps.deletion = &deletion();
            deps.notifications = &center;
            deps.alerts = &alerts;
            // Store queries record whether they ran on the GUI thread, so a test can check that
            // store work was handed off.
            deps.hasTranscript = [this](const QString& n, int t) {
                noteStoreCall();
                return transcripts.has(n, t);
            };
            // The request is recorded before the lookup, and a track with no transcript gives no
            // file. The returned path is only a name in the temp folder; nothing is written there.
            deps.exportTranscript = [this](const QString& n, int t) -> std::optional<QString> {
                noteStoreCall();
                transcripts.exports.emplace_back(n, t);
                if (!transcripts.has(n, t))
                    return std::nullopt;
                return temp.filePath(QStringLiteral("exports/%1_%2.txt").arg(n).arg(t));
            };
            deps.resetDatabaseConnections = [this](const QString& n) {
                noteStoreCall();
                transcripts.calls.append("resetDatabaseConnections:" + n);
            };
            // Store work runs where it is handed, unless a test asks for the page's own workers.
            if (!ownWorkers)
                deps.runInBackground = [](std::function<void()> work) { work(); };
            // The prompt's texts are ignored and typedName is returned; an empty optional stands
            // for Cancel.
            deps.askForText = [this](const QString&, const QString&, const QString&) { return typedName; };
            deps.revealFile = [this](const QString& path) { revealed.append(path); };
            deps.onProjectSelected = [this](const ProjectManager::Project& p) { selected.push_back(p); };
            if (updateMetadata)
                deps.updateMetadata = updateMetadata;
            deps.durations = durations;
            // Short delays keep the timed notice and the delete-all refresh within the tests'
            // waits.
            deps.noticeMilliseconds = 200;
            deps.deleteAllRefreshMilliseconds = 50;
            m_page = std::make_unique<ProjectsPageViewModel>(std::move(deps));
        }
        return *m_page;
    }

    // The file is written only when it is absent, so a later call keeps any content a test wrote
    // over it.
    QString video(const QString& name) const
    {
        const QString path = temp.filePath(QStringLiteral("videos/") + name);
        if (!QFileInfo::exists(path))
            writeText(path, "not really a movie");
        return path;
    }

    // Five rounds, each running waiting work, the manager's background tasks and posted events,
    // because one step may queue the next, such as a deletion's hooks and then its result.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            drainWaitingWork(); // a deletion's store hooks
            manager().waitForBackgroundWork();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    void loadAndWait()
    {
        manager().loadProjects();
        settle();
    }

    // A name that is not found adds a test failure and returns an empty project, so the test can
    // carry on.
    ProjectManager::Project projectNamed(const QString& name)
    {
        for (const auto& p : manager().projects()) {
            if (p.name == name)
                return p;
        }
        ADD_FAILURE() << "no project " << name.toStdString();
        return {};
    }

    QStringList rowNames()
    {
        QStringList names;
        for (const ProjectItem& item : page().model()->items())
            names.append(item.name);
        return names;
    }

    ScriptedAlerts alerts;
    FakeTranscripts transcripts;
    // Called from the page's store closures on any thread; the counter is atomic because worker
    // threads call this too.
    void noteStoreCall()
    {
        if (isGuiThread())
            ++storeCallsOnGuiThread;
    }

    std::optional<QString> typedName;
    bool ownWorkers = false;                      // set before the page is made
    std::atomic<int> storeCallsOnGuiThread{0};
    QStringList revealed;
    std::vector<ProjectManager::Project> selected;
    QMap<QString, QString> moved; // bookmark path -> where the video is now
    std::function<bool(const QString&, const QJsonObject&, QString*)> updateMetadata;
    std::function<MediaProbe::Result(const QString&)> probeVideo; // the project manager's, when set
    ProjectDurationCache* durations = nullptr;                     // the page's, when set

    std::unique_ptr<ProjectManager> m_manager;
    std::unique_ptr<ProjectDeletion> m_deletion;
    std::unique_ptr<ProjectsPageViewModel> m_page;
};

} // namespace zelvora::testing
