/*
 * Runs the relink dialog's two background jobs: checking a picked video against the project's
 * recorded metadata, and writing the new path, bookmark, size and length into that metadata. Both
 * report back on the GUI thread. Every platform call goes through the Dependencies functions,
 * which the constructor fills with defaults, so each one can be replaced. Each check carries a
 * generation number so that only the latest answer is shown, while a relink shares a RelinkRun
 * with its worker so that a cancel and the worker's write settle their race through one atomic
 * exchange. State changes reach the view only through setVerdict and endRelink, via changed,
 * succeeded and cancelled.
 */
#include "playback/VideoRelinkModel.h"

#include "platform/GuiThread.h"
#include "platform/Log.h"
#include "platform/SecurityBookmark.h"
#include "platform/WaitingWork.h"
#include "playback/VideoRelinkCheck.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectMetadata.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>

#include <atomic>
#include <cmath>

namespace zelvora {

// Held both by m_relink and by the worker's closure, so the worker can still read stage after a
// cancel has dropped the model's reference.
struct VideoRelinkModel::RelinkRun {
    enum Stage { reading, stopped, writing };
    // Moves from `reading` to `stopped` (a cancel, on the GUI thread) or to `writing` (the
    // worker, just before it writes), whichever comes first.
    std::atomic<int> stage = reading;
    bool cancelRequested = false; // GUI thread only: a cancel that came once the write had begun
};

VideoRelinkModel::VideoRelinkModel(ProjectManager::Project project, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_project(std::move(project))
    , m_deps(std::move(dependencies))
{
    // Any dependency left empty gets its default here, so the rest of the file calls each function
    // without checking it.
    if (!m_deps.projectFolder)
        m_deps.projectFolder = [](const QString& name) {
            return ProjectDirectoryManager::shared().getProjectDirectory(name, "VideoRelinkView");
        };
    if (!m_deps.probe)
        m_deps.probe = [](const QString& path) { return MediaProbe::probe(path); };
    if (!m_deps.createBookmark)
        m_deps.createBookmark = [](const QString& path, QString* error) {
            return SecurityBookmark::create(path, SecurityBookmark::Scope::ReadOnly, error);
        };
    if (!m_deps.startAccessing)
        m_deps.startAccessing = [](const QString& path) { return SecurityBookmark::startAccessing(path); };
    if (!m_deps.stopAccessing)
        m_deps.stopAccessing = [](const QString& path) { SecurityBookmark::stopAccessing(path); };
    if (!m_deps.reloadProjects)
        m_deps.reloadProjects = [] { ProjectManager::shared().loadProjects(); };
    if (!m_deps.runInBackground)
        m_deps.runInBackground = [](std::function<void()> work) { runWaitingWork(std::move(work)); };
}

VideoRelinkModel::VideoRelinkModel(ProjectManager::Project project, QObject* parent)
    : VideoRelinkModel(std::move(project), Dependencies{}, parent)
{
}

bool VideoRelinkModel::canRelink() const
{
    // A warning or even a pending verdict still allows a relink; only an invalid verdict, a check
    // under way or a relink in progress blocks it.
    return m_selectedPath && m_validationStatus != ValidationStatus::invalid && !m_isProcessing && !m_isChecking;
}

QString VideoRelinkModel::statusSymbol(ValidationStatus status)
{
    // pending shares the invalid symbol because both fall through to the final return.
    switch (status) {
    case ValidationStatus::valid: return QStringLiteral("checkmark.circle.fill");
    case ValidationStatus::warning: return QStringLiteral("exclamationmark.triangle.fill");
    case ValidationStatus::pending:
    case ValidationStatus::invalid: break;
    }
    return QStringLiteral("xmark.circle.fill");
}

void VideoRelinkModel::setVerdict(ValidationStatus status, const QString& message)
{
    m_validationStatus = status;
    m_validationMessage = message;
    emit changed();
}

void VideoRelinkModel::handleFileSelection(const QStringList& paths, const QString& error)
{
    // A picker error becomes an invalid verdict but keeps the previous selection, and an empty
    // list (the picker was closed) changes nothing at all.
    if (!error.isEmpty()) {
        setVerdict(ValidationStatus::invalid, QStringLiteral("Error selecting file: ") + error);
        return;
    }
    if (paths.isEmpty())
        return;
    const QString path = paths.first();
    // Whether access was granted is captured here, so stopAccessing later runs only for a grant
    // that actually happened.
    const bool granted = m_deps.startAccessing(path);
    m_selectedPath = path;
    // Access is held until the check has read the file.
    startCheck(path, [granted, path, stop = m_deps.stopAccessing] {
        if (granted)
            stop(path);
    });
}

void VideoRelinkModel::validateSelectedFile(const QString& path)
{
    // No access is taken here, so nothing needs releasing afterwards, and m_selectedPath is left
    // as it is.
    startCheck(path, {});
}

void VideoRelinkModel::startCheck(const QString& path, std::function<void()> afterwards)
{
    // Each new check bumps the generation, and an answer carrying an older number is discarded.
    // For example, picking A and then B gives generations 1 and 2, so A's late verdict never
    // shows.
    const int generation = ++m_checkGeneration;
    m_isChecking = true;
    setVerdict(ValidationStatus::pending, QStringLiteral("Validating file..."));
    // The worker may outlive the model, so it holds a QPointer that is checked on the GUI thread
    // before any member is touched.
    QPointer<VideoRelinkModel> self(this);
    // Everything the worker needs is copied into the closure, so it reads no member of the model
    // from the background thread.
    m_deps.runInBackground([self, generation, path, probe = m_deps.probe, projectFolder = m_deps.projectFolder,
                            name = m_project.name, afterwards = std::move(afterwards)] {
        const QFileInfo info(path);
        Verdict verdict;
        if (path.isEmpty() || !info.exists() || !info.isFile()) {
            verdict = {ValidationStatus::invalid, QStringLiteral("File does not exist or is not accessible.")};
        } else {
            // An empty folder yields an empty metadata path, which check reports as a warning
            // rather than as invalid.
            const QString folder = projectFolder(name);
            verdict = check(probe(path), folder.isEmpty() ? QString() : ProjectMetadata::pathInFolder(folder));
        }
        runOnGuiThread([self, generation, verdict, afterwards] {
            // This runs before the staleness test, so access granted for an older pick, or for a
            // model that is gone, is still released.
            if (afterwards)
                afterwards();
            if (!self || generation != self->m_checkGeneration)
                return;
            self->m_isChecking = false;
            self->setVerdict(verdict.status, verdict.message);
        });
    });
}

VideoRelinkModel::Verdict VideoRelinkModel::check(const MediaProbe::Result& probe, const QString& metadataPath)
{
    // A failed probe is treated the same as a file without video.
    if (!probe.ok || !probe.hasVideo)
        return {ValidationStatus::invalid, QStringLiteral("Selected file does not contain video tracks.")};
    if (metadataPath.isEmpty() || !QFileInfo::exists(metadataPath)) {
        return {ValidationStatus::warning,
                QStringLiteral("Original video metadata not found. The file appears to be a valid video, but we "
                               "cannot verify if it matches the original.")};
    }
    const std::optional<QJsonObject> object = ProjectMetadata::read(metadataPath);
    if (!object) {
        return {ValidationStatus::warning,
                QStringLiteral("Could not compare with original video metadata. The file appears to be a valid "
                               "video, but we cannot verify if it matches the original.")};
    }
    // A negative probe size means the size is unknown, and issues then reports that the sizes
    // could not be compared.
    const std::optional<qint64> size = probe.fileSize >= 0 ? std::optional<qint64>(probe.fileSize) : std::nullopt;
    // A missing length becomes NaN, which durationIssue never reports as a difference.
    const double duration = probe.duration.value_or(std::nan(""));
    const QStringList issues = VideoRelinkCheck::issues(VideoRelinkCheck::recordedValues(*object), size,
                                                        QStringLiteral("the file's size cannot be read"), duration);
    // Issues only downgrade the verdict to warning, never to invalid, so canRelink still allows
    // the relink.
    return {issues.isEmpty() ? ValidationStatus::valid : ValidationStatus::warning, VideoRelinkCheck::issuesMessage(issues)};
}

void VideoRelinkModel::relinkVideo(const QString& path)
{
    m_isProcessing = true;
    emit changed();
    // Access is requested on the GUI thread and released there once the worker has finished,
    // whatever the outcome.
    const bool granted = m_deps.startAccessing(path);
    auto run = std::make_shared<RelinkRun>();
    // Storing the run marks it as current; a later relink replaces it and a cancel clears it, so
    // an older run's report is ignored.
    m_relink = run;

    QPointer<VideoRelinkModel> self(this);
    // The dependencies are copied whole, so the worker never reads m_deps, which belongs to the
    // GUI thread.
    m_deps.runInBackground([self, run, path, granted, deps = m_deps, name = m_project.name] {
        QString error;
        bool ok = false;
        bool cancelled = false;
        // The do/while(false) lets each failing step break straight to the shared logging and
        // reporting below, with error holding the reason.
        do {
            const std::optional<QByteArray> bookmark = deps.createBookmark(path, &error);
            if (!bookmark) {
                if (error.isEmpty())
                    error = QStringLiteral("The bookmark of the file could not be made");
                break;
            }
            const MediaProbe::Result probe = deps.probe(path);
            // An unreadable size is written as 0, which sizeIssue later treats as having nothing
            // to compare.
            const qint64 size = probe.fileSize >= 0 ? probe.fileSize : 0;
            const QString folder = deps.projectFolder(name);
            const QString metadata = folder.isEmpty() ? QString() : ProjectMetadata::pathInFolder(folder);
            if (metadata.isEmpty() || !QFileInfo::exists(metadata)) {
                error = QStringLiteral("Metadata file not found");
                break;
            }
            QJsonObject changes{
                {ProjectMetadata::videoPathKey, QFileInfo(path).absoluteFilePath()},
                {ProjectMetadata::bookmarkDataKey, QString::fromLatin1(bookmark->toBase64())},
                {ProjectMetadata::fileSizeKey, size},
            };
            // The length is written only when known and finite; otherwise the recorded value it
            // already holds is kept.
            if (probe.ok && probe.duration && std::isfinite(*probe.duration))
                changes.insert(ProjectMetadata::durationKey, *probe.duration);
            // A cancel that came first keeps the file as it is.
            int expected = RelinkRun::reading;
            // Swapping reading for writing claims the run. If cancel already set it to stopped,
            // the swap fails and nothing is written; once the swap succeeds, cancel can no longer
            // stop the write.
            if (!run->stage.compare_exchange_strong(expected, RelinkRun::writing)) {
                cancelled = true;
                break;
            }
            // Written through a temporary file; every other key keeps its value, and a file that
            // cannot be read or parsed is left as it is.
            if (!ProjectMetadata::update(metadata, changes, &error))
                break;
            ok = true;
        } while (false);

        if (ok)
            logLine(QStringLiteral("DEBUG: ✅ Successfully updated project metadata with new video file"));
        else if (cancelled)
            logLine(QStringLiteral("DEBUG: ⚠️ Relink cancelled before the project metadata was written"));
        else
            logLine(QStringLiteral("DEBUG: ❌ Error updating project metadata: ") + error);

        runOnGuiThread([self, run, ok, cancelled, error, granted, path, stop = deps.stopAccessing,
                        reload = deps.reloadProjects] {
            // Access is released even when the run was cancelled or the model is gone.
            if (granted)
                stop(path);
            if (cancelled)
                return; // the sheet ended when it was cancelled
            // The list follows the file, even when the sheet is gone by now.
            if (ok)
                reload();
            // A destroyed model, or a run that is no longer current, receives no report.
            if (!self || self->m_relink != run)
                return;
            self->endRelink(ok, error);
        });
    });
}

void VideoRelinkModel::endRelink(bool written, const QString& error)
{
    // The flag is read before reset because m_relink is this thread's only reference to the run.
    const bool cancelRequested = m_relink->cancelRequested;
    m_relink.reset();
    m_isProcessing = false;
    // A completed write wins over a cancel that arrived during it, so the sheet's outcome matches
    // the file.
    if (written) {
        emit changed();
        m_hasOutcome = true;
        emit succeeded();
    } else if (cancelRequested) {
        emit changed();
        m_hasOutcome = true;
        emit cancelled();
    } else {
        // A failed write without a cancel request keeps the sheet open with an invalid verdict,
        // while a failure after a cancel request ends as cancelled.
        setVerdict(ValidationStatus::invalid, QStringLiteral("Error relinking file: ") + error);
    }
}

void VideoRelinkModel::cancel()
{
    // With no relink under way, the sheet simply ends as cancelled.
    if (m_relink) {
        int expected = RelinkRun::reading;
        // Winning this swap means the worker has not begun writing and will find stopped; losing
        // it means the write is under way or done.
        if (!m_relink->stage.compare_exchange_strong(expected, RelinkRun::stopped)) {
            // The new file is being written or has been: the relink's end gives the outcome.
            m_relink->cancelRequested = true;
            return;
        }
        m_relink.reset();
        m_isProcessing = false;
        emit changed();
    }
    m_hasOutcome = true;
    emit cancelled();
}

} // namespace zelvora
