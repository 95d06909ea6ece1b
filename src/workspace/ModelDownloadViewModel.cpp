/*
 * Keeps the status of each Whisper model size for the download sheet by asking the model manager
 * and following its progress streams. The constructor orders the sizes and reads the used and free
 * space. refreshModelStatus rebuilds every status from the manager. startDownload subscribes to
 * the manager's stream for one size, and each value it delivers passes through handleProgress into
 * the status table and the error message. Each subscription carries its own id, so a completed or
 * failed value ends exactly that one, and the destructor cancels whichever are still open. Every
 * change to a status, the error or the space figures emits its own signal for the view to redraw
 * from.
 */
#include "workspace/ModelDownloadViewModel.h"

#include "platform/Log.h"
#include "transcription/StorageUtilities.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace zelvora {

// A null manager or storage falls back to the shared instance, so tests can pass their own and the
// app can pass nothing.
ModelDownloadViewModel::ModelDownloadViewModel(WhisperModelManager* manager, const StorageUtilities* storage, QObject* parent)
    : QObject(parent)
    , m_manager(manager ? manager : &WhisperModelManager::shared())
    , m_storage(storage ? storage : &StorageUtilities::shared())
{
    logLine(QStringLiteral("ModelDownloadViewModel: Initializing view model"));
    m_availableModels = WhisperModelSelector::allModelSizes();
    // The sizes sort by nominal megabytes, ascending: tiny (75) comes before small (250), medium
    // (750) and largeV3 (3000). stable_sort keeps the selector's order for any sizes that tie.
    std::stable_sort(m_availableModels.begin(), m_availableModels.end(),
                     [](ModelSize a, ModelSize b) { return nominalMegabytes(a) < nominalMegabytes(b); });
    updateDownloadedModels();
    readAvailableDiskSpace();
}

ModelDownloadViewModel::~ModelDownloadViewModel()
{
    // Leaving the screen ends its subscriptions; the downloads go on in the manager.
    for (const Subscription& s : m_subscriptions)
        s.stream->cancel(s.token);
}

ModelDownloadViewModel::ModelStatus ModelDownloadViewModel::status(ModelSize size) const
{
    // Statuses are keyed by the raw name, so a size that has never been set reads as not
    // downloaded.
    return m_modelStatus.value(WhisperModelSelector::rawValue(size), ModelStatus::notDownloaded());
}

int ModelDownloadViewModel::nominalMegabytes(ModelSize size)
{
    switch (size) {
    case ModelSize::tiny:
        return 75;
    case ModelSize::small:
        return 250;
    case ModelSize::medium:
        return 750;
    case ModelSize::largeV3:
        return 3000;
    }
    // Only reached by a value outside the listed cases; it counts as 0 MB, so it sorts first and
    // adds nothing to the total.
    return 0;
}

QString ModelDownloadViewModel::modelSizeText(ModelSize size)
{
    // largeV3 is shown in gigabytes ("3.0 GB"), not as "3000 MB"; every other size shows its
    // megabytes.
    if (size == ModelSize::largeV3)
        return QString::asprintf("%.1f GB", 3.0);
    return QStringLiteral("%1 MB").arg(nominalMegabytes(size));
}

QString ModelDownloadViewModel::modelDescription(ModelSize size)
{
    switch (size) {
    case ModelSize::tiny:
        return QStringLiteral("Fastest, least accurate (75MB)");
    case ModelSize::small:
        return QStringLiteral("Fast, moderate accuracy (250MB)");
    case ModelSize::medium:
        return QStringLiteral("Balanced speed and accuracy (750MB)");
    case ModelSize::largeV3:
        return QStringLiteral("Highest accuracy, slowest (3GB)");
    }
    return {};
}

void ModelDownloadViewModel::setStatus(ModelSize size, const ModelStatus& status)
{
    // insert replaces any earlier status for the size. The signal fires even when the status did
    // not change.
    m_modelStatus.insert(WhisperModelSelector::rawValue(size), status);
    emit modelStatusChanged();
}

void ModelDownloadViewModel::setErrorMessage(const std::optional<QString>& message)
{
    m_errorMessage = message;
    emit errorMessageChanged();
}

void ModelDownloadViewModel::readAvailableDiskSpace()
{
    // Bytes divided by 2^30 gives GB; for example, 53687091200 free bytes reads as 50.0.
    m_availableDiskSpace = double(m_storage->availableDiskSpace()) / 1073741824.0;
    emit availableDiskSpaceChanged();
}

void ModelDownloadViewModel::refreshModelStatus()
{
    logLine(QStringLiteral("ModelDownloadViewModel: Refreshing model status"));
    for (ModelSize size : m_availableModels) {
        ModelStatus decided = ModelStatus::notDownloaded();
        // Order of precedence: a model on disk is ready whatever its stream says. Otherwise the
        // stream's latest value decides, with an error checked before completion. A stream that
        // has no value yet counts as downloading at 0.
        if (m_manager->isModelDownloaded(size)) {
            decided = ModelStatus::ready();
        } else if (const auto stream = m_manager->downloadProgress(size)) {
            const auto value = stream->value();
            if (value && value->error)
                decided = ModelStatus::failed(*value->error);
            else if (value && value->isComplete)
                decided = ModelStatus::ready();
            else
                decided = ModelStatus::downloading(value ? value->progress : 0.0);
        }
        // Each size is set separately, so the refresh emits one modelStatusChanged per size.
        setStatus(size, decided);
    }
    updateDownloadedModels();
    readAvailableDiskSpace();
}

void ModelDownloadViewModel::updateDownloadedModels()
{
    double total = 0;
    // Walks every selector size, not only the listed ones, and sums the nominal figures of those
    // on disk; tiny and medium downloaded gives 75 + 750 = 825 MB.
    for (ModelSize size : WhisperModelSelector::allModelSizes()) {
        if (m_manager->isModelDownloaded(size))
            total += nominalMegabytes(size);
    }
    m_totalDiskSpaceUsed = total;
    emit totalDiskSpaceUsedChanged();
}

void ModelDownloadViewModel::startDownload(ModelSize size)
{
    logLine(QStringLiteral("ModelDownloadViewModel: Starting download for model ") + WhisperModelSelector::rawValue(size));
    // Clears the previous failure text before the new attempt.
    setErrorMessage(std::nullopt);
    const auto stream = m_manager->downloadModel(size);
    const quint64 id = m_nextSubscription++;
    // The subscription is registered before subscribe because the stream may deliver its current
    // value inside subscribe. If that value ends the download, handleProgress erases the entry
    // while its token is still 0.
    m_subscriptions.push_back(Subscription{stream, 0, id});
    // Values that arrive after this view model is destroyed are dropped.
    QPointer<ModelDownloadViewModel> self(this);
    const auto token = stream->subscribe([self, id, size](const WhisperModelManager::DownloadProgress& value) {
        if (self)
            self->handleProgress(id, size, value);
    });
    // The entry is searched for by id again, because the call to subscribe may have erased it.
    // When it is gone, the fresh token is cancelled here, since endSubscription could not do it
    // with a 0 token.
    const auto it = std::find_if(m_subscriptions.begin(), m_subscriptions.end(), [&](const Subscription& s) { return s.id == id; });
    if (it != m_subscriptions.end())
        it->token = token;
    else
        stream->cancel(token); // the replayed value already ended it
}

// Completion is checked before error. Both end the subscription; a progress value only updates the
// fraction.
void ModelDownloadViewModel::handleProgress(quint64 subscription, ModelSize size, const WhisperModelManager::DownloadProgress& value)
{
    if (value.isComplete) {
        setStatus(size, ModelStatus::ready());
        updateDownloadedModels();
        endSubscription(subscription);
    } else if (value.error) {
        // The failure text is kept per size so that cancelDownload can show it again after its
        // refresh.
        m_lastFailure.insert(WhisperModelSelector::rawValue(size), *value.error);
        setStatus(size, ModelStatus::failed(*value.error));
        setErrorMessage(*value.error);
        endSubscription(subscription);
    } else {
        setStatus(size, ModelStatus::downloading(value.progress));
    }
}

void ModelDownloadViewModel::endSubscription(quint64 subscription)
{
    const auto it = std::find_if(m_subscriptions.begin(), m_subscriptions.end(), [&](const Subscription& s) { return s.id == subscription; });
    if (it == m_subscriptions.end())
        return;
    // Copied before erase, because erase invalidates the iterator. A 0 token means subscribe has
    // not returned yet, and startDownload then cancels it itself.
    const Subscription ended = *it;
    m_subscriptions.erase(it);
    if (ended.token != 0)
        ended.stream->cancel(ended.token);
}

void ModelDownloadViewModel::cancelDownload(ModelSize size)
{
    logLine(QStringLiteral("ModelDownloadViewModel: Cancelling download for model ") + WhisperModelSelector::rawValue(size));
    const QString name = WhisperModelSelector::rawValue(size);
    // Any failure text found after the cancel can only have arrived while this cancel ran.
    m_lastFailure.remove(name);
    // An open subscription may receive the manager's final error value during this call, which
    // handleProgress records in m_lastFailure.
    m_manager->cancelDownload(size);
    setStatus(size, ModelStatus::notDownloaded());
    // The refresh may set the size back from what the manager reports, which is why the failure
    // check comes after it.
    refreshModelStatus();
    // The manager's last word on the cancelled download ("Download cancelled") stays visible.
    if (m_lastFailure.contains(name))
        setStatus(size, ModelStatus::failed(m_lastFailure.value(name)));
}

bool ModelDownloadViewModel::deleteModel(ModelSize size)
{
    logLine(QStringLiteral("ModelDownloadViewModel: Deleting model ") + WhisperModelSelector::rawValue(size));
    m_manager->deleteModel(size);
    // Success is judged by whether the size's directory still exists, not by anything the manager
    // returns. When the directory is still there, the status and the space figures are left
    // untouched.
    const bool removed = !QFileInfo::exists(m_manager->modelDirectory(size));
    if (!removed)
        return false;
    setStatus(size, ModelStatus::notDownloaded());
    updateDownloadedModels();
    readAvailableDiskSpace();
    return true;
}

} // namespace zelvora
