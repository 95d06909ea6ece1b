/*
 * Keeps each project's transcripts per audio track: it checks whether one exists, turns finished
 * cloud replies into stored segments and full text, imports reply files, and exports timed or raw
 * text files. The shared instance uses the shared database, settings, clock and project folders,
 * while tests or callers can inject each of these through Dependencies. A mutex-guarded existence
 * cache keyed "project_track" remembers answers for a fixed lifetime. Every write forgets the
 * track's answer and asks for a per-project reset, and that reset is skipped while its cooldown
 * runs. Replies flow through saveAndProcessFullTranscript into saveSegments or saveFullText, and
 * exports flow through chooseTimedLines, timedExportText and writeExport.
 */
#include "workflow/TranscriptManager.h"

#include "platform/Log.h"
#include "platform/ProjectPath.h"
#include "platform/SettingsStore.h"
#include "projects/ProjectDirectoryManager.h"
#include "transcript_store/Timestamp.h"
#include "transcript_store/TranscriptDatabase.h"
#include "transcript_store/TranscriptTextFormatting.h"
#include "transcription/AssemblyAITranscript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace zelvora {

namespace {

// Calls that give no tag get "CRITICAL", so most diagnostics in this file share that tag.
void debugLog(LogKind kind, const QString& message, const QString& tag = QStringLiteral("CRITICAL"))
{
    log(kind, message, tag);
}

// Builds keys such as "abc_2" for project "abc", track 2; removeProjectAnswers relies on every key
// starting with the project id plus an underscore.
QString cacheKey(const QString& projectID, int track)
{
    return projectID + QLatin1Char('_') + QString::number(track);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// An array counts only when every element is an object.
std::optional<QJsonArray> objectArray(const QJsonObject& reply, const QString& key)
{
    const QJsonValue value = reply.value(key);
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    // One non-object element rejects the whole array, so callers treat it as absent. An empty
    // array passes and comes back empty.
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array;
}

// The "text" of the array's objects that have a string text, joined with single blanks.
QString joinTexts(const QJsonArray& items)
{
    // Elements whose text is not a string are skipped. Empty strings are still joined, so "a", "",
    // "b" gives "a  b".
    QStringList texts;
    for (const QJsonValue& item : items) {
        const QJsonValue text = item.toObject().value(QStringLiteral("text"));
        if (text.isString())
            texts.append(text.toString());
    }
    return texts.join(QLatin1Char(' '));
}

// A missing array gives false, and so does an array where every text is blank. One non-blank
// string text is enough for true.
bool hasUsableText(const std::optional<QJsonArray>& items)
{
    if (!items)
        return false;
    for (const QJsonValue& item : *items) {
        const QJsonValue text = item.toObject().value(QStringLiteral("text"));
        if (text.isString() && !text.toString().trimmed().isEmpty())
            return true;
    }
    return false;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves any earlier file as it was. A short write cancels rather than commits.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// Fails when the file cannot be opened, does not parse, or holds a top-level array. The reason is
// written to error only when a pointer is given.
std::optional<QJsonObject> readReply(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return document.object();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

TranscriptManager& TranscriptManager::shared()
{
    // The function-local static is initialised once, even under concurrent first calls, and is
    // never deleted. Its destructor, and the wait for queued imports inside it, therefore never
    // run for the shared instance.
    static TranscriptManager* instance = new TranscriptManager();
    return *instance;
}

// Empty Dependencies make every accessor below fall back to the shared services and the system
// clock.
TranscriptManager::TranscriptManager()
    : TranscriptManager(Dependencies{})
{
}

// The pool owns the background imports that hasValidTranscript queues when no runInBackground is
// injected.
TranscriptManager::TranscriptManager(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_clock(m_deps.clock ? m_deps.clock : Clock::system())
    , m_imports(std::make_unique<QThreadPool>())
{
    // At most two reply-file imports run at the same time; further ones queue.
    m_imports->setMaxThreadCount(2);
}

TranscriptManager::~TranscriptManager()
{
    // Queued imports capture this, so the pool is drained before the members they use go away.
    m_imports->waitForDone();
}

TranscriptDatabase& TranscriptManager::database() const
{
    // An injected database wins, so a test instance never touches the shared store.
    return m_deps.database ? *m_deps.database : TranscriptDatabase::shared();
}

SettingsStore& TranscriptManager::settings() const
{
    return m_deps.settings ? *m_deps.settings : SettingsStore::shared();
}

QString TranscriptManager::projectFolder(const QString& projectID) const
{
    // An id that is not a safe path component yields an empty folder. Every caller treats that as
    // "no folder" and writes nothing there.
    if (!ProjectPath::isSafeComponent(projectID))
        return {};
    return m_deps.projectDirectory ? m_deps.projectDirectory(projectID)
                                   : ProjectDirectoryManager::shared().getProjectDirectory(projectID);
}

QString TranscriptManager::replyFileName(int audioTrack, const QString& fileType)
{
    // Reply files are named "<fileType>_track<N>.json", so with fileType "x" track 2 maps to
    // "x_track2.json".
    return fileType + QStringLiteral("_track") + QString::number(audioTrack) + QStringLiteral(".json");
}

QString TranscriptManager::backupFileName(int audioTrack)
{
    // Track 1 gives "transcript_backup_track1.txt"; saveFullText writes this next to the reply
    // files.
    return QStringLiteral("transcript_backup_track") + QString::number(audioTrack) + QStringLiteral(".txt");
}

QString TranscriptManager::existingReplyPath(const QString& projectID, int audioTrack) const
{
    const QString folder = projectFolder(projectID);
    if (folder.isEmpty())
        return {};
    const QString own = QDir(folder).filePath(replyFileName(audioTrack));
    if (QFileInfo::exists(own))
        return own;
    // Only track 0 also accepts the unnumbered transcript.json, and only when its own numbered
    // file is absent.
    if (audioTrack == 0) {
        const QString legacy = QDir(folder).filePath(QStringLiteral("transcript.json"));
        if (QFileInfo::exists(legacy))
            return legacy;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Existence, display lines and caches

void TranscriptManager::storeAnswer(const QString& key, bool answer)
{
    std::lock_guard lock(m_cacheMutex);
    // Overwrites any earlier answer and stamps it with the monotonic clock, so wall-clock changes
    // cannot age it.
    m_existenceCache[key] = CachedResult{answer, m_clock->monotonicSeconds()};
}

bool TranscriptManager::hasCachedAnswer(const QString& projectID, int audioTrack) const
{
    std::lock_guard lock(m_cacheMutex);
    // Ignores age: an entry past its lifetime still counts as cached here.
    return m_existenceCache.count(cacheKey(projectID, audioTrack)) > 0;
}

bool TranscriptManager::hasValidTranscript(const QString& projectID, int audioTrack)
{
    debugLog(LogKind::Search, QStringLiteral("Checking if valid transcript exists for project %1, track %2")
                                  .arg(projectID)
                                  .arg(audioTrack));
    const QString key = cacheKey(projectID, audioTrack);
    {
        std::lock_guard lock(m_cacheMutex);
        const auto found = m_existenceCache.find(key);
        // Expired entries are not erased. They stay in the map until storeAnswer overwrites them
        // or a forget or reset removes them.
        if (found != m_existenceCache.end()
            && m_clock->monotonicSeconds() - found->second.timestamp < existenceCacheLifetime) {
            debugLog(LogKind::Search, QStringLiteral("Using cached transcript check result: ")
                                          + boolText(found->second.hasTranscript));
            return found->second.hasTranscript;
        }
    }

    TranscriptDatabase& store = database();
    // The database decides first. While it has an entry for the track, the reply and text files
    // below are never consulted.
    if (store.hasTranscript(projectID, audioTrack)) {
        const TranscriptSegments segments = store.getTranscriptSegments(projectID, audioTrack);
        if (!segments.isEmpty()) {
            debugLog(LogKind::Success, QStringLiteral("Found %1 transcript segments with content").arg(segments.size()));
            storeAnswer(key, true);
            return true;
        }
        debugLog(LogKind::Search, QStringLiteral("Found transcript in database but segments are empty, checking full transcript"),
                 QStringLiteral("UI DEBUG"));
        // The presence of a raw text counts, whatever its length.
        if (store.getRawTranscript(projectID, audioTrack)) {
            storeAnswer(key, true);
            return true;
        }
        // An entry without segments or raw text is answered false and cached, even if a reply file
        // on disk holds content.
        debugLog(LogKind::Failure, QStringLiteral("Transcript exists in database but has no content, treating as non-existent"));
        storeAnswer(key, false);
        return false;
    }
    debugLog(LogKind::Failure, QStringLiteral("No transcript entry in database"));

    // The folder is fetched here for the text-file step; existingReplyPath looks it up again for
    // itself.
    const QString folder = projectFolder(projectID);
    // A reply file counts only when it holds a usable reply (not a test or error object).
    const QString replyPath = existingReplyPath(projectID, audioTrack);
    if (!replyPath.isEmpty()) {
        QString error;
        const std::optional<QJsonObject> reply = readReply(replyPath, &error);
        if (!reply) {
            debugLog(LogKind::Failure, QStringLiteral("Error reading JSON file: ") + error);
        } else if (replyHasContent(*reply)) {
            debugLog(LogKind::Success, QStringLiteral("Found valid JSON transcript file (size: %1 bytes)")
                                           .arg(QFileInfo(replyPath).size()));
            // The import runs later, on the injected runner or the pool, so true is cached and
            // returned before the database holds anything. Callers reading segments right away may
            // still find none.
            auto run = m_deps.runInBackground;
            auto work = [this, projectID, audioTrack] { attemptJSONTranscriptImport(projectID, audioTrack); };
            if (run)
                run(std::move(work));
            else
                m_imports->start(std::move(work));
            storeAnswer(key, true);
            return true;
        } else {
            debugLog(LogKind::Failure, QStringLiteral("JSON file exists but appears to be empty or invalid"));
        }
    }

    // An empty folder skips the text-file check. Track 0 falls back to transcript.txt when
    // transcript_track0.txt is absent.
    if (!folder.isEmpty()) {
        QString textPath = QDir(folder).filePath(QStringLiteral("transcript_track%1.txt").arg(audioTrack));
        if (!QFileInfo::exists(textPath) && audioTrack == 0)
            textPath = QDir(folder).filePath(QStringLiteral("transcript.txt"));
        if (QFileInfo::exists(textPath)) {
            QFile file(textPath);
            if (!file.open(QIODevice::ReadOnly)) {
                debugLog(LogKind::Failure, QStringLiteral("Error reading text file: ") + file.errorString());
            } else if (!QString::fromUtf8(file.readAll()).isEmpty()) {
                debugLog(LogKind::Success, QStringLiteral("Found valid text transcript file"));
                storeAnswer(key, true);
                return true;
            }
        }
    }

    debugLog(LogKind::Failure, QStringLiteral("No transcript found for track %1").arg(audioTrack), QStringLiteral("MULTI-TRACK DEBUG"));
    // The negative answer is cached too, so a transcript that appears later stays unseen until the
    // lifetime passes or a write forgets the answer.
    storeAnswer(key, false);
    return false;
}

// Merges segments whose starts are close into one display line, timed at its first segment. If the
// window were 5 seconds, starts 0, 3, 6 and 12 give lines at 0 (first two texts), 6 and 12. The 6
// is not within 5 of 0, so the cursor passes group 0 and opens a new group.
DisplayLines TranscriptManager::groupSegments(const TranscriptSegments& input)
{
    TranscriptSegments sorted;
    sorted.reserve(input.size());
    // A time that is not a number cannot be placed on the time line.
    for (const TranscriptSegment& segment : input) {
        // Non-finite starts are dropped before sorting, because a NaN would break the ordering the
        // sort and the one-pass cursor depend on.
        if (std::isfinite(segment.startTime))
            sorted.append(segment);
    }
    // A stable sort keeps segments with equal starts in input order, so their texts join in that
    // order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.startTime < b.startTime; });

    // Groups open in ascending start order, and a segment joins the first group whose start lies
    // less than the window before it. Starts only grow, so the groups a segment can join form a
    // tail of the list, and the first of them only ever moves forward: one pass.
    struct Group {
        double start;
        QString text;
    };
    std::vector<Group> groups;
    groups.reserve(static_cast<std::size_t>(sorted.size()));
    std::size_t first = 0;
    for (const TranscriptSegment& segment : sorted) {
        const double start = segment.startTime;
        // Negative starts take part in no group. They only appear through the fallback below when
        // every start is negative.
        if (start < 0)
            continue;
        // Once a group is too far behind one start, it is too far behind every later start,
        // because starts only grow. The cursor therefore never moves back.
        while (first < groups.size() && !(std::abs(start - groups[first].start) < groupingWindow))
            ++first;
        if (first < groups.size()) {
            groups[first].text += QLatin1Char(' ');
            groups[first].text += segment.text;
        } else {
            groups.push_back({start, segment.text});
        }
    }

    DisplayLines lines;
    lines.reserve(static_cast<qsizetype>(groups.size()));
    for (Group& group : groups)
        lines.append({std::move(group.text), group.start});
    // Runs only when no group was formed, i.e. an empty input or all starts negative. It then
    // returns each sorted segment as its own line, negative times included.
    if (lines.isEmpty()) {
        for (const TranscriptSegment& segment : sorted)
            lines.append({segment.text, segment.startTime});
    }
    return lines;
}

// Without segments, the raw text becomes one line at 0.0. chooseTimedLines reads that single
// zero-time line as a sign of untimed text.
std::optional<DisplayLines> TranscriptManager::getFormattedTranscript(const QString& projectID, int audioTrack)
{
    TranscriptDatabase& store = database();
    const TranscriptSegments segments = store.getTranscriptSegments(projectID, audioTrack);
    if (segments.isEmpty()) {
        const std::optional<QString> text = store.getRawTranscript(projectID, audioTrack);
        if (!text)
            return std::nullopt;
        return DisplayLines{DisplayLine{*text, 0.0}};
    }
    DisplayLines lines = groupSegments(segments);
    if (lines.isEmpty())
        return std::nullopt;
    debugLog(LogKind::Search, QStringLiteral("Formatted %1 chunks from %2 segments").arg(lines.size()).arg(segments.size()));
    // Logs at most the first three lines as a sample.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, lines.size()); ++i) {
        log(LogKind::Search, QStringLiteral("Line %1: '%2' at %3s")
                                 .arg(i + 1)
                                 .arg(lines[i].text)
                                 .arg(QString::number(lines[i].timestamp, 'f', 2)));
    }
    return lines;
}

// Returns the database's segments unchanged, without grouping or the raw-text fallback.
TranscriptSegments TranscriptManager::loadSegments(const QString& projectID, int audioTrack)
{
    return database().getTranscriptSegments(projectID, audioTrack);
}

// Removes the answers for every track of the project by key prefix, taking the lock once.
void TranscriptManager::removeProjectAnswers(const QString& projectID)
{
    const QString prefix = projectID + QLatin1Char('_');
    std::lock_guard lock(m_cacheMutex);
    for (auto it = m_existenceCache.begin(); it != m_existenceCache.end();) {
        if (it->first.startsWith(prefix))
            it = m_existenceCache.erase(it);
        else
            ++it;
    }
}

void TranscriptManager::forgetAnswer(const QString& projectID, int audioTrack)
{
    std::lock_guard lock(m_cacheMutex);
    m_existenceCache.erase(cacheKey(projectID, audioTrack));
}

// Within resetCooldown of the last reset for the same project, the whole reset is skipped, the
// database's cache included. The time is recorded before clearing, so a second call made during
// this reset is skipped as well.
void TranscriptManager::resetCache(const QString& projectID)
{
    const double now = m_clock->monotonicSeconds();
    {
        std::lock_guard lock(m_cacheMutex);
        const auto last = m_lastCacheReset.find(projectID);
        if (last != m_lastCacheReset.end() && now - last->second < resetCooldown) {
            log(LogKind::Progress, QStringLiteral("[CACHE] Skipping redundant cache reset for project ") + projectID
                                       + QStringLiteral(" (cooldown period)"),
                {}, false);
            return;
        }
        m_lastCacheReset[projectID] = now;
    }
    removeProjectAnswers(projectID);
    log(LogKind::Progress, QStringLiteral("[CACHE] Cleared cache for project: ") + projectID, {}, false);
    database().resetTranscriptCache(projectID, std::nullopt);
}

// Only writes a log line. A critical call uses the tagged debug log, and any other call writes a
// "[CACHE]" progress line.
void TranscriptManager::invalidateFormattingCache(const QString& projectID, int audioTrack, bool critical)
{
    const QString message = QStringLiteral("Invalidated formatting cache for %1, track %2").arg(projectID).arg(audioTrack);
    if (critical)
        debugLog(LogKind::Progress, message);
    else
        log(LogKind::Progress, QStringLiteral("[CACHE] ") + message, {}, false);
}

// ---------------------------------------------------------------------------------------------
// A completed cloud reply

QList<TranscriptManager::TimedSentence> TranscriptManager::createSegmentsFromWords(const QJsonArray& words)
{
    // Splits a word list into sentences that end at a word ending in '.', '?' or '!'; leftover
    // words form a last sentence. Words "Hi." "there" "you!" give "Hi." and "there you!", the
    // second timed from the start of "there" to the end of "you!". If either time is missing or
    // fails conversion, the sentence is dropped.
    QList<TimedSentence> result;
    QString text;
    QJsonObject first;
    QJsonObject last;
    auto close = [&] {
        const std::optional<double> start = AssemblyAITranscript::millisecondsToSeconds(first.value(QStringLiteral("start")));
        const std::optional<double> end = AssemblyAITranscript::millisecondsToSeconds(last.value(QStringLiteral("end")));
        if (start && end)
            result.append({text, *start, *end});
        text.clear();
        // Clearing first makes the next word open a new sentence. last needs no reset because
        // every kept word overwrites it.
        first = QJsonObject();
    };
    for (const QJsonValue& value : words) {
        const QJsonObject word = value.toObject();
        const QJsonValue wordText = word.value(QStringLiteral("text"));
        // Empty objects and words whose text is not a string are skipped and cannot open or close
        // a sentence.
        if (word.isEmpty() || !wordText.isString())
            continue;
        const QString piece = wordText.toString();
        if (first.isEmpty())
            first = word;
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += piece;
        last = word;
        if (!piece.isEmpty() && (piece.endsWith(QLatin1Char('.')) || piece.endsWith(QLatin1Char('?')) || piece.endsWith(QLatin1Char('!'))))
            close();
    }
    if (!text.isEmpty())
        close();
    return result;
}

// Refuses an empty list, so a track's segments are never replaced by nothing. The caches are
// cleared even when the database save fails, and the result is the database's answer.
bool TranscriptManager::saveSegments(const QString& projectID, int audioTrack, const QList<TimedSentence>& sentences)
{
    if (sentences.isEmpty()) {
        debugLog(LogKind::Failure, QStringLiteral("Attempted to save empty segments to database!"));
        return false;
    }
    TranscriptSegments segments;
    segments.reserve(sentences.size());
    for (const TimedSentence& sentence : sentences)
        segments.append(TranscriptSegment(sentence.text, sentence.start, sentence.end));
    const bool saved = database().saveTranscriptSegments(projectID, audioTrack, segments);
    // A write drops the answer it makes stale, whatever the reset cooldown says.
    forgetAnswer(projectID, audioTrack);
    resetCache(projectID);
    invalidateFormattingCache(projectID, audioTrack, true);
    return saved;
}

// Passes false, so existing segments are kept and a single segment is added only if verification
// finds no raw text.
bool TranscriptManager::saveFullTranscript(const QString& projectID, int audioTrack, const QString& text)
{
    return saveFullText(projectID, audioTrack, text, false);
}

// Order: backup file, database full text, cache invalidation, then the segments. With
// replaceSegments the whole text becomes one segment from 0 to emergencySegmentEnd. Without it,
// one is written only when the raw text cannot be read back. A failed backup is only logged.
bool TranscriptManager::saveFullText(const QString& projectID, int audioTrack, const QString& text, bool replaceSegments)
{
    debugLog(LogKind::Info, QStringLiteral("Saving full transcript (%1 characters) for project %2, track %3: %4")
                                .arg(text.size())
                                .arg(projectID)
                                .arg(audioTrack)
                                .arg(text.left(100)));
    if (text.isEmpty()) {
        debugLog(LogKind::Failure, QStringLiteral("Cannot save empty transcript!"));
        return false;
    }
    const QString folder = projectFolder(projectID);
    // The error is preset so that the log names the reason when the folder check fails before
    // writeAtomically could set it.
    QString error = folder.isEmpty() ? QStringLiteral("unusable project id")
                                     : QStringLiteral("the project folder does not exist: ") + folder;
    // Only project creation makes a project's folder; the database save below fails the same way.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()
        || !writeAtomically(QDir(folder).filePath(backupFileName(audioTrack)), text.toUtf8(), &error))
        debugLog(LogKind::Failure, QStringLiteral("Failed to create backup transcript file: ") + error);

    TranscriptDatabase& store = database();
    // A failed database save returns false, even though the backup file may already be written.
    if (!store.saveFullTranscript(projectID, audioTrack, text)) {
        debugLog(LogKind::Failure, QStringLiteral("Failed to save transcript to database"));
        return false;
    }
    forgetAnswer(projectID, audioTrack);
    resetCache(projectID);
    invalidateFormattingCache(projectID, audioTrack, true);

    if (replaceSegments) {
        // A new reply replaces what the track showed before: its text becomes the one segment.
        return saveSegments(projectID, audioTrack, {TimedSentence{text, 0.0, emergencySegmentEnd}});
    }
    // Presence of raw text is enough. Otherwise the text is stored as one segment so that
    // hasValidTranscript still finds content.
    if (store.getRawTranscript(projectID, audioTrack))
        return true;
    debugLog(LogKind::Failure, QStringLiteral("Verification failed: No transcript found in database after saving!"));
    return saveSegments(projectID, audioTrack, {TimedSentence{text, 0.0, emergencySegmentEnd}});
}

// Handles a finished reply for one track. It clears caches, keeps the reply file, skips a recently
// processed reply, then stores segments built from words or falls back to the full text. The
// fallback takes, in order, the text, the words' texts, the utterances' texts, or a placeholder
// sentence.
bool TranscriptManager::saveAndProcessFullTranscript(const QString& projectID, int audioTrack, const QJsonObject& reply)
{
    debugLog(LogKind::Progress, QStringLiteral("Processing completed transcript for project %1, track %2; keys: %3")
                                    .arg(projectID)
                                    .arg(audioTrack)
                                    .arg(reply.keys().join(QStringLiteral(", "))));
    TranscriptDatabase& store = database();
    // Clearing the track's database cache and the project's answers first makes the duplicate
    // check below read fresh data.
    store.resetTranscriptCache(projectID, audioTrack);
    resetCache(projectID);

    // Keeping the reply file is best effort. Processing continues on failure, and the existing
    // reply is kept when this one has no content.
    if (!saveRawTranscriptJSON(projectID, audioTrack, reply))
        debugLog(LogKind::Failure, QStringLiteral("Failed to save raw transcript JSON for project: %1, track %2").arg(projectID).arg(audioTrack));

    // The guard is keyed by the reply's id; a reply without one is never taken for another.
    const QJsonValue idValue = reply.value(QStringLiteral("id"));
    if (idValue.isString() && !idValue.toString().isEmpty()) {
        // The marker is a settings entry per project, track and reply id. Its value is the time
        // the reply was last processed.
        const QString markerKey = QStringLiteral("transcript_processed_%1_%2_%3").arg(projectID).arg(audioTrack).arg(idValue.toString());
        const QVariant marker = settings().value(markerKey);
        const QDateTime now = m_clock->now();
        // Only a stored date-time counts. A negative age, from a clock set back, is not treated as
        // recent.
        if (marker.typeId() == QMetaType::QDateTime) {
            const double age = marker.toDateTime().msecsTo(now) / 1000.0;
            if (age >= 0 && age < duplicateWindow) {
                debugLog(LogKind::Warning, QStringLiteral("This transcript was already processed %1 seconds ago. Skipping to prevent duplication.")
                                               .arg(static_cast<qint64>(age)));
                // A recent duplicate is skipped only while the database still has the track's
                // data. Otherwise processing continues and the marker is rewritten with the
                // current time.
                if (hasValidTranscript(projectID, audioTrack)) {
                    debugLog(LogKind::Success, QStringLiteral("Verified existing transcript data in database."));
                    return true;
                }
                debugLog(LogKind::Warning, QStringLiteral("Previously processed transcript not found in database. Continuing processing."));
            }
        }
        settings().setValue(markerKey, now);
    }

    const QJsonValue textValue = reply.value(QStringLiteral("text"));
    const std::optional<QJsonArray> words = objectArray(reply, QStringLiteral("words"));
    // With no string text, the words' texts are used when they exist. Otherwise the placeholder
    // error sentence is stored, so the track still shows something.
    if (!textValue.isString()) {
        debugLog(LogKind::Warning, QStringLiteral("The 'text' field is missing; reply keys: ") + reply.keys().join(QStringLiteral(", ")));
        if (words && !words->isEmpty()) {
            const QString joined = joinTexts(*words);
            if (!joined.isEmpty())
                return saveFullText(projectID, audioTrack, joined, true);
        }
        return saveFullText(projectID, audioTrack,
                            QStringLiteral("No transcribable audio detected. (Error: Missing transcript text in API response)"), true);
    }

    const QString text = textValue.toString();
    // Whitespace-only text tries the words, then the utterances, then a placeholder. Whichever is
    // chosen replaces the track's segments.
    if (text.trimmed().isEmpty()) {
        log(LogKind::Warning, QStringLiteral("The reply's text is empty"), QStringLiteral("MULTI-TRACK DEBUG"));
        QString chosen;
        if (words && !words->isEmpty())
            chosen = joinTexts(*words);
        const std::optional<QJsonArray> utterances = objectArray(reply, QStringLiteral("utterances"));
        if (chosen.isEmpty() && utterances && !utterances->isEmpty())
            chosen = joinTexts(*utterances);
        if (chosen.isEmpty())
            chosen = QStringLiteral("No speech detected in this audio track.");
        return saveFullText(projectID, audioTrack, chosen, true);
    }

    // The second resetCache below usually falls inside the cooldown started above and is skipped.
    // saveSegments has already forgotten the track's answer, so hasValidTranscript still asks the
    // database afresh.
    if (words && !words->isEmpty()) {
        const QList<TimedSentence> sentences = createSegmentsFromWords(*words);
        if (sentences.isEmpty()) {
            debugLog(LogKind::Warning, QStringLiteral("No segments created from words, falling back to standard transcript"));
        } else {
            const bool saved = saveSegments(projectID, audioTrack, sentences);
            store.resetTranscriptCache(projectID, audioTrack);
            resetCache(projectID);
            if (saved && hasValidTranscript(projectID, audioTrack)) {
                // The full text follows the segments, so nothing of an earlier reply remains.
                if (!store.saveFullTranscript(projectID, audioTrack, text))
                    debugLog(LogKind::Warning, QStringLiteral("Segments saved, but the full text could not be replaced"));
                return true;
            }
            debugLog(LogKind::Warning, saved ? QStringLiteral("Segment save verification failed, trying fallback direct save")
                                             : QStringLiteral("Segment save failed, trying fallback direct save"));
            // When segment saving or its verification fails, the whole text replaces the segments
            // as one segment.
            return saveFullText(projectID, audioTrack, text, true);
        }
    }

    // Also reached when the words array is missing, empty, holds a non-object, or yields no
    // sentences.
    debugLog(LogKind::Info, QStringLiteral("No word-level timestamps found, falling back to standard transcript processing"));
    const bool saved = saveFullText(projectID, audioTrack, text, true);
    store.resetTranscriptCache(projectID, audioTrack);
    resetCache(projectID);
    return saved;
}

// ---------------------------------------------------------------------------------------------
// Reply and backup files, import

bool TranscriptManager::replyHasContent(const QJsonObject& reply)
{
    const QJsonValue text = reply.value(QStringLiteral("text"));
    if (text.isString() && !text.toString().trimmed().isEmpty())
        return true;
    return hasUsableText(objectArray(reply, QStringLiteral("words")))
           || hasUsableText(objectArray(reply, QStringLiteral("utterances")));
}

bool TranscriptManager::saveRawTranscriptJSON(const QString& projectID, int audioTrack, const QJsonObject& reply,
                                              const QString& fileType)
{
    const QString folder = projectFolder(projectID);
    // A missing project folder (the project was deleted) is not made again: nothing is written.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        debugLog(LogKind::Failure, QStringLiteral("Failed to create project directory: the project folder does not exist: ") + folder);
        return false;
    }
    const QString path = QDir(folder).filePath(replyFileName(audioTrack, fileType));
    debugLog(LogKind::Info, QStringLiteral("Will save JSON to file: ") + path);
    // A reply file that already holds a usable reply is never replaced by one that holds nothing.
    if (!replyHasContent(reply) && QFileInfo::exists(path)) {
        const std::optional<QJsonObject> existing = readReply(path, nullptr);
        if (existing && replyHasContent(*existing)) {
            debugLog(LogKind::Warning, QStringLiteral("Reply without content; keeping the stored reply at ") + path);
            return false;
        }
    }
    const QByteArray data = QJsonDocument(reply).toJson(QJsonDocument::Indented);
    QString error;
    if (!writeAtomically(path, data, &error)) {
        debugLog(LogKind::Failure, QStringLiteral("Failed to save %1 JSON: %2").arg(fileType, error));
        return false;
    }
    debugLog(LogKind::Success, QStringLiteral("Successfully saved %1 JSON to: %2 (%3 bytes)").arg(fileType, path).arg(data.size()));
    return true;
}

// Returns nullopt both when no reply file exists and when it cannot be parsed; only the log lines
// tell these apart.
std::optional<QJsonObject> TranscriptManager::loadTranscriptJSON(const QString& projectID, int audioTrack)
{
    const QString path = existingReplyPath(projectID, audioTrack);
    if (path.isEmpty()) {
        debugLog(LogKind::Info, QStringLiteral("No transcript JSON file found for project %1, track %2").arg(projectID).arg(audioTrack),
                 QStringLiteral("EXPORT"));
        return std::nullopt;
    }
    QString error;
    std::optional<QJsonObject> reply = readReply(path, &error);
    if (!reply) {
        debugLog(LogKind::Failure, QStringLiteral("Error loading transcript JSON data: ") + error, QStringLiteral("EXPORT"));
        return std::nullopt;
    }
    debugLog(LogKind::Success, QStringLiteral("Successfully loaded transcript JSON data"), QStringLiteral("EXPORT"));
    return reply;
}

// Succeeds only when the file parses, yields at least one segment and the database saves them. The
// track's answer is forgotten whichever way the save goes, but resetCache is not called.
bool TranscriptManager::importJSONTranscript(const QString& projectID, int audioTrack)
{
    const QString path = existingReplyPath(projectID, audioTrack);
    QString error = QStringLiteral("no reply file");
    const std::optional<QJsonObject> reply = path.isEmpty() ? std::nullopt : readReply(path, &error);
    if (!reply) {
        debugLog(LogKind::Failure, QStringLiteral("Error importing JSON to database: ") + error);
        return false;
    }
    // nullopt means the reply has neither an utterances nor a words array of objects.
    const std::optional<TranscriptSegments> segments = parseUtterances(*reply);
    if (!segments)
        return false;
    debugLog(LogKind::Info, QStringLiteral("Extracted %1 segments from JSON").arg(segments->size()));
    if (segments->isEmpty())
        return false;
    const bool saved = database().saveTranscriptSegments(projectID, audioTrack, *segments);
    forgetAnswer(projectID, audioTrack);
    const qsizetype stored = saved ? segments->size() : 0;
    debugLog(saved ? LogKind::Success : LogKind::Failure,
             QStringLiteral("Imported %1/%2 segments into database").arg(stored).arg(segments->size()));
    return stored > 0;
}

// Entry point for the background work queued by hasValidTranscript; a failure is only logged
// inside the import.
void TranscriptManager::attemptJSONTranscriptImport(const QString& projectID, int audioTrack)
{
    debugLog(LogKind::Progress, QStringLiteral("Attempting to import JSON transcript to database"));
    if (importJSONTranscript(projectID, audioTrack))
        debugLog(LogKind::Success, QStringLiteral("Successfully imported JSON transcript to database"));
}

// Prefers utterances whenever they form an array of objects, even if none of them is usable; the
// words are then never read. Items without a string text or a convertible start and end are
// skipped.
std::optional<TranscriptSegments> TranscriptManager::parseUtterances(const QJsonObject& reply)
{
    auto timed = [](const QJsonObject& item, std::optional<double>& start, std::optional<double>& end) {
        start = AssemblyAITranscript::millisecondsToSeconds(item.value(QStringLiteral("start")));
        end = AssemblyAITranscript::millisecondsToSeconds(item.value(QStringLiteral("end")));
        return item.value(QStringLiteral("text")).isString() && start && end;
    };
    if (const std::optional<QJsonArray> utterances = objectArray(reply, QStringLiteral("utterances"))) {
        TranscriptSegments segments;
        for (const QJsonValue& value : *utterances) {
            const QJsonObject utterance = value.toObject();
            std::optional<double> start;
            std::optional<double> end;
            if (timed(utterance, start, end))
                segments.append(TranscriptSegment(utterance.value(QStringLiteral("text")).toString(), *start, *end));
        }
        return segments;
    }
    const std::optional<QJsonArray> words = objectArray(reply, QStringLiteral("words"));
    if (!words)
        return std::nullopt;
    TranscriptSegments segments;
    QString text;
    double groupStart = 0.0;
    double groupEnd = 0.0;
    for (const QJsonValue& value : *words) {
        const QJsonObject word = value.toObject();
        std::optional<double> start;
        std::optional<double> end;
        if (!timed(word, start, end))
            continue;
        const QString piece = word.value(QStringLiteral("text")).toString();
        if (text.isEmpty())
            groupStart = *start;
        else
            text += QLatin1Char(' ');
        text += piece;
        groupEnd = *end;
        // isPunct also matches commas and other marks, so "Hello," "world." gives two segments,
        // not one.
        const bool punctuated = !piece.isEmpty() && piece.back().isPunct();
        // The length check runs after the word is appended, so a segment can pass 100 characters
        // by its last word.
        if (punctuated || text.size() > 100) {
            segments.append(TranscriptSegment(text, groupStart, groupEnd));
            text.clear();
        }
    }
    if (!text.isEmpty())
        segments.append(TranscriptSegment(text, groupStart, groupEnd));
    return segments;
}

// ---------------------------------------------------------------------------------------------
// Export

QString TranscriptManager::nowDescription() const
{
    // The time is converted to UTC first, which is why the suffix can be fixed at "+0000".
    return m_clock->now().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

// Replaces missing or untimed text, i.e. one line at 0, with sentences built from the reply file's
// words. A track whose only real line starts at 0 is replaced the same way. With estimate set and
// no words array at all, times are spread by character position instead.
std::optional<DisplayLines> TranscriptManager::chooseTimedLines(const QString& projectID, int audioTrack, bool estimate)
{
    std::optional<DisplayLines> lines = getFormattedTranscript(projectID, audioTrack);
    if (!lines || (lines->size() == 1 && lines->first().timestamp == 0.0)) {
        bool foundWords = false;
        if (const std::optional<QJsonObject> reply = loadTranscriptJSON(projectID, audioTrack)) {
            const std::optional<QJsonArray> words = objectArray(*reply, QStringLiteral("words"));
            if (words && !words->isEmpty()) {
                foundWords = true;
                const QList<TimedSentence> sentences = createSegmentsFromWords(*words);
                if (!sentences.isEmpty()) {
                    DisplayLines fromWords;
                    for (const TimedSentence& sentence : sentences)
                        fromWords.append({sentence.text, sentence.start});
                    // Lines are replaced only when the words produced sentences; otherwise the
                    // database's lines are kept.
                    lines = fromWords;
                }
            }
        }
        // Estimation runs only when no usable words array exists. Words that exist but form no
        // sentence keep the earlier lines.
        if (!foundWords && estimate) {
            const std::optional<QString> text = database().getRawTranscript(projectID, audioTrack);
            if (text && !text->isEmpty()) {
                const QStringList sentences = splitIntoSentences(*text);
                if (!sentences.isEmpty()) {
                    const double total = text->size();
                    // The assumed length is the text's length divided by 15, but at least 60
                    // seconds. A 300-character text gives 60 s, so sentences of 100 and 200
                    // characters start at 0 s and 100/300 × 60 = 20 s.
                    const double duration = std::max(60.0, total / 15.0);
                    DisplayLines estimated;
                    qsizetype before = 0;
                    for (const QString& sentence : sentences) {
                        estimated.append({sentence, before / total * duration});
                        // Sentence lengths leave out the separators that total includes, so
                        // estimated times run slightly early.
                        before += sentence.size();
                    }
                    lines = estimated;
                }
            }
        } else if (!foundWords) {
            debugLog(LogKind::Info, QStringLiteral("No AssemblyAI data found, using timestamps from database"), QStringLiteral("EXPORT"));
        }
    }
    return lines;
}

// Sorts a copy by time. It writes a header with the project, track and UTC export time, then one
// "[time] text" paragraph per line.
QString TranscriptManager::timedExportText(const QString& projectID, int audioTrack, const DisplayLines& input) const
{
    DisplayLines lines = input;
    std::stable_sort(lines.begin(), lines.end(), [](const DisplayLine& a, const DisplayLine& b) { return a.timestamp < b.timestamp; });
    QString text = QStringLiteral("# Transcript for Project: %1 - Track: %2\n").arg(projectID).arg(audioTrack);
    text += QStringLiteral("# Exported on: ") + nowDescription() + QStringLiteral("\n\n");
    for (const DisplayLine& line : lines)
        text += QLatin1Char('[') + formatTimestamp(line.timestamp) + QStringLiteral("] ") + line.text + QStringLiteral("\n\n");
    return text;
}

// Builds the export text without writing a file and never estimates times. The raw-text fallback
// comes back without a header.
std::optional<QString> TranscriptManager::formattedTranscriptContent(const QString& projectID, int audioTrack)
{
    log(LogKind::Info, QStringLiteral("[EXPORT] Creating formatted transcript content for project %1, track %2").arg(projectID).arg(audioTrack));
    const std::optional<DisplayLines> lines = chooseTimedLines(projectID, audioTrack, false);
    if (lines && !lines->isEmpty())
        return timedExportText(projectID, audioTrack, *lines);
    const std::optional<QString> text = database().getRawTranscript(projectID, audioTrack);
    if (!text || text->isEmpty()) {
        debugLog(LogKind::Failure, QStringLiteral("No transcript content available to export"), QStringLiteral("EXPORT"));
        return std::nullopt;
    }
    debugLog(LogKind::Info, QStringLiteral("No segmented transcript found, using raw transcript as fallback"), QStringLiteral("EXPORT"));
    return *text;
}

// Unlike formattedTranscriptContent, this allows estimated times and writes the result to a file,
// returning its path.
std::optional<QString> TranscriptManager::exportTranscript(const QString& projectID, int audioTrack)
{
    log(LogKind::Info, QStringLiteral("[EXPORT] Starting transcript export for project %1, track %2").arg(projectID).arg(audioTrack));
    const std::optional<DisplayLines> lines = chooseTimedLines(projectID, audioTrack, true);
    if (lines && !lines->isEmpty()) {
        // The file name uses local time, while the header inside uses UTC.
        const QString stamp = m_clock->now().toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
        return writeExport(QStringLiteral("transcript_%1_track%2_%3.txt").arg(projectID).arg(audioTrack).arg(stamp),
                           timedExportText(projectID, audioTrack, *lines), false);
    }
    const std::optional<QString> text = database().getRawTranscript(projectID, audioTrack);
    if (!text || text->isEmpty()) {
        debugLog(LogKind::Failure, QStringLiteral("No transcript lines available to export"), QStringLiteral("EXPORT"));
        return std::nullopt;
    }
    debugLog(LogKind::Info, QStringLiteral("No segmented transcript found, using raw transcript as fallback"), QStringLiteral("EXPORT"));
    return exportRawTranscript(projectID, audioTrack, *text);
}

std::optional<QString> TranscriptManager::exportRawTranscript(const QString& projectID, int audioTrack, const QString& text)
{
    const QString stamp = m_clock->now().toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString content = QStringLiteral("# Raw Transcript for Project: %1 - Track: %2\n# Exported on: ").arg(projectID).arg(audioTrack)
                            + nowDescription() + QStringLiteral("\n\n") + text;
    // Raw exports get their own "transcript_raw_" name prefix and header line.
    return writeExport(QStringLiteral("transcript_raw_%1_track%2_%3.txt").arg(projectID).arg(audioTrack).arg(stamp), content, true);
}

// Writes into a TranscriptExports folder under the documents directory, creating it when needed.
// It returns the file path, or nullopt on any failure.
std::optional<QString> TranscriptManager::writeExport(const QString& fileName, const QString& text, bool raw)
{
    const QString documents = m_deps.documentsDirectory ? m_deps.documentsDirectory()
                                                        : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) {
        debugLog(LogKind::Failure, QStringLiteral("Could not access documents directory"), QStringLiteral("EXPORT"));
        return std::nullopt;
    }
    const QString folder = QDir(documents).filePath(QStringLiteral("TranscriptExports"));
    // An empty path means ProjectPath rejected the name, and the write is refused.
    const QString path = ProjectPath::entry(folder, fileName);
    // The preset message covers a rejected path and a failed mkpath; writeAtomically replaces it
    // with its own reason.
    QString error = QStringLiteral("cannot create ") + folder;
    if (path.isEmpty() || !QDir().mkpath(folder) || !writeAtomically(path, text.toUtf8(), &error)) {
        debugLog(LogKind::Failure, (raw ? QStringLiteral("Failed to export raw transcript: ") : QStringLiteral("Failed to export transcript: ")) + error,
                 QStringLiteral("EXPORT"));
        return std::nullopt;
    }
    debugLog(LogKind::Success,
             (raw ? QStringLiteral("Successfully exported raw transcript to: ") : QStringLiteral("Successfully exported transcript to: ")) + path,
             QStringLiteral("EXPORT"));
    return path;
}

// ---------------------------------------------------------------------------------------------
// Renames and deletion

void TranscriptManager::resetDatabaseConnections(const QString& projectID)
{
    // Clears the project's answers directly, so the reset cooldown cannot skip it.
    log(LogKind::Security, QStringLiteral("Resetting database connections for project: ") + projectID, QStringLiteral("TRANSCRIPT-MANAGER"));
    removeProjectAnswers(projectID);
    database().resetConnections(projectID);
}

// Both ids get a cache reset, but either may be skipped by its cooldown. The database's result is
// returned unchanged.
bool TranscriptManager::updateProjectID(const QString& oldProjectID, const QString& newProjectID)
{
    log(LogKind::Progress, QStringLiteral("Updating project ID in database from %1 to %2").arg(oldProjectID, newProjectID));
    const bool result = database().updateProjectID(oldProjectID, newProjectID);
    resetCache(oldProjectID);
    resetCache(newProjectID);
    return result;
}

} // namespace zelvora
