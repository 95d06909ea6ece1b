/*
 * Turns extraction and transcription statuses into console lines and a status message. Every
 * service handler is made by deliverer, which posts the status to the GUI thread tagged with the
 * current generation. appear adds three subscriptions and each testAudioExtraction one more, each
 * stored as a cancel closure. disappear raises the generation and runs those closures, so late
 * statuses are dropped. Lines go to the injected writer or standard output, only while logging is
 * on.
 */
#include "diagnostics/TranscriptionTestConsole.h"

#include "platform/GuiThread.h"

#include <QLocale>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zelvora {

namespace {

// Shortest round-trip form with ".0" added to whole numbers: 1 gives "1.0", 0.5 stays "0.5", and
// 1e-05 and non-finite values are left as Qt writes them.
QString numberText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// No escaping is done: a message that itself contains quotes is wrapped as it stands.
QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QString TranscriptionTestConsole::readyText()
{
    return QStringLiteral("Ready for testing");
}

QString TranscriptionTestConsole::statusText(const ExtractionStatus& status)
{
    using Kind = ExtractionStatus::Kind;
    switch (status.kind()) {
    case Kind::Extracting:
        return QStringLiteral("extracting(progress: %1)").arg(numberText(status.progress()));
    case Kind::Completed:
        return QStringLiteral("completed(audioURL: %1)").arg(QUrl::fromLocalFile(status.audioPath()).toString());
    case Kind::Failed:
        return QStringLiteral("failed(error: %1)").arg(quoted(status.error()));
    case Kind::Idle:
        return QStringLiteral("idle");
    case Kind::Starting:
        return QStringLiteral("starting");
    }
    // Reached only for a Kind value outside the listed cases.
    return {};
}

std::optional<QString> TranscriptionTestConsole::statusLineFor(const ExtractionStatus& status)
{
    using Kind = ExtractionStatus::Kind;
    switch (status.kind()) {
    case Kind::Extracting: {
        // Truncated toward zero: 0.999 is 99%. The service reports 0...1; anything else is held to it.
        const double progress = status.progress();
        // Non-finite progress shows 0%, and 1.5 is held to 1 and shows 100%.
        const int percent = std::isfinite(progress) ? static_cast<int>(std::trunc(std::clamp(progress, 0.0, 1.0) * 100.0)) : 0;
        return QStringLiteral("Extracting audio: %1%").arg(percent);
    }
    case Kind::Completed:
        return QStringLiteral("✅ Audio extraction completed");
    case Kind::Failed:
        return QStringLiteral("❌ Audio extraction failed: ") + status.error();
    case Kind::Idle:
    case Kind::Starting:
        // No line for these, so the "Testing audio extraction..." message stays until progress
        // arrives.
        return std::nullopt;
    }
    return std::nullopt;
}

TranscriptionTestConsole::TranscriptionTestConsole(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_extraction(m_deps.extraction ? m_deps.extraction : &AudioExtractionService::shared())
    , m_transcriptions(m_deps.transcriptions ? m_deps.transcriptions : &TranscriptionService::shared())
    , m_statusMessage(readyText())
{
}

TranscriptionTestConsole::~TranscriptionTestConsole()
{
    // Ends the subscriptions before the members go, so no service keeps a handler for a console
    // that no longer exists.
    disappear();
}

void TranscriptionTestConsole::setLogging(bool on)
{
    // The guard sends no signal for an unchanged value, which also stops the echo between this
    // property and the view's check box, which set each other.
    if (m_isLogging == on)
        return;
    m_isLogging = on;
    emit isLoggingChanged();
}

void TranscriptionTestConsole::setStatusMessage(const QString& message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    emit statusMessageChanged();
}

void TranscriptionTestConsole::write(const QString& line)
{
    if (!m_isLogging)
        return;
    if (m_deps.writeLine) {
        m_deps.writeLine(line);
        return;
    }
    // Each line is written as UTF-8 with its newline and flushed at once, so it appears even when
    // standard output is buffered.
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

template<typename Value>
std::function<void(const Value&)> TranscriptionTestConsole::deliverer(std::function<void(TranscriptionTestConsole&, const Value&)> work)
{
    // Made on the GUI thread; the handler reads nothing of the console off it.
    QPointer<TranscriptionTestConsole> self(this);
    // disappear raises m_generation, so a status posted before that call but run after it fails
    // the comparison below and is dropped.
    const quint64 generation = m_generation;
    return [self, generation, work = std::move(work)](const Value& value) {
        // The status is captured by value in the posted closure, and the QPointer drops it if the
        // console was destroyed meanwhile.
        runOnGuiThread(self, [self, generation, work, value] {
            if (self && self->m_generation == generation)
                work(*self, value);
        });
    };
}

void TranscriptionTestConsole::testAudioExtraction()
{
    // Set first so the test is seen to start; each failed check below replaces it.
    setStatusMessage(QStringLiteral("Testing audio extraction..."));
    const std::optional<QString> asset = m_deps.player.assetPath ? m_deps.player.assetPath() : std::nullopt;
    if (!asset || asset->isEmpty()) {
        setStatusMessage(QStringLiteral("❌ Cannot test: No asset loaded"));
        return;
    }
    const QString project = m_deps.player.projectName ? m_deps.player.projectName() : QString();
    if (project.isEmpty()) {
        setStatusMessage(QStringLiteral("❌ Cannot test: No project loaded"));
        return;
    }
    write(QStringLiteral("🧪 Testing audio extraction for ") + project);
    // Tracks count from 0 here; with no track source, track 0 is used.
    const int track = m_deps.player.selectedAudioTrack ? m_deps.player.selectedAudioTrack() : 0;
    AudioExtractionService::StreamPtr stream = m_extraction->extractAudio(*asset, project, track);
    // Statuses come from the service's thread; they are handled here on the GUI thread.
    const auto token = stream->subscribe(deliverer<ExtractionStatus>([](TranscriptionTestConsole& console, const ExtractionStatus& status) {
        console.write(QStringLiteral("🧪 Audio extraction status: ") + statusText(status));
        if (const std::optional<QString> line = statusLineFor(status))
            console.setStatusMessage(*line);
    }));
    // Kept with the others, so disappear or the destructor cancels this subscription through the
    // stream the closure holds.
    m_cancellables.push_back([stream, token] { stream->cancel(token); });
}

void TranscriptionTestConsole::appear()
{
    // Each subscription below stores one cancel closure, so one appear adds 3 to
    // subscriptionCount.
    AudioExtractionService::Stream& all = m_extraction->statusSubject();
    const auto extractionToken = all.subscribe(deliverer<ExtractionStatus>([](TranscriptionTestConsole& console, const ExtractionStatus& status) {
        console.write(QStringLiteral("🔊 AudioExtractionService status: ") + statusText(status));
    }));
    m_cancellables.push_back([&all, extractionToken] { all.cancel(extractionToken); });

    // Listens to project "test_project", track 0, not to the project the console was opened for.
    const TranscriptionStatusPublisher publisher = m_transcriptions->statusPublisher(QStringLiteral("test_project"), 0);
    using Status = TranscriptionStatusPublisher::Status;
    const auto publisherToken = publisher.subscribe(deliverer<Status>([](TranscriptionTestConsole& console, const Status& status) {
        console.write(QStringLiteral("🎙️ TranscriptionService status: ") + status.toString());
    }));
    m_cancellables.push_back([publisher, publisherToken] { publisher.cancel(publisherToken); });

    TranscriptionService* service = m_transcriptions;
    using Update = TranscriptionService::StatusUpdate;
    const auto updateToken = service->subscribeStatusUpdates(deliverer<Update>([](TranscriptionTestConsole& console, const Update& update) {
        console.write(QStringLiteral("🔄 TranscriptionService update: Project %1, Track %2, Status: %3")
                          .arg(update.projectID)
                          .arg(update.track)
                          .arg(update.status.toString()));
    }));
    m_cancellables.push_back([service, updateToken] { service->unsubscribeStatusUpdates(updateToken); });
}

void TranscriptionTestConsole::disappear()
{
    ++m_generation; // statuses already on their way are dropped
    std::vector<std::function<void()>> cancellables;
    // The list is swapped out before the closures run, so m_cancellables is left empty and a
    // repeated call, as from the destructor after a hide, cancels nothing twice.
    cancellables.swap(m_cancellables);
    for (const auto& cancel : cancellables)
        cancel();
}

} // namespace zelvora
