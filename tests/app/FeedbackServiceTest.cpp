/*
 * Checks how FeedbackService sends feedback as a URL-encoded form POST and what it keeps when
 * sending fails. The submit helper turns the service's completion callback into a std::future, so
 * each test can block until the outcome arrives, while FakeHttpServer records the requests that
 * reached it. Submissions that fail on the network are stored as a JSON array under
 * offlineQueueKey in the settings store. A service built over that store loads the queue at
 * creation, re-sends every item and keeps only those that fail again. decodeForm reads raw bodies
 * back into fields keyed by the names in FeedbackFormFields.
 */
#include "app/FeedbackService.h"
#include "platform/HttpClient.h"
#include "platform/SettingsStore.h"
#include "support/FakeClock.h"
#include "support/FakeHttpServer.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QUrl>

#include <gtest/gtest.h>

#include <future>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// Holds the arguments the completion callback received; message is checked to be empty on success
// and to hold the reason on failure.
struct Outcome {
    bool success = false;
    std::optional<QString> message;
};

// Decodes a form body the way a web-form server does ("+" is a space, then percent-decoding).
QMap<QString, QString> decodeForm(const QByteArray& body)
{
    QMap<QString, QString> fields;
    // Splits on '&', then at the first '='; a pair without '=' becomes a key with an empty value.
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        QByteArray key = pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // '+' is turned into a space before percent-decoding, so an encoded %2B still decodes to a
        // literal plus: "a+b=c%2Bd" gives key "a b" and value "c+d".
        key.replace('+', ' ');
        value.replace('+', ' ');
        fields.insert(QUrl::fromPercentEncoding(key), QUrl::fromPercentEncoding(value));
    }
    return fields;
}

// Listening on port 0 lets the system pick a free port; once closed, nothing listens there, so a
// connection to it is refused unless another process takes the port first.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

Outcome submit(FeedbackService& service, const QString& category, const QString& feedback, const QString& email,
               const QString& systemInfo)
{
    // The callback fulfils the promise and the test thread blocks on the future, so the promise
    // captured by reference outlives every use of it.
    std::promise<Outcome> promise;
    auto future = promise.get_future();
    service.submitFeedback(category, feedback, email, systemInfo,
                           [&promise](bool success, std::optional<QString> message) {
                               promise.set_value(Outcome{success, std::move(message)});
                           });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
}

// Each record gets a fresh id and a fixed timestamp, so a copy read back from the store can be
// matched to its original by id and timestamp.
FeedbackSubmission record(const QString& feedback)
{
    FeedbackSubmission submission;
    submission.id = QUuid::createUuid();
    submission.category = QStringLiteral("Bug");
    submission.feedback = feedback;
    submission.email = QString();
    submission.systemInfo = QStringLiteral("Linux");
    submission.timestamp = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    return submission;
}

class FeedbackServiceTest : public ::testing::Test {
protected:
    SettingsStore m_settings; // in memory
    // The same clock object is handed to every service a test builds.
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
};

} // namespace

TEST_F(FeedbackServiceTest, EveryValueArrivesIntactAtTheForm)
{
    FakeHttpServer server([](const FakeHttpRequest&) { return FakeHttpResponse::text("ok", 200); });
    FeedbackService service(m_settings, HttpClient::shared(), server.baseUrl().toString() + "/formResponse", {},
                            m_clock);
    // Holds characters with meaning in form encoding ('&', '=', '+', space) plus non-ASCII text,
    // including a character that takes four bytes in UTF-8.
    const QString tricky = QStringLiteral("a&b=c+d é😀");

    const Outcome outcome = submit(service, QStringLiteral("Feature Request"), tricky, QString(),
                                   QStringLiteral("OS: x/y; cpu=8 (test)?"));
    EXPECT_TRUE(outcome.success);
    EXPECT_FALSE(outcome.message.has_value());

    ASSERT_EQ(server.requestCount(), 1);
    const FakeHttpRequest request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path(), "/formResponse");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    // In the raw body these characters are percent-encoded from UTF-8, with the space as %20
    // rather than '+'.
    EXPECT_TRUE(request.body.contains("a%26b%3Dc%2Bd%20%C3%A9%F0%9F%98%80")) << request.body.toStdString();
    // The e-mail field must be present with nothing after '=', whether another pair follows or it
    // ends the body.
    EXPECT_TRUE(request.body.contains("entry.1003=&") || request.body.endsWith("entry.1003="))
        << "an empty e-mail is sent as an empty value";

    const QMap<QString, QString> fields = decodeForm(request.body);
    // A default FeedbackFormFields supplies the field names used to look up each decoded value.
    const FeedbackFormFields ids;
    EXPECT_EQ(fields.value(ids.category), "Feature Request");
    EXPECT_EQ(fields.value(ids.feedback), tricky);
    EXPECT_EQ(fields.value(ids.email), QString());
    EXPECT_EQ(fields.value(ids.systemInfo), "OS: x/y; cpu=8 (test)?");
}

TEST_F(FeedbackServiceTest, StatusOutsideTwoHundredsIsServerError)
{
    struct Case {
        int status;
        bool success;
    };
    // Only 200 to 299 counts as success; 3xx answers fail as well, and the 302 carries a Location
    // header to show that no redirect is followed.
    const Case cases[] = {{200, true}, {204, true}, {299, true}, {300, false}, {302, false},
                          {404, false}, {500, false}};
    for (const Case& c : cases) {
        FakeHttpServer server([c](const FakeHttpRequest&) {
            FakeHttpResponse response = FakeHttpResponse::text("", c.status);
            if (c.status == 302)
                response.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
            return response;
        });
        FeedbackService service(m_settings, HttpClient::shared(), server.baseUrl().toString() + "/form", {}, m_clock);
        const Outcome outcome = submit(service, "Bug", "text", "me@example.org", "");
        EXPECT_EQ(outcome.success, c.success) << c.status;
        if (c.success) {
            EXPECT_FALSE(outcome.message.has_value()) << c.status;
        } else {
            EXPECT_EQ(outcome.message.value_or(QString()), QStringLiteral("Server error: %1").arg(c.status));
        }
        EXPECT_EQ(server.requestCount(), 1) << "a redirect is not followed: " << c.status;
        // Only network failures are queued; any answer from the server, even an error, leaves the
        // queue empty.
        EXPECT_TRUE(service.offlineFeedbackQueue().isEmpty()) << "the server answered: nothing to queue";
    }
}

TEST_F(FeedbackServiceTest, InvalidAddressFailsAtOnce)
{
    FeedbackService service(m_settings, HttpClient::shared(), QStringLiteral("not a url"), {}, m_clock);
    bool called = false;
    // An address that does not parse fails inside submitFeedback itself, before any request is
    // made, so the callback has already run when the call returns.
    service.submitFeedback("Bug", "text", "", "", [&](bool success, std::optional<QString> message) {
        called = true;
        EXPECT_FALSE(success);
        EXPECT_EQ(message.value_or(QString()), "Invalid form URL");
    });
    EXPECT_TRUE(called) << "reported synchronously";
}

TEST_F(FeedbackServiceTest, RefusedConnectionIsNetworkErrorAndKeepsTheFeedbackForLater)
{
    const QString url = QStringLiteral("http://127.0.0.1:%1/form").arg(closedPort());
    {
        FeedbackService service(m_settings, HttpClient::shared(), url, {}, m_clock);
        const Outcome outcome = submit(service, "Bug", "written offline", "", "");
        EXPECT_FALSE(outcome.success);
        EXPECT_TRUE(outcome.message.value_or(QString()).startsWith("Network error: ")) << outcome.message->toStdString();
        // The queue entry may appear after the callback has run, so the test polls for it instead
        // of checking once.
        ASSERT_TRUE(waitUntil([&] { return service.offlineFeedbackQueue().size() == 1; }));
        EXPECT_EQ(service.offlineFeedbackQueue().first().feedback, "written offline");
    }
    // Stored in the settings store as a JSON array of records.
    const QJsonArray stored = QJsonDocument::fromJson(m_settings.dataValue(FeedbackService::offlineQueueKey)).array();
    ASSERT_EQ(stored.size(), 1);
    const QJsonObject object = stored.first().toObject();
    for (const char* key : {"id", "category", "feedback", "email", "systemInfo", "timestamp"})
        EXPECT_TRUE(object.contains(key)) << key;
    // The id must be stored in upper case.
    EXPECT_EQ(object.value("id").toString(), object.value("id").toString().toUpper());

    // Still offline at the next start: the re-send fails and adds no second copy.
    FeedbackService again(m_settings, HttpClient::shared(), url, {}, m_clock);
    // A new service over the same store re-sends at creation; after the failure is handled, the
    // queue still holds one copy, not two.
    again.waitForRequests();
    QCoreApplication::processEvents();
    EXPECT_EQ(again.offlineFeedbackQueue().size(), 1);
}

TEST_F(FeedbackServiceTest, OfflineQueueIsResentAtCreationAndKeepsOnlyFailures)
{
    const QList<FeedbackSubmission> queue = {record("first"), record("second"), record("third")};
    // The three records are written to the store before any service exists, as a previous run
    // would have left them.
    m_settings.setValue(FeedbackService::offlineQueueKey, FeedbackSubmission::encodeQueue(queue));

    FakeHttpServer server([](const FakeHttpRequest& request) {
        // The server fails only the request whose values include "second", so exactly one of the
        // three is kept.
        const bool fail = decodeForm(request.body).values().contains(QStringLiteral("second"));
        return FakeHttpResponse::text("", fail ? 500 : 200);
    });
    LogCapture logs;
    FeedbackService service(m_settings, HttpClient::shared(), server.baseUrl().toString() + "/form", {}, m_clock);
    // Loading and re-sending both begin inside the constructor, so both lines are logged before it
    // returns.
    EXPECT_TRUE(logs.contains("FeedbackService: Loaded 3 stored feedback items"));
    EXPECT_TRUE(logs.contains("FeedbackService: Attempting to submit 3 offline feedback items"));
    ASSERT_TRUE(waitUntil([&] { return service.offlineFeedbackQueue().size() == 1; }));
    service.waitForRequests();
    QCoreApplication::processEvents();

    EXPECT_EQ(server.requestCount(), 3);
    EXPECT_EQ(service.offlineFeedbackQueue().first().feedback, "second");
    // The kept item keeps its original id and timestamp, so a failed re-send is not stored as a
    // new submission.
    const auto stored = FeedbackSubmission::decodeQueue(m_settings.dataValue(FeedbackService::offlineQueueKey));
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1);
    EXPECT_EQ(stored->first().id, queue.at(1).id);
    EXPECT_EQ(stored->first().timestamp, queue.at(1).timestamp);
}

// Feedback still waiting for the form's answer when the application quits is kept, without the
// event loop's help, and sent at the next start.
TEST_F(FeedbackServiceTest, FeedbackCutOffByQuittingIsSentAtTheNextStart)
{
    FakeHttpServer slowForm([](const FakeHttpRequest&) {
        FakeHttpResponse response = FakeHttpResponse::text("", 200);
        // The three-second delay keeps the request open long enough for the client to shut down
        // underneath it.
        response.delayMs = 3000;
        return response;
    });
    // A client of its own is shut down here, leaving HttpClient::shared untouched for the services
    // that come after.
    HttpClient client; // shut down below, as the application's client is at quit
    std::promise<Outcome> outcome;
    {
        FeedbackService service(m_settings, client, slowForm.baseUrl().toString() + "/form", {}, m_clock);
        service.submitFeedback("Bug", "sent just before quitting", "", "", [&outcome](bool success, std::optional<QString> message) {
            outcome.set_value(Outcome{success, std::move(message)});
        });
        ASSERT_TRUE(waitUntil([&] { return slowForm.requestCount() == 1; }));
        client.shutDown();
        // After shutDown, the cut-off feedback must already be in the store when this returns,
        // with no event loop turning.
        service.waitForRequests(); // no event loop turns from here on
        const auto stored = FeedbackSubmission::decodeQueue(m_settings.dataValue(FeedbackService::offlineQueueKey));
        ASSERT_TRUE(stored.has_value());
        ASSERT_EQ(stored->size(), 1);
        EXPECT_EQ(stored->first().feedback, "sent just before quitting");
    }
    // Blocks until the callback has reported the failure of the cut-off send.
    EXPECT_FALSE(outcome.get_future().get().success);

    FakeHttpServer form([](const FakeHttpRequest&) { return FakeHttpResponse::text("", 200); });
    // The next service finds the stored item at creation, sends it, and empties both its queue and
    // the store.
    FeedbackService next(m_settings, HttpClient::shared(), form.baseUrl().toString() + "/form", {}, m_clock);
    ASSERT_TRUE(waitUntil([&] { return next.offlineFeedbackQueue().isEmpty(); }));
    ASSERT_EQ(form.requestCount(), 1);
    EXPECT_TRUE(decodeForm(form.requests().first().body).values().contains(QStringLiteral("sent just before quitting")));
    const auto stored = FeedbackSubmission::decodeQueue(m_settings.dataValue(FeedbackService::offlineQueueKey));
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->isEmpty());
}

TEST_F(FeedbackServiceTest, UnreadableStoredQueueIsLeftUntouched)
{
    // The three cases are text that is not JSON, an object instead of an array, and a record
    // without systemInfo.
    const QByteArray cases[] = {
        "not json",
        "{\"id\":1}",
        "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"category\":\"a\",\"feedback\":\"b\",\"email\":\"c\","
        "\"timestamp\":1}]", // no systemInfo
    };
    for (const QByteArray& data : cases) {
        m_settings.setValue(FeedbackService::offlineQueueKey, data);
        LogCapture logs;
        FeedbackService service(m_settings, HttpClient::shared(), QStringLiteral("http://127.0.0.1:9/form"), {},
                                m_clock);
        EXPECT_TRUE(service.offlineFeedbackQueue().isEmpty());
        EXPECT_FALSE(logs.contains("FeedbackService: Loaded")) << data.toStdString();
        // A queue that cannot be read is neither loaded nor rewritten: the stored bytes stay
        // exactly as they were.
        EXPECT_EQ(m_settings.dataValue(FeedbackService::offlineQueueKey), data);
    }

    // An empty array is valid: it logs zero items loaded and starts no re-send.
    m_settings.setValue(FeedbackService::offlineQueueKey, QByteArray("[]"));
    LogCapture logs;
    FeedbackService empty(m_settings, HttpClient::shared(), QStringLiteral("http://127.0.0.1:9/form"), {}, m_clock);
    EXPECT_TRUE(logs.contains("FeedbackService: Loaded 0 stored feedback items"));
    EXPECT_FALSE(logs.contains("Attempting to submit"));
}
