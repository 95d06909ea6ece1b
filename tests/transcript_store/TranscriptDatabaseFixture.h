/*
 * Gives each recovery test a fresh temporary tree holding a projects root and a documents folder.
 * The transcript database is built lazily on the first call to db(), wired to that root, a shared
 * fake clock and the captured log lines. Startup tasks and the maintenance timer stay off, so the
 * store does nothing until a test calls it. Static helpers read and write files and run SQL
 * through separate raw SQLite connections, so a test can damage or inspect a database file outside
 * the store.
 */
#pragma once

#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "transcript_store/TranscriptDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace zelvora::testing {

// A transcript database on a temporary projects root, with a fake clock and captured log lines.
class TranscriptDatabaseFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every path below lives under this directory, so the test stops here when it could not be
        // made.
        ASSERT_TRUE(m_tmp.isValid());
        m_root = QDir(m_tmp.path()).filePath(QStringLiteral("projects"));
        m_documents = QDir(m_tmp.path()).filePath(QStringLiteral("documents"));
        QDir().mkpath(m_root);
        QDir().mkpath(m_documents);
    }

    // A project's folder, as project creation makes it: the store itself never makes one.
    void makeProject(const QString& id) const { ASSERT_TRUE(QDir().mkpath(folder(id))); }

    void TearDown() override
    {
        // The store is destroyed before the log is dumped, so its connections close while the
        // project files still exist.
        m_db.reset();
        // Captured lines are printed only for a failed test, and only when ZELVORA_DUMP_LOG is
        // set.
        if (HasFailure() && qEnvironmentVariableIsSet("ZELVORA_DUMP_LOG")) {
            for (const QString& line : m_log.lines())
                std::printf("%s\n", qPrintable(line));
        }
    }

    TranscriptDatabase::Dependencies dependencies(std::size_t maxConnections = 16)
    {
        TranscriptDatabase::Dependencies deps;
        // Both lambdas capture this, so the returned Dependencies must not outlive the fixture.
        deps.projectsDirectory = [this] { return m_root; };
        deps.projectDirectory = [this](const QString& id) { return QDir(m_root).filePath(id); };
        deps.documentsDirectory = m_documents;
        deps.clock = m_clock;
        // A test can pass a small maxConnections to build its own store, while db() always uses
        // the default of 16.
        deps.maxOpenConnections = maxConnections;
        deps.runStartupTasks = false;
        deps.startMaintenanceTimer = false;
        return deps;
    }

    TranscriptDatabase& db()
    {
        // The store is built on the first call, so a test can lay out files before the store ever
        // sees them.
        if (!m_db)
            m_db = std::make_unique<TranscriptDatabase>(dependencies());
        return *m_db;
    }

    QString folder(const QString& id) const { return QDir(m_root).filePath(id); }
    QString dbFile(const QString& id) const { return QDir(folder(id)).filePath(QStringLiteral("transcripts.db")); }

    // Runs SQL on a separate raw connection (as another program would).
    static void rawExec(const QString& path, const QString& sql)
    {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &handle), SQLITE_OK);
        char* error = nullptr;
        // The error text is copied before sqlite3_free, and the handle is closed before the
        // assert, because a failing ASSERT_EQ returns from this function.
        const int rc = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &error);
        const QString message = error ? QString::fromUtf8(error) : QString();
        sqlite3_free(error);
        sqlite3_close(handle);
        ASSERT_EQ(rc, SQLITE_OK) << message.toStdString();
    }

    static qint64 rawCount(const QString& path, const QString& sql)
    {
        sqlite3* handle = nullptr;
        // The connection is read-only, so a count never creates a missing file. A result of -1
        // means a failed open, a failed prepare or a query with no row, and the handle is closed
        // even after a failed open.
        if (sqlite3_open_v2(path.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(handle);
            return -1;
        }
        sqlite3_stmt* stmt = nullptr;
        qint64 value = -1;
        if (sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(handle);
        return value;
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        // A missing or unopenable file reads as empty bytes, the same as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList filesIn(const QString& dir, const QString& pattern = QStringLiteral("*")) const
    {
        // Hidden entries and subfolders match as well, which lets a test see a folder made where a
        // file belongs.
        return QDir(dir).entryList({pattern}, QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
    }

    bool logContains(const QString& text) const { return m_log.contains(text); }

    static TranscriptSegments segments(std::initializer_list<const char*> texts)
    {
        TranscriptSegments list;
        // Segments run back to back, 1.5 s each: {"a", "b"} gives a from 0 to 1.5 and b from 1.5
        // to 3.
        double t = 0.0;
        for (const char* text : texts) {
            list.append(TranscriptSegment(QString::fromUtf8(text), t, t + 1.5));
            t += 1.5;
        }
        return list;
    }

    static QStringList texts(const TranscriptSegments& list)
    {
        QStringList out;
        for (const auto& s : list)
            out.append(s.text);
        return out;
    }

    QTemporaryDir m_tmp;
    QString m_root;
    QString m_documents;
    // The clock is shared with the store through dependencies(), so a test that moves its time
    // moves the store's time too.
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    std::unique_ptr<TranscriptDatabase> m_db;
    LogCapture m_log;
};

} // namespace zelvora::testing
