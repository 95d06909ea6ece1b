/*
 * Forwards initialization and transcription to a bridge adapter, logging each call. It adds
 * testInitialization, which starts a model and then waits a bounded time for the adapter to report
 * it ready. The wait limit comes from the constructor, and the shared instance uses the default.
 */
#include "transcription/WhisperService.h"

#include "platform/Log.h"

#include <QElapsedTimer>

namespace zelvora {

namespace {
void say(const QString& text) { logLine(QStringLiteral("WhisperService: ") + text); }
} // namespace

WhisperService& WhisperService::shared()
{
    static WhisperService* instance = [] {
        // The service is created over the shared adapter before the start-up line is logged.
        auto* service = new WhisperService(WhisperBridgeAdapter::shared());
        say(QStringLiteral("Starting on-device speech service"));
        return service;
    }();
    return *instance;
}

WhisperService::WhisperService(WhisperBridgeAdapter& bridgeAdapter, double testTimeoutSeconds)
    : m_bridgeAdapter(bridgeAdapter)
    , m_testTimeoutSeconds(testTimeoutSeconds)
{
}

bool WhisperService::initialize(const QString& modelName)
{
    say(QStringLiteral("Delegating initialization to bridge adapter with model: ") + modelName);
    return m_bridgeAdapter.initialize(modelName);
}

WhisperBridgeAdapter::ProgressStreamPtr WhisperService::transcribe(const QString& audioPath, const QString& projectID,
                                                                   int audioTrack)
{
    say(QStringLiteral("Delegating transcription to bridge adapter for project %1, track %2").arg(projectID).arg(audioTrack));
    return m_bridgeAdapter.transcribe(audioPath, projectID, audioTrack);
}

bool WhisperService::testInitialization(const QString& modelName)
{
    say(QStringLiteral("Delegating initialization test to bridge adapter with model: ") + modelName);
    // A failed initialize returns at once without waiting.
    if (!m_bridgeAdapter.initialize(modelName))
        return false;
    // The timer covers only the wait, not initialize.
    QElapsedTimer timer;
    timer.start();
    const bool ready = m_bridgeAdapter.waitUntilReady(modelName, m_testTimeoutSeconds);
    say(QStringLiteral("Initialization test %1 after %2 seconds")
            .arg(ready ? QStringLiteral("successful") : QStringLiteral("failed"))
            .arg(timer.elapsed() / 1000.0));
    return ready;
}

} // namespace zelvora
