/*
 * Drives one model download through the manager's progress stream. `start` resets the state and
 * subscribes; `handle` copies each progress value in and ends the subscription on an error or
 * completion; cancelling unsubscribes and asks the manager to stop. A generation counter, bumped
 * on every start and unsubscribe, makes callbacks from an old subscription do nothing.
 */
#include "workspace/ModelDownloadPromptModel.h"

#include "workspace/ModelDownloadViewModel.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace zelvora {

ModelDownloadPromptModel::ModelDownloadPromptModel(const QString& modelName, WhisperModelManager* manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager ? manager : &WhisperModelManager::shared())
    , m_size(WhisperModelSelector::fromName(modelName))
{
}

ModelDownloadPromptModel::~ModelDownloadPromptModel()
{
    unsubscribe();
}

int ModelDownloadPromptModel::sizeMegabytes() const
{
    return ModelDownloadViewModel::nominalMegabytes(m_size);
}

QString ModelDownloadPromptModel::description() const
{
    return ModelDownloadViewModel::modelDescription(m_size);
}

int ModelDownloadPromptModel::progressPercent() const
{
    if (!std::isfinite(m_progress))
        return 0;
    // Non-finite progress shows 0 and the rest is clamped and truncated, so 99.9 shows 99 and 130
    // shows 100.
    return static_cast<int>(std::trunc(std::clamp(m_progress, 0.0, 100.0)));
}

void ModelDownloadPromptModel::pressDownloadButton()
{
    if (m_isDownloading) {
        cancelStep();
        emit cancelled();
        return;
    }
    start();
}

void ModelDownloadPromptModel::pressCancel()
{
    if (m_isDownloading)
        cancelStep();
    emit cancelled();
}

void ModelDownloadPromptModel::start()
{
    unsubscribe();
    m_isDownloading = true;
    m_progress = 0;
    m_errorMessage.reset();
    emit changed();
    const auto stream = m_manager->downloadModel(m_size);
    m_stream = stream;
    const quint64 generation = ++m_generation;
    QPointer<ModelDownloadPromptModel> self(this);
    const auto token = stream->subscribe([self, generation](const WhisperModelManager::DownloadProgress& value) {
        if (self && self->m_generation == generation)
            self->handle(value);
    });
    // A replayed final value delivered inside `subscribe` runs `unsubscribe` before the token is
    // stored, bumping the generation; the token is then cancelled here instead of kept.
    if (m_generation == generation)
        m_token = token;
    else
        stream->cancel(token); // the replayed value already ended the download
}

void ModelDownloadPromptModel::handle(const WhisperModelManager::DownloadProgress& value)
{
    m_progress = value.progress;
    bool finished = false;
    if (value.error) {
        m_errorMessage = value.error;
        m_isDownloading = false;
    }
    if (value.isComplete) {
        m_isDownloading = false;
        finished = true;
    }
    emit changed();
    if (value.error || value.isComplete)
        unsubscribe(); // the subscription ends with its download
    // `downloaded` is emitted last, after the stream is released, so its handlers see an idle
    // model with no subscription.
    if (finished)
        emit downloaded();
}

void ModelDownloadPromptModel::cancelStep()
{
    unsubscribe();
    m_manager->cancelDownload(m_size);
    m_isDownloading = false;
    emit changed();
}

void ModelDownloadPromptModel::unsubscribe()
{
    // Bumping first invalidates any callback still to come from the stream, even when no token was
    // stored.
    ++m_generation;
    if (m_stream && m_token != 0)
        m_stream->cancel(m_token);
    m_stream.reset();
    m_token = 0;
}

} // namespace zelvora
