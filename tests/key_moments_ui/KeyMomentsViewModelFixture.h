#pragma once

#include "key_moments/KeyMomentsService.h"
#include "key_moments_ui/KeyMomentsViewModel.h"
#include "platform/GuiThread.h"
#include "platform/ProjectPath.h"
#include "platform/WaitingWork.h"
#include "queue/QueueFixture.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/WaitUntil.h"
#include "transcript_store/TranscriptDatabase.h"

#include <QDir>
#include <QTemporaryDir>

#include <atomic>

#include <sqlite3.h>

namespace zelvora::testing {

// A key-moments view model for project "P" on a queue of fakes, a transcript store on a temporary
// projects root, an engine with an in-memory key, a scripted alert presenter, a recorded
// clipboard and a scripted save panel.
class KeyMomentsViewModelFixture : public QueueFixture {
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        ASSERT_TRUE(tmp.isValid());
        root = QDir(tmp.path()).filePath(QStringLiteral("projects"));
        QDir().mkpath(root);
        // The project the tests use exists, as its creation leaves it: the store writes only into
        // a project folder that is there.
        QDir().mkpath(ProjectPath::folder(root, QStringLiteral("P")));
        TranscriptDatabase::Dependencies deps;
        deps.projectsDirectory = [this] { return root; };
        deps.projectDirectory = [this](const QString& id) { return ProjectPath::folder(root, id); };
        deps.documentsDirectory = tmp.path();
        deps.clock = clock;
        deps.runStartupTasks = false;
        deps.startMaintenanceTimer = false;
        database = std::make_unique<TranscriptDatabase>(deps);
    }

    void TearDown() override
    {
        models.clear();
        // Imports and loads still running on the waiting-work pool use the store: they end first,
        // and their outcomes are handed over before it goes.
        drainWaitingWork();
        QCoreApplication::sendPostedEvents();
        QueueFixture::TearDown();
        database.reset();
    }

    KeyMomentsViewModel::Dependencies vmDependencies()
    {
        KeyMomentsViewModel::Dependencies deps;
        deps.queue = queue.get();
        deps.database = database.get();
        deps.settings = &settings;
        deps.notifications = &notifications;
        deps.makeService = [this] {
            KeyMomentsService::Dependencies s;
            s.settings = &settings;
            s.openRouterKey = [this] {
                if (isGuiThread())
                    ++guiThreadReads;
                return keyUnreadable ? APIKeyLookup::unreadable() : APIKeyLookup(apiKey);
            };
            s.storeOpenRouterKey = [](const QString&) { return true; };
            s.database = database.get();
            s.projectDirectory = [this](const QString& id) { return ProjectPath::folder(root, id); };
            s.documentsDirectory = tmp.path();
            s.clock = clock;
            return std::make_unique<KeyMomentsService>(s);
        };
        deps.formattedTranscript = [this](const QString&, int) {
            if (isGuiThread())
                ++guiThreadReads;
            return lines;
        };
        deps.projectName = [](const QString& id) { return QStringLiteral("Name of ") + id; };
        deps.desktop.alerts = &alerts;
        deps.desktop.chooseResponseFile = [this] { return responseFile; };
        deps.desktop.writeClipboard = [this](const QString& text) {
            clipboard.append(text);
            return clipboardWorks;
        };
        deps.desktop.savePanel = [this](const KeyMomentsExportHelper::SavePanelRequest& request,
                                        std::function<void(std::optional<QUrl>)> answer) {
            saveRequests.append(request);
            answer(saveTo);
        };
        deps.desktop.showInFolder = [this](const QUrl& url) { shownInFolder.append(url); };
        return deps;
    }

    // A new view model whose first load has been applied.
    KeyMomentsViewModel& makeViewModel(int track = 0)
    {
        models.push_back(std::make_unique<KeyMomentsViewModel>(QStringLiteral("P"), track, vmDependencies()));
        KeyMomentsViewModel& vm = *models.back();
        settleLoad(vm);
        return vm;
    }

    void settleLoad(KeyMomentsViewModel& vm)
    {
        ASSERT_TRUE(waitUntil([&] { return !vm.isLoading(); }, 5000));
    }

    void store(int track, const QString& section, double start, const QString& summary,
               std::optional<QString> tags = std::nullopt)
    {
        ASSERT_TRUE(database->saveKeyMoment(QStringLiteral("P"), track, section, start, start + 5, summary, tags));
    }

    void breakKeyMomentsTable()
    {
        database->checkpointAndCloseAllConnections();
        sqlite3* handle = nullptr;
        const QString file = QDir(ProjectPath::folder(root, QStringLiteral("P"))).filePath(TranscriptDatabase::databaseFileName());
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &handle), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(handle, "DROP TABLE key_moments; CREATE VIEW key_moments AS SELECT 1 AS x;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
    }

    QTemporaryDir tmp;
    QString root;
    std::unique_ptr<TranscriptDatabase> database;
    std::optional<QString> apiKey = QStringLiteral("sk-or-test");
    std::atomic<bool> keyUnreadable = false; // the keyring does not give the stored key
    // Key and transcript reads made on the GUI thread (the keyring may wait behind a prompt, and
    // the transcript's lines grow with it).
    std::atomic<int> guiThreadReads{0};
    std::optional<QList<QPair<QString, double>>> lines = QList<QPair<QString, double>>{{"a", 0.0}, {"b", 1.0}};
    ScriptedAlertPresenter alerts;
    std::optional<QUrl> responseFile;
    QStringList clipboard;
    bool clipboardWorks = true;
    QList<KeyMomentsExportHelper::SavePanelRequest> saveRequests;
    std::optional<QUrl> saveTo;
    QList<QUrl> shownInFolder;
    std::vector<std::unique_ptr<KeyMomentsViewModel>> models;
};

} // namespace zelvora::testing
