/*
 * Keeps the key moments of one project and track for the Key Moments pane: it reads them from the
 * transcript store, follows the queue's key-moment jobs for that track, starts generations and
 * imports, and exports or copies the moments. Each published property changes through a setter
 * that emits its change signal. Background work (store reads, key and transcript checks, imports)
 * runs off the GUI thread and comes back through runOnGuiThread. There, a load counter, the track
 * ID and QPointer guards drop results made stale by a newer load, a track change or the view
 * model's destruction. Each started generation is tracked by a shared Wait that follows its job,
 * and any chunked retry, until resolve runs its callback once.
 */
#include "key_moments_ui/KeyMomentsViewModel.h"

#include "key_moments/KeyMomentsError.h"
#include "key_moments/KeyMomentsService.h"
#include "key_moments_ui/KeyMomentShaping.h"
#include "platform/GuiThread.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "platform/WaitingWork.h"
#include "projects/ProjectManager.h"
#include "queue/QueueService.h"
#include "transcript_store/TranscriptDatabase.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <exception>

namespace zelvora {

namespace {

// Writes one line to the application log; every trace in this file goes through here.
void plain(const QString& line)
{
    logLine(line);
}

// openAI maps to openAI, and every other service value maps to claude.
AIServiceType toAssistantType(KeyMomentsService::AIServiceType type)
{
    return type == KeyMomentsService::AIServiceType::openAI ? AIServiceType::openAI : AIServiceType::claude;
}

// The inverse mapping, with the same fallback to claude for anything that is not openAI.
KeyMomentsService::AIServiceType toServiceType(AIServiceType type)
{
    return type == AIServiceType::openAI ? KeyMomentsService::AIServiceType::openAI : KeyMomentsService::AIServiceType::claude;
}

// The first `limit` user-perceived characters of a text.
QString firstGraphemes(const QString& text, int limit)
{
    // Walks grapheme boundaries so a cut never splits a combining sequence or emoji; position ends
    // at the boundary after the limit-th grapheme, and a limit of 0 gives an empty string.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        // With fewer than limit graphemes the finder runs past the end and returns -1, so the
        // whole text is kept, e.g. limit 3 on "ab" sees boundaries 1, 2, then -1 and returns "ab".
        if (next < 0)
            return text;
        position = next;
        ++count;
    }
    return text.left(position);
}

} // namespace

// One generation waiting for the outcome of its job (or of the chunked retry it queued).
struct KeyMomentsViewModel::Wait {
    // The job whose updates this wait follows; replaced when a chunked retry takes over.
    QUuid jobID;
    GenerationDone done;
    // The queue listener for that job, disconnected on resolve, on retargeting and in the
    // destructor.
    QMetaObject::Connection connection;
    // Set once by resolve, so done runs at most once even if further updates arrive.
    bool resolved = false;
};

// Each null dependency falls back to the shared instance; the service comes from makeService when
// given, else a default one, held in a shared_ptr so background imports can keep their own
// reference.
KeyMomentsViewModel::KeyMomentsViewModel(QString projectID, int trackID, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_projectID(std::move(projectID))
    , m_trackID(trackID)
    , m_deps(std::move(dependencies))
    , m_queue(m_deps.queue ? m_deps.queue : &QueueService::shared())
    , m_database(m_deps.database ? m_deps.database : &TranscriptDatabase::shared())
    , m_settings(m_deps.settings ? m_deps.settings : &SettingsStore::shared())
    , m_notifications(m_deps.notifications ? m_deps.notifications : &NotificationCenter::shared())
    , m_service(m_deps.makeService ? std::shared_ptr<KeyMomentsService>(m_deps.makeService()) : std::make_shared<KeyMomentsService>())
{
    plain(QStringLiteral("KeyMomentsViewModel initialized with projectID: %1, trackID: %2").arg(m_projectID).arg(m_trackID));
    if (auto stored = aiServiceTypeFromRawValue(m_settings->stringValue(KeyMomentsService::aiServiceKey)))
        m_selectedServiceType = *stored;
    loadExpandedSections();
    // The service's own type is what the model list below is built for, so it is applied before
    // updateAvailableModels.
    m_selectedServiceType = toAssistantType(m_service->selectedServiceType());
    updateAvailableModels();
    // Startup order: the extracting state is restored from any job already running, then live job
    // updates are followed, then the stored moments are read.
    checkActiveJob();
    subscribeToJobUpdates();
    loadKeyMoments();
}

KeyMomentsViewModel::~KeyMomentsViewModel()
{
    // Only the job listeners of waiting generations are cut here; their done callbacks are not
    // run.
    for (const auto& wait : m_waits)
        disconnect(wait->connection);
}

// Settings key for this project and track's running job, e.g. project P, track 2 gives
// "active_key_moments_job_P_2".
QString KeyMomentsViewModel::activeJobKey() const
{
    return QStringLiteral("active_key_moments_job_") + m_projectID + QLatin1Char('_') + QString::number(m_trackID);
}

QString KeyMomentsViewModel::expandedSectionsKey() const
{
    return QStringLiteral("expandedSections_") + m_projectID + QLatin1Char('_') + QString::number(m_trackID);
}

// ---------------------------------------------------------------------------------------------
// Published setters: every assignment notifies.

void KeyMomentsViewModel::setKeyMoments(const QList<KeyMomentRow>& rows)
{
    // Each setter assigns and emits even when the value is unchanged, so listeners refresh on
    // every call.
    m_keyMoments = rows;
    emit keyMomentsChanged();
}

void KeyMomentsViewModel::setSections(const QStringList& sections)
{
    m_sections = sections;
    emit sectionsChanged();
}

void KeyMomentsViewModel::setAvailableTags(const QStringList& tags)
{
    m_availableTags = tags;
    emit availableTagsChanged();
}

void KeyMomentsViewModel::setLoading(bool loading)
{
    m_isLoading = loading;
    emit isLoadingChanged();
}

void KeyMomentsViewModel::setErrorMessage(const std::optional<QString>& message)
{
    m_errorMessage = message;
    emit errorMessageChanged();
}

void KeyMomentsViewModel::setLoadingAI(bool loading)
{
    m_isLoadingAI = loading;
    emit isLoadingAIChanged();
}

void KeyMomentsViewModel::setSelectedTags(const QSet<QString>& tags)
{
    m_selectedTags = tags;
    emit selectedTagsChanged();
}

void KeyMomentsViewModel::setSelectedServiceType(AIServiceType type)
{
    m_selectedServiceType = type;
    emit selectedServiceTypeChanged();
}

void KeyMomentsViewModel::setExpandedSections(const QSet<QString>& titles)
{
    m_expandedSections = titles;
    emit expandedSectionsChanged();
}

void KeyMomentsViewModel::setShowingContextSheet(bool showing)
{
    m_isShowingContextSheet = showing;
    emit isShowingContextSheetChanged();
}

void KeyMomentsViewModel::setUserContext(const QString& text)
{
    m_userContext = text;
    emit userContextChanged();
}

// ---------------------------------------------------------------------------------------------
// Following the queue

void KeyMomentsViewModel::setSeekCallback(SeekCallback callback)
{
    plain(QStringLiteral("KeyMomentsViewModel: Setting seek callback"));
    m_onSeekTo = std::move(callback);
    // Marks the callback as set explicitly; updateTrack reads this flag to decide whether to
    // restore it.
    m_callbackIsSet = true;
}

void KeyMomentsViewModel::checkActiveJob()
{
    const QString stored = m_settings->stringValue(activeJobKey());
    const QUuid storedID = QUuid::fromString(stored);
    const QList<QueuedJobPtr> active = m_queue->activeJobs();
    // An empty or unparsable stored value yields a null UUID and goes straight to the scan by
    // project and track below.
    if (!stored.isEmpty() && !storedID.isNull()) {
        plain(QStringLiteral("🔍 Found stored job ID: %1 for project %2, track %3").arg(stored, m_projectID).arg(m_trackID));
        const auto it = std::find_if(active.begin(), active.end(), [&](const QueuedJobPtr& job) { return job->id == storedID; });
        if (it != active.end()) {
            plain(QStringLiteral("🔍 Job is still active in queue with status: ") + (*it)->status().toString());
            setLoadingAI(true);
            return;
        }
        plain(QStringLiteral("🔍 Job is no longer active in queue, removing stored ID"));
        // The stale ID is dropped so later checks do not look for it again; the scan below may
        // still find a matching job.
        m_settings->remove(activeJobKey());
    }
    // This method only ever turns the extracting state on; it never clears it.
    for (const QueuedJobPtr& job : active) {
        if (job->type == JobType::keyMoments && job->projectID == m_projectID && job->trackID == m_trackID) {
            plain(QStringLiteral("🔍 Found active key moments job for project %1, track %2").arg(m_projectID).arg(m_trackID));
            setLoadingAI(true);
            return;
        }
    }
}

void KeyMomentsViewModel::subscribeToJobUpdates()
{
    // Every queue update reaches this lambda; only key-moment jobs for the current project and
    // track go on. m_trackID is read at call time, so after updateTrack the filter follows the new
    // track.
    connect(m_queue, &QueueService::jobUpdated, this, [this](const QueuedJobPtr& job) {
        if (job && job->type == JobType::keyMoments && job->projectID == m_projectID && job->trackID == m_trackID)
            handleJobUpdate(job);
    });
}

void KeyMomentsViewModel::handleJobUpdate(const QueuedJobPtr& job)
{
    const JobStatus status = job->status();
    plain(QStringLiteral("📣 Received job update for project %1, track %2: ").arg(m_projectID).arg(m_trackID) + status.toString());
    // Three outcomes: an active job stores its ID (without braces, upper case) and shows
    // extracting; a failed one shows the status error; anything else counts as finished and
    // reloads the moments from the store.
    if (status.isActive()) {
        m_settings->setValue(activeJobKey(), job->id.toString(QUuid::WithoutBraces).toUpper());
        setLoadingAI(true);
    } else if (status.isFailed()) {
        setLoadingAI(false);
        setErrorMessage(status.error());
        m_settings->remove(activeJobKey());
    } else {
        setLoadingAI(false);
        m_settings->remove(activeJobKey());
        loadKeyMoments();
    }
}

// ---------------------------------------------------------------------------------------------
// Sections and models

void KeyMomentsViewModel::saveExpandedSections()
{
    // The set is saved as a string list whose order follows QSet iteration and carries no meaning.
    const QStringList titles(m_expandedSections.begin(), m_expandedSections.end());
    m_settings->setValue(expandedSectionsKey(), titles);
    plain(QStringLiteral("🔖 [SECTIONS] Saved %1 expanded sections for project %2, track %3")
              .arg(titles.size()).arg(m_projectID).arg(m_trackID));
}

void KeyMomentsViewModel::loadExpandedSections()
{
    const QVariant value = m_settings->value(expandedSectionsKey());
    // Accepts only a list in which every element is a string; any other stored value, or none,
    // leaves the set empty.
    bool allStrings = value.isValid() && (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList);
    QSet<QString> titles;
    if (allStrings) {
        for (const QVariant& element : value.toList()) {
            // One non-string element rejects the whole list rather than keeping the strings before
            // it.
            if (element.typeId() != QMetaType::QString) {
                allStrings = false;
                break;
            }
            titles.insert(element.toString());
        }
    }
    if (allStrings) {
        setExpandedSections(titles);
        plain(QStringLiteral("🔖 [SECTIONS] Loaded %1 expanded sections for project %2, track %3")
                  .arg(titles.size()).arg(m_projectID).arg(m_trackID));
    } else {
        plain(QStringLiteral("🔖 [SECTIONS] No saved expanded sections found"));
        setExpandedSections({});
    }
}

void KeyMomentsViewModel::toggleSection(const QString& title)
{
    // remove returns false when the title is absent, so it is added instead; the result is saved
    // at once.
    QSet<QString> titles = m_expandedSections;
    if (!titles.remove(title))
        titles.insert(title);
    setExpandedSections(titles);
    saveExpandedSections();
}

void KeyMomentsViewModel::updateAvailableModels()
{
    QList<AIModel> models;
    for (const KeyMomentsService::Model& model : m_service->getAvailableModels())
        models.append(AIModel{model.first, model.second, m_selectedServiceType});
    const QString current = m_service->getCurrentModel();
    m_availableModels = models;
    emit availableModelsChanged();
    // With no models the previous selection is kept and selectedModelChanged is not emitted.
    if (models.isEmpty())
        return;
    const auto it = std::find_if(models.begin(), models.end(), [&](const AIModel& m) { return m.id == current; });
    // Prefers the service's current model; if it is not listed, the first model is chosen, e.g.
    // current "x" with models [a, b] selects a.
    m_selectedModel = it != models.end() ? *it : models.first();
    emit selectedModelChanged();
}

void KeyMomentsViewModel::setModel(const AIModel& model)
{
    // A model of another service family is not passed to the service and leaves the selection as
    // it was.
    if (model.serviceType != m_selectedServiceType)
        return;
    m_service->setModel(model.id);
    m_selectedModel = model;
    emit selectedModelChanged();
}

void KeyMomentsViewModel::chooseServiceType(AIServiceType type)
{
    // The service switches first so the model list rebuilt below comes from the new type.
    m_service->setServiceType(toServiceType(type));
    setSelectedServiceType(type);
    updateAvailableModels();
}

// ---------------------------------------------------------------------------------------------
// Loading

void KeyMomentsViewModel::loadKeyMoments()
{
    setLoading(true);
    setErrorMessage(std::nullopt);
    plain(QStringLiteral("Starting to load key moments for project: %1, track: %2").arg(m_projectID).arg(m_trackID));
    // Each load takes a new number; m_latestLoad is shared with the background task so it can tell
    // whether a newer load has started.
    const quint64 load = ++m_loadCounter;
    m_latestLoad->store(load);
    const int track = m_trackID;
    // The first load of a project and track starts from fresh connections.
    const bool resetFirst = m_lastLoadedProject != m_projectID || m_lastLoadedTrack != track;
    m_lastLoadedProject = m_projectID;
    m_lastLoadedTrack = track;
    // The count and the reads wait for the store and grow with the moments: they run on the
    // store's own queue (after whatever was queued there before, such as a close of its
    // connections), and the result is applied on a later turn of the GUI thread, unless another
    // load has started meanwhile.
    QPointer<KeyMomentsViewModel> self(this);
    m_database->databaseQueue().post([self, database = m_database, projectID = m_projectID, track, load, resetFirst,
                                       latest = m_latestLoad] {
        if (resetFirst) {
            plain(QStringLiteral("Project or track changed, resetting connections"));
            database->resetConnections(projectID);
        }
        // Checked after the reset, so a superseded load still does the reset its project or track
        // change needed, but skips the reads.
        if (latest->load() != load)
            return; // a newer load has taken over: it reads for itself
        const std::optional<qint64> count = database->countKeyMoments(projectID, track);
        plain(QStringLiteral("hasKeyMoments check returned: ") + (count.value_or(0) > 0 ? QStringLiteral("true") : QStringLiteral("false")));
        std::optional<QList<KeyMomentRow>> rows;
        // No count means a read failure and rows stay nullopt; zero gives an empty list without a
        // second read; otherwise the rows are fetched and may still come back nullopt.
        if (!count) {
            plain(QStringLiteral("Could not count key moments for project: %1, track: %2").arg(projectID).arg(track));
        } else if (*count == 0) {
            plain(QStringLiteral("No key moments found for project: %1, track: %2").arg(projectID).arg(track));
            rows = QList<KeyMomentRow>();
        } else {
            rows = database->getKeyMoments(projectID, track);
            if (rows)
                plain(QStringLiteral("Successfully got %1 key moments").arg(rows->size()));
            else
                plain(QStringLiteral("getKeyMoments returned nil"));
        }
        // applyLoad drops the result if another load or a track change came first.
        runOnGuiThread(self, [self, load, track, rows] { self->applyLoad(load, track, rows); });
    });
}

void KeyMomentsViewModel::reloadKeyMoments()
{
    // Both go to the store's queue: the reads run behind the close.
    m_database->closeAllConnections();
    loadKeyMoments();
}

void KeyMomentsViewModel::applyLoad(quint64 load, int track, std::optional<QList<KeyMomentRow>> rows)
{
    // Only the newest load for the current track applies, e.g. with loads 3 and 4 started, result
    // 3 arriving while the counter is 4 is dropped.
    if (load != m_loadCounter || track != m_trackID)
        return;
    // nullopt, from a failed count or read, clears everything and shows an error; an empty list is
    // a valid result with no moments.
    if (!rows) {
        setKeyMoments({});
        setSections({});
        setAvailableTags({});
        setLoading(false);
        setErrorMessage(QStringLiteral("Failed to load key moments"));
        return;
    }
    setKeyMoments(*rows);
    setSections(KeyMomentShaping::sectionOrder(*rows));
    setAvailableTags(KeyMomentShaping::collectAvailableTags(*rows));
    setLoading(false);
}

QList<VideoKeyMoment> KeyMomentsViewModel::filteredMoments(const QString& sectionTitle) const
{
    return KeyMomentShaping::momentsOfSection(m_keyMoments, sectionTitle, m_selectedTags);
}

void KeyMomentsViewModel::seekTo(double seconds)
{
    plain(QStringLiteral("KeyMomentsViewModel: Seeking to time ") + QString::number(seconds));
    // Without a callback, the seek goes out as a notification carrying the seconds under the key
    // "time".
    if (m_onSeekTo) {
        plain(QStringLiteral("KeyMomentsViewModel: Calling seekCallback with time ") + QString::number(seconds));
        m_onSeekTo(seconds);
        return;
    }
    plain(QStringLiteral("KeyMomentsViewModel: ERROR - onSeekTo callback is not set, trying fallback"));
    plain(QStringLiteral("KeyMomentsViewModel: Posting notification for seeking"));
    m_notifications->post(seekNotificationName(), {{QStringLiteral("time"), seconds}});
}

// ---------------------------------------------------------------------------------------------
// Generation

QString KeyMomentsViewModel::resolveProjectName() const
{
    // An injected lookup wins; otherwise the ID is matched against each project's upper-case UUID
    // without braces or its name, and the ID itself is the fallback.
    if (m_deps.projectName)
        return m_deps.projectName(m_projectID);
    for (const ProjectManager::Project& project : ProjectManager::shared().projects()) {
        if (project.id.toString(QUuid::WithoutBraces).toUpper() == m_projectID || project.name == m_projectID)
            return project.name;
    }
    return m_projectID;
}

int KeyMomentsViewModel::runAlert(const AlertSpec& alert) const
{
    // -1 without an alert presenter matches no button index, so callers take their decline path.
    return m_deps.desktop.alerts ? m_deps.desktop.alerts->runModal(alert) : -1;
}

bool KeyMomentsViewModel::generateKeyMoments(GenerationDone done)
{
    // Only one generation at a time: a call while extracting reports false at once, both through
    // done and the return value.
    if (m_isLoadingAI) {
        if (done)
            done(false);
        return false;
    }

    // The extracting state shows while the checks run.
    setLoadingAI(true);
    // The moments are asked of OpenRouter with its one key, whichever model family is chosen.
    const QString missingKey = QStringLiteral("OpenRouter API key is missing. Please add your API key in settings.");
    const QString projectID = m_projectID;
    const int trackID = m_trackID;
    const QString context = m_userContext;
    QPointer<KeyMomentsViewModel> self(this);
    // The key lookup and transcript check may block, so they run as waiting work; their results
    // come back to the GUI thread before any state changes.
    runWaitingWork(
        [self, keyCheck = m_service->keyCheck(), transcriptCheck = transcriptCheck(), missingKey, projectID, trackID,
         context, done = std::move(done)]() mutable {
            const APIKeyLookup::Outcome key = keyCheck();
            const bool hasKey = key == APIKeyLookup::Outcome::found;
            // Short-circuits: without a key the transcript is never checked and hasTranscript
            // stays false.
            const bool hasTranscript = hasKey && transcriptCheck();
            // A keyring that did not give the key is not a missing key: the user unlocks it and
            // tries again, never enters a key that is stored.
            const std::optional<QString> keyRefusal = hasKey ? std::nullopt
                                                     : key == APIKeyLookup::Outcome::unreadable
                                                         ? std::optional<QString>(APIKeyLookup::unreadableMessage())
                                                         : std::optional<QString>(missingKey);
            runOnGuiThread([self, keyRefusal, hasTranscript, projectID, trackID, context,
                            done = std::move(done)]() mutable {
                // The captured IDs are compared with the current ones, so a track or project
                // change during the checks ends the attempt with done(false).
                if (!self || self->m_trackID != trackID || self->m_projectID != projectID) {
                    // The pane went, or moved to another track, while the checks ran.
                    if (done)
                        done(false);
                    return;
                }
                self->queueGeneration(keyRefusal, hasTranscript, context, std::move(done));
            });
        });
    // True only means the attempt started; its outcome arrives later through done.
    return true;
}

void KeyMomentsViewModel::queueGeneration(const std::optional<QString>& keyRefusal, bool hasTranscript,
                                          const QString& context, GenerationDone done)
{
    // refuse clears the extracting state that generateKeyMoments set and reports false.
    auto refuse = [&](const QString& message) {
        setErrorMessage(message);
        setLoadingAI(false);
        if (done)
            done(false);
    };
    // A key problem is reported first; with no key hasTranscript is false anyway, so the key
    // message is the one shown.
    if (keyRefusal)
        return refuse(*keyRefusal);
    if (!hasTranscript)
        return refuse(QStringLiteral("No transcript found. Please transcribe the audio first."));

    setErrorMessage(std::nullopt);
    const QueuedJobPtr job = m_queue->addKeyMomentsJob(m_projectID, m_trackID, resolveProjectName(), context);
    // The context is cleared once the job is queued.
    setUserContext(QString());
    // Stored so a later checkActiveJob, for example from a reopened pane, finds the running job.
    m_settings->setValue(activeJobKey(), job->uuidString());
    auto wait = std::make_shared<Wait>();
    wait->done = std::move(done);
    // m_waits holds the wait alongside the listener's copy until resolve removes it.
    m_waits.push_back(wait);
    followGeneration(wait, job);
}

void KeyMomentsViewModel::followGeneration(std::shared_ptr<Wait> wait, QueuedJobPtr job)
{
    // Drops the listener for any previous job first, so a retargeted wait hears only the new job.
    disconnect(wait->connection);
    wait->jobID = job->id;
    // The wait's jobID is read on each update, so the listener follows whichever job the wait
    // currently targets.
    wait->connection = connect(m_queue, &QueueService::jobUpdated, this, [this, wait](const QueuedJobPtr& updated) {
        if (updated && updated->id == wait->jobID)
            handleGenerationUpdate(wait, updated);
    });
    // A job that already ended before we listened (a duplicate standing in for it) is handled now.
    if (job->status().isTerminal())
        handleGenerationUpdate(wait, job);
}

void KeyMomentsViewModel::handleGenerationUpdate(std::shared_ptr<Wait> wait, QueuedJobPtr job)
{
    // A resolved wait ignores late updates.
    if (wait->resolved)
        return;
    const JobStatus status = job->status();
    if (status.isCompleted()) {
        resolve(wait, true);
        return;
    }
    // Updates that are neither completed nor failed keep waiting.
    if (!status.isFailed())
        return;
    // The pane has moved to another track: this job's outcome is not the pane's to show.
    if (job->trackID != m_trackID || job->projectID != m_projectID) {
        resolve(wait, false);
        return;
    }
    const QString error = status.error();
    // Errors mentioning the context window or context length offer a chunked retry; button 0
    // accepts, and any other answer, including -1 with no presenter, cancels.
    if (error.contains(QStringLiteral("context window")) || error.contains(QStringLiteral("context length"))) {
        AlertSpec alert;
        alert.style = AlertSpec::Style::warning;
        alert.messageText = QStringLiteral("Transcript Too Large");
        alert.informativeText = QStringLiteral("The transcript is too large for the AI's context window. Would you like to process it in chunks instead?");
        alert.buttons = {QStringLiteral("Process in Chunks"), QStringLiteral("Cancel")};
        if (runAlert(alert) == 0) {
            setLoadingAI(true);
            // Chunking is switched on in the service before the retry is queued.
            m_service->setUseChunking(true);
            const QueuedJobPtr retry = m_queue->addKeyMomentsJob(m_projectID, m_trackID, resolveProjectName(), m_userContext);
            m_settings->setValue(activeJobKey(), retry->uuidString());
            // The wait now follows the retry and ends with its outcome.
            followGeneration(wait, retry);
            return;
        }
        setErrorMessage(QStringLiteral("Operation cancelled by user."));
        m_settings->remove(activeJobKey());
        setLoadingAI(false);
        resolve(wait, false);
        return;
    }
    setErrorMessage(error);
    m_settings->remove(activeJobKey());
    setLoadingAI(false);
    resolve(wait, false);
}

void KeyMomentsViewModel::resolve(std::shared_ptr<Wait> wait, bool completed)
{
    // The first call marks the wait, cuts its listener and removes it from m_waits before done
    // runs, so done sees this wait already gone.
    if (wait->resolved)
        return;
    wait->resolved = true;
    disconnect(wait->connection);
    m_waits.erase(std::remove(m_waits.begin(), m_waits.end(), wait), m_waits.end());
    if (wait->done)
        wait->done(completed);
}

void KeyMomentsViewModel::extractWithUserContext()
{
    setShowingContextSheet(false);
    QString context = m_userContext.trimmed();
    // Trimmed, then cut to maxContextLength graphemes, e.g. "  hello " with a limit of 3 becomes
    // "hel".
    context = firstGraphemes(context, maxContextLength);
    setUserContext(context);
    // Generation starts on a later turn of the event loop, after this call and the sheet change
    // have returned.
    QMetaObject::invokeMethod(this, [this] { generateKeyMoments(); }, Qt::QueuedConnection);
}

void KeyMomentsViewModel::extractWithoutContext()
{
    setShowingContextSheet(false);
    setUserContext(QString());
    QMetaObject::invokeMethod(this, [this] { generateKeyMoments(); }, Qt::QueuedConnection);
}

std::function<bool()> KeyMomentsViewModel::transcriptCheck() const
{
    // Captures copies of everything it needs, so the returned check can run on another thread
    // without touching the view model.
    return [formatted = m_deps.formattedTranscript, database = m_database, projectID = m_projectID, trackID = m_trackID] {
        std::optional<TranscriptLineSource::DisplayLines> lines;
        if (formatted)
            lines = formatted(projectID, trackID);
        // Two or more formatted lines count as a transcript; otherwise a raw transcript in the
        // store is enough, e.g. one formatted line plus a stored raw transcript still returns
        // true.
        if (lines && lines->size() >= 2) {
            plain(QStringLiteral("Using %1 existing transcript lines with timestamps").arg(lines->size()));
            return true;
        }
        if (database->getRawTranscript(projectID, trackID)) {
            if (lines)
                plain(QStringLiteral("No timestamp data available, creating formatted transcript with estimated timestamps"));
            return true;
        }
        return false;
    };
}

void KeyMomentsViewModel::transcriptForAI(std::function<void(bool)> answer)
{
    // answer runs on the GUI thread, and only while the view model still exists.
    QPointer<KeyMomentsViewModel> self(this);
    runWaitingWork([self, check = transcriptCheck(), answer = std::move(answer)] {
        const bool found = check();
        runOnGuiThread([self, found, answer] {
            if (self && answer)
                answer(found);
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Import, tags, track

std::optional<QString> KeyMomentsViewModel::responseFileProblem(const QList<QUrl>& files)
{
    // Checks in order: exactly one file, a local path that exists, not a folder, and a MIME type
    // inheriting text/plain; the first failure's message is returned.
    if (files.size() != 1)
        return QStringLiteral("Import one AI response file at a time.");
    const QUrl& file = files.first();
    // A non-local URL becomes an empty path and is reported as not found.
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return QStringLiteral("The file could not be found.");
    if (info.isDir())
        return QStringLiteral("\"%1\" is a folder, not a text file.").arg(info.fileName());
    if (!QMimeDatabase().mimeTypeForFile(info).inherits(QStringLiteral("text/plain")))
        return QStringLiteral("\"%1\" is not a text file.").arg(info.fileName());
    return std::nullopt;
}

void KeyMomentsViewModel::importAIResponseFile()
{
    // Without a file chooser, or when the choice is cancelled or empty, nothing happens.
    if (!m_deps.desktop.chooseResponseFile)
        return;
    const std::optional<QUrl> file = m_deps.desktop.chooseResponseFile();
    if (!file || file->isEmpty())
        return;
    importResponseFiles({*file});
}

bool KeyMomentsViewModel::importResponseFiles(const QList<QUrl>& files)
{
    // One import or extraction at a time: both replace the track's moments.
    if (m_isLoadingAI)
        return false;
    // A bad file is reported without changing the loading state.
    if (const std::optional<QString> problem = responseFileProblem(files)) {
        setErrorMessage(QStringLiteral("Error importing file: ") + *problem);
        return false;
    }
    const QUrl file = files.first();
    setLoadingAI(true);
    setErrorMessage(std::nullopt);
    // Reading, parsing and storing grow with the file and wait for the disk and the database: they
    // run on the waiting-work pool, and the outcome is handed back to the GUI thread.
    QPointer<KeyMomentsViewModel> self(this);
    // The service shared_ptr is copied into the task, so the task keeps its own reference even if
    // the view model is destroyed mid-import.
    runWaitingWork([self, service = m_service, file, projectID = m_projectID, track = m_trackID]() mutable {
        std::optional<QString> error;
        // Service errors keep their own description; parser and standard errors get the "Error
        // importing file: " prefix.
        try {
            const QString text = KeyMomentsService::loadAIResponseFromFile(file);
            service->saveInputTranscript(
                QStringLiteral("--- This is a placeholder input file for an existing AI response ---\n\n"
                               "The original transcript sent to the AI was not saved because this feature was added later.\n\n"
                               "See the corresponding response file with the same timestamp."),
                projectID, track);
            service->parseAIResponse(text, projectID, track);
        } catch (const KeyMomentsError& e) {
            error = e.errorDescription();
        } catch (const KeyMomentParser::ParserError& e) {
            error = QStringLiteral("Error importing file: ") + e.errorDescription();
        } catch (const std::exception& e) {
            error = QStringLiteral("Error importing file: ") + QString::fromUtf8(e.what());
        }
        // The engine goes back with the outcome, so it is released on the GUI thread.
        runOnGuiThread([self, service = std::move(service), track, error]() mutable {
            service.reset();
            if (self)
                self->importFinished(track, error);
        });
    });
    return true;
}

void KeyMomentsViewModel::importFinished(int track, const std::optional<QString>& error)
{
    // The pane has moved to another track meanwhile: it shows that track's state.
    if (track != m_trackID)
        return;
    // Failure keeps the current list and shows the error; success reloads from the store so the
    // imported moments appear.
    setLoadingAI(false);
    if (error) {
        setErrorMessage(error);
        return;
    }
    loadKeyMoments();
}

void KeyMomentsViewModel::toggleTag(const QString& tag)
{
    // Same toggle as toggleSection, but the tag filter is not saved to settings.
    QSet<QString> tags = m_selectedTags;
    if (!tags.remove(tag))
        tags.insert(tag);
    setSelectedTags(tags);
}

void KeyMomentsViewModel::updateTrack(int newTrack)
{
    plain(QStringLiteral("🔊 [TRACK UPDATE] KeyMomentsViewModel updating track from %1 to %2").arg(m_trackID).arg(newTrack));
    if (newTrack == m_trackID)
        return;
    // The callback is kept before the reset, since switching track clears it.
    SeekCallback previous = m_onSeekTo;
    const bool wasSet = m_callbackIsSet;
    m_trackID = newTrack;
    plain(QStringLiteral("🔊 [TRACK VERIFICATION] KeyMomentsViewModel trackID is now %1").arg(m_trackID));
    plain(QStringLiteral("KeyMomentsViewModel: Resetting callback state"));
    m_callbackIsSet = false;
    m_onSeekTo = nullptr;
    // The extracting state belonged to the old track's job: the new track shows its own.
    setLoadingAI(false);
    checkActiveJob();
    loadKeyMoments();
    // Restored only if it had been set before and no new callback was set meanwhile.
    if (wasSet && previous) {
        plain(QStringLiteral("🔊 [TRACK UPDATE] Restoring seek callback after track change"));
        if (!m_callbackIsSet)
            setSeekCallback(previous);
    }
}

// ---------------------------------------------------------------------------------------------
// Copy and export

void KeyMomentsViewModel::copyToClipboard()
{
    // Built from m_keyMoments directly, without the per-section tag filtering that
    // exportKeyMoments applies; a missing or failing clipboard writer shows no alert.
    const QString text = KeyMomentsExportHelper::generateTextExport(KeyMomentShaping::exportableRows(m_keyMoments), m_projectID);
    if (!m_deps.desktop.writeClipboard || !m_deps.desktop.writeClipboard(text))
        return;
    AlertSpec alert;
    alert.style = AlertSpec::Style::informational;
    alert.messageText = QStringLiteral("Copied to Clipboard");
    alert.informativeText = QStringLiteral("Key moments have been copied to the clipboard");
    runAlert(alert);
}

void KeyMomentsViewModel::exportKeyMoments(quint8 format, quint8 editor)
{
    // Each section's tag-filtered moments are gathered in section order; the stable sort by start
    // time keeps that order for equal times.
    QList<KeyMomentShaping::Exportable> records;
    for (const QString& title : m_sections)
        records += KeyMomentShaping::makeExportableMoments(filteredMoments(title), m_keyMoments);
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
    // The QPointer guard makes a completion arriving after the view model is gone do nothing.
    auto completion = [this, guard = QPointer<KeyMomentsViewModel>(this)](bool success, std::optional<QUrl> url) {
        if (guard)
            showExportResult(success, url);
    };
    // Formats 0 and 1 go to a save panel as the matching ExportFormat, format 1 also needing an
    // editor value from 0 to 2; any other format copies the text export to the clipboard.
    if (format == 0 || format == 1) {
        std::optional<KeyMomentsExportHelper::VideoEditor> target;
        if (format == 1) {
            if (editor > 2) {
                completion(false, std::nullopt);
                return;
            }
            target = static_cast<KeyMomentsExportHelper::VideoEditor>(editor);
        }
        if (!m_deps.desktop.savePanel) {
            completion(false, std::nullopt);
            return;
        }
        KeyMomentsExportHelper::exportKeyMoments(records, m_projectID, static_cast<KeyMomentsExportHelper::ExportFormat>(format),
                                                 target, m_deps.desktop.savePanel, completion);
        return;
    }
    const QString text = KeyMomentsExportHelper::generateTextExport(records, m_projectID);
    const bool written = m_deps.desktop.writeClipboard && m_deps.desktop.writeClipboard(text);
    completion(written, std::nullopt);
}

void KeyMomentsViewModel::showExportResult(bool success, const std::optional<QUrl>& url)
{
    // Failure shows a critical alert; success without a URL, as from the clipboard path, shows
    // nothing here.
    if (!success) {
        AlertSpec alert;
        alert.style = AlertSpec::Style::critical;
        alert.messageText = QStringLiteral("Export Failed");
        alert.informativeText = QStringLiteral("Could not export key moments. Please try again.");
        runAlert(alert);
        plain(QStringLiteral("ERROR: Failed to export key moments"));
        return;
    }
    if (!url)
        return;
    AlertSpec alert;
    alert.style = AlertSpec::Style::informational;
    alert.messageText = QStringLiteral("Key Moments Exported");
    alert.informativeText = QStringLiteral("Key moments were successfully exported to ") + url->fileName();
    alert.buttons = {QStringLiteral("OK"), QStringLiteral("Show in Folder")};
    // Button index 1 is "Show in Folder"; -1 from a missing presenter skips it.
    if (runAlert(alert) == 1 && m_deps.desktop.showInFolder)
        m_deps.desktop.showInFolder(*url);
    plain(QStringLiteral("DEBUG: Key moments exported successfully to ") + url->toLocalFile());
}

} // namespace zelvora
