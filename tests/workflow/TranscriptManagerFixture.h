/*
 * Wires a TranscriptDatabase and a TranscriptManager to project and document folders inside a
 * temporary directory, sharing one fake clock. Work the manager hands off for the background is
 * queued instead of run. A test can therefore check state before and after calling
 * runBackgroundWork. Helpers build cloud-reply words in milliseconds, read and write files, and
 * list the texts of stored segments.
 */
#pragma once

#include "platform/SettingsStore.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "transcript_store/TranscriptDatabase.h"
#include "workflow/TranscriptManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace zelvora::testing {

// A transcript manager over a transcript store on a temporary projects root, with a fake clock,
// in-memory user defaults and background work collected for the test to run.
class TranscriptManagerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // Projects and documents sit in separate subfolders of the temporary directory, both
        // created up front.
        m_root = QDir(m_tmp.path()).filePath(QStringLiteral("projects"));
        m_documents = QDir(m_tmp.path()).filePath(QStringLiteral("documents"));
        QDir().mkpath(m_root);
        QDir().mkpath(m_documents);

        TranscriptDatabase::Dependencies deps;
        deps.projectsDirectory = [this] { return m_root; };
        deps.projectDirectory = [this](const QString& id) { return QDir(m_root).filePath(id); };
        deps.documentsDirectory = m_documents;
        // The manager gets the same clock, so advancing it moves time for both.
        deps.clock = m_clock;
        // Start-up tasks and the maintenance timer are off, so nothing runs outside the test's own
        // calls.
        deps.runStartupTasks = false;
        deps.startMaintenanceTimer = false;
        m_db = std::make_unique<TranscriptDatabase>(deps);

        TranscriptManager::Dependencies managerDeps;
        managerDeps.database = m_db.get();
        managerDeps.projectDirectory = [this](const QString& id) { return QDir(m_root).filePath(id); };
        managerDeps.settings = &m_settings;
        managerDeps.clock = m_clock;
        managerDeps.documentsDirectory = [this] { return m_documents; };
        // Work is stored rather than run; tests run it through runBackgroundWork.
        managerDeps.runInBackground = [this](std::function<void()> work) { m_background.push_back(std::move(work)); };
        m_manager = std::make_unique<TranscriptManager>(managerDeps);
    }

    void runBackgroundWork()
    {
        // The queue is moved out before running, so work queued by an item waits for the next
        // call; the clear leaves the moved-from vector in a known empty state.
        auto work = std::move(m_background);
        m_background.clear();
        for (auto& item : work)
            item();
    }

    TranscriptManager& manager() { return *m_manager; }
    TranscriptDatabase& db() { return *m_db; }
    QString folder(const QString& id) const { return QDir(m_root).filePath(id); }
    // A project's folder, as project creation makes it: neither the manager nor the store makes one.
    void makeProject(const QString& id) const { ASSERT_TRUE(QDir().mkpath(folder(id))); }
    QString file(const QString& id, const QString& name) const { return QDir(folder(id)).filePath(name); }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        // Creates parent folders, so writing a file also creates a project folder that did not
        // exist.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    static QByteArray readFile(const QString& path)
    {
        QFile in(path);
        // A missing or unreadable file reads as empty bytes.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    static QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(); }

    // A word of a cloud reply: times in milliseconds, as the service sends them.
    static QJsonObject word(const QString& text, double startMs, double endMs)
    {
        return QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("start"), startMs}, {QStringLiteral("end"), endMs}};
    }
    static QJsonArray words(std::initializer_list<QJsonObject> list)
    {
        QJsonArray array;
        for (const QJsonObject& item : list)
            array.append(item);
        return array;
    }

    // Texts of the track's stored segments, in the order the store returns them.
    QStringList storedTexts(const QString& id, int track)
    {
        QStringList texts;
        for (const TranscriptSegment& segment : db().getTranscriptSegments(id, track))
            texts << segment.text;
        return texts;
    }

    QTemporaryDir m_tmp;
    QString m_root;
    QString m_documents;
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    SettingsStore m_settings;
    // Declared before m_manager, so the manager, which holds a raw pointer to the store, is
    // destroyed first.
    std::unique_ptr<TranscriptDatabase> m_db;
    std::unique_ptr<TranscriptManager> m_manager;
    std::vector<std::function<void()>> m_background;
    LogCapture m_log;
};

} // namespace zelvora::testing
