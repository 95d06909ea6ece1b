#pragma once

#include "key_moments/KeyMomentsService.h"
#include "key_moments/QStringPrinter.h"
#include "platform/ProjectPath.h"
#include "platform/SettingsStore.h"
#include "support/FakeClock.h"
#include "support/FakeOpenRouterServer.h"
#include "support/LogCapture.h"
#include "transcript_store/TranscriptDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <mutex>

namespace zelvora::testing {

// A key-moments service on a temporary projects root, with its own settings, an in-memory key,
// a fake clock and the OpenRouter fake on loopback.
class KeyMomentsServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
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
        deps.clock = m_clock;
        deps.runStartupTasks = false;
        deps.startMaintenanceTimer = false;
        m_db = std::make_unique<TranscriptDatabase>(deps);
    }

    void TearDown() override
    {
        m_service.reset();
        m_db.reset();
        if (HasFailure() && qEnvironmentVariableIsSet("ZELVORA_DUMP_LOG")) {
            for (const QString& line : m_log.lines())
                std::printf("%s\n", qPrintable(line));
        }
    }

    KeyMomentsService::Dependencies dependencies()
    {
        KeyMomentsService::Dependencies deps;
        deps.settings = &m_settings;
        deps.openRouterKey = [this]() -> std::optional<QString> {
            std::lock_guard lock(m_keyMutex);
            ++m_keyLookups;
            return m_key;
        };
        deps.storeOpenRouterKey = [this](const QString& key) {
            std::lock_guard lock(m_keyMutex);
            m_key = key;
            return true;
        };
        deps.database = m_db.get();
        deps.projectDirectory = [this](const QString& id) { return ProjectPath::folder(m_root, id); };
        deps.documentsDirectory = m_documents;
        deps.clock = m_clock;
        deps.openRouterBaseURL = m_server.endpoint();
        return deps;
    }

    KeyMomentsService& service()
    {
        if (!m_service)
            m_service = std::make_unique<KeyMomentsService>(dependencies());
        return *m_service;
    }

    void makeProject(const QString& name, std::optional<double> duration = std::nullopt)
    {
        QDir().mkpath(folder(name));
        QFile file(QDir(folder(name)).filePath(QStringLiteral("metadata.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(duration ? QStringLiteral("{\"name\":\"%1\",\"duration\":%2}").arg(name).arg(*duration, 0, 'g', 17).toUtf8()
                            : QStringLiteral("{\"name\":\"%1\"}").arg(name).toUtf8());
    }

    QString folder(const QString& name) const { return QDir(m_root).filePath(name); }
    QStringList filesIn(const QString& dir) const { return QDir(dir).entryList(QDir::Files, QDir::Name); }

    QStringList storedSummaries(const QString& project, int track = 0)
    {
        QStringList out;
        for (const KeyMomentRow& row : m_db->getKeyMoments(project, track).value_or(QList<KeyMomentRow>()))
            out << row.summary;
        return out;
    }

    static void rawExec(const QString& path, const QString& sql)
    {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &handle), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &error);
        const QString message = error ? QString::fromUtf8(error) : QString();
        sqlite3_free(error);
        sqlite3_close(handle);
        ASSERT_EQ(rc, SQLITE_OK) << message.toStdString();
    }

    void setKey(std::optional<QString> key)
    {
        std::lock_guard lock(m_keyMutex);
        m_key = std::move(key);
    }

    template <typename F>
    KeyMomentsError expectError(F&& call)
    {
        try {
            call();
        } catch (const KeyMomentsError& error) {
            return error;
        }
        ADD_FAILURE() << "no KeyMomentsError";
        return KeyMomentsError(KeyMomentsError::Kind::invalidResponse, QStringLiteral("none thrown"));
    }

    static QString answer(const QString& body) { return body; }

    QTemporaryDir m_tmp;
    QString m_root;
    QString m_documents;
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    SettingsStore m_settings;
    std::unique_ptr<TranscriptDatabase> m_db;
    FakeOpenRouterServer m_server;
    std::mutex m_keyMutex;
    std::optional<QString> m_key = QStringLiteral("sk-or-test");
    int m_keyLookups = 0;
    std::unique_ptr<KeyMomentsService> m_service;
    LogCapture m_log;
};

} // namespace zelvora::testing
