// Reads and writes of segments, full texts and key moments, existence checks and deletion.

#include "transcript_store/TranscriptDatabase.h"

#include "transcript_store/ProjectIdCheck.h"
#include "transcript_store/TranscriptDatabaseLog.h"

#include <QDir>
#include <QFileInfo>

#include <QLocale>

#include <cmath>
#include <limits>

namespace zelvora {

namespace {

// Key of a track's entry in the segment read cache; project "p1", track 2 gives "p1_2_segments".
// The same key is used for both the find and the insert below.
QString segmentCacheKey(const QString& projectId, int track)
{
    return projectId + QLatin1Char('_') + QString::number(track) + QStringLiteral("_segments");
}

// The project-and-track phrase shared by the log lines below, e.g. "p1, track 2".
QString trackText(const QString& projectId, int track)
{
    return projectId + QStringLiteral(", track ") + QString::number(track);
}

// Logged when openConnection gave no connection; the caller then answers its failure value.
void logNoConnection(const QString& projectId, int track)
{
    dbLog(QStringLiteral("❌ Failed to connect to database for project ") + trackText(projectId, track));
}

} // namespace

// BEGIN, the work and COMMIT share one try, so a failure at any of the three steps reaches the
// same rollback path. The bare rethrow passes on the original SqliteError, so the caller (usually
// withTrackConnection) logs the real cause and not the rollback.
void TranscriptDatabase::inTransaction(SqliteConnection& connection, const std::function<void()>& work)
{
    try {
        connection.execute(QStringLiteral("BEGIN TRANSACTION"));
        work();
        connection.execute(QStringLiteral("COMMIT"));
    } catch (const SqliteError&) {
        // The rollback is tried only while a transaction is still open. When BEGIN itself failed,
        // nothing was opened, and a ROLLBACK would only raise a second error.
        if (connection.inTransaction()) {
            try {
                connection.execute(QStringLiteral("ROLLBACK"));
            } catch (const SqliteError& rollbackError) {
                // A failed rollback is only logged, so the error passed on stays the one from the
                // work.
                dbLog(QStringLiteral("⚠️ Error rolling back transaction: ") + rollbackError.message());
            }
        }
        throw;
    }
}

// Every data operation below runs through here while already on the database queue. It does not
// touch the connection's use order; callers call touchConnection only after success, so a failed
// operation does not count as a use.
bool TranscriptDatabase::withTrackConnection(const QString& projectId, int track, Access access, const QString& errorText,
                                             const std::function<void(SqliteConnection&)>& work)
{
    // Access decides whether a missing database file may be created (Write) or not (Read). This is
    // why the key-moment reads and the deletes check for a database before coming here.
    auto connection = openConnection(projectId, track, access);
    if (!connection) {
        logNoConnection(projectId, track);
        return false;
    }
    try {
        // Only SqliteError is turned into false here. The work hands its results back through
        // variables it captured by reference.
        work(*connection);
    } catch (const SqliteError& error) {
        dbLog(errorText + error.message());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Segments and full texts

std::optional<QString> TranscriptDatabase::getRawTranscript(const QString& projectId, int track)
{
    dbLog(QStringLiteral("🔍 Getting raw transcript for project ") + trackText(projectId, track));
    // The lambda captures locals by reference; this is sound because onQueue blocks until it has
    // run.
    return onQueue([&]() -> std::optional<QString> {
        QString text;
        const bool read = withTrackConnection(projectId, track, Access::Read, QStringLiteral("❌ Error retrieving transcript: "),
                                              [&](SqliteConnection& connection) {
            SqliteStatement rows = connection.prepare(QStringLiteral("    SELECT transcript_text\n    FROM transcripts\n"
                                                                     "    WHERE project_id = ? AND audio_track = ?\n"
                                                                     "    ORDER BY start_time"),
                                                      {projectId, track});
            // Pieces are joined in start_time order with a space after each, and NULL texts are
            // skipped. For example, "Hello" and "world" build "Hello world ", which trimmed()
            // below turns into "Hello world".
            while (rows.step()) {
                if (auto piece = rows.text(0)) {
                    text += *piece;
                    text += QLatin1Char(' ');
                }
            }
        });
        // A failed read answers none without marking the connection as used.
        if (!read)
            return std::nullopt;
        // Marks the cached connection as most recently used, so the least-recently-used closing
        // passes it over.
        touchConnection(connectionKey(projectId, track));
        // No rows, or only NULL or empty texts, also answer none, just like a failed read; only
        // the log tells the two apart.
        if (text.isEmpty()) {
            dbLog(QStringLiteral("⚠️ No transcript segments found for project ") + trackText(projectId, track));
            return std::nullopt;
        }
        return text.trimmed();
    });
}

TranscriptSegments TranscriptDatabase::getTranscriptSegments(const QString& projectId, int track)
{
    dbLog(QStringLiteral("🔍 Getting transcript segments for project ") + trackText(projectId, track));
    const QString cacheKey = segmentCacheKey(projectId, track);
    // A hit is answered here, on the calling thread, without waiting for the database queue: a
    // long save or a recovery on the queue never holds up a reader of a cached transcript.
    if (std::optional<TranscriptSegments> cached = m_transcriptSegmentsCache.find(cacheKey)) {
        dbLog(QStringLiteral("✅ Using cached transcript segments"));
        return *std::move(cached);
    }
    return onQueue([&]() -> TranscriptSegments {
        // Filled meanwhile by a read queued before this one.
        if (std::optional<TranscriptSegments> cached = m_transcriptSegmentsCache.find(cacheKey)) {
            dbLog(QStringLiteral("✅ Using cached transcript segments"));
            return *std::move(cached);
        }
        TranscriptSegments segments;
        const bool read = withTrackConnection(projectId, track, Access::Read,
                                              QStringLiteral("❌ Error retrieving transcript segments: "),
                                              [&](SqliteConnection& connection) {
            SqliteStatement rows = connection.prepare(
                QStringLiteral("    SELECT transcript_text, start_time, end_time, paragraph_id\n    FROM transcripts\n"
                               "    WHERE project_id = ? AND audio_track = ?\n    ORDER BY start_time"),
                {projectId, track});
            while (rows.step()) {
                TranscriptSegment segment;
                // A NULL text reads as empty, and NULL times read as 0.0.
                segment.text = rows.text(0).value_or(QString());
                segment.startTime = rows.real(1).value_or(0.0);
                segment.endTime = rows.real(2).value_or(0.0);
                // SQLite integers are 64-bit. A NULL paragraph_id, or one outside int range (e.g.
                // 3000000000), leaves paragraphId unset rather than truncating it.
                if (auto paragraph = rows.integer(3); paragraph && *paragraph >= std::numeric_limits<int>::min()
                    && *paragraph <= std::numeric_limits<int>::max())
                    segment.paragraphId = int(*paragraph);
                segments.append(std::move(segment));
            }
        });
        // A failed read returns an empty list and caches nothing, so the next call tries the
        // database again.
        if (!read)
            return {};
        // An empty but successful read is cached too, so later calls answer it without the queue
        // until a write drops the entry.
        m_transcriptSegmentsCache.insert(cacheKey, segments);
        touchConnection(connectionKey(projectId, track));
        return segments;
    });
}

bool TranscriptDatabase::saveTranscriptSegments(const QString& projectId, int track, const TranscriptSegments& segments)
{
    dbLog(QStringLiteral("💾 Saving %1 transcript segments for project ").arg(segments.size()) + trackText(projectId, track));
    return onQueue([&] {
        // Write access creates a missing database file in an existing project folder, but fails
        // for a project whose folder is gone.
        if (!withTrackConnection(projectId, track, Access::Write, QStringLiteral("❌ Error saving transcript segments: "),
                                 [&](SqliteConnection& connection) {
                // The delete and all inserts share one transaction, so a failure partway through
                // the list leaves the track's old segments in place rather than a partial set.
                inTransaction(connection, [&] {
                    connection.run(QStringLiteral("DELETE FROM transcripts WHERE project_id = ? AND audio_track = ?"),
                                   {projectId, track});
                    // One prepared statement serves every segment; reset after each run lets it be
                    // bound and run again. Parameter indexes start at 1.
                    SqliteStatement insert = connection.prepare(
                        QStringLiteral("    INSERT INTO transcripts \n"
                                       "    (project_id, audio_track, transcript_text, start_time, end_time, paragraph_id)\n"
                                       "    VALUES (?, ?, ?, ?, ?, ?)"));
                    for (const TranscriptSegment& segment : segments) {
                        insert.bindText(1, projectId);
                        insert.bindInt(2, track);
                        insert.bindText(3, segment.text);
                        insert.bindDouble(4, segment.startTime);
                        insert.bindDouble(5, segment.endTime);
                        // All six parameters are bound afresh for every segment, NULL included, so
                        // nothing carries over from the previous row.
                        if (segment.paragraphId)
                            insert.bindInt(6, *segment.paragraphId);
                        else
                            insert.bindNull(6);
                        insert.run();
                        insert.reset();
                    }
                });
            }))
            return false;
        touchConnection(connectionKey(projectId, track));
        // A write always drops what it makes stale, whatever the refresh cooldown says.
        invalidateSegmentCache(projectId, track);
        dbLog(QStringLiteral("✅ Successfully saved transcript segments for project ") + trackText(projectId, track));
        return true;
    });
}

// Keeps at most one full_transcripts row per project and track (as far as this method writes them)
// by deleting before inserting. The segment cache is left alone, since it holds rows of the
// transcripts table only.
bool TranscriptDatabase::saveFullTranscript(const QString& projectId, int track, const QString& text)
{
    dbLog(QStringLiteral("💾 Saving full transcript text for project ") + trackText(projectId, track));
    return onQueue([&] {
        if (!withTrackConnection(projectId, track, Access::Write, QStringLiteral("❌ Error saving full transcript: "),
                                 [&](SqliteConnection& connection) {
                inTransaction(connection, [&] {
                    connection.run(QStringLiteral("DELETE FROM full_transcripts WHERE project_id = ? AND audio_track = ?"),
                                   {projectId, track});
                    connection.run(QStringLiteral("    INSERT INTO full_transcripts \n    (project_id, audio_track, full_text)\n"
                                                  "    VALUES (?, ?, ?)"),
                                   {projectId, track, text});
                });
            }))
            return false;
        touchConnection(connectionKey(projectId, track));
        dbLog(QStringLiteral("✅ Successfully saved full transcript for project ") + trackText(projectId, track));
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Key moments

bool TranscriptDatabase::hasKeyMoments(const QString& projectId, int track)
{
    // A count that failed (none) also reads as "no key moments" here.
    return countKeyMoments(projectId, track).value_or(0) > 0;
}

bool TranscriptDatabase::hasNoDatabaseYet(const QString& projectId) const
{
    // An unsafe id is not taken for a project with nothing stored; it falls through to the normal
    // open, whose failure the caller reports.
    if (!isSafeProjectId(projectId))
        return false;
    const QString folder = projectDirectory(projectId);
    // An empty folder path also answers false, so the caller goes on to the open.
    return !folder.isEmpty() && !QFileInfo::exists(QDir(folder).filePath(databaseFileName()));
}

std::optional<qint64> TranscriptDatabase::countKeyMoments(const QString& projectId, int track)
{
    dbLog(QStringLiteral("🔍 Checking if key moments exist for project ") + trackText(projectId, track));
    return onQueue([&]() -> std::optional<qint64> {
        // Checked before any open: a project without a database counts 0 rather than the failure a
        // Read open would give.
        if (hasNoDatabaseYet(projectId))
            return 0;
        std::optional<qint64> count;
        if (!withTrackConnection(projectId, track, Access::Read, QStringLiteral("❌ Error checking for key moments: "),
                                 [&](SqliteConnection& connection) {
                // scalarInteger may give no value; that is passed on as none, the "could not be
                // read" answer.
                count = connection.scalarInteger(
                    QStringLiteral("SELECT COUNT(*) FROM key_moments WHERE project_id = ? AND track_id = ?"), {projectId, track});
            }))
            return std::nullopt;
        if (!count)
            return std::nullopt;
        dbLog(QStringLiteral("🔢 Found %1 key moments for project ").arg(*count) + trackText(projectId, track));
        return count;
    });
}

std::optional<QList<KeyMomentRow>> TranscriptDatabase::getKeyMoments(const QString& projectId, int track)
{
    dbLog(QStringLiteral("📝 Getting key moments for project ") + trackText(projectId, track));
    return onQueue([&]() -> std::optional<QList<KeyMomentRow>> {
        QList<KeyMomentRow> moments;
        // No database yet means a successful empty list, not none.
        if (hasNoDatabaseYet(projectId))
            return moments;
        const bool read = withTrackConnection(projectId, track, Access::Read, QStringLiteral("❌ Error getting key moments: "),
                                              [&](SqliteConnection& connection) {
            SqliteStatement rows = connection.prepare(
                QStringLiteral("    SELECT id, section, start_time, end_time, summary, internal_tags\n    FROM key_moments\n"
                               "    WHERE project_id = ? AND track_id = ?\n    ORDER BY start_time ASC"),
                {projectId, track});
            while (rows.step()) {
                KeyMomentRow row;
                // A NULL id reads as 0.
                row.id = rows.integer(0).value_or(0);
                // A NULL section falls back to "General".
                row.section = rows.text(1).value_or(QStringLiteral("General"));
                row.startTime = rows.real(2).value_or(0.0);
                // Relies on startTime being filled on the line above. A NULL end becomes start +
                // 5, so a moment at 12.0 with no end gets 17.0.
                row.endTime = rows.real(3).value_or(row.startTime + 5.0);
                row.summary = rows.text(4).value_or(QString());
                // Tags stay optional, so a NULL column remains none rather than an empty string.
                row.internalTags = rows.text(5);
                moments.append(row);
            }
        });
        if (!read)
            return std::nullopt;
        dbLog(QStringLiteral("✅ Retrieved %1 key moments").arg(moments.size()));
        return moments;
    });
}

bool TranscriptDatabase::saveKeyMoment(const QString& projectId, int track, const QString& section, double startTime,
                                       double endTime, const QString& summary, const std::optional<QString>& internalTags)
{
    // A whole number of seconds shows as "3.0", like any other double in the log.
    const QString startText = std::isfinite(startTime) && startTime == std::trunc(startTime) && std::fabs(startTime) < 1e15
        ? QString::number(startTime, 'f', 1)
        : QString::number(startTime, 'g', QLocale::FloatingPointShortest);
    // The log text is made as follows. 3 becomes "3.0", and 2.5 goes the shortest way to "2.5".
    // 1e20 is past the 1e15 bound and shows as "1e+20", so 'f' never writes a long run of digits.
    dbLog(QStringLiteral("💾 Saving key moment at ") + startText + QStringLiteral("s for project ") + trackText(projectId, track));
    return onQueue([&] {
        // A single insert with no transaction and no duplicate check: saving the same moment twice
        // stores two rows.
        if (!withTrackConnection(projectId, track, Access::Write, QStringLiteral("❌ Error saving key moment: "),
                                 [&](SqliteConnection& connection) {
                connection.run(QStringLiteral("    INSERT INTO key_moments\n"
                                              "    (project_id, track_id, section, start_time, end_time, summary, internal_tags)\n"
                                              "    VALUES (?, ?, ?, ?, ?, ?, ?)"),
                               {projectId, track, section, startTime, endTime, summary, SqlValue(internalTags)});
            }))
            return false;
        touchConnection(connectionKey(projectId, track));
        return true;
    });
}

bool TranscriptDatabase::deleteKeyMoments(const QString& projectId, int track)
{
    dbLog(QStringLiteral("🗑️ Deleting key moments for project ") + trackText(projectId, track));
    return onQueue([&] {
        // A safe id with no database file answers true without opening anything. Read access is
        // used because a delete never needs to create a file; an unsafe id goes on to the open and
        // fails.
        if (isSafeProjectId(projectId) && !QFileInfo::exists(databasePath(projectId)))
            return true; // no database: nothing stored to delete
        if (!withTrackConnection(projectId, track, Access::Read, QStringLiteral("❌ Error deleting key moments: "),
                                 [&](SqliteConnection& connection) {
                connection.run(QStringLiteral("DELETE FROM key_moments WHERE project_id = ? AND track_id = ?"), {projectId, track});
            }))
            return false;
        touchConnection(connectionKey(projectId, track));
        dbLog(QStringLiteral("✅ Successfully deleted key moments for project ") + trackText(projectId, track));
        return true;
    });
}

bool TranscriptDatabase::replaceKeyMoments(const QString& projectId, int track, const QList<KeyMomentRow>& moments)
{
    dbLog(QStringLiteral("💾 Replacing key moments with %1 moments for project ").arg(moments.size()) + trackText(projectId, track));
    return onQueue([&] {
        if (!withTrackConnection(projectId, track, Access::Write, QStringLiteral("❌ Error saving key moment: "),
                                 [&](SqliteConnection& connection) {
                // As with segments, the delete and inserts share one transaction, so a failed
                // insert restores the previous set of moments.
                inTransaction(connection, [&] {
                    connection.run(QStringLiteral("DELETE FROM key_moments WHERE project_id = ? AND track_id = ?"),
                                   {projectId, track});
                    SqliteStatement insert = connection.prepare(
                        QStringLiteral("    INSERT INTO key_moments\n"
                                       "    (project_id, track_id, section, start_time, end_time, summary, internal_tags)\n"
                                       "    VALUES (?, ?, ?, ?, ?, ?, ?)"));
                    for (const KeyMomentRow& moment : moments) {
                        // The moments' own ids are never bound, so SQLite assigns new ones to
                        // every inserted row.
                        insert.bindAll({projectId, track, moment.section, moment.startTime, moment.endTime, moment.summary,
                                        SqlValue(moment.internalTags)});
                        insert.run();
                        insert.reset();
                    }
                });
            }))
            return false;
        touchConnection(connectionKey(projectId, track));
        dbLog(QStringLiteral("✅ Replaced key moments for project ") + trackText(projectId, track));
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Existence, counts and deletion

bool TranscriptDatabase::deleteTranscript(const QString& projectId, int track)
{
    dbLog(QStringLiteral("🗑️ Deleting transcript for project ") + trackText(projectId, track));
    return onQueue([&] {
        // Three cases follow. A safe id with a database deletes from both tables. A safe id
        // without one has nothing to delete, yet still succeeds and drops the cache entry. An
        // unsafe id answers false.
        const bool hasDatabase = isSafeProjectId(projectId) && QFileInfo::exists(databasePath(projectId));
        if (hasDatabase) {
            if (!withTrackConnection(projectId, track, Access::Read, QStringLiteral("❌ Error deleting transcript: "),
                                     [&](SqliteConnection& connection) {
                    // Segments and full text go in one transaction, so a failure never leaves one
                    // deleted without the other.
                    inTransaction(connection, [&] {
                        connection.run(QStringLiteral("DELETE FROM transcripts WHERE project_id = ? AND audio_track = ?"),
                                       {projectId, track});
                        connection.run(QStringLiteral("DELETE FROM full_transcripts WHERE project_id = ? AND audio_track = ?"),
                                       {projectId, track});
                    });
                }))
                return false;
            touchConnection(connectionKey(projectId, track));
        } else if (!isSafeProjectId(projectId)) {
            logNoConnection(projectId, track);
            return false;
        }
        // Dropped even when there was no database, so a cached read cannot outlive the delete.
        invalidateSegmentCache(projectId, track);
        dbLog(QStringLiteral("✅ Successfully deleted transcript for project ") + trackText(projectId, track));
        return true;
    });
}

// Answers whether any rows exist, not how many. An SqliteError from the count queries is not
// caught here; it reaches the caller, which is how hasTranscript sees corruption.
bool TranscriptDatabase::countTranscriptRows(const QString& projectId, int track)
{
    return onQueue([&] {
        // An open that fails answers false without throwing, so hasTranscript then answers "no
        // transcript" instead of checking the reply file.
        auto connection = openConnection(projectId, track, Access::Read);
        if (!connection) {
            dbLog(QStringLiteral("❌ [CRITICAL] Failed to connect to database for project ") + trackText(projectId, track));
            return false;
        }
        const qint64 segments =
            connection
                ->scalarInteger(QStringLiteral("SELECT COUNT(*) FROM transcripts WHERE project_id = ? AND audio_track = ?"),
                                {projectId, track})
                .value_or(0);
        qint64 fullTexts = 0;
        // Full texts are counted only when their table exists; an older database without it counts
        // 0 rather than failing.
        if (tableExists(*connection, QStringLiteral("full_transcripts"))) {
            fullTexts = connection
                            ->scalarInteger(QStringLiteral("SELECT COUNT(*) FROM full_transcripts WHERE project_id = ? AND audio_track = ?"),
                                            {projectId, track})
                            .value_or(0);
        }
        dbLog(QStringLiteral("🔢 [CRITICAL] Found %1 segments and %2 full transcripts").arg(segments).arg(fullTexts));
        // True when either table holds a row for the track, so a track that has only a full text
        // still counts.
        return segments > 0 || fullTexts > 0;
    });
}

bool TranscriptDatabase::hasTranscript(const QString& projectId, int track)
{
    dbLog(QStringLiteral("🔍 [CRITICAL] Checking if transcript exists for project ") + trackText(projectId, track));
    // Checked before the id is used to build the folder path of the reply files below.
    if (!isSafeProjectId(projectId)) {
        dbLog(QStringLiteral("❌ [CRITICAL] Refusing unsafe project id: \"%1\"").arg(projectId));
        return false;
    }
    // The raw cloud reply kept in the project folder answers when the database cannot.
    // Each track has its own reply file; an older "transcript.json" is track 0's.
    const QDir folder(projectDirectory(projectId));
    // Track 2, for example, looks for "transcript_track2.json". Only track 0 also accepts
    // "transcript.json".
    const bool replyExists = QFileInfo::exists(folder.filePath(QStringLiteral("transcript_track%1.json").arg(track)))
                             || (track == 0 && QFileInfo::exists(folder.filePath(QStringLiteral("transcript.json"))));
    if (replyExists)
        dbLog(QStringLiteral("🔍 [CRITICAL] Found JSON transcript file as fallback"));
    // On the queue, countTranscriptRows runs inline rather than waiting on itself. An SQLite error
    // then answers from the reply file, and no recovery is scheduled from here.
    if (m_queue->isCurrent()) {
        // Already on the database queue: answer from the reply file; the repair is left to a
        // caller off the queue.
        try {
            return countTranscriptRows(projectId, track);
        } catch (const SqliteError& error) {
            dbLog(QStringLiteral("❌ [CRITICAL] SQLite error in hasTranscript: ") + error.message());
            return replyExists;
        }
    }
    // Off the queue, the count waits for the database queue. An SQLite error answers from the
    // reply file and may also schedule a recovery.
    try {
        return countTranscriptRows(projectId, track);
    } catch (const SqliteError& error) {
        dbLog(QStringLiteral("❌ [CRITICAL] SQLite error in hasTranscript via queue: ") + error.message());
        dbLog(QStringLiteral("❌ [CRITICAL] Error checking for transcript: ") + error.message());
        // Only an error confirmed as corruption starts a rebuild; any other SQLite error just
        // falls back to the reply file.
        if (error.isConfirmedCorruption()) {
            dbLog(QStringLiteral("🔄 [CRITICAL] Attempting database recovery due to SQL error"));
            scheduleRecovery(projectId, track);
        }
        return replyExists;
    }
}

} // namespace zelvora
