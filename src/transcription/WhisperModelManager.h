#pragma once

#include "platform/CurrentValueSubject.h"
#include "transcription/WhisperModelSelector.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThreadPool;

namespace zelvora {

class HttpClient;
class StorageUtilities;

// The local store of Whisper models ("Zelvora/WhisperModels/<model>/model.bin" in the XDG data
// folder) and their downloads. The model file is a ggml model, which carries its own vocabulary,
// so a model counts as downloaded when its "model.bin" is in its folder (a "vocab.json" left there
// by earlier versions is ignored). Models come from whisper.cpp's model repository under the
// repository's own file names ("ggml-tiny.bin", ...). Each download reports through a stream of
// `DownloadProgress` that replays its latest value; values reach subscribers on the GUI thread.
class WhisperModelManager {
public:
    using ModelSize = WhisperModelSelector::ModelSize;

    struct DownloadProgress {
        ModelSize modelSize = ModelSize::tiny;
        double progress = 0.0; // percent of the model file received, 0 to 100
        bool isComplete = false;
        std::optional<QString> error;

        friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
    };

    // A model's state as the model-download screens keep it.
    class ModelStatus {
    public:
        enum class Kind { downloading, failed, notDownloaded, ready };
        static ModelStatus downloading(double progress);
        static ModelStatus failed(const QString& error);
        static ModelStatus notDownloaded();
        static ModelStatus ready();
        Kind kind() const { return m_kind; }
        double progress() const { return m_progress; }
        QString error() const { return m_error; }
        friend bool operator==(const ModelStatus&, const ModelStatus&) = default;

    private:
        Kind m_kind = Kind::notDownloaded;
        double m_progress = 0.0;
        QString m_error;
    };

    using ProgressStream = CurrentValueSubject<DownloadProgress>;
    using ProgressStreamPtr = std::shared_ptr<ProgressStream>;
    // Runs a value hand-over on the thread subscribers expect (the GUI thread by default).
    using Delivery = std::function<void(std::function<void()>)>;

    static WhisperModelManager& shared();
    static QString defaultModelsDirectory();
    // Settings key of the model repository's base address, and its default.
    static QString remoteBaseURLSettingKey(); // "Zelvora.whisperModelBaseURL"
    static QString defaultRemoteBaseURL();
    // Free space needed before a download starts, in MB.
    static double requiredMegabytes(ModelSize size);

    WhisperModelManager(QString modelsDirectory, QUrl remoteBaseURL, const StorageUtilities& storage, HttpClient& http,
                        Delivery delivery = {});
    ~WhisperModelManager();
    WhisperModelManager(const WhisperModelManager&) = delete;
    WhisperModelManager& operator=(const WhisperModelManager&) = delete;

    QString modelsDirectory() const { return m_modelsDirectory; }
    QUrl remoteBaseURL() const { return m_remoteBaseURL; }
    QString modelDirectory(ModelSize size) const;
    QString modelFilePath(ModelSize size) const; // the engine's model file
    // The repository's file name of a model: "ggml-tiny.bin", "ggml-small.bin", "ggml-medium.bin",
    // "ggml-large-v3.bin".
    static QString remoteFileName(ModelSize size);
    QUrl modelFileURL(ModelSize size) const; // base + the repository's file name

    bool isModelDownloaded(ModelSize size) const;

    // Starts downloading a model, or returns the stream of its running or finished download.
    // A download that failed, was refused or whose files are gone starts afresh.
    ProgressStreamPtr downloadModel(ModelSize size);
    // The registered stream of a model, if any.
    ProgressStreamPtr downloadProgress(ModelSize size) const;
    void cancelDownload(ModelSize size);
    void deleteModel(ModelSize size);

    // Blocks until no download of this manager is running (tests, shutdown).
    void waitForDownloads();

private:
    struct Task;
    void run(const std::shared_ptr<Task>& task);
    void deliver(const std::shared_ptr<Task>& task, const DownloadProgress& value);

    QString m_modelsDirectory;
    QUrl m_remoteBaseURL;
    const StorageUtilities& m_storage;
    HttpClient& m_http;
    Delivery m_delivery;
    mutable std::mutex m_mutex; // guards the two tables and the file moves against cancellation
    QHash<QString, ProgressStreamPtr> m_downloadProgressSubjects;
    QHash<QString, std::shared_ptr<Task>> m_downloadTasks;
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace zelvora
