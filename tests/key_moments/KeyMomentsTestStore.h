#pragma once

#include "key_moments/KeyMomentsService.h"
#include "platform/ProjectPath.h"
#include "transcript_store/TranscriptDatabase.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zelvora::testing {

// A transcript store on a temporary projects root (with its own documents folder), for the
// key-moments tests. The fixtures derive from it next to their gtest base.
class KeyMomentsTestStore {
protected:
    // Makes the folders and opens the store; call from SetUp.
    void openStore(std::shared_ptr<Clock> clock)
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_root = QDir(m_tmp.path()).filePath(QStringLiteral("projects"));
        m_documents = QDir(m_tmp.path()).filePath(QStringLiteral("documents"));
        QDir().mkpath(m_root);
        QDir().mkpath(m_documents);
        TranscriptDatabase::Dependencies deps;
        deps.projectsDirectory = [this] { return m_root; };
        deps.projectDirectory = [this](const QString& id) { return ProjectPath::folder(m_root, id); };
        deps.documentsDirectory = m_documents;
        deps.clock = std::move(clock);
        deps.runStartupTasks = false;
        deps.startMaintenanceTimer = false;
        m_db = std::make_unique<TranscriptDatabase>(deps);
    }

    // A service's links to this store, the clock, the settings and the OpenRouter address; the
    // key functions are left to the caller.
    KeyMomentsService::Dependencies storeDependencies(SettingsStore* settings, std::shared_ptr<Clock> clock,
                                                      const QString& openRouterBaseURL)
    {
        KeyMomentsService::Dependencies deps;
        deps.settings = settings;
        deps.database = m_db.get();
        deps.projectDirectory = [this](const QString& id) { return ProjectPath::folder(m_root, id); };
        deps.documentsDirectory = m_documents;
        deps.clock = std::move(clock);
        deps.openRouterBaseURL = openRouterBaseURL;
        return deps;
    }

    QStringList storedSummaries(const QString& project, int track = 0)
    {
        QStringList out;
        for (const KeyMomentRow& row : m_db->getKeyMoments(project, track).value_or(QList<KeyMomentRow>()))
            out << row.summary;
        return out;
    }

    QTemporaryDir m_tmp;
    QString m_root;
    QString m_documents;
    std::unique_ptr<TranscriptDatabase> m_db;
};

} // namespace zelvora::testing
