/*
 * Runs the tester's steps against injected functions. checkTestAudio() asks for the recording,
 * runInitialization() starts the engine and polls readiness twice through the scheduler, and
 * runTranscription() subscribes to the bridge's progress stream and moves each callback onto the
 * GUI thread. The flags m_initializing and m_transcribing block re-entry. Every change to them or
 * to the transcript is announced through changed().
 */
#include "diagnostics/WhisperTesterViewModel.h"

#include "platform/GuiThread.h"
#include "transcription/WhisperModelSelector.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace zelvora {

namespace {

// Gives the shortest round-trip form and adds ".0" to whole numbers. For example, 3 gives "3.0",
// 2.5 stays "2.5", and exponent forms such as "1e+21" are left alone.
QString seconds(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

WhisperTesterViewModel::Scheduler WhisperTesterViewModel::timerScheduler()
{
    return [](int milliseconds, QObject* context, std::function<void()> work) {
        // Qt drops the single-shot call when context is destroyed before it fires.
        QTimer::singleShot(milliseconds, context, std::move(work));
    };
}

QStringList WhisperTesterViewModel::availableModels()
{
    QStringList names;
    for (auto size : WhisperModelSelector::allModelSizes())
        names << (size == WhisperModelSelector::ModelSize::largeV3 ? QStringLiteral("whisper-large") : WhisperModelSelector::rawValue(size));
    return names;
}

QString WhisperTesterViewModel::modelToRun(const QString& choice)
{
    // The large choice is the large model the application keeps.
    return choice == QLatin1String("whisper-large") ? WhisperModelSelector::rawValue(WhisperModelSelector::ModelSize::largeV3) : choice;
}

WhisperTesterViewModel::WhisperTesterViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_selectedModel(availableModels().value(0))
{
    if (!m_deps.schedule)
        m_deps.schedule = timerScheduler();
}

WhisperTesterViewModel::~WhisperTesterViewModel()
{
    // Closing the screen cancels its subscription; the bridge's engine stays.
    if (m_stream)
        m_stream->cancel(m_token);
}

bool WhisperTesterViewModel::canTranscribe() const
{
    // Returns false when no readiness function was given, so a tester without an engine never
    // enables transcription.
    return !m_transcribing && m_deps.isReadyForTranscription && m_deps.isReadyForTranscription();
}

void WhisperTesterViewModel::checkTestAudio()
{
    m_log.addLog(QStringLiteral("Checking for test audio file..."));
    if (const std::optional<QString> audio = m_deps.testAudio ? m_deps.testAudio() : std::nullopt) {
        m_log.addLog(QStringLiteral("✅ Generated test audio available at: ") + *audio);
        return;
    }
    // Asked again, the helper sets the recording up first.
    m_log.addLog(QStringLiteral("⚠️ No test audio file found. Will generate one."));
    // Without a testAudio function both asks give nothing, and the failure line is logged.
    if (const std::optional<QString> audio = m_deps.testAudio ? m_deps.testAudio() : std::nullopt)
        m_log.addLog(QStringLiteral("✅ Generated test audio at: ") + *audio);
    else
        m_log.addLog(QStringLiteral("❌ Failed to generate test audio file"));
}

void WhisperTesterViewModel::runInitialization()
{
    if (m_initializing)
        return;
    m_initializing = true;
    emit changed();
    m_log.addLog(QStringLiteral("Starting initialization with model: %1...").arg(m_selectedModel));
    const bool started = m_deps.initialize && m_deps.initialize(modelToRun(m_selectedModel));
    m_log.addLog(started ? QStringLiteral("✅ Initialization started successfully")
                         : QStringLiteral("❌ Failed to start initialization"));
    // The first check is scheduled even when starting failed, so m_initializing is cleared only
    // through checkReadiness.
    m_deps.schedule(firstCheckMilliseconds, this, [this] { checkReadiness(false); });
}

// Readiness is asked at 3 s and, if not ready, again 5 s later, 8 s after the click. The flag is
// cleared only by a ready answer or by the last check.
void WhisperTesterViewModel::checkReadiness(bool last)
{
    const bool ready = m_deps.isReadyForTranscription && m_deps.isReadyForTranscription();
    if (ready) {
        m_log.addLog(QStringLiteral("✅ Whisper is now ready for transcription"));
    } else if (!last) {
        m_log.addLog(QStringLiteral("⚠️ Whisper is still initializing or failed"));
        m_deps.schedule(secondCheckMilliseconds, this, [this] { checkReadiness(true); });
        return;
    } else {
        m_log.addLog(QStringLiteral("❌ Whisper initialization failed or is taking too long"));
    }
    m_initializing = false;
    emit changed();
}

void WhisperTesterViewModel::runTranscription()
{
    if (m_transcribing)
        return;
    m_transcribing = true;
    m_transcription.clear();
    emit changed();
    m_log.addLog(QStringLiteral("Starting transcription test..."));
    const std::optional<QString> audio = m_deps.testAudio ? m_deps.testAudio() : std::nullopt;
    if (!audio || !m_deps.transcribe) {
        m_log.addLog(QStringLiteral("❌ Test audio file not found"));
        m_transcribing = false;
        emit changed();
        return;
    }
    m_log.addLog(QStringLiteral("Using test audio: ") + QFileInfo(*audio).fileName());
    // Uses seconds since the epoch with three decimals, so 12345 ms gives "test-12.345".
    const QString projectId = QStringLiteral("test-") + QString::number(QDateTime::currentMSecsSinceEpoch() / 1000.0, 'f', 3);
    // An older stream's subscription is cancelled before the pointer is replaced.
    if (m_stream)
        m_stream->cancel(m_token);
    m_stream = m_deps.transcribe(*audio, projectId, 0);
    if (!m_stream) {
        // A null stream is reported as a failed completion, which also clears m_transcribing.
        handleCompletion(StreamError{QString(), 0, QStringLiteral("The speech bridge started no transcription")});
        return;
    }
    // The bridge sends from its own threads; the screen's state changes on the GUI thread only.
    QPointer<WhisperTesterViewModel> self(this);
    m_token = m_stream->subscribe(
        [self](const TranscriptionProgressUpdate& update) {
            runOnGuiThread(self, [self, update] {
                if (self)
                    self->handleProgressUpdate(update);
            });
        },
        [self](const std::optional<StreamError>& error) {
            runOnGuiThread(self, [self, error] {
                if (self)
                    self->handleCompletion(error);
            });
        });
}

void WhisperTesterViewModel::handleProgressUpdate(const TranscriptionProgressUpdate& update)
{
    // Progress is truncated toward zero, and non-finite values read as 0, so 42.9 logs "Progress:
    // 42% - stage".
    const double progress = std::isfinite(update.progress) ? std::trunc(update.progress) : 0.0;
    m_log.addLog(QStringLiteral("Progress: %1% - %2").arg(qint64(progress)).arg(update.stage));
    // Only a complete update with a final transcript sets the result; earlier updates only log.
    if (!update.isComplete || !update.finalTranscript)
        return;
    m_transcription = update.finalTranscript->text;
    emit changed();
    const QList<TranscriptSegment>& segments = update.finalTranscript->segments;
    const QStringList labels = {QStringLiteral("First segment: "), QStringLiteral("Second segment: ")};
    // At most two segments are logged, as "First segment: "hi" (0.0-2.5s)".
    for (int i = 0; i < std::min<int>(2, segments.size()); ++i) {
        m_log.addLog(labels[i] + QStringLiteral("\"%1\" (%2-%3s)")
                                     .arg(segments[i].text, seconds(segments[i].startTime), seconds(segments[i].endTime)));
    }
}

void WhisperTesterViewModel::handleCompletion(const std::optional<StreamError>& error)
{
    if (error)
        m_log.addLog(QStringLiteral("❌ Transcription failed: ") + error->description);
    else
        m_log.addLog(QStringLiteral("✅ Transcription completed successfully"));
    // Clearing the flag on both outcomes re-enables the Transcribe button through changed().
    m_transcribing = false;
    emit changed();
}

void WhisperTesterViewModel::clearLogs()
{
    m_log.clear();
    // The result text is cleared along with the log, and changed() makes the view clear its label.
    m_transcription.clear();
    emit changed();
}

} // namespace zelvora
