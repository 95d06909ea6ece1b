/*
 * Tests HttpClient against a local FakeHttpServer. The cases cover the URL policy (https anywhere,
 * http only to loopback), request headers and body, error statuses and transport failures, a
 * streamed upload from a file with progress, downloads that store a file only for complete 2xx
 * bodies, a cancel flag, and shutDown. Most requests go through HttpClient::shared(). The
 * shut-down case builds its own client, so the shared one stays usable.
 */
#include "platform/HttpClient.h"

#include "support/FakeHttpServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

TEST(HttpClientTest, PermitsHttpsAndLoopbackHttpOnly)
{
    struct Case {
        const char* url;
        bool permitted;
    } cases[] = {
        {"https://api.example.com/v2/upload", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://localhost/x", true},
        {"http://[::1]:9/x", true},
        {"http://api.example.com/x", false},
        {"http://10.0.0.1/x", false},
        {"ftp://127.0.0.1/x", false},
        {"not a url", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpClient::isPermittedUrl(QUrl(c.url)), c.permitted) << c.url;
}

TEST(HttpClientTest, SendsHeadersAndBodyAndReadsReply)
{
    // The server echoes the Authorization header and the body length, so one reply shows that both
    // arrived; "{\"a\":1}" is 7 bytes.
    FakeHttpServer server([](const FakeHttpRequest& r) {
        return FakeHttpResponse::json("{\"echo\":\"" + r.header("Authorization") + "\",\"len\":" + QByteArray::number(r.body.size()) + "}", 201);
    });
    HttpRequest request;
    request.method = "POST";
    request.url = server.baseUrl().resolved(QUrl("/v2/transcript"));
    request.headers.append(qMakePair(QByteArray("Authorization"), QByteArray("secret")));
    request.body = "{\"a\":1}";
    const HttpResponse response = HttpClient::shared().send(request);
    EXPECT_TRUE(response.isSuccess()) << response.errorString.toStdString();
    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(response.body, QByteArray("{\"echo\":\"secret\",\"len\":7}"));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].path(), QByteArray("/v2/transcript"));
}

// A 401 is a real reply: isSuccess is false, but transportError stays false and the body is kept.
TEST(HttpClientTest, ErrorStatusIsAReplyNotATransportFailure)
{
    FakeHttpServer server([](const FakeHttpRequest&) { return FakeHttpResponse::json("{\"error\":\"bad\"}", 401); });
    HttpRequest request;
    request.url = server.baseUrl();
    const HttpResponse response = HttpClient::shared().send(request);
    EXPECT_FALSE(response.isSuccess());
    EXPECT_FALSE(response.transportError);
    EXPECT_EQ(response.statusCode, 401);
    EXPECT_EQ(response.body, QByteArray("{\"error\":\"bad\"}"));
}

TEST(HttpClientTest, RefusedConnectionAndTimeoutAreTransportErrors)
{
    // The server lives only inside this block, which leaves a port that nothing listens on for the
    // refused-connection case.
    quint16 closedPort = 0;
    {
        FakeHttpServer server;
        closedPort = server.port();
    }
    HttpRequest refused;
    refused.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
    EXPECT_TRUE(HttpClient::shared().send(refused).transportError);

    FakeHttpServer slow([](const FakeHttpRequest&) {
        FakeHttpResponse r = FakeHttpResponse::text("late");
        r.delayMs = 2000;
        return r;
    });
    HttpRequest request;
    request.url = slow.baseUrl();
    // The server waits 2000 ms before answering, so the 200 ms timeout fires first and sets both
    // timedOut and transportError.
    request.timeoutMs = 200;
    const HttpResponse response = HttpClient::shared().send(request);
    EXPECT_TRUE(response.transportError);
    EXPECT_TRUE(response.timedOut);
}

TEST(HttpClientTest, StreamsUploadFromFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("audio.m4a");
    // 3 × 1024 × 1024 gives a body of 3145728 bytes.
    QByteArray content(3 * 1024 * 1024, 'x');
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    FakeHttpServer server([](const FakeHttpRequest& r) { return FakeHttpResponse::json("{\"size\":" + QByteArray::number(r.bodySize) + "}"); });
    // The server only counts the body (bodySize) rather than keeping it, and it reports that count
    // in its reply.
    server.setKeepBodies(false);
    HttpRequest request;
    request.method = "POST";
    request.url = server.baseUrl().resolved(QUrl("/v2/upload"));
    request.bodyFilePath = path;
    qint64 lastProgress = 0;
    // Progress may be reported many times, so the largest value is kept; it must reach the full
    // file size.
    const HttpResponse response = HttpClient::shared().send(request, [&](qint64 done, qint64) { lastProgress = std::max(lastProgress, done); });
    ASSERT_TRUE(response.isSuccess()) << response.errorString.toStdString();
    EXPECT_EQ(response.body, "{\"size\":" + QByteArray::number(content.size()) + "}");
    EXPECT_EQ(lastProgress, content.size());
}

TEST(HttpClientTest, DownloadStoresOnlyComplete2xxBodies)
{
    QTemporaryDir dir;
    // The target sits in folders that do not exist yet; the successful download below still leaves
    // a 100000-byte file there.
    const QString target = dir.filePath("models/whisper-tiny/model.bin");
    FakeHttpServer server([](const FakeHttpRequest& r) {
        if (r.path() == "/ok")
            return FakeHttpResponse::text(QByteArray(100000, 'm'));
        return FakeHttpResponse::text("Not here", 404);
    });
    HttpRequest missing;
    missing.url = server.baseUrl().resolved(QUrl("/missing"));
    // A 404 gives its status and body back, and no file is written at the target.
    const HttpResponse notFound = HttpClient::shared().download(missing, target);
    EXPECT_EQ(notFound.statusCode, 404);
    EXPECT_EQ(notFound.body, QByteArray("Not here"));
    EXPECT_FALSE(QFile::exists(target));

    HttpRequest ok;
    ok.url = server.baseUrl().resolved(QUrl("/ok"));
    qint64 seen = 0;
    const HttpResponse done = HttpClient::shared().download(ok, target, [&](qint64 d, qint64) { seen = d; });
    ASSERT_TRUE(done.isSuccess()) << done.errorString.toStdString();
    EXPECT_EQ(QFileInfo(target).size(), 100000);
    EXPECT_EQ(seen, 100000);
}

TEST(HttpClientTest, CancelStopsARequestAndStoresNothing)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("model.bin");
    FakeHttpServer server([](const FakeHttpRequest&) {
        FakeHttpResponse r = FakeHttpResponse::text("late");
        r.delayMs = 3000;
        return r;
    });
    // The flag is set before the request starts, and the 3000 ms delay means no reply can arrive
    // first, so only cancellation can end the download.
    auto cancel = makeCancelFlag();
    cancel->store(true);
    HttpRequest request;
    request.url = server.baseUrl();
    const HttpResponse response = HttpClient::shared().download(request, target, {}, cancel);
    EXPECT_TRUE(response.cancelled);
    EXPECT_FALSE(QFile::exists(target));
}

TEST(HttpClientTest, InsecureAddressIsRefusedBeforeAnyTraffic)
{
    HttpRequest request;
    // This is plain http to a host that is not loopback; status 0 shows that no reply came back.
    request.url = QUrl("http://api.example.com/v2/upload");
    const HttpResponse response = HttpClient::shared().send(request);
    EXPECT_TRUE(response.transportError);
    EXPECT_EQ(response.statusCode, 0);
}

TEST(HttpClientTest, ShutDownEndsRequestsUnderWayAndRefusesNewOnes)
{
    // A peer that holds its answer far longer than the test runs.
    FakeHttpServer server([](const FakeHttpRequest&) {
        FakeHttpResponse r = FakeHttpResponse::text("late");
        r.delayMs = 30000;
        return r;
    });
    // A client of its own, so shutDown here leaves HttpClient::shared() untouched.
    HttpClient client;
    HttpRequest request;
    request.method = "POST";
    request.body = "question";
    request.url = server.baseUrl();
    // The 60000 ms timeout and the 30000 ms server delay both exceed the 5 s wait, so only
    // shutDown can end the request in time.
    request.timeoutMs = 60000;
    // send blocks, so it runs on another thread while this one shuts the client down.
    auto pending = std::async(std::launch::async, [&] { return client.send(request); });
    // Polls every 10 ms for up to 5 s until the server holds the request, so shutDown meets a
    // request that is under way.
    for (int i = 0; i < 500 && server.requestCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.requestCount(), 1);

    client.shutDown();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the request outlived the shut-down";
    const HttpResponse ended = pending.get();
    EXPECT_TRUE(ended.transportError);
    EXPECT_TRUE(ended.cancelled);
    EXPECT_EQ(ended.statusCode, 0);

    // Once shut down, the client answers cancelled without any traffic, and the server count stays
    // at 1.
    const HttpResponse refused = client.send(request);
    EXPECT_TRUE(refused.cancelled);
    EXPECT_EQ(server.requestCount(), 1);
    // Other clients are not affected.
    EXPECT_FALSE(HttpClient::shared().isShutDown());
}
