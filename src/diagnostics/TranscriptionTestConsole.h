#pragma once

#include "transcription/AudioExtractionService.h"
#include "transcription/TranscriptionService.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace zelvora {

// The state behind the transcription test console of one project: a status line, a test of the
// audio extraction of the project's selected track, and (while logging is on) a line on standard
// output for every status the extraction and transcription services publish while the console is
// shown. The console only listens: leaving it ends its subscriptions, never an extraction.
// Lives on the GUI thread; every status reaches it there.
class TranscriptionTestConsole : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool isLogging READ isLogging WRITE setLogging NOTIFY isLoggingChanged)
public:
    using ExtractionStatus = AudioExtractionService::ExtractionStatus;

    // What the console reads of the project's player.
    struct Player {
        std::function<std::optional<QString>()> assetPath; // the current item's file; none without one
        std::function<QString()> projectName;
        std::function<int()> selectedAudioTrack; // from 0
    };
    struct Dependencies {
        Player player;
        AudioExtractionService* extraction = nullptr;  // the shared service when null
        TranscriptionService* transcriptions = nullptr; // the shared service when null
        std::function<void(const QString& line)> writeLine; // standard output when empty
    };

    static QString readyText(); // "Ready for testing"
    // A status as its case name with labelled values, e.g. extracting(progress: 0.5).
    static QString statusText(const ExtractionStatus& status);
    // The status line for one status of the console's own extraction; none keeps the line.
    static std::optional<QString> statusLineFor(const ExtractionStatus& status);

    explicit TranscriptionTestConsole(Dependencies dependencies, QObject* parent = nullptr);
    ~TranscriptionTestConsole() override;

    QString statusMessage() const { return m_statusMessage; }
    bool isLogging() const { return m_isLogging; }
    void setLogging(bool on);

    // The "Test Audio Extraction" action: each call starts one more extraction.
    void testAudioExtraction();
    // The console is shown: subscribes to the services' statuses.
    void appear();
    // The console is no longer shown: ends every subscription it holds.
    void disappear();
    // Subscriptions held (tests).
    int subscriptionCount() const { return static_cast<int>(m_cancellables.size()); }

signals:
    void statusMessageChanged();
    void isLoggingChanged();

private:
    void setStatusMessage(const QString& message);
    void write(const QString& line);
    // A status handler for the service's thread: runs `work` on the GUI thread, unless the
    // subscriptions it was made for have ended by then.
    template<typename Value>
    std::function<void(const Value&)> deliverer(std::function<void(TranscriptionTestConsole&, const Value&)> work);

    Dependencies m_deps;
    AudioExtractionService* m_extraction;
    TranscriptionService* m_transcriptions;
    QString m_statusMessage;
    bool m_isLogging = true;
    std::vector<std::function<void()>> m_cancellables;
    quint64 m_generation = 0; // moves on when the subscriptions end
};

} // namespace zelvora
