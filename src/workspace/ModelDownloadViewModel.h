#pragma once

#include "transcription/WhisperModelManager.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace zelvora {

class StorageUtilities;

// The state behind the model-download screen: the four Whisper model sizes with their status,
// the last download failure, the space the downloaded models take (by their nominal sizes) and
// the free disk space. Downloads belong to the model manager; this only starts, follows, cancels
// and deletes them. Lives on the GUI thread.
class ModelDownloadViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(double totalDiskSpaceUsed READ totalDiskSpaceUsed NOTIFY totalDiskSpaceUsedChanged)
    Q_PROPERTY(double availableDiskSpace READ availableDiskSpace NOTIFY availableDiskSpaceChanged)
public:
    using ModelSize = WhisperModelSelector::ModelSize;
    using ModelStatus = WhisperModelManager::ModelStatus;

    // The shared manager and free-space utility when null.
    explicit ModelDownloadViewModel(WhisperModelManager* manager = nullptr, const StorageUtilities* storage = nullptr,
                                    QObject* parent = nullptr);
    ~ModelDownloadViewModel() override;

    QList<ModelSize> availableModels() const { return m_availableModels; }
    QHash<QString, ModelStatus> modelStatus() const { return m_modelStatus; }
    // The status of one size; not downloaded when it has no entry.
    ModelStatus status(ModelSize size) const;
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    double totalDiskSpaceUsed() const { return m_totalDiskSpaceUsed; } // MB
    double availableDiskSpace() const { return m_availableDiskSpace; } // GB

    // Nominal size in MB: 75, 250, 750, 3000.
    static int nominalMegabytes(ModelSize size);
    // "75 MB", "250 MB", "750 MB", "3.0 GB".
    static QString modelSizeText(ModelSize size);
    // "Fastest, least accurate (75MB)", ...
    static QString modelDescription(ModelSize size);

    void refreshModelStatus();
    void updateDownloadedModels();
    void startDownload(ModelSize size);
    void cancelDownload(ModelSize size);
    // True when the size's files are gone afterwards.
    bool deleteModel(ModelSize size);

    // Open subscriptions to download streams (tests).
    int subscriptionCount() const { return static_cast<int>(m_subscriptions.size()); }

signals:
    void modelStatusChanged();
    void errorMessageChanged();
    void totalDiskSpaceUsedChanged();
    void availableDiskSpaceChanged();

private:
    struct Subscription {
        WhisperModelManager::ProgressStreamPtr stream;
        WhisperModelManager::ProgressStream::Token token = 0;
        quint64 id = 0;
    };
    void handleProgress(quint64 subscription, ModelSize size, const WhisperModelManager::DownloadProgress& value);
    void endSubscription(quint64 subscription);
    void setStatus(ModelSize size, const ModelStatus& status);
    void setErrorMessage(const std::optional<QString>& message);
    void readAvailableDiskSpace();

    WhisperModelManager* m_manager;
    const StorageUtilities* m_storage;
    QList<ModelSize> m_availableModels;
    QHash<QString, ModelStatus> m_modelStatus;
    std::optional<QString> m_errorMessage;
    double m_totalDiskSpaceUsed = 0;
    double m_availableDiskSpace = 0;
    std::vector<Subscription> m_subscriptions;
    quint64 m_nextSubscription = 1;
    QHash<QString, QString> m_lastFailure; // raw name -> the last failure text received
};

} // namespace zelvora
