// File-level work: deleting and moving a project's database, sweeps over all projects, the
// legacy migration, diagnostics and path validation.

#include "transcript_store/TranscriptDatabase.h"

#include "platform/GuiThread.h"
#include "platform/ProjectPath.h"
#include "platform/QuietLogScope.h"
#include "transcript_store/DatabaseConnectionPool.h"
#include "transcript_store/ProjectIdCheck.h"
#include "transcript_store/TranscriptDatabaseLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <limits>

#include <sqlite3.h>

namespace zelvora {

namespace {

// Matches only by suffix and case-sensitively. For example, "project.db-wal" and "x.sqlite-shm"
// match, but "project.DB" and "project.db.bak" do not.
bool isDatabaseFamilyName(const QString& name)
{
    static const QStringList endings = {
        QStringLiteral(".db"),     QStringLiteral(".sqlite"),     QStringLiteral(".db-shm"),
        QStringLiteral(".db-wal"), QStringLiteral(".sqlite-shm"), QStringLiteral(".sqlite-wal"),
    };
    for (const QString& ending : endings) {
        if (name.endsWith(ending, Qt::CaseSensitive))
            return true;
    }
    return false;
}

// Drops the last two underscore-separated parts and keeps the rest joined, so an id that itself
// holds underscores survives. For example, "my_show_2_w" gives "my_show", while "a_2" has fewer
// than three parts and gives an empty string.
QString projectIdFromKey(const QString& key)
{
    const QStringList parts = key.split(QLatin1Char('_'));
    if (parts.size() < 3)
        return {};
    return parts.mid(0, parts.size() - 2).join(QLatin1Char('_'));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Connection pool hand-offs

void TranscriptDatabase::closePooledConnectionsForPath(const QString& path)
{
    // Without a pool in the dependencies there is nothing to close, and the call does nothing.
    if (m_deps.connectionPool)
        m_deps.connectionPool->closeConnectionsForPath(path);
}

// Like the per-path hand-off, this is a no-op when no pool was supplied.
void TranscriptDatabase::closeAllPooledConnections()
{
    if (m_deps.connectionPool)
        m_deps.connectionPool->closeAllConnections();
}

// ---------------------------------------------------------------------------------------------
// Deleting and moving a project's database

bool TranscriptDatabase::deleteAllDatabaseFiles(const QString& projectId)
{
    // Logs before validating, so a rejected id still appears in the log.
    dbLog(QStringLiteral("🗑️ Deleting all database files for project ") + projectId);
    // The id becomes part of a filesystem path, so it is checked before any path is built from it.
    if (!isSafeProjectId(projectId)) {
        dbLog(QStringLiteral("❌ Error deleting database files: unsafe project id \"%1\"").arg(projectId));
        return false;
    }
    // Connections are dropped before the queued work, so no open handle keeps a file alive while
    // it is removed.
    resetConnections(projectId);
    // The captures are by reference and the result is returned, so this call waits for the queued
    // work to finish.
    return onQueue([&] {
        const QString folder = projectDirectory(projectId);
        dbLog(QStringLiteral("🔍 [DB-PATH] Using project directory for deletion: ") + folder);
        // A project with no folder has nothing to delete, and that counts as success.
        if (!QFileInfo(folder).isDir()) {
            dbLog(QStringLiteral("⚠️ No database directory found for project ") + projectId);
            return true;
        }
        // Hidden and System are included, so shared-memory and journal companions are listed even
        // on platforms that flag them specially.
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            // Real directories are skipped even when their name matches, because QFile::remove
            // cannot delete them. A symlink is still passed to QFile::remove.
            if (!isDatabaseFamilyName(entry.fileName()) || (entry.isDir() && !entry.isSymLink()))
                continue;
            // The first failure stops the loop and returns false. Files removed before it stay
            // removed.
            if (!QFile::remove(entry.filePath())) {
                dbLog(QStringLiteral("❌ Error deleting database files: could not remove ") + entry.fileName());
                return false;
            }
            dbLog(QStringLiteral("✅ Deleted database file: ") + entry.fileName());
        }
        dbLog(QStringLiteral("✅ Successfully deleted all database files for project ") + projectId);
        return true;
    });
}

// Moves the folder's contents to the new id's folder and then rewrites the id stored in the rows.
// Both steps run inside one queued task.
bool TranscriptDatabase::updateProjectID(const QString& oldProjectId, const QString& newProjectId)
{
    dbLog(QStringLiteral("🔄 Updating project ID from ") + oldProjectId + QStringLiteral(" to ") + newProjectId);
    // Both ids are used as folder names, so both must pass the check.
    if (!isSafeProjectId(oldProjectId) || !isSafeProjectId(newProjectId)) {
        dbLog(QStringLiteral("❌ Error updating project ID: unsafe project id"));
        return false;
    }
    // Renaming to the same id would make the folder move onto itself, so it returns at once.
    if (oldProjectId == newProjectId)
        return true;
    // Every connection to either file is closed before files move or rows change.
    resetConnections(oldProjectId);
    resetConnections(newProjectId);
    return onQueue([&] {
        const QString oldFolder = projectDirectory(oldProjectId);
        const QString newFolder = projectDirectory(newProjectId);
        // An empty directory string means no folder could be derived for the id, and nothing is
        // attempted.
        if (oldFolder.isEmpty() || newFolder.isEmpty())
            return false;
        dbLog(QStringLiteral("🔍 [DB-PATH] Old project directory: ") + oldFolder);
        dbLog(QStringLiteral("🔍 [DB-PATH] New project directory: ") + newFolder);

        // Without an old folder no files move, but the row rewrite below still runs if the new
        // folder already holds a database.
        if (QFileInfo(oldFolder).isDir()) {
            if (!QFileInfo(newFolder).isDir()) {
                // mkpath also creates missing parents and succeeds if the folder appeared
                // meanwhile.
                if (!QDir().mkpath(newFolder)) {
                    dbLog(QStringLiteral("❌ Error updating project ID: could not create ") + newFolder);
                    return false;
                }
                dbLog(QStringLiteral("✅ Created new project directory: ") + newFolder);
            }
            // Every entry is moved, not only database files, so the old folder can be removed
            // afterwards.
            const QFileInfoList entries =
                QDir(oldFolder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QFileInfo& entry : entries) {
                const QString target = ProjectPath::entry(newFolder, entry.fileName());
                // The move never overwrites. The isSymLink check catches a dangling link at the
                // target, which QFileInfo::exists reports as absent. Entries moved before a
                // refusal stay in the new folder.
                if (QFileInfo::exists(target) || QFileInfo(target).isSymLink() || !QFile::rename(entry.filePath(), target)) {
                    dbLog(QStringLiteral("❌ Error updating project ID: could not move ") + entry.fileName());
                    return false;
                }
                dbLog(QStringLiteral("✅ Moved file: ") + entry.fileName());
            }
            // rmdir succeeds only on an empty folder, so anything that appeared in it during the
            // move makes this fail.
            if (!QDir().rmdir(oldFolder)) {
                dbLog(QStringLiteral("❌ Error updating project ID: could not remove ") + oldFolder);
                return false;
            }
        } else {
            dbLog(QStringLiteral("⚠️ No database directory found for project ") + oldProjectId);
        }

        // The rows carry the project id too: rewrite it in every table, all or nothing.
        const QString path = QDir(newFolder).filePath(databaseFileName());
        // Rows are rewritten only when the moved folder actually holds the database file, so an id
        // change never creates a database.
        if (QFileInfo::exists(path)) {
            auto connection = openConnection(newProjectId, 0, Access::Read);
            if (!connection) {
                dbLog(QStringLiteral("❌ Error updating project ID: cannot open ") + path);
                return false;
            }
            try {
                inTransaction(*connection, [&] {
                    for (const QString& table :
                         {QStringLiteral("transcripts"), QStringLiteral("full_transcripts"), QStringLiteral("key_moments")}) {
                        // Tables missing from an older file are skipped rather than failing the
                        // transaction.
                        if (tableExists(*connection, table))
                            connection->run(QStringLiteral("UPDATE \"%1\" SET project_id = ? WHERE project_id = ?").arg(table),
                                            {newProjectId, oldProjectId});
                    }
                });
            } catch (const SqliteError& error) {
                // The files have already moved by this point, so a failure here leaves the rows
                // under the old id inside the new folder.
                dbLog(QStringLiteral("❌ Error updating project ID: ") + error.message());
                return false;
            }
        }
        // Passing no track drops the cached segments of both ids, so neither answers from data
        // read before the move.
        invalidateSegmentCache(oldProjectId, std::nullopt);
        invalidateSegmentCache(newProjectId, std::nullopt);
        dbLog(QStringLiteral("✅ Successfully updated project ID from ") + oldProjectId + QStringLiteral(" to ") + newProjectId);
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Sweeps over all projects

void TranscriptDatabase::clearAllDatabaseFiles()
{
    dbLog(QStringLiteral("🧹 Clearing all transcript database files for fresh install"));
    // Unlike the per-project calls, nothing is returned here; the result of the queued work is
    // ignored.
    onQueue([this] {
        closeAllPooledConnections();
        // Nothing may keep a handle on a file about to be deleted.
        closeAllCachedConnections(false);
        // The segment cache is cleared with the files, so no segment outlives the database it was
        // read from.
        m_transcriptSegmentsCache.clear();
        const QString root = projectsDirectory();
        // With no projects folder there is nothing to sweep, and no summary line is written.
        if (!QFileInfo(root).isDir())
            return;
        // Only project folders (those holding "metadata.json") are swept: a projects folder the
        // user chose may hold other people's files.
        const QFileInfoList folders = QDir(root).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        // A line per file only when it could not be removed; the count ends the sweep.
        int deleted = 0;
        for (const QFileInfo& folder : folders) {
            // Symlinked folders are skipped, so the sweep never follows a link out of the projects
            // folder.
            if (folder.isSymLink() || !QFileInfo::exists(QDir(folder.filePath()).filePath(QStringLiteral("metadata.json"))))
                continue;
            // The iterator goes into subfolders but does not follow symlinks, because
            // FollowSymlinks is not given.
            QDirIterator it(folder.filePath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QFileInfo info(path);
                const QString name = info.fileName();
                if (info.suffix() != QLatin1String("sqlite") && !isDatabaseFamilyName(name))
                    continue;
                if (QFile::remove(path))
                    ++deleted;
                else
                    dbLog(QStringLiteral("⚠️ Failed to delete ") + path + QStringLiteral(": could not remove the file"));
            }
        }
        dbLog(QStringLiteral("✅ Successfully cleared all transcript database files (%1 deleted)").arg(deleted));
    });
}

// Returns only the folder names that pass isSafeProjectId. The log count above includes the
// rejected names too.
QStringList TranscriptDatabase::sweepFolders()
{
    dbLog(QStringLiteral("🔄 [CRITICAL] Checking for database schema migrations across all projects"));
    const QString root = projectsDirectory();
    // A missing root is created for later use. The list stays empty because a fresh folder has no
    // projects.
    if (!QFileInfo::exists(root)) {
        if (!QDir().mkpath(root)) {
            dbLog(QStringLiteral("❌ [CRITICAL] Error during project database migrations: could not create ") + root);
            return {};
        }
        dbLog(QStringLiteral("📁 Created projects directory"));
        return {};
    }
    // Only names are taken here. Whether a folder holds a database is decided per folder in
    // sweepProject.
    const QStringList entries = QDir(root).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    dbLog(QStringLiteral("📊 [CRITICAL] Found %1 potential project directories to check").arg(entries.size()));
    QStringList folders;
    for (const QString& projectId : entries) {
        if (isSafeProjectId(projectId))
            folders.append(projectId);
    }
    return folders;
}

// On the database queue. Only an existing database is opened (for reading: nothing is created
// and no test file is written) and migrated; a folder without one is left as it is. The routine
// lines of each visit are left out of the log: the sweep ends with one summary line, and
// problems are still reported as they happen.
void TranscriptDatabase::sweepProject(const QString& projectId, SweepSummary& summary)
{
    // The scope lasts for the whole visit, so the routine lines of openConnection and
    // migrateDatabase are quieted as well.
    QuietLogScope quiet;
    // Each visit that returns adds one to folders and exactly one to withoutDatabase, failed or
    // databases.
    ++summary.folders;
    // Checking for the file first keeps openConnection from being asked for a database that does
    // not exist.
    if (!QFileInfo::exists(QDir(projectDirectory(projectId)).filePath(databaseFileName()))) {
        ++summary.withoutDatabase;
        return;
    }
    // Track 1 is used as the connection's track; the file is the project's single database.
    auto connection = openConnection(projectId, 1, Access::Read);
    if (!connection) {
        dbLog(QStringLiteral("⚠️ [CRITICAL] Could not open the database of project ") + projectId
              + QStringLiteral(" to check its schema"));
        ++summary.failed;
        return;
    }
    migrateDatabase(*connection, projectId);
    ++summary.databases;
    // Start-up touches every project once: close it again, so hundreds of projects never hold
    // hundreds of open files. The sweep opened no pooled connection: the pool is left alone.
    closeConnectionsToFile(connection->path(), false, false);
}

namespace {
// The icon turns to a warning as soon as one database failed to open. For example, 40 folders with
// 38 databases, 1 without and 1 failed gives "⚠️".
void logSweepSummary(const TranscriptDatabase::SweepSummary& summary)
{
    dbLog(QStringLiteral("%1 [CRITICAL] Database migration check completed for all projects: %2 folders, %3 databases "
                         "checked, %4 without a database, %5 could not be opened")
              .arg(summary.failed > 0 ? QStringLiteral("⚠️") : QStringLiteral("✅"))
              .arg(summary.folders)
              .arg(summary.databases)
              .arg(summary.withoutDatabase)
              .arg(summary.failed));
}
} // namespace

// This is the synchronous form of the sweep. It does not run the legacy copy; only
// startStartupTasks does that.
TranscriptDatabase::SweepSummary TranscriptDatabase::migrateAllProjectDatabases()
{
    SweepSummary summary;
    // The folder list is read on the queue, like every other file access here.
    const QStringList folders = onQueue([this] { return sweepFolders(); });
    for (const QString& projectId : folders) {
        // The stop flag is read between folders, so a shutdown waits for at most one more folder.
        if (m_stopping)
            break;
        // Each folder is its own queued task, so other posted work can run between folders. The
        // summary is shared by reference across them.
        onQueue([&] { sweepProject(projectId, summary); });
    }
    logSweepSummary(summary);
    return summary;
}

// The legacy copy, then one posted task per project folder: work that others post meanwhile
// (a read for the window, a save) runs between two folders instead of after the whole sweep.
void TranscriptDatabase::startStartupTasks()
{
    {
        // The flag is reset before anything is posted, so a waitForStartupTasks that starts after
        // this call waits for this run.
        std::lock_guard lock(m_startupMutex);
        m_startupFinished = false;
    }
    // The state shared by the chain of posted tasks: the folder list, the index of the next
    // folder, and the running totals.
    struct Sweep {
        QStringList folders;
        int next = 0;
        SweepSummary summary;
    };
    // The shared pointer keeps the sweep state alive for as long as any task of the chain holds
    // it.
    auto sweep = std::make_shared<Sweep>();
    auto step = std::make_shared<std::function<void()>>();
    // The task holds the function only weakly: the last posted task owns it, nothing cycles.
    *step = [this, sweep, weakStep = std::weak_ptr<std::function<void()>>(step)] {
        // Stopping or running out of folders both end the chain. The summary line is skipped when
        // stopping, but the waiters are still released.
        if (m_stopping || sweep->next >= sweep->folders.size()) {
            if (!m_stopping)
                logSweepSummary(sweep->summary);
            finishStartupTasks(sweep->summary);
            return;
        }
        // The index advances before the next task is posted, so each folder is visited once.
        sweepProject(sweep->folders.at(sweep->next++), sweep->summary);
        // A queue that stopped meanwhile refuses the next folder: the sweep ends here.
        if (auto next = weakStep.lock(); next && !m_queue->post([next] { (*next)(); }))
            finishStartupTasks(sweep->summary);
    };
    // The first task runs the legacy copy, then lists the folders, then starts the chain.
    m_queue->post([this, sweep, step] {
        migrateFromCentralizedDatabase();
        if (!m_stopping)
            sweep->folders = sweepFolders();
        (*step)();
    });
}

void TranscriptDatabase::finishStartupTasks(const SweepSummary& summary)
{
    // The callback receives a copy of the summary on the GUI thread, so it does not depend on the
    // sweep state still existing. It is skipped during shutdown.
    if (!m_stopping && m_deps.startupTasksFinished)
        runOnGuiThread([done = m_deps.startupTasksFinished, summary] { done(summary); });
    {
        // The flag is set under the mutex and notified after the lock is released. Waiters
        // re-check it under the lock.
        std::lock_guard lock(m_startupMutex);
        m_startupFinished = true;
    }
    m_startupEnded.notify_all();
}

// Reads the flag under the same mutex that guards its writes.
bool TranscriptDatabase::startupTasksFinished() const
{
    std::lock_guard lock(m_startupMutex);
    return m_startupFinished;
}

// The predicate makes the wait return at once if the tasks already finished, and it also absorbs
// spurious wake-ups.
void TranscriptDatabase::waitForStartupTasks()
{
    std::unique_lock lock(m_startupMutex);
    m_startupEnded.wait(lock, [this] { return m_startupFinished; });
}

// Copies the rows of the legacy single database in Documents into each project's database, one
// transaction per project. Rows already present (from an earlier, interrupted run) are not added
// again, so a rerun never duplicates. The legacy file is set aside only when every project made it.
void TranscriptDatabase::migrateFromCentralizedDatabase()
{
    dbLog(QStringLiteral("🔄 Checking if migration from centralized database is needed"));
    // Without a documents folder there is no legacy path to look at.
    if (m_deps.documentsDirectory.isEmpty())
        return;
    const QString legacyPath = QDir(m_deps.documentsDirectory).filePath(legacyDatabaseFileName());
    if (!QFileInfo::exists(legacyPath)) {
        dbLog(QStringLiteral("✓ No centralized database found, migration not needed"));
        return;
    }
    dbLog(QStringLiteral("🔄 Found old centralized database, starting migration"));

    struct LegacyRow {
        QString text;
        double start = 0.0;
        double end = 0.0;
    };
    bool allMigrated = true;
    try {
        // The legacy file is only read, never changed. Its rename at the end is the one change
        // made to it.
        auto legacy = SqliteConnection::openReadOnly(legacyPath);
        QStringList projects;
        {
            // The block ends this statement before the per-project statements are prepared on the
            // same connection.
            SqliteStatement rows = legacy->prepare(QStringLiteral("SELECT DISTINCT project_id FROM transcripts"));
            while (rows.step()) {
                const QString id = rows.text(0).value_or(QString());
                // Rows with a NULL or empty project id cannot be placed in any project and are
                // left behind.
                if (!id.isEmpty())
                    projects.append(id);
            }
        }
        dbLog(QStringLiteral("🔄 Found %1 projects to migrate").arg(projects.size()));
        for (const QString& projectId : projects) {
            dbLog(QStringLiteral("🔄 Migrating project: ") + projectId);
            // A skipped id does not clear allMigrated, so the legacy file can still be renamed
            // with those rows left in it.
            if (!isSafeProjectId(projectId)) {
                dbLog(QStringLiteral("⚠️ Skipping legacy rows of a project id that is not a folder name: \"%1\"").arg(projectId));
                continue;
            }
            // Read every track of the project from the legacy file first.
            QList<QPair<int, QList<LegacyRow>>> tracks;
            {
                QList<int> trackNumbers;
                SqliteStatement rows = legacy->prepare(
                    QStringLiteral("SELECT DISTINCT audio_track FROM transcripts WHERE project_id = ?"), {projectId});
                while (rows.step()) {
                    // A NULL track reads as 1, and so does a value outside the int range; for
                    // example, 5000000000 becomes 1.
                    const qint64 value = rows.integer(0).value_or(1);
                    const int track = (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                        ? int(value)
                        : 1;
                    // Duplicates are dropped after mapping, because NULL and 1 both end up as
                    // track 1.
                    if (!trackNumbers.contains(track))
                        trackNumbers.append(track);
                }
                for (int track : trackNumbers) {
                    QList<LegacyRow> legacyRows;
                    // A NULL track reads as track 1, so track 1 also takes the NULL rows.
                    SqliteStatement segment = legacy->prepare(
                        QStringLiteral("    SELECT id, transcript_text, start_time, end_time, created_at\n    FROM transcripts\n"
                                       "    WHERE project_id = ? AND (audio_track = ? OR (? = 1 AND audio_track IS NULL))\n"
                                       "    ORDER BY start_time"),
                        {projectId, track, track});
                    // NULL columns become empty text and 0.0. Only the text and the two times are
                    // kept.
                    while (segment.step())
                        legacyRows.append({segment.text(1).value_or(QString()), segment.real(2).value_or(0.0),
                                           segment.real(3).value_or(0.0)});
                    tracks.append(qMakePair(track, legacyRows));
                }
            }
            const bool ok = onQueue([&] {
                // The connection is opened for the first track read, or for track 1 when the
                // project had no tracks.
                auto connection = openConnection(projectId, tracks.isEmpty() ? 1 : tracks.first().first, Access::Migrate);
                if (!connection) {
                    dbLog(QStringLiteral("❌ Error during migration: no database for project ") + projectId);
                    return false;
                }
                try {
                    // One explicit transaction covers every track of the project, so a failure
                    // leaves none of the project's new rows.
                    connection->execute(QStringLiteral("BEGIN TRANSACTION"));
                    SqliteStatement existing = connection->prepare(
                        QStringLiteral("SELECT COUNT(*) FROM transcripts WHERE project_id = ? AND audio_track = ? "
                                       "AND transcript_text = ? AND start_time = ? AND end_time = ?"));
                    SqliteStatement insert = connection->prepare(
                        QStringLiteral("    INSERT INTO transcripts (project_id, audio_track, transcript_text, start_time, "
                                       "end_time, created_at)\n    VALUES (?, ?, ?, ?, ?, ?)"));
                    // One UTC timestamp is stamped on every row inserted in this run for the
                    // project.
                    const QString migratedAt = m_clock->now().toUTC().toString(Qt::ISODate);
                    for (const auto& [track, rows] : tracks) {
                        dbLog(QStringLiteral("🔄 Migrating track %1 for project %2").arg(track).arg(projectId));
                        // Count equal rows, so legacy duplicates survive but a rerun adds nothing.
                        QHash<QString, int> seen;
                        for (const LegacyRow& row : rows) {
                            // The unit separator keeps the three parts apart. Seventeen
                            // significant digits keep distinct doubles from giving the same key.
                            const QString identity = QStringLiteral("%1\x1f%2\x1f%3").arg(row.text).arg(row.start, 0, 'g', 17).arg(row.end, 0, 'g', 17);
                            // For example, legacy rows A, A with one A already present from an
                            // interrupted run: the first A has occurrence 1 and present 1, so it
                            // is skipped. The second has occurrence 2 and present 1, so it is
                            // inserted. On a rerun, present is 2 and both are skipped.
                            const int occurrence = ++seen[identity];
                            existing.bindAll({projectId, track, row.text, row.start, row.end});
                            existing.step();
                            const qint64 present = existing.integer(0).value_or(0);
                            // The statement is reset after each count, because COUNT(*) always
                            // yields exactly one row and it is bound again for the next legacy
                            // row.
                            existing.reset();
                            if (present >= occurrence)
                                continue;
                            insert.bindAll({projectId, track, row.text, row.start, row.end, migratedAt});
                            insert.run();
                            insert.reset();
                        }
                        dbLog(QStringLiteral("✅ Successfully migrated track %1 for project %2").arg(track).arg(projectId));
                    }
                    connection->execute(QStringLiteral("COMMIT"));
                } catch (const SqliteError& error) {
                    // A rollback is attempted only when a transaction is still open. Its own error
                    // is swallowed so the original error is the one logged.
                    if (connection->inTransaction()) {
                        try {
                            connection->execute(QStringLiteral("ROLLBACK"));
                        } catch (const SqliteError&) {
                        }
                    }
                    dbLog(QStringLiteral("❌ Error during migration: ") + error.message());
                    return false;
                }
                // Caches are dropped only after a commit, so a failed project keeps its cached
                // segments.
                for (const auto& entry : tracks)
                    invalidateSegmentCache(projectId, entry.first);
                return true;
            });
            // A failed project does not stop the others. It only keeps the legacy file in place.
            allMigrated = allMigrated && ok;
        }
    } catch (const SqliteError& error) {
        dbLog(QStringLiteral("❌ Error during migration: ") + error.message());
        return;
    }
    if (!allMigrated) {
        dbLog(QStringLiteral("⚠️ Some projects could not be migrated; the old database stays in place for the next start"));
        return;
    }
    QString migratedPath = legacyPath + QStringLiteral(".migrated");
    // A previous ".migrated" file is kept. The new name gets the current seconds appended instead.
    if (QFileInfo::exists(migratedPath))
        migratedPath += QLatin1Char('.') + QString::number(nowSeconds());
    // If the rename fails, the next start copies again. The count check above keeps that from
    // adding rows.
    if (!QFile::rename(legacyPath, migratedPath)) {
        dbLog(QStringLiteral("❌ Error during migration: could not rename ") + legacyPath);
        return;
    }
    dbLog(QStringLiteral("✅ Successfully migrated all projects from centralized database"));
    dbLog(QStringLiteral("📝 Old database renamed to: ") + migratedPath);
}

// ---------------------------------------------------------------------------------------------
// Diagnostics and path validation

void TranscriptDatabase::validateDatabasePaths()
{
    dbLog(QStringLiteral("🔍 [DB-VALIDATE] Checking database connection consistency..."));
    // Posted, so the caller (the window's start-up checks) never waits behind the start-up sweep;
    // any later database work runs after it.
    m_queue->post([this] {
        QStringList stale;
        for (const auto& [key, entry] : m_connections) {
            const QString projectId = projectIdFromKey(key);
            // An id that fails the check gets an empty expected path. That never equals an
            // absolute path, so such a connection is always reset.
            const QString expected = isSafeProjectId(projectId)
                ? QFileInfo(QDir(projectDirectory(projectId)).filePath(databaseFileName())).absoluteFilePath()
                : QString();
            dbLog(QStringLiteral("🔍 [DB-VALIDATE] Expected path for project ") + projectId + QStringLiteral(": ") + expected);
            // A cached entry without a connection is treated as stale too.
            if (!entry.connection || QFileInfo(entry.connection->path()).absoluteFilePath() != expected)
                stale.append(key);
        }
        // Keys are collected first and erased afterwards, so the map is not changed while it is
        // being iterated.
        for (const QString& key : stale) {
            dbLog(QStringLiteral("🔄 [DB-VALIDATE] Resetting connection for project ") + projectIdFromKey(key)
                  + QStringLiteral(" to ensure path consistency"));
            auto it = m_connections.find(key);
            if (it != m_connections.end()) {
                if (it->second.connection)
                    it->second.connection->close();
                m_connections.erase(it);
            }
            // Segments read from the old file must not answer for the project's new one.
            const QString projectId = projectIdFromKey(key);
            // A key without a recoverable id has no segments to drop.
            if (!projectId.isEmpty())
                invalidateSegmentCache(projectId, std::nullopt);
        }
        dbLog(QStringLiteral("✅ [DB-VALIDATE] Database path validation complete"));
    });
}

void TranscriptDatabase::runDiagnostics(const QString& projectId, int track)
{
    dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Starting database diagnostics for project %1, track %2").arg(projectId).arg(track));
    // This waits for the queued checks. The final log line below is written only after they end,
    // even when they returned early.
    onQueue([&] {
        // The id is checked inside the queued work, so a rejected id still gets the opening and
        // closing log lines.
        if (!isSafeProjectId(projectId)) {
            dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Refusing unsafe project id: \"%1\"").arg(projectId));
            return;
        }
        const QString key = connectionKey(projectId, track);
        dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Connection key: ") + key);
        if (auto existing = m_connections.find(key); existing != m_connections.end()) {
            dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Found existing connection for this key"));
            try {
                // A missing connection is raised as an error, so it takes the same close-and-erase
                // path as a failing query.
                if (!existing->second.connection)
                    throw SqliteError(SQLITE_MISUSE, SQLITE_MISUSE, QStringLiteral("database connection is closed"));
                // -1 is logged when the query returns no value.
                const qint64 answer = existing->second.connection->scalarInteger(QStringLiteral("SELECT 1")).value_or(-1);
                dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Existing connection is valid, test query result: %1").arg(answer));
            } catch (const SqliteError& error) {
                dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Existing connection is invalid: ") + error.message());
                dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Will remove and attempt to create a new connection"));
                if (existing->second.connection)
                    existing->second.connection->close();
                m_connections.erase(existing);
            }
        } else {
            dbLog(QStringLiteral("🔬 [DIAGNOSTIC] No existing connection for this key"));
        }
        // Write access is requested even when only a read follows, and a table is created below if
        // it is missing.
        auto connection = openConnection(projectId, track, Access::Write);
        if (!connection) {
            dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Failed to obtain database connection"));
            return;
        }
        dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Successfully obtained database connection"));
        const QString path = QDir(projectDirectory(projectId)).filePath(databaseFileName());
        try {
            const auto version = connection->scalar(QStringLiteral("SELECT sqlite_version()"));
            dbLog(QStringLiteral("🔬 [DIAGNOSTIC] SQLite version: ") + (version ? version->toString() : QString()));
            const bool exists = tableExists(*connection, QStringLiteral("transcripts"));
            dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Transcripts table exists: ") + (exists ? QStringLiteral("true") : QStringLiteral("false")));
            // A missing table is created, and the insert and delete test is skipped on that visit.
            if (!exists) {
                dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Creating transcripts table"));
                createTranscriptsTable(*connection, projectId);
            } else {
                const qint64 count =
                    connection
                        ->scalarInteger(QStringLiteral("SELECT COUNT(*) FROM transcripts WHERE project_id = ? AND audio_track = ?"),
                                        {projectId, track})
                        .value_or(0);
                dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Transcript segments count: %1").arg(count));
                dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Testing insert and delete operations"));
                // The test row uses project "diagnostic_test" and track 9999, so the count above
                // and the project's own rows are not affected. It is deleted by its row id right
                // after.
                connection->run(QStringLiteral("INSERT INTO transcripts (project_id, audio_track, transcript_text, start_time, "
                                               "end_time, created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                                {"diagnostic_test", 9999, "Diagnostic test entry", 0.0, 1.0, nowText()});
                const qint64 rowId = connection->lastInsertRowId();
                dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Successfully inserted test row with ID %1").arg(rowId));
                connection->run(QStringLiteral("DELETE FROM transcripts WHERE id = ?"), {rowId});
                dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Successfully deleted test row"));
            }
            const QFileInfo file(path);
            if (file.exists())
                dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Database file size: %1 bytes").arg(file.size()));
            dbLog(QStringLiteral("🔬 [DIAGNOSTIC] All diagnostic tests passed successfully"));
        } catch (const SqliteError& error) {
            dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Error during diagnostics: ") + error.message());
            dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Error details: ") + error.details());
            // Only an error that is confirmed as corruption leads to recovery. Any other error
            // leaves the file untouched.
            if (!error.isConfirmedCorruption()) {
                dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Not a damaged file; the database is left as it is"));
                return;
            }
            dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Attempting recovery..."));
            // The connection is released before recovery, so this function no longer holds the
            // damaged file.
            connection.reset();
            auto recovered = recoverDatabase(path, key);
            if (!recovered) {
                dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Recovery attempt failed"));
                return;
            }
            dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Recovery was successful"));
            try {
                // The recovered connection gets the same trivial query as the existing-connection
                // check.
                const qint64 answer = recovered->scalarInteger(QStringLiteral("SELECT 1")).value_or(-1);
                dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Recovered connection test result: %1").arg(answer));
            } catch (const SqliteError& recoveredError) {
                dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Recovery didn't fully resolve the issue: ") + recoveredError.message());
            }
        }
    });
    dbLog(QStringLiteral("🔬 [DIAGNOSTIC] Database diagnostics completed for project %1, track %2").arg(projectId).arg(track));
}

} // namespace zelvora
