/*
 * Keeps one folder per model under a models directory and downloads each model's file on a pool of
 * up to four threads, reporting through one progress stream per model. downloadModel registers a
 * stream and a Task in two tables keyed by the model's raw name, both guarded by m_mutex, and
 * queues run. On a pool thread, run fetches into "model.bin.download", moves it into place under
 * the same lock and posts a final value. Every value after the first goes through deliver, which
 * hands it to the delivery function and drops it once the task's cancel flag is set.
 * cancelDownload and deleteModel take entries out of the tables and remove the model's folder, and
 * the destructor sets every cancel flag and waits for the pool.
 */
#include "transcription/WhisperModelManager.h"

#include "platform/GuiThread.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "transcription/StorageUtilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>

#include <cmath>

namespace zelvora {

namespace {

// Prefixes every log line written by this file with the class name.
void say(const QString& text) { logLine(QStringLiteral("WhisperModelManager: ") + text); }

QString httpFailure(const HttpResponse& response)
{
    // A transport error or a status of 0 counts as no answer, and the client's error text is used
    // when it has one.
    if (response.transportError || response.statusCode == 0)
        return response.errorString.isEmpty() ? QStringLiteral("No reply from the server") : response.errorString;
    // Any other unsuccessful reply is reported by its status, e.g. 404 gives "The server answered
    // with HTTP status 404".
    return QStringLiteral("The server answered with HTTP status %1").arg(response.statusCode);
}

// Replaces `destination` with `source`; false with a reason when it cannot.
bool moveIntoPlace(const QString& source, const QString& destination, QString* error)
{
    // The old file is removed first because QFile::rename does not overwrite an existing file; if
    // that removal fails, the source is left untouched.
    if (QFileInfo::exists(destination) && !QFile::remove(destination)) {
        *error = QStringLiteral("cannot replace %1").arg(destination);
        return false;
    }
    // By this point any earlier model file is already gone, so a failed rename leaves no model at
    // the destination.
    if (!QFile::rename(source, destination)) {
        *error = QStringLiteral("cannot move the download to %1").arg(destination);
        return false;
    }
    return true;
}

} // namespace

// ---- ModelStatus ----

using ModelStatus = WhisperModelManager::ModelStatus;

ModelStatus ModelStatus::downloading(double progress)
{
    ModelStatus s;
    s.m_kind = Kind::downloading;
    // The progress is stored as given, with no clamping.
    s.m_progress = progress;
    return s;
}

ModelStatus ModelStatus::failed(const QString& error)
{
    ModelStatus s;
    s.m_kind = Kind::failed;
    s.m_error = error;
    return s;
}

// A default-constructed status is notDownloaded, with progress 0 and an empty error.
ModelStatus ModelStatus::notDownloaded() { return {}; }

ModelStatus ModelStatus::ready()
{
    ModelStatus s;
    s.m_kind = Kind::ready;
    return s;
}

// ---- manager ----

struct WhisperModelManager::Task {
    // One download: the model it fetches, its stream, the flag that cancellation and the
    // destructor set (also handed to the HTTP call), and `finished`. run sets `finished` on its
    // pool thread without the lock, while downloadModel and deleteModel read it under the lock,
    // hence the atomic.
    ModelSize size = ModelSize::tiny;
    ProgressStreamPtr stream;
    CancelFlag cancel = makeCancelFlag();
    std::atomic_bool finished{false};
};

WhisperModelManager& WhisperModelManager::shared()
{
    // Built once on the first call and never deleted; the repository base comes from the settings
    // store, falling back to the default.
    static WhisperModelManager* instance = [] {
        say(QStringLiteral("Initializing model manager"));
        const QString base = SettingsStore::shared().stringValue(remoteBaseURLSettingKey(), defaultRemoteBaseURL());
        return new WhisperModelManager(defaultModelsDirectory(), QUrl(base), StorageUtilities::shared(), HttpClient::shared());
    }();
    return *instance;
}

QString WhisperModelManager::defaultModelsDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("Zelvora/WhisperModels"));
}

QString WhisperModelManager::remoteBaseURLSettingKey() { return QStringLiteral("Zelvora.whisperModelBaseURL"); }

QString WhisperModelManager::defaultRemoteBaseURL()
{
    return QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/main/");
}

double WhisperModelManager::requiredMegabytes(ModelSize size)
{
    switch (size) {
    case ModelSize::tiny:
        return 90;
    case ModelSize::small:
        return 300;
    case ModelSize::medium:
        return 900;
    case ModelSize::largeV3:
        return 3600;
    }
    // Reached only for a value outside the enum, which gets the largest figure.
    return 3600;
}

WhisperModelManager::WhisperModelManager(QString modelsDirectory, QUrl remoteBaseURL, const StorageUtilities& storage,
                                         HttpClient& http, Delivery delivery)
    : m_modelsDirectory(std::move(modelsDirectory))
    , m_remoteBaseURL(std::move(remoteBaseURL))
    , m_storage(storage)
    , m_http(http)
    , m_delivery(delivery ? std::move(delivery) : Delivery([](std::function<void()> work) { runOnGuiThread(std::move(work)); }))
    , m_pool(std::make_unique<QThreadPool>())
{
    // More than four simultaneous downloads wait in the pool's queue.
    m_pool->setMaxThreadCount(4);
    QDir().mkpath(m_modelsDirectory);
    say(QStringLiteral("Models directory at ") + m_modelsDirectory);
}

WhisperModelManager::~WhisperModelManager()
{
    {
        // Flags are set under the lock, but the wait happens after releasing it, because run takes
        // m_mutex before moving a file and would block forever otherwise.
        std::lock_guard lock(m_mutex);
        for (const auto& task : std::as_const(m_downloadTasks))
            task->cancel->store(true);
    }
    m_pool->waitForDone();
}

void WhisperModelManager::waitForDownloads() { m_pool->waitForDone(); }

QString WhisperModelManager::modelDirectory(ModelSize size) const
{
    // The folder is named by the model's raw value, e.g. "<models>/whisper-tiny".
    return QDir(m_modelsDirectory).filePath(WhisperModelSelector::rawValue(size));
}

QString WhisperModelManager::modelFilePath(ModelSize size) const
{
    return QDir(modelDirectory(size)).filePath(QStringLiteral("model.bin"));
}

QString WhisperModelManager::remoteFileName(ModelSize size)
{
    switch (size) {
    case ModelSize::tiny:
        return QStringLiteral("ggml-tiny.bin");
    case ModelSize::small:
        return QStringLiteral("ggml-small.bin");
    case ModelSize::medium:
        return QStringLiteral("ggml-medium.bin");
    case ModelSize::largeV3:
        return QStringLiteral("ggml-large-v3.bin");
    }
    // Reached only for a value outside the enum, which falls back to the tiny model's file.
    return QStringLiteral("ggml-tiny.bin");
}

QUrl WhisperModelManager::modelFileURL(ModelSize size) const
{
    QString base = m_remoteBaseURL.toString();
    // Without the slash the file name would be glued onto the last path segment; a base ending in
    // ".../models" becomes ".../models/ggml-small.bin".
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return QUrl(base + remoteFileName(size));
}

bool WhisperModelManager::isModelDownloaded(ModelSize size) const
{
    // Only the presence of a regular file counts, not its size or content; the ".download"
    // temporary never counts.
    return QFileInfo(modelFilePath(size)).isFile();
}

WhisperModelManager::ProgressStreamPtr WhisperModelManager::downloadProgress(ModelSize size) const
{
    std::lock_guard lock(m_mutex);
    // Null when nothing is registered; cancelDownload and deleteModel drop entries, so a stream
    // handed out earlier may no longer be registered.
    return m_downloadProgressSubjects.value(WhisperModelSelector::rawValue(size));
}

WhisperModelManager::ProgressStreamPtr WhisperModelManager::downloadModel(ModelSize size)
{
    const QString name = WhisperModelSelector::rawValue(size);
    say(QStringLiteral("Starting download for model ") + name);
    // The lock spans the check and the inserts, so two calls for the same model share one task and
    // one stream.
    std::lock_guard lock(m_mutex);
    if (auto existing = m_downloadProgressSubjects.value(name)) {
        const auto task = m_downloadTasks.value(name);
        const auto last = existing->value();
        const bool running = task && !task->finished;
        // Both `running` and `stored` are false for a refused stream (it has no task), a failed
        // one (last value not complete) and a completed one whose file is no longer on disk.
        const bool stored = last && last->isComplete && isModelDownloaded(size);
        if (running || stored)
            return existing;
        // A failed, refused or since-removed download starts again on a fresh stream.
        m_downloadTasks.remove(name);
        m_downloadProgressSubjects.remove(name);
    }

    const double required = requiredMegabytes(size);
    // Checked on every start; e.g. the medium model needs 900, giving "Not enough disk space. Need
    // at least 900 MB free.".
    if (!m_storage.hasEnoughSpace(required)) {
        auto refused = std::make_shared<ProgressStream>(
            DownloadProgress{size, 0, false, QStringLiteral("Not enough disk space. Need at least %1 MB free.").arg(qint64(required))});
        // The refused stream is registered without a task, so the next call checks the space
        // again.
        m_downloadProgressSubjects.insert(name, refused);
        return refused;
    }

    // The folder must exist before run writes the temporary file into it.
    QDir().mkpath(modelDirectory(size));
    auto task = std::make_shared<Task>();
    task->size = size;
    task->stream = std::make_shared<ProgressStream>(DownloadProgress{size, 0, false, std::nullopt});
    m_downloadProgressSubjects.insert(name, task->stream);
    m_downloadTasks.insert(name, task);
    // The task is captured by shared_ptr, so it outlives its removal from the tables; `this` stays
    // valid because the destructor waits for the pool.
    m_pool->start([this, task] { run(task); });
    return task->stream;
}

void WhisperModelManager::deliver(const std::shared_ptr<Task>& task, const DownloadProgress& value)
{
    // The task and a copy of the value travel in the closure and are checked on the delivery
    // thread when it runs.
    m_delivery([task, value] {
        // Values still on their way when the download was cancelled are dropped: the stream
        // already said "Download cancelled".
        if (!task->cancel->load())
            task->stream->send(value);
    });
}

void WhisperModelManager::run(const std::shared_ptr<Task>& task)
{
    const ModelSize size = task->size;
    auto finish = [&](const DownloadProgress& value) {
        // `finished` is set before the last value is posted, so a downloadModel arriving after
        // that value sees the task as ended.
        task->finished = true;
        deliver(task, value);
    };
    auto failed = [&](const QString& text) { finish(DownloadProgress{size, 0, false, text}); };

    // The model arrives in a temporary file (kept only for a complete 2xx reply) and is then
    // moved into place, with cancellation checked under the same lock as the move.
    const QString destination = modelFilePath(size);
    // The temporary sits in the model's own folder, next to the final file.
    const QString temporary = destination + QStringLiteral(".download");
    HttpRequest request;
    request.url = modelFileURL(size);
    request.timeoutMs = 120000;
    int lastPercent = -1;
    // The handler captures lastPercent by reference, which is valid because it is only used during
    // the blocking download call below.
    const ProgressHandler progress = [&](qint64 done, qint64 total) {
        // With an unknown total nothing is posted, so subscribers see only 0 and then the final
        // value.
        if (total <= 0)
            return;
        const double percent = std::clamp(double(done) * 100.0 / double(total), 0.0, 100.0);
        // Only whole-percent changes are posted: 45 of 90 MB gives 50.0 and is sent, and a later
        // 50.7 truncates to 50 and is dropped, so about 101 values at most.
        if (int(percent) == lastPercent)
            return;
        lastPercent = int(percent);
        deliver(task, DownloadProgress{size, percent, false, std::nullopt});
    };
    // Blocks this pool thread until the reply ends; the cancel flag is passed along with the
    // progress handler.
    const HttpResponse response = m_http.download(request, temporary, progress, task->cancel);
    // No final value is posted after a cancel; cancelDownload has already sent "Download
    // cancelled" itself.
    if (task->cancel->load()) {
        QFile::remove(temporary);
        task->finished = true;
        return;
    }
    if (!response.isSuccess()) {
        QFile::remove(temporary);
        say(QStringLiteral("Model download failed: ") + httpFailure(response));
        // The same text goes to the log and to the stream's error.
        return failed(QStringLiteral("Model download failed: ") + httpFailure(response));
    }
    {
        std::lock_guard lock(m_mutex);
        // cancelDownload sets the flag and removes the folder under this lock, so either the
        // cancel comes first and nothing is moved, or it comes after the move and removes the new
        // model.bin with the folder.
        if (task->cancel->load()) {
            QFile::remove(temporary);
            task->finished = true;
            return;
        }
        QString error;
        if (!moveIntoPlace(temporary, destination, &error)) {
            QFile::remove(temporary);
            return failed(QStringLiteral("Failed to save model file: ") + error);
        }
    }
    // Posted after the lock is released and with `finished` set, as 100 % and complete.
    finish(DownloadProgress{size, 100, true, std::nullopt});
}

void WhisperModelManager::cancelDownload(ModelSize size)
{
    const QString name = WhisperModelSelector::rawValue(size);
    say(QStringLiteral("Cancelling download for model ") + name);
    ProgressStreamPtr stream;
    {
        std::lock_guard lock(m_mutex);
        // take removes both entries, so a later downloadModel starts afresh instead of reusing
        // this stream.
        if (auto task = m_downloadTasks.take(name))
            task->cancel->store(true);
        stream = m_downloadProgressSubjects.take(name);
        // Removed under the lock to order it against the move in run; this also deletes a model
        // already stored.
        QDir(modelDirectory(size)).removeRecursively();
    }
    if (stream)
        stream->send(DownloadProgress{size, 0, false, QStringLiteral("Download cancelled")});
}

void WhisperModelManager::deleteModel(ModelSize size)
{
    const QString name = WhisperModelSelector::rawValue(size);
    say(QStringLiteral("Deleting model ") + name);
    bool running = false;
    {
        std::lock_guard lock(m_mutex);
        const auto task = m_downloadTasks.value(name);
        running = task && !task->finished;
        // A finished, failed or refused entry is dropped silently; only a running download is
        // cancelled, which sends "Download cancelled".
        if (!running) {
            m_downloadTasks.remove(name);
            m_downloadProgressSubjects.remove(name);
        }
    }
    if (running)
        cancelDownload(size);
    const QString folder = modelDirectory(size);
    // A missing folder is not an error; a failed removal is only logged.
    if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
        say(QStringLiteral("Failed to delete model: cannot remove ") + folder);
}

} // namespace zelvora
