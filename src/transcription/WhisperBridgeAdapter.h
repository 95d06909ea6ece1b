#pragma once

#include "platform/CurrentValueSubject.h"
#include "transcription/TranscriptionTypes.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThreadPool;

namespace zelvora {

// Owns the process's on-device speech engine: a whisper.cpp-compatible command-line program
// ("whisper-cli" on PATH, or the path in the setting "Zelvora.whisperEnginePath") run on a model
// file of the model store. `initialize` sets the engine up for a model in the background;
// `transcribe` runs one job (keyed by project and track) and reports through a stream of
// `TranscriptionProgressUpdate` that replays its latest value and may end with an error.
//
// All state is guarded by one lock; the set-up and the jobs run on the adapter's own threads.
//
// Quitting ends the work of every adapter (`endAllWorkOnQuit`): the engines are ended and the jobs'
// temporary folders removed, so nothing the application started outlives it.
class WhisperBridgeAdapter {
public:
    using ProgressStream = CurrentValueSubject<TranscriptionProgressUpdate>;
    using ProgressStreamPtr = std::shared_ptr<ProgressStream>;
    // Gives the engine program's path, or an empty text when there is none.
    using EngineLocator = std::function<QString()>;
    // Gives the path of a model's file in the model store.
    using ModelLocator = std::function<QString(const QString& modelName)>;

    struct Timings {
        double engineWaitStep = 1.0; // seconds between checks while a job waits for the set-up
        int engineWaitAttempts = 60;
    };

    static WhisperBridgeAdapter& shared();
    static QString engineName();            // "whisper.cpp"
    static QString errorDomain();           // the domain of the bridge's errors
    static QString enginePathSettingKey();  // "Zelvora.whisperEnginePath"
    // The configured program when it is set, otherwise "whisper-cli" found on PATH; empty when none.
    static QString findEngine(const QString& configuredPath);
    // What the user is told when no engine program is found: "The whisper.cpp speech engine was
    // not found. Install whisper-cli or set its path in the settings (Zelvora.whisperEnginePath)."
    static QString engineNotFoundMessage();

    WhisperBridgeAdapter(EngineLocator engineLocator, ModelLocator modelLocator);
    WhisperBridgeAdapter(EngineLocator engineLocator, ModelLocator modelLocator, Timings timings);
    ~WhisperBridgeAdapter();
    WhisperBridgeAdapter(const WhisperBridgeAdapter&) = delete;
    WhisperBridgeAdapter& operator=(const WhisperBridgeAdapter&) = delete;

    // Starts setting the engine up for a model, unless it is already set up (or being set up) for
    // it; a request for another model while a set-up runs is taken up once that one ends.
    // Always true: the outcome is learnt through `isReadyForTranscription`.
    bool initialize(const QString& modelName);
    // The engine is set up and no set-up is running.
    bool isReadyForTranscription() const;
    // Ready, and with this model.
    bool isReady(const QString& modelName) const;
    QString currentModelName() const;
    // Why the last set-up failed (none after a success).
    std::optional<QString> lastInitializationError() const;
    // Whether the engine program is found now (the configured path, or "whisper-cli" on PATH).
    // Looks at the file system: ask it off the GUI thread.
    bool hasEngine() const;
    // Blocks until the engine is ready with `modelName`, no set-up for it is left, or the time
    // is up; answers `isReady(modelName)`.
    bool waitUntilReady(const QString& modelName, double timeoutSeconds);

    // Starts transcribing an audio file (any format FFmpeg reads) for a project's track. A job of
    // the same project and track that still runs is cancelled; other tracks go on.
    ProgressStreamPtr transcribe(const QString& audioPath, const QString& projectID, int audioTrack);
    // Cancels the running job of a project's track, if any.
    void cancelTranscription(const QString& projectID, int audioTrack);

    // Blocks until no set-up or job of this adapter runs (tests, shutdown).
    void waitForIdle();

    // Stops for good: every job is cancelled (its engine ended, its temporary folder removed) and
    // a later `transcribe` fails at once. Waits up to `bound` for the jobs to end; the temporary
    // folders of jobs that have not ended by then are removed here.
    void shutDown(std::chrono::milliseconds bound);
    // Shuts every adapter of the process down, ending engines that do not stop when asked: the
    // whole takes about a second at most.
    static void endAllWork();
    // Has `endAllWork` run when the application is about to quit (once, however often called).
    static void endAllWorkOnQuit();

private:
    struct Engine {
        QString program;
        QString modelPath;
        QString modelName;
    };
    struct Job;

    void startSetUpLocked(const QString& modelName);
    void setUp(const QString& modelName);
    void runJob(const std::shared_ptr<Job>& job);
    void stopAccepting();
    void finishShutDown(std::chrono::milliseconds bound);

    EngineLocator m_engineLocator;
    ModelLocator m_modelLocator;
    Timings m_timings;

    mutable std::mutex m_mutex;
    std::condition_variable m_stateChanged;
    std::optional<Engine> m_whisperEngine;
    QString m_currentModelName;
    QString m_pendingModelName;
    bool m_isInitializing = false;
    std::optional<QString> m_lastInitializationError;
    QHash<QString, std::shared_ptr<Job>> m_activeTasks; // by job key
    QHash<QString, ProgressStreamPtr> m_progressSubjects; // by job key
    QList<std::shared_ptr<Job>> m_runningJobs; // every job whose run has not ended, replaced ones too
    bool m_stopped = false;

    std::unique_ptr<QThreadPool> m_setUpPool; // apart from the jobs, which may wait for it
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace zelvora
