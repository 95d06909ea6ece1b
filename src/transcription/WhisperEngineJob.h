#pragma once

#include "transcription/TranscriptionTypes.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <optional>

namespace zelvora {

// One run of the whisper.cpp-compatible command-line engine over a 16 kHz mono WAV file:
// `ENGINE -m MODEL -f WAV -oj -of PREFIX -pp`. It owns the child process, parses the engine's
// "progress = N%" lines, and reads PREFIX.json into segments.
//
// Every engine process that runs is known process-wide while it runs, so that quitting can end
// them all from any thread (`endAllRunning`): an engine left running would outlive the application.
class WhisperEngineJob : public QObject {
    Q_OBJECT
public:
    struct Output {
        QString text;                     // the segments' texts joined with single blanks
        QList<TranscriptSegment> segments; // times in seconds
    };

    WhisperEngineJob(QString program, QString modelPath, QString wavPath, QString outputPrefix, QObject* parent = nullptr);

    // The engine's argument list (the one place it is built).
    static QStringList arguments(const QString& modelPath, const QString& wavPath, const QString& outputPrefix);
    // The percentage of a "progress = N%" line, if the line is one, clamped to 0...100.
    static std::optional<int> parseProgressLine(const QString& line);
    // Reads the engine's JSON output; none with a reason in `error` when it is not usable.
    static std::optional<Output> parseOutput(const QByteArray& json, QString* error);

    // Runs the engine to its end on the calling thread (no event loop needed); polls `cancel`
    // and kills the engine when it is set. Emits progressUpdated while it runs and finished once.
    bool run(const std::atomic_bool* cancel = nullptr);

    // Ends every engine process still running in this process, from any thread: each is asked to
    // terminate, and killed when it has not ended within `grace`. Their runs end as cancelled.
    static void endAllRunning(std::chrono::milliseconds grace);
    // How many engine processes run now.
    static int runningCount();

    bool wasCancelled() const { return m_cancelled; }
    QString errorString() const { return m_error; }
    const Output& output() const { return m_output; }

signals:
    void progressUpdated(int percent);
    void finished(zelvora::WhisperEngineJob* job, bool success);

private:
    bool fail(const QString& error);
    void consume(const QByteArray& bytes);

    QString m_program;
    QString m_modelPath;
    QString m_wavPath;
    QString m_outputPrefix;
    QByteArray m_pending;
    QStringList m_tail; // the last lines the engine printed, for error messages
    QString m_error;
    bool m_cancelled = false;
    Output m_output;
};

} // namespace zelvora
