#pragma once

#include "transcription/WhisperModelManager.h"

#include <QObject>
#include <QString>

#include <optional>

namespace zelvora {

// The state of the missing-model prompt: downloads the one model a local transcription needs and
// reports a finished download or the user's giving up. A failed download returns to idle with
// its text kept in `errorMessage` (shown until the next start). Lives on the GUI thread.
class ModelDownloadPromptModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
public:
    using ModelSize = WhisperModelSelector::ModelSize;

    // The model named by `modelName` (tiny for a name that matches none); the shared manager when null.
    explicit ModelDownloadPromptModel(const QString& modelName, WhisperModelManager* manager = nullptr, QObject* parent = nullptr);
    ~ModelDownloadPromptModel() override;

    ModelSize modelSize() const { return m_size; }
    QString modelNameShown() const { return WhisperModelSelector::rawValue(m_size); }
    int sizeMegabytes() const;
    QString description() const;

    bool isDownloading() const { return m_isDownloading; }
    double progress() const { return m_progress; }        // percent, 0...100
    int progressPercent() const;                          // whole percent, for the label
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

    // The download button: starts a download, or cancels the running one (then `cancelled`).
    void pressDownloadButton();
    // The "Cancel" button: cancels a running download, then `cancelled`.
    void pressCancel();

signals:
    void changed();
    void downloaded();
    void cancelled();

private:
    void start();
    void cancelStep();
    void handle(const WhisperModelManager::DownloadProgress& value);
    void unsubscribe();

    WhisperModelManager* m_manager;
    ModelSize m_size;
    bool m_isDownloading = false;
    double m_progress = 0;
    std::optional<QString> m_errorMessage;
    WhisperModelManager::ProgressStreamPtr m_stream;
    WhisperModelManager::ProgressStream::Token m_token = 0;
    quint64 m_generation = 0;
};

} // namespace zelvora
