#pragma once

#include "app/FeedbackSubmission.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zelvora {

class Clock;
class HttpClient;
class SettingsStore;
struct HttpResponse;

// The ids by which the web form finds its four fields.
struct FeedbackFormFields {
    QString category = QStringLiteral("entry.1001");
    QString feedback = QStringLiteral("entry.1002");
    QString email = QStringLiteral("entry.1003");
    QString systemInfo = QStringLiteral("entry.1004");
};

// Sends the user's feedback to the web form as a form-encoded POST. Feedback that cannot reach
// the form because the machine is offline (no connection, refused, timed out) is kept in the
// offline queue in the settings store and sent again the next time the service is created; a
// record leaves the queue only once the form accepted it (any 2xx status).
class FeedbackService : public QObject {
    Q_OBJECT
public:
    using FormFields = FeedbackFormFields;
    // (success, message: none on success, the failure text otherwise)
    using Completion = std::function<void(bool, std::optional<QString>)>;

    static constexpr const char* offlineQueueKey = "Zelvora.OfflineFeedbackQueue";
    // Setting that replaces the built-in form address (tests point it at a loopback server).
    static constexpr const char* formUrlOverrideKey = "Zelvora.feedbackFormURL";

    static FeedbackService& shared();

    // Loads the stored offline queue and sends its records again.
    FeedbackService(SettingsStore& settings, HttpClient& http, QString googleFormURL, FormFields fields = {},
                    std::shared_ptr<Clock> clock = {}, QObject* parent = nullptr);
    ~FeedbackService() override;

    // Starts one request and returns; the completion is called exactly once, on a worker thread
    // (or at once on the caller's thread for an unusable form address).
    void submitFeedback(const QString& category, const QString& feedback, const QString& email,
                        const QString& systemInfo, Completion completion);

    // Any thread.
    QList<FeedbackSubmission> offlineFeedbackQueue() const;
    QString googleFormURL() const { return m_googleFormURL; }

    void loadOfflineQueue();
    void retryOfflineQueue();
    static QStringList encodeFormData(const QMap<QString, QString>& fields);
    static void handleSubmissionResponse(const HttpResponse& response, const Completion& completion);
    void removeFromOfflineQueue(const FeedbackSubmission& submission);

    // Waits until every request started so far has completed (tests and shutdown).
    void waitForRequests();

signals:
    void offlineFeedbackQueueChanged();

private:
    void send(const FeedbackSubmission& submission, Completion completion, bool queueWhenOffline);
    void handleRetryResult(bool success, const FeedbackSubmission& submission);
    void addToOfflineQueue(const FeedbackSubmission& submission);
    void storeQueue(); // with m_queueMutex held

    SettingsStore& m_settings;
    HttpClient& m_http;
    QString m_googleFormURL;
    FormFields m_fields;
    std::shared_ptr<Clock> m_clock;
    // The request workers add and remove records themselves: at quit the event loop that would
    // carry their answers may have ended.
    mutable std::mutex m_queueMutex;
    QList<FeedbackSubmission> m_offlineFeedbackQueue; // guarded by m_queueMutex
    struct Pending;
    std::shared_ptr<Pending> m_pending;
};

} // namespace zelvora
