/*
 * Sends feedback to a web form as a form-encoded POST on the waiting-work pool. A first attempt
 * that fails at the transport level is kept in an offline queue stored in the settings store. The
 * constructor loads that queue and sends each record once more; a resend only ever removes its
 * record, on success, and never adds one. Queue edits happen under m_queueMutex and are written to
 * the settings store while still locked. A shared Pending counter lets the destructor wait for
 * every worker to finish.
 */
#include "app/FeedbackService.h"

#include "platform/BuildConfig.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "platform/WaitingWork.h"

#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace zelvora {

// Counts requests in flight so a test (or shutdown) can wait for them.
struct FeedbackService::Pending {
    std::mutex mutex;
    std::condition_variable done;
    // Raised on the caller's thread before a worker is scheduled and lowered by the worker after
    // its completion ran, so waitForRequests never sees zero while a request is still out.
    int count = 0;
};

namespace {

void info(const QString& message)
{
    logLine(message);
}

// Characters of a URL query that stay as they are; "&", "=" and "+" are always encoded.
const QByteArray& keptCharacters()
{
    // Any character outside this list and the unreserved letters, digits and "-._~" is
    // percent-encoded, taking non-ASCII text as UTF-8 bytes.
    static const QByteArray kept("!$'()*,;:@/?");
    return kept;
}

} // namespace

FeedbackService& FeedbackService::shared()
{
    // Built on the first call with new and never deleted; a URL stored under formUrlOverrideKey
    // replaces the build's default address.
    static FeedbackService* service = [] {
        SettingsStore& settings = SettingsStore::shared();
        const QString url = settings.stringValue(QString::fromLatin1(formUrlOverrideKey),
                                                 QString::fromLatin1(build::kFeedbackUrl));
        return new FeedbackService(settings, HttpClient::shared(), url);
    }();
    return *service;
}

FeedbackService::FeedbackService(SettingsStore& settings, HttpClient& http, QString googleFormURL,
                                 FormFields fields, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_http(http)
    , m_googleFormURL(std::move(googleFormURL))
    , m_fields(std::move(fields))
    , m_clock(clock ? std::move(clock) : Clock::system())
    , m_pending(std::make_shared<Pending>())
{
    // Loading must come first: retryOfflineQueue sends from the in-memory queue, which stays empty
    // until loaded.
    loadOfflineQueue();
    retryOfflineQueue();
}

FeedbackService::~FeedbackService()
{
    // Workers capture this, so the object must outlive every running request; this wait holds
    // destruction until the count reaches zero.
    waitForRequests();
}

void FeedbackService::waitForRequests()
{
    std::unique_lock lock(m_pending->mutex);
    // The predicate absorbs spurious wakeups and returns at once when nothing is pending.
    m_pending->done.wait(lock, [this] { return m_pending->count == 0; });
}

QStringList FeedbackService::encodeFormData(const QMap<QString, QString>& fields)
{
    QStringList pairs;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        // Keys and values are encoded alike, so a value "a=b&c" becomes "a%3Db%26c" and cannot
        // split the body; QMap orders the pairs by key.
        const QByteArray key = QUrl::toPercentEncoding(it.key(), keptCharacters());
        const QByteArray value = QUrl::toPercentEncoding(it.value(), keptCharacters());
        pairs.append(QString::fromLatin1(key) + QLatin1Char('=') + QString::fromLatin1(value));
    }
    return pairs;
}

void FeedbackService::submitFeedback(const QString& category, const QString& feedback, const QString& email,
                                     const QString& systemInfo, Completion completion)
{
    FeedbackSubmission submission;
    submission.id = QUuid::createUuid();
    submission.category = category;
    submission.feedback = feedback;
    submission.email = email;
    submission.systemInfo = systemInfo;
    submission.timestamp = m_clock->now();
    // true: if this first attempt fails in transport, the record is queued for the next start.
    send(submission, std::move(completion), true);
}

void FeedbackService::send(const FeedbackSubmission& submission, Completion completion, bool queueWhenOffline)
{
    const QUrl url(m_googleFormURL, QUrl::StrictMode);
    // For an unusable address the completion runs here on the caller's thread, and no request is
    // counted.
    if (m_googleFormURL.isEmpty() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        completion(false, QStringLiteral("Invalid form URL"));
        return;
    }
    // Keyed by field id, so two equal ids in m_fields would keep only the later value.
    QMap<QString, QString> fields;
    fields.insert(m_fields.category, submission.category);
    fields.insert(m_fields.feedback, submission.feedback);
    fields.insert(m_fields.email, submission.email);
    fields.insert(m_fields.systemInfo, submission.systemInfo);

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeoutMs = 60000;
    request.followRedirects = false; // a redirect is not an accepted submission
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    request.body = encodeFormData(fields).join(QLatin1Char('&')).toUtf8();

    info(QStringLiteral("FeedbackService: Submitting feedback to Google Form"));
    {
        std::lock_guard lock(m_pending->mutex);
        // Counted before scheduling, so a waitForRequests called right after send already waits
        // for this request.
        ++m_pending->count;
    }
    // The submission waits for the form's server: on the waiting-work pool.
    runWaitingWork([this, request, submission, completion = std::move(completion), queueWhenOffline,
                    pending = m_pending] {
        // Blocks this worker thread; request, submission and completion are the task's own copies.
        const HttpResponse response = m_http.send(request);
        if (queueWhenOffline && response.transportError) {
            // Offline, or cut off as the application quits: kept (and stored at once, from this
            // thread, since the event loop may already have ended) for the next start instead of
            // losing what the user wrote.
            addToOfflineQueue(submission);
        }
        // The caller still hears of the failure even when the record was queued.
        handleSubmissionResponse(response, completion);
        // Lowered only after the completion returned, so a waiter wakes with every completion
        // done.
        std::lock_guard lock(pending->mutex);
        --pending->count;
        pending->done.notify_all();
    });
}

void FeedbackService::handleSubmissionResponse(const HttpResponse& response, const Completion& completion)
{
    // A transport error is checked first, then any HTTP status. With redirects off, a 302 answer
    // ends as "Server error: 302".
    if (response.transportError) {
        info(QStringLiteral("FeedbackService: Error submitting feedback - ") + response.errorString);
        completion(false, QStringLiteral("Network error: ") + response.errorString);
        return;
    }
    if (response.statusCode > 0) {
        if (response.statusCode >= 200 && response.statusCode <= 299) {
            info(QStringLiteral("FeedbackService: Feedback submitted successfully"));
            completion(true, std::nullopt);
        } else {
            info(QStringLiteral("FeedbackService: HTTP error ") + QString::number(response.statusCode));
            completion(false, QStringLiteral("Server error: ") + QString::number(response.statusCode));
        }
        return;
    }
    // No transport error and no status above zero: nothing usable came back.
    info(QStringLiteral("FeedbackService: Invalid response from server"));
    completion(false, QStringLiteral("Invalid response from server"));
}

void FeedbackService::loadOfflineQueue()
{
    const QString key = QString::fromLatin1(offlineQueueKey);
    if (!m_settings.contains(key))
        return;
    const QVariant stored = m_settings.value(key);
    // The queue is accepted whether stored as bytes or as text, which is converted to UTF-8.
    const QByteArray data = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : stored.toString().toUtf8();
    const auto queue = FeedbackSubmission::decodeQueue(data);
    if (!queue)
        return; // unreadable: keep the stored data as it is
    qsizetype count = 0;
    {
        std::lock_guard lock(m_queueMutex);
        // Replaces whatever queue was in memory rather than merging with it.
        m_offlineFeedbackQueue = *queue;
        count = m_offlineFeedbackQueue.size();
    }
    emit offlineFeedbackQueueChanged();
    info(QStringLiteral("FeedbackService: Loaded %1 stored feedback items").arg(count));
}

void FeedbackService::retryOfflineQueue()
{
    // Sends from a copy, because each completion edits the queue from a worker thread while this
    // loop may still run.
    const QList<FeedbackSubmission> snapshot = offlineFeedbackQueue();
    if (snapshot.isEmpty())
        return;
    info(QStringLiteral("FeedbackService: Attempting to submit %1 offline feedback items").arg(snapshot.size()));
    for (const FeedbackSubmission& submission : snapshot) {
        // false: a record that fails again is not queued a second time; it stays where it is,
        // since only success removes it.
        send(submission, [this, submission](bool success, const std::optional<QString>&) {
            handleRetryResult(success, submission);
        }, false);
    }
}

void FeedbackService::handleRetryResult(bool success, const FeedbackSubmission& submission)
{
    if (!success)
        return; // stays queued for the next start
    removeFromOfflineQueue(submission);
}

QList<FeedbackSubmission> FeedbackService::offlineFeedbackQueue() const
{
    std::lock_guard lock(m_queueMutex);
    return m_offlineFeedbackQueue;
}

void FeedbackService::removeFromOfflineQueue(const FeedbackSubmission& submission)
{
    {
        std::lock_guard lock(m_queueMutex);
        const auto found = std::find_if(m_offlineFeedbackQueue.cbegin(), m_offlineFeedbackQueue.cend(),
                                        [&](const FeedbackSubmission& queued) { return queued.id == submission.id; });
        // Not found, for example when it was already removed: nothing is stored and no signal is
        // sent.
        if (found == m_offlineFeedbackQueue.cend())
            return;
        m_offlineFeedbackQueue.erase(found);
        storeQueue();
    }
    // Emitted after unlocking, so a directly connected slot that calls offlineFeedbackQueue does
    // not block on the same mutex.
    emit offlineFeedbackQueueChanged();
}

void FeedbackService::addToOfflineQueue(const FeedbackSubmission& submission)
{
    {
        std::lock_guard lock(m_queueMutex);
        for (const FeedbackSubmission& queued : std::as_const(m_offlineFeedbackQueue)) {
            // A record whose id is already queued is ignored, with no store and no signal.
            if (queued.id == submission.id)
                return;
        }
        m_offlineFeedbackQueue.append(submission);
        storeQueue();
    }
    emit offlineFeedbackQueueChanged();
    info(QStringLiteral("FeedbackService: Saved feedback to send when the connection is back"));
}

void FeedbackService::storeQueue()
{
    // Rewrites the whole queue on each change; holding m_queueMutex keeps two workers' writes from
    // interleaving.
    m_settings.setValue(QString::fromLatin1(offlineQueueKey), FeedbackSubmission::encodeQueue(m_offlineFeedbackQueue));
}

} // namespace zelvora
