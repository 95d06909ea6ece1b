#pragma once

#include "diagnostics/DeveloperLog.h"
#include "transcription/WhisperBridgeAdapter.h"

#include <QObject>

#include <functional>
#include <optional>

namespace zelvora {

// Drives on-device transcription end to end through the speech bridge: starts the engine with a
// model, checks twice on timers whether it became ready, transcribes the test recording and logs
// the bridge's progress. Stores nothing.
class WhisperTesterViewModel : public QObject {
    Q_OBJECT
public:
    // Runs work after a delay; the work is dropped when the context is gone.
    using Scheduler = std::function<void(int milliseconds, QObject* context, std::function<void()> work)>;
    static Scheduler timerScheduler();

    struct Dependencies {
        std::function<bool(const QString& model)> initialize;
        std::function<bool()> isReadyForTranscription;
        std::function<WhisperBridgeAdapter::ProgressStreamPtr(const QString& audio, const QString& projectId, int track)> transcribe;
        std::function<std::optional<QString>()> testAudio;
        Scheduler schedule; // empty: QTimer
    };

    static constexpr int firstCheckMilliseconds = 3000;
    static constexpr int secondCheckMilliseconds = 5000;
    static QStringList availableModels();
    // The model a choice runs: "whisper-large" is the stored large model, the others themselves.
    static QString modelToRun(const QString& choice);

    explicit WhisperTesterViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~WhisperTesterViewModel() override;

    DeveloperLog& log() { return m_log; }
    bool isInitializing() const { return m_initializing; }
    bool isTranscribing() const { return m_transcribing; }
    bool canTranscribe() const;
    QString transcription() const { return m_transcription; }
    QString selectedModel() const { return m_selectedModel; }
    void setSelectedModel(const QString& model) { m_selectedModel = model; }

    void checkTestAudio();
    void runInitialization();
    void runTranscription();
    void clearLogs();

signals:
    void changed();

private:
    void checkReadiness(bool last);
    void handleProgressUpdate(const TranscriptionProgressUpdate& update);
    void handleCompletion(const std::optional<StreamError>& error);

    Dependencies m_deps;
    DeveloperLog m_log;
    QString m_selectedModel;
    QString m_transcription;
    bool m_initializing = false;
    bool m_transcribing = false;
    WhisperBridgeAdapter::ProgressStreamPtr m_stream;
    WhisperBridgeAdapter::ProgressStream::Token m_token = 0;
};

} // namespace zelvora
