/*
 * Runs on-device transcriptions with an external speech program and a model file, reporting each
 * job through its own progress stream. Set-up runs one at a time on a single-thread pool. It
 * records the engine, the model name or the last error under m_mutex, and jobs wait on
 * m_stateChanged until it settles. Each job then converts its audio to WAV in a temporary folder
 * and runs the engine on an eight-thread pool. m_activeTasks holds the newest job per key, and
 * m_runningJobs holds every run still executing, so that cancelling and quitting can reach them. A
 * process-wide list of live adapters lets quitting stop all of them, end the engines and remove
 * the folders of runs that did not end.
 */
#include "transcription/WhisperBridgeAdapter.h"

#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "platform/TemporaryFolders.h"
#include "transcription/WavConverter.h"
#include "transcription/WhisperEngineJob.h"
#include "transcription/WhisperError.h"
#include "transcription/WhisperModelManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <chrono>
#include <mutex>

namespace zelvora {

namespace {

void say(const QString& text) { logLine(QStringLiteral("WhisperBridgeAdapter: ") + text); }

// The progress is in percent, from 0 to 100.
TranscriptionProgressUpdate update(double progress, const QString& stage)
{
    TranscriptionProgressUpdate u;
    u.progress = progress;
    u.stage = stage;
    return u;
}

// Every adapter of the process, for ending their work at quit.
struct LiveAdapters {
    std::mutex mutex;
    QList<WhisperBridgeAdapter*> adapters;
};

LiveAdapters& liveAdapters()
{
    // Never destroyed: quitting may reach it during static destruction.
    static auto* live = new LiveAdapters;
    return *live;
}

// Quitting: how long engines get to end when asked, and how long the jobs then get to end.
constexpr std::chrono::milliseconds kEngineGrace{300};
// finishShutDown passes this bound to each of its two pool waits, so one adapter can take up to
// twice as long.
constexpr std::chrono::milliseconds kJobsBound{500};

} // namespace

struct WhisperBridgeAdapter::Job {
    QString audioPath;
    QString projectID;
    int audioTrack = 0;
    QString key;
    ProgressStreamPtr stream;
    std::atomic_bool cancel{false};
    QString workFolder; // the run's temporary folder once made (guarded by the adapter's lock)
};

WhisperBridgeAdapter& WhisperBridgeAdapter::shared()
{
    // A function-local static, so the first caller builds the adapter once. The engine locator
    // reads the setting on every call, so a changed path takes effect at the next set-up. An
    // unknown model name gives an empty path, which setUp reports as a missing model.
    static WhisperBridgeAdapter* instance = [] {
        say(QStringLiteral("Bridge adapter initializing"));
        return new WhisperBridgeAdapter(
            [] { return findEngine(SettingsStore::shared().stringValue(enginePathSettingKey())); },
            [](const QString& modelName) -> QString {
                const auto size = WhisperModelSelector::modelSize(modelName);
                return size ? WhisperModelManager::shared().modelFilePath(*size) : QString();
            });
    }();
    return *instance;
}

QString WhisperBridgeAdapter::engineName() { return QStringLiteral("whisper.cpp"); }
QString WhisperBridgeAdapter::errorDomain() { return QStringLiteral("WhisperBridgeAdapter"); }
QString WhisperBridgeAdapter::enginePathSettingKey() { return QStringLiteral("Zelvora.whisperEnginePath"); }

QString WhisperBridgeAdapter::findEngine(const QString& configuredPath)
{
    // A configured path takes precedence even when it is not a runnable file: it then gives an
    // empty result, and the program is not searched for in PATH.
    if (!configuredPath.trimmed().isEmpty()) {
        const QFileInfo info(configuredPath.trimmed());
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(QStringLiteral("whisper-cli"));
}

QString WhisperBridgeAdapter::engineNotFoundMessage()
{
    return QStringLiteral("The %1 speech engine was not found. Install whisper-cli or set its path in the settings (%2).")
        .arg(engineName(), enginePathSettingKey());
}

bool WhisperBridgeAdapter::hasEngine() const
{
    // Calls the locator each time, so the answer follows the current setting.
    return m_engineLocator && !m_engineLocator().isEmpty();
}

WhisperBridgeAdapter::WhisperBridgeAdapter(EngineLocator engineLocator, ModelLocator modelLocator)
    : WhisperBridgeAdapter(std::move(engineLocator), std::move(modelLocator), Timings{})
{
}

WhisperBridgeAdapter::WhisperBridgeAdapter(EngineLocator engineLocator, ModelLocator modelLocator, Timings timings)
    : m_engineLocator(std::move(engineLocator))
    , m_modelLocator(std::move(modelLocator))
    , m_timings(timings)
    , m_setUpPool(std::make_unique<QThreadPool>())
    , m_pool(std::make_unique<QThreadPool>())
{
    // A single set-up thread keeps set-ups in sequence, while up to eight transcription runs can
    // proceed at once.
    m_setUpPool->setMaxThreadCount(1);
    m_pool->setMaxThreadCount(8);
    std::lock_guard lock(liveAdapters().mutex);
    liveAdapters().adapters.append(this);
}

WhisperBridgeAdapter::~WhisperBridgeAdapter()
{
    {
        std::lock_guard lock(liveAdapters().mutex);
        // Unregistered first, so a concurrent endAllWork, which holds this same lock, cannot reach
        // an adapter that is being destroyed.
        liveAdapters().adapters.removeAll(this);
    }
    stopAccepting();
    // The runs use this adapter: they must have ended before it goes.
    m_pool->waitForDone();
    m_setUpPool->waitForDone();
}

void WhisperBridgeAdapter::stopAccepting()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        // Runs stop at their next check of the flag. Clearing the pending model stops setUp from
        // chaining another set-up.
        for (const auto& job : std::as_const(m_runningJobs))
            job->cancel = true;
        m_pendingModelName.clear();
    }
    // Wakes runs waiting for the engine so they notice their cancel flag.
    m_stateChanged.notify_all();
}

void WhisperBridgeAdapter::finishShutDown(std::chrono::milliseconds bound)
{
    // Only the transcription pool decides whether folders need removing; the set-up pool is waited
    // on, but its result is ignored.
    const bool ended = m_pool->waitForDone(int(bound.count()));
    m_setUpPool->waitForDone(int(bound.count()));
    if (ended)
        return;
    // A run that has not ended by now may not end before the process does: its folder goes here.
    QStringList folders;
    {
        std::lock_guard lock(m_mutex);
        // Paths are collected under the lock and deleted outside it, so slow disk work does not
        // block other callers.
        for (const auto& job : std::as_const(m_runningJobs)) {
            if (!job->workFolder.isEmpty())
                folders << job->workFolder;
        }
    }
    for (const QString& folder : std::as_const(folders)) {
        say(QStringLiteral("Removing the working folder of a job that did not end: ") + folder);
        QDir(folder).removeRecursively();
    }
}

void WhisperBridgeAdapter::shutDown(std::chrono::milliseconds bound)
{
    stopAccepting();
    finishShutDown(bound);
}

void WhisperBridgeAdapter::endAllWork()
{
    // The lock is held across the whole shutdown so that no adapter's destructor, which takes this
    // lock, can run while it is being used.
    std::lock_guard lock(liveAdapters().mutex);
    const QList<WhisperBridgeAdapter*> adapters = liveAdapters().adapters;
    for (WhisperBridgeAdapter* adapter : adapters)
        adapter->stopAccepting();
    // The runs end their engines when cancelled; any engine that is still there is ended here,
    // whoever runs it.
    WhisperEngineJob::endAllRunning(kEngineGrace);
    for (WhisperBridgeAdapter* adapter : adapters)
        adapter->finishShutDown(kJobsBound);
}

void WhisperBridgeAdapter::endAllWorkOnQuit()
{
    // With no application object nothing is connected, and call_once is not reached, so a later
    // call can still install the handler.
    if (!QCoreApplication::instance())
        return;
    static std::once_flag installed;
    // Ensures the quit handler is connected only once, however many times this is called.
    std::call_once(installed, [] {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            say(QStringLiteral("Quitting: ending the speech engine's work"));
            endAllWork();
        });
    });
}

void WhisperBridgeAdapter::waitForIdle()
{
    m_setUpPool->waitForDone();
    m_pool->waitForDone();
}

// ---- engine set-up ----

bool WhisperBridgeAdapter::initialize(const QString& modelName)
{
    say(QStringLiteral("Starting initialization with model: ") + modelName);
    std::lock_guard lock(m_mutex);
    // Every path returns true; the result does not mean the set-up succeeded. After stopAccepting
    // no set-up starts.
    if (m_stopped)
        return true;
    if (m_currentModelName == modelName && m_whisperEngine && !m_isInitializing) {
        say(QStringLiteral("Already initialized with model: ") + modelName);
        return true;
    }
    if (m_isInitializing) {
        // Only the newest request for a different model is kept, replacing any earlier pending
        // one.
        if (m_currentModelName == modelName) {
            say(QStringLiteral("Already initializing, not starting again"));
        } else {
            // Taken up when the running set-up ends, so a request for another model is not lost.
            say(QStringLiteral("Already initializing %1; %2 follows").arg(m_currentModelName, modelName));
            m_pendingModelName = modelName;
        }
        return true;
    }
    startSetUpLocked(modelName);
    return true;
}

// The caller must hold m_mutex; setUp also calls this while holding it, to chain a pending model.
void WhisperBridgeAdapter::startSetUpLocked(const QString& modelName)
{
    m_isInitializing = true;
    m_currentModelName = modelName;
    m_pendingModelName.clear();
    say(QStringLiteral("Setting isInitializing flag to true and starting async initialization task"));
    m_setUpPool->start([this, modelName] { setUp(modelName); });
    say(QStringLiteral("Initialization task created, returning true"));
}

void WhisperBridgeAdapter::setUp(const QString& modelName)
{
    QElapsedTimer timer;
    timer.start();
    // The locators run before the lock is taken, so slow lookups do not block other callers.
    const QString program = m_engineLocator ? m_engineLocator() : QString();
    const QString modelPath = m_modelLocator ? m_modelLocator(modelName) : QString();
    std::optional<QString> error;
    // Only checks that the program is found and that the model is an existing file; nothing is run
    // here.
    if (program.isEmpty())
        error = engineNotFoundMessage();
    else if (modelPath.isEmpty() || !QFileInfo(modelPath).isFile())
        error = WhisperError::modelNotFound().errorDescription();

    std::lock_guard lock(m_mutex);
    if (error) {
        say(QStringLiteral("Initialization failed: ") + *error);
        say(QStringLiteral("Detailed error: %1 (engine: %2, model: %3)")
                .arg(*error, program.isEmpty() ? QStringLiteral("none") : program,
                     modelPath.isEmpty() ? QStringLiteral("none") : modelPath));
        // Clearing the engine and the name makes isReady false and lets waitUntilReady stop
        // waiting for this model.
        m_whisperEngine.reset();
        m_currentModelName.clear();
        m_lastInitializationError = error;
    } else {
        say(QStringLiteral("Engine ready in %1 s").arg(timer.elapsed() / 1000.0, 0, 'f', 2));
        m_whisperEngine = Engine{program, modelPath, modelName};
        m_lastInitializationError.reset();
        say(QStringLiteral("Successfully initialized with model: ") + modelName);
    }
    m_isInitializing = false;
    say(QStringLiteral("Setting isInitializing flag to false"));
    // A pending model that differs from the one just set up starts at once, still under the lock.
    // m_isInitializing is therefore true again before the notify, so waiters for that model keep
    // waiting. A pending model equal to the one just set up is dropped.
    const QString pending = m_pendingModelName;
    if (!pending.isEmpty() && pending != modelName)
        startSetUpLocked(pending);
    else
        m_pendingModelName.clear();
    m_stateChanged.notify_all();
}

bool WhisperBridgeAdapter::isReadyForTranscription() const
{
    std::lock_guard lock(m_mutex);
    // Ready for any model; isReady also checks the name.
    const bool ready = m_whisperEngine.has_value() && !m_isInitializing;
    say(QStringLiteral("isReadyForTranscription: %1 (%2)")
            .arg(ready ? QStringLiteral("true") : QStringLiteral("false"),
                 m_isInitializing ? QStringLiteral("initialization is still in progress")
                 : m_whisperEngine ? QStringLiteral("engine available and set-up complete")
                                   : QStringLiteral("no engine")));
    return ready;
}

bool WhisperBridgeAdapter::isReady(const QString& modelName) const
{
    std::lock_guard lock(m_mutex);
    return m_whisperEngine && !m_isInitializing && m_whisperEngine->modelName == modelName;
}

QString WhisperBridgeAdapter::currentModelName() const
{
    std::lock_guard lock(m_mutex);
    return m_currentModelName;
}

std::optional<QString> WhisperBridgeAdapter::lastInitializationError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastInitializationError;
}

bool WhisperBridgeAdapter::waitUntilReady(const QString& modelName, double timeoutSeconds)
{
    std::unique_lock lock(m_mutex);
    // Settled when this model is ready, or when no set-up of it is running or pending. For
    // example, if the set-up of that model fails, the predicate turns true at the next notify, and
    // the call returns false without using the full timeout.
    const auto settled = [&] {
        const bool ready = m_whisperEngine && !m_isInitializing && m_whisperEngine->modelName == modelName;
        const bool stillComing = (m_isInitializing && m_currentModelName == modelName) || m_pendingModelName == modelName;
        return ready || !stillComing;
    };
    // A negative timeout is clamped to zero, so the state is checked once without waiting.
    m_stateChanged.wait_for(lock, std::chrono::duration<double>(std::max(0.0, timeoutSeconds)), settled);
    // Recomputed after the wait, so a timeout and a failure both give false.
    return m_whisperEngine && !m_isInitializing && m_whisperEngine->modelName == modelName;
}

// ---- transcription ----

WhisperBridgeAdapter::ProgressStreamPtr WhisperBridgeAdapter::transcribe(const QString& audioPath, const QString& projectID,
                                                                         int audioTrack)
{
    say(QStringLiteral("Starting transcription for project %1, track %2").arg(projectID).arg(audioTrack));
    auto job = std::make_shared<Job>();
    job->audioPath = audioPath;
    job->projectID = projectID;
    job->audioTrack = audioTrack;
    job->key = transcriptionJobKey(projectID, audioTrack);
    job->stream = std::make_shared<ProgressStream>(update(0, QStringLiteral("Initializing")));
    // A weak pointer, because the job owns the stream: a strong capture in the stream's hook would
    // keep the job alive through a reference cycle.
    std::weak_ptr<Job> weak = job;
    job->stream->setCancelHook([this, weak] {
        if (auto j = weak.lock()) {
            j->cancel = true;
            m_stateChanged.notify_all();
            say(QStringLiteral("Transcription cancelled for project ") + j->projectID);
        }
    });
    {
        std::lock_guard lock(m_mutex);
        // After stopAccepting, the caller gets a failed update and a stream already finished with
        // code 503; no work is queued.
        if (m_stopped) {
            const QString reason = QStringLiteral("The speech engine has stopped: the application is quitting");
            TranscriptionProgressUpdate u = update(0, QStringLiteral("Failed"));
            u.errorMessage = reason;
            job->stream->send(u);
            job->stream->finish(StreamError{errorDomain(), 503, reason});
            return job->stream;
        }
        // A new job for a key cancels the previous one. The previous run still goes on to its end
        // and stays in m_runningJobs, but its release leaves the new entry alone.
        if (auto previous = m_activeTasks.value(job->key))
            previous->cancel = true;
        m_progressSubjects.insert(job->key, job->stream);
        m_activeTasks.insert(job->key, job);
        m_runningJobs.append(job);
    }
    // Wakes an earlier job of this key that is waiting for the engine, so it sees its cancel flag.
    m_stateChanged.notify_all();
    m_pool->start([this, job] { runJob(job); });
    return job->stream;
}

void WhisperBridgeAdapter::cancelTranscription(const QString& projectID, int audioTrack)
{
    {
        std::lock_guard lock(m_mutex);
        // Only the newest job of the key is reachable here.
        if (auto job = m_activeTasks.value(transcriptionJobKey(projectID, audioTrack)))
            job->cancel = true;
    }
    m_stateChanged.notify_all();
}

void WhisperBridgeAdapter::runJob(const std::shared_ptr<Job>& job)
{
    // Leaves the running list last, once its temporary folder (declared later) is gone.
    const auto over = qScopeGuard([this, job] {
        std::lock_guard lock(m_mutex);
        m_runningJobs.removeOne(job);
    });
    auto& stream = *job->stream;
    auto release = [&] {
        std::lock_guard lock(m_mutex);
        // Removes the entry only if it is still this job, not a newer one of the same key.
        if (m_activeTasks.value(job->key) == job)
            m_activeTasks.remove(job->key);
    };
    // Every return ends in cancelled, failed or the completion at the end, so the stream is
    // finished and the entry released exactly once.
    auto cancelled = [&] {
        TranscriptionProgressUpdate u = update(0, QStringLiteral("Cancelled"));
        u.errorMessage = QStringLiteral("Transcription was cancelled");
        stream.send(u);
        stream.finish();
        release();
    };
    auto failed = [&](int code, const QString& description) {
        say(QStringLiteral("Transcription failed for project %1, track %2: %3").arg(job->projectID).arg(job->audioTrack).arg(description));
        TranscriptionProgressUpdate u = update(0, QStringLiteral("Failed"));
        u.errorMessage = description;
        stream.send(u);
        stream.finish(StreamError{errorDomain(), code, description});
        release();
    };

    stream.send(update(5, QStringLiteral("Initializing ") + engineName()));
    if (!QFileInfo(job->audioPath).isFile())
        return failed(404, QStringLiteral("Audio file not found"));

    // Wait for the set-up; a set-up that has failed ends the wait at once with its reason.
    std::optional<Engine> engine;
    {
        std::unique_lock lock(m_mutex);
        // Each pass waits up to engineWaitStep seconds. Any notify_all also wakes it and counts as
        // an attempt, so attempts count wake-ups, not only elapsed steps.
        for (int attempt = 1;; ++attempt) {
            if (job->cancel)
                break;
            if (m_whisperEngine && !m_isInitializing) {
                // Copied so the run can use the engine without the lock, even if a later set-up
                // replaces it.
                engine = m_whisperEngine;
                say(QStringLiteral("Engine ready after %1 attempts").arg(attempt));
                break;
            }
            // Fails at once only when nothing more can arrive: no set-up running, none pending,
            // and an error recorded.
            if (!m_isInitializing && m_pendingModelName.isEmpty() && m_lastInitializationError) {
                const QString reason = *m_lastInitializationError;
                lock.unlock();
                return failed(500, reason);
            }
            // Every tenth attempt sends a waiting update. The lock is released around the send,
            // since a subscriber cancelling from its handler reaches cancelTranscription, which
            // takes m_mutex.
            if (attempt % 10 == 0) {
                say(QStringLiteral("Attempt %1/%2").arg(attempt).arg(m_timings.engineWaitAttempts));
                lock.unlock();
                stream.send(update(5, QStringLiteral("Waiting for %1 initialization (%2/%3)...")
                                          .arg(engineName())
                                          .arg(attempt)
                                          .arg(m_timings.engineWaitAttempts)));
                lock.lock();
            }
            if (attempt >= m_timings.engineWaitAttempts) {
                lock.unlock();
                // With a step of 0.5 s and 60 attempts, for example, the text says 30 seconds.
                return failed(500, engineName() + QStringLiteral(" failed to initialize after waiting %1 seconds")
                                                      .arg(QString::number(m_timings.engineWaitStep * m_timings.engineWaitAttempts, 'g', 3)));
            }
            m_stateChanged.wait_for(lock, std::chrono::duration<double>(m_timings.engineWaitStep));
        }
    }
    // A cancel leaves the wait with no engine, so it must be checked before the engine is used.
    if (job->cancel)
        return cancelled();

    stream.send(update(10, QStringLiteral("Loading audio")));
    // Named with this process's id: should the process be killed, a later start removes it.
    QTemporaryDir work(TemporaryFolders::folderTemplate());
    if (!work.isValid())
        return failed(500, WhisperError::audioProcessingFailed(QStringLiteral("cannot create a working folder")).errorDescription());
    {
        // Set under the lock because finishShutDown reads it from another thread.
        std::lock_guard lock(m_mutex);
        job->workFolder = work.path();
    }
    const QString wav = work.filePath(QStringLiteral("audio.wav"));
    QString error;
    // The cancel flag lets the conversion stop early; it then deletes the partial WAV itself.
    if (!WavConverter::convertTo16kMono(job->audioPath, wav, &error, &job->cancel)) {
        if (job->cancel)
            return cancelled();
        return failed(500, WhisperError::audioProcessingFailed(error).errorDescription());
    }
    if (job->cancel)
        return cancelled();

    stream.send(update(30, QStringLiteral("Transcribing")));
    WhisperEngineJob engineJob(engine->program, engine->modelPath, wav, work.filePath(QStringLiteral("result")));
    // The engine's 0–100 % is mapped onto 30–95; for example, 50 % is sent as 30 + 32.5 = 62.5.
    QObject::connect(&engineJob, &WhisperEngineJob::progressUpdated, [&stream](int percent) {
        // The engine's own progress fills the span between the start and the end of transcribing.
        stream.send(update(30 + percent * 0.65, QStringLiteral("Transcribing")));
    });
    if (!engineJob.run(&job->cancel)) {
        // A cancel can show up either in the engine job or in the job's own flag.
        if (engineJob.wasCancelled() || job->cancel)
            return cancelled();
        return failed(500, engineJob.errorString());
    }
    const WhisperEngineJob::Output& output = engineJob.output();
    // A run that succeeds but yields no segments is still reported as a failure.
    if (output.segments.isEmpty())
        return failed(500, QStringLiteral("Transcription returned empty results"));

    TranscriptionProgressUpdate done = update(100, QStringLiteral("Completed"));
    // The segments are sent twice: on their own and inside the final transcript, which also
    // carries the text, project and track.
    done.completedSegments = output.segments;
    done.isComplete = true;
    done.finalTranscript = TranscriptionTypes::Transcript{output.text, output.segments, job->projectID, job->audioTrack};
    stream.send(done);
    stream.finish();
    release();
}

} // namespace zelvora
