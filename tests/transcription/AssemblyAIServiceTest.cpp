/*
 * Exercises the AssemblyAI client against an in-process fake server, checking the requests it
 * sends and its results, never the real service. A fixture writes sized audio files into a
 * temporary folder. It builds each client with key-access callbacks that count loads and record
 * stores, and it captures the log so tests can assert the key never appears in it. Tests drive
 * uploadAudio, requestTranscript, checkTranscriptStatus and their async form, using per-request
 * overrides on the fake server to inject replies. The final test checks the static helpers that
 * turn a transcript object into timed sentence segments.
 */
#include "transcription/AssemblyAIService.h"
#include "transcription/AssemblyAITranscript.h"

#include "platform/SettingsStore.h"
#include "support/FakeAssemblyAIServer.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// The single key shared by the fake server and the default clients, so a matching Authorization
// header is what the server accepts and what logMentionsKey searches for.
const QString kKey = QStringLiteral("test-key-123");

class AssemblyAIServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
    }

    // Writes the leading bytes of `head`, cut to `size` when the file is shorter, then resizes so
    // the file is exactly `size` bytes, padding the rest with zeros. A size of 0 skips both steps
    // and leaves an empty file, which the "empty file" case relies on.
    QString writeFile(const QString& name, qint64 size, const QByteArray& head = "RIFF\0\0\0\0WAVE")
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        if (size > 0) {
            const QByteArray start = head.left(int(std::min<qint64>(head.size(), size)));
            file.write(start);
            file.resize(size);
        }
        return path;
    }

    // Each loadKey call bumps m_keyLoads and returns the captured key, or nullopt for a keyless
    // client. Each storeKey call appends the key to m_storedKeys and reports m_storeSucceeds, so a
    // test can make the keyring refuse.
    AssemblyAIKeyAccess keyAccess(std::optional<QString> key = kKey)
    {
        AssemblyAIKeyAccess access;
        access.loadKey = [this, key] {
            ++m_keyLoads;
            return key;
        };
        access.storeKey = [this](const QString& k) {
            m_storedKeys << k;
            return m_storeSucceeds;
        };
        return access;
    }

    // Points every client at the fake server's base URL. maxUpload lets a test lower the size
    // limit, such as 10000 bytes, without writing large files.
    AssemblyAIService client(std::optional<QString> key = kKey, qint64 maxUpload = AssemblyAIService::defaultMaxUploadBytes)
    {
        return AssemblyAIService(m_server.baseUrl(), keyAccess(key), nullptr, maxUpload);
    }

    bool logMentionsKey() const { return m_log.contains(kKey); }

    QTemporaryDir m_dir;
    // Built with kKey, the same key the default clients load.
    FakeAssemblyAIServer m_server{kKey};
    std::atomic_int m_keyLoads{0};
    QStringList m_storedKeys;
    bool m_storeSucceeds = true;
    // Records log output for the whole test, so any message that carries kKey fails
    // logMentionsKey.
    LogCapture m_log;
};

} // namespace

TEST_F(AssemblyAIServiceTest, UploadsFileAndRequestsTranscriptInTheWireFormat)
{
    // The file is named .m4a, yet the assertions below expect the upload to be sent as audio/wav
    // with the exact byte length as Content-Length.
    const QString path = writeFile("extracted_audio.m4a", 4096, "\0\0\0\x20" "ftypM4A ");
    AssemblyAIService service = client();
    const auto result = service.uploadAudio(path);
    ASSERT_TRUE(result.ok()) << result.error.toString().toStdString();
    EXPECT_TRUE(AssemblyAIService::isValidTranscriptId(*result.value));

    const QList<FakeHttpRequest> requests = m_server.requests();
    // One upload followed by one transcript request: the upload_url returned by the first is
    // passed on as audio_url in the second.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path(), "/v2/upload");
    EXPECT_EQ(requests[0].header("Authorization"), kKey.toUtf8());
    EXPECT_EQ(requests[0].header("Content-Type"), "audio/wav");
    EXPECT_EQ(requests[0].header("Content-Length"), "4096");
    EXPECT_EQ(requests[0].bodySize, 4096);
    EXPECT_EQ(requests[1].path(), "/v2/transcript");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(requests[1].body).object();
    // The transcript request body must hold exactly the two members, audio_url and speech_model,
    // and nothing else.
    EXPECT_EQ(body.size(), 2);
    EXPECT_EQ(body.value("audio_url").toString(), QStringLiteral("https://cdn.assemblyai.com/upload/file-1"));
    EXPECT_EQ(body.value("speech_model").toString(), QStringLiteral("best"));
    EXPECT_FALSE(logMentionsKey());
}

TEST_F(AssemblyAIServiceTest, RefusesBeforeSendingWhenKeyFileOrSizeIsWrong)
{
    struct Case {
        const char* name;
        qint64 size;
        bool hasKey;
        bool createFile;
        int code;
        QString description;
    } cases[] = {
        {"no key", 5000, false, true, 401, "API key not set"},
        {"missing file", 0, true, false, 404, "Audio file not found: "},
        {"empty file", 0, true, true, 400, "Audio file is empty (0 bytes)"},
        {"over the limit", 10001, true, true, 413, "Audio file is too large to upload"},
    };
    // Each case fails locally with its own HTTP-style code (401, 404, 400, 413), and the check
    // after the loop proves none of them reached the server.
    for (const Case& c : cases) {
        const QString path = c.createFile ? writeFile(QStringLiteral("%1.m4a").arg(c.name), c.size)
                                          : m_dir.filePath(QStringLiteral("absent.m4a"));
        // The limit is 10000 bytes, so the 10001-byte case is one byte over and gets 413.
        AssemblyAIService service = client(c.hasKey ? std::optional<QString>(kKey) : std::nullopt, 10000);
        const auto result = service.uploadAudio(path);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error.domain, QStringLiteral("AssemblyAIService")) << c.name;
        EXPECT_EQ(result.error.code, c.code) << c.name;
        EXPECT_TRUE(result.error.description.startsWith(c.description)) << c.name << ": "
                                                                        << result.error.description.toStdString();
    }
    // Zero requests means the key, existence, empty and size checks all happen before any network
    // traffic.
    EXPECT_EQ(m_server.requests().size(), 0);

    // At the limit and below the "suspiciously small" size the file still goes up.
    for (const qint64 size : {qint64(10000), qint64(999)}) {
        AssemblyAIService service = client(kKey, 10000);
        EXPECT_TRUE(service.uploadAudio(writeFile(QStringLiteral("ok%1.wav").arg(size), size)).ok()) << size;
        // 10000 passing shows the limit is inclusive: only sizes above maxUpload are refused.
        EXPECT_EQ(m_server.lastUploadSize(), size);
    }
}

TEST_F(AssemblyAIServiceTest, LargeUploadIsStreamedCompletely)
{
    // Turned off so the fake server need not hold the 48 MiB body, while lastUploadSize still
    // reports how many bytes arrived.
    m_server.setKeepBodies(false);
    // 48 × 1024 × 1024 = 50331648 bytes. The server must receive every one of them for the
    // streamed upload to count as complete.
    const qint64 size = 48LL * 1024 * 1024;
    AssemblyAIService service = client();
    const auto result = service.uploadAudio(writeFile("long_recording.wav", size));
    ASSERT_TRUE(result.ok()) << result.error.toString().toStdString();
    EXPECT_EQ(m_server.lastUploadSize(), size);
}

TEST_F(AssemblyAIServiceTest, UploadReplyChecks)
{
    struct Case {
        const char* name;
        FakeHttpResponse reply;
        QString domain;
        int code;
        QString description;
    } cases[] = {
        {"413 with body", FakeHttpResponse::text("Request Entity Too Large", 413), "AssemblyAIService", 413,
         "Upload error: 413 - Request Entity Too Large"},
        {"413 without body", FakeHttpResponse::text("", 413), "AssemblyAIService", 413, "Upload error: 413 - No data"},
        {"500 non-UTF-8", FakeHttpResponse::text("\xff\xfe\xfa bad", 502), "AssemblyAIService", 502,
         "Upload error: 502 - No response body"},
        {"no body", FakeHttpResponse::json("", 200), "AssemblyAIService", 500, "No data received from upload"},
        {"no upload_url", FakeHttpResponse::json(R"({"url":"x"})"), "AssemblyAIService", 500,
         "Invalid upload response format: missing upload_url"},
        {"number upload_url", FakeHttpResponse::json(R"({"upload_url":5})"), "AssemblyAIService", 500,
         "Invalid upload response format: missing upload_url"},
        {"array", FakeHttpResponse::json(R"([{"upload_url":"x"}])"), "AssemblyAIService", 500,
         "Invalid upload response format: missing upload_url"},
        {"not JSON", FakeHttpResponse::text("<html>oops</html>"), "JSON", 3840, ""},
    };
    // The same 2000-byte file is reused for every case. Only the server's reply changes.
    const QString path = writeFile("a.wav", 2000);
    for (const Case& c : cases) {
        const FakeHttpResponse reply = c.reply;
        // Only the upload path is overridden. Any other request falls through to the fake server's
        // normal handling, and the final check asserts that none of them was a transcript request.
        m_server.setOverride([reply](const FakeHttpRequest& request) -> std::optional<FakeHttpResponse> {
            if (request.path() == "/v2/upload")
                return reply;
            return std::nullopt;
        });
        AssemblyAIService service = client();
        const auto result = service.uploadAudio(path);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error.domain, c.domain) << c.name;
        EXPECT_EQ(result.error.code, c.code) << c.name;
        // The "not JSON" case leaves the description empty because the parser supplies it. For
        // that case only the domain and code are compared.
        if (!c.description.isEmpty()) {
            EXPECT_EQ(result.error.description, c.description) << c.name;
        }
    }
    // Every upload failure must stop the flow before a transcript is requested.
    EXPECT_EQ(m_server.transcriptRequestCount(), 0);
}

TEST_F(AssemblyAIServiceTest, TranscriptReplyChecks)
{
    struct Case {
        const char* name;
        FakeHttpResponse reply;
        bool ok;
        int code;
        QString description;
    } cases[] = {
        {"queued with empty text", FakeHttpResponse::json(R"({"id":"abc-1","status":"queued","text":""})"), true, 0, ""},
        {"completed, unknown members kept",
         FakeHttpResponse::json(R"({"id":"abc-1","status":"completed","text":"","utterances":[{"text":"x","start":1,"end":2}]})"),
         true, 0, ""},
        {"id and error", FakeHttpResponse::json(R"({"id":"abc-1","status":"error","error":"Bad audio"})"), false, 500,
         "API Error: Bad audio"},
        {"no id", FakeHttpResponse::json(R"({"status":"processing"})"), false, 500, "Transcript ID missing in response"},
        {"numeric id", FakeHttpResponse::json(R"({"id":7,"status":"processing"})"), false, 500,
         "Transcript ID missing in response"},
        {"array", FakeHttpResponse::json(R"([1,2])"), false, 500, "Invalid response format"},
        {"401 with body", FakeHttpResponse::json(R"({"error":"Invalid API key"})", 401), false, 401,
         R"(API Error: 401 - {"error":"Invalid API key"})"},
        {"503 non-UTF-8", FakeHttpResponse::text("\xc3\x28", 503), false, 503, "API Error: 503 - No response body"},
        {"empty 200", FakeHttpResponse::json("", 200), false, 500, "No data received"},
    };
    for (const Case& c : cases) {
        const FakeHttpResponse reply = c.reply;
        // The same reply answers every request, so both checkTranscriptStatus and
        // requestTranscript see identical data, and each case asserts that both succeed or both
        // fail the same way.
        m_server.setOverride([reply](const FakeHttpRequest&) -> std::optional<FakeHttpResponse> { return reply; });
        AssemblyAIService service = client();

        const auto status = service.checkTranscriptStatus(QStringLiteral("abc-1"));
        EXPECT_EQ(status.ok(), c.ok) << c.name;
        const auto request = service.requestTranscript(QStringLiteral("https://cdn.example/upload/1"));
        EXPECT_EQ(request.ok(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(*request.value, QStringLiteral("abc-1")) << c.name;
            EXPECT_EQ(status.value->value("id").toString(), QStringLiteral("abc-1"));
            // Compact serialisation of the returned object against the reply shows unknown
            // members, such as utterances, survive untouched.
            EXPECT_EQ(QJsonDocument(*status.value).toJson(QJsonDocument::Compact),
                      QJsonDocument::fromJson(reply.body).toJson(QJsonDocument::Compact))
                << "the object is handed on unchanged";
        } else {
            // Both calls must map the reply to the same code and text. For example, a 401 body
            // becomes "API Error: 401 - " followed by the raw body.
            for (const auto* error : {&status.error, &request.error}) {
                EXPECT_EQ(error->code, c.code) << c.name;
                EXPECT_EQ(error->description, c.description) << c.name;
            }
        }
    }
    // A transcript the service marks failed carries the service's own message.
    m_server.setOverride([](const FakeHttpRequest&) -> std::optional<FakeHttpResponse> {
        return FakeHttpResponse::json(R"({"id":"abc-1","status":"error","error":"File does not appear to contain audio."})");
    });
    AssemblyAIService service = client();
    const auto failed = service.checkTranscriptStatus(QStringLiteral("abc-1"));
    ASSERT_FALSE(failed.ok());
    // serviceMessage carries the server's error string alone, without the "API Error: " prefix
    // that the description receives.
    EXPECT_EQ(failed.error.serviceMessage, QStringLiteral("File does not appear to contain audio."));
}

TEST_F(AssemblyAIServiceTest, TransportFailureIsPassedOnUnchanged)
{
    m_server.setOverride([](const FakeHttpRequest&) -> std::optional<FakeHttpResponse> {
        FakeHttpResponse drop;
        // The connection closes without any HTTP reply, so the error comes from the HTTP layer's
        // domain rather than from the service's own mapping.
        drop.dropConnection = true;
        return drop;
    });
    AssemblyAIService service = client();
    const auto result = service.checkTranscriptStatus(QStringLiteral("abc"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error.domain, QStringLiteral("HttpClient"));
    EXPECT_FALSE(result.error.description.isEmpty());
}

TEST_F(AssemblyAIServiceTest, StatusCheckValidatesIdsAndReloadsKeyOnce)
{
    // Empty ids, path segments, query characters, spaces and percent escapes are all refused with
    // 400. The status-check count of 0 afterwards shows each was rejected before a URL was built.
    for (const char* bad : {"", "../../v2/upload", "a/b", "a?b=c", "id with space", "%2e%2e"}) {
        AssemblyAIService service = client();
        const auto result = service.checkTranscriptStatus(QString::fromLatin1(bad));
        ASSERT_FALSE(result.ok()) << bad;
        EXPECT_EQ(result.error.code, 400) << bad;
    }
    EXPECT_EQ(m_server.statusCheckCount(), 0);

    // A reply carrying an id that cannot go into a URL is refused as well.
    m_server.setOverride([](const FakeHttpRequest&) -> std::optional<FakeHttpResponse> {
        return FakeHttpResponse::json(R"({"id":"../../upload","status":"queued"})");
    });
    // requestTranscript checks the id in the server's reply with the same rule before returning
    // it, so an id from the reply can never steer a later status URL.
    EXPECT_FALSE(client().requestTranscript(QStringLiteral("https://cdn.example/u")).ok());
    // An empty override restores the fake server's default replies for the rest of the test.
    m_server.setOverride({});

    // Created without a key; the key appears later and is read once, at the first check.
    std::optional<QString> key;
    AssemblyAIKeyAccess access;
    int loads = 0;
    access.loadKey = [&] {
        ++loads;
        return key;
    };
    // Built with a key callback that at first yields nothing, so hasAPIKey is false and the first
    // check fails with 401 without contacting the server.
    AssemblyAIService service(m_server.baseUrl(), access);
    EXPECT_FALSE(service.hasAPIKey());
    const auto noKey = service.checkTranscriptStatus(QStringLiteral("abc"));
    EXPECT_EQ(noKey.error.code, 401);
    EXPECT_EQ(m_server.statusCheckCount(), 0);

    key = kKey;
    m_server.registerTranscript(QStringLiteral("abc"));
    // Counted after the keyless attempt, so only loads from the two successful checks are
    // measured.
    const int before = loads;
    EXPECT_TRUE(service.checkTranscriptStatus(QStringLiteral("abc")).ok());
    EXPECT_TRUE(service.checkTranscriptStatus(QStringLiteral("abc")).ok());
    // Exactly one more load across two checks: once a key is found it is kept, and the callback is
    // not asked again.
    EXPECT_EQ(loads, before + 1);
    EXPECT_FALSE(logMentionsKey());
}

TEST_F(AssemblyAIServiceTest, KeyNeverTravelsOverPlainHttpToARemoteHost)
{
    // A plain-http URL to a non-local host. Every operation refuses it with 400 before the key
    // could be attached.
    AssemblyAIService service(QUrl(QStringLiteral("http://api.assemblyai.com/v2")), keyAccess());
    const auto upload = service.uploadAudio(writeFile("a.wav", 2000));
    EXPECT_EQ(upload.error.code, 400);
    EXPECT_EQ(upload.error.description, QStringLiteral("Invalid upload URL"));
    EXPECT_EQ(service.checkTranscriptStatus(QStringLiteral("abc")).error.description, QStringLiteral("Invalid URL"));
    EXPECT_EQ(service.requestTranscript(QStringLiteral("u")).error.description, QStringLiteral("Invalid URL"));
}

TEST_F(AssemblyAIServiceTest, BaseUrlComesFromTheSettings)
{
    SettingsStore settings;
    EXPECT_EQ(AssemblyAIService::configuredBaseUrl(settings), QUrl(QStringLiteral("https://api.assemblyai.com/v2")));
    // A trailing "/" after the server address must still come back equal to baseUrl(), so the
    // stored value is normalised on the way in.
    settings.setValue(AssemblyAIService::baseUrlSettingsKey(), m_server.address().toString() + "/");
    EXPECT_EQ(AssemblyAIService::configuredBaseUrl(settings), m_server.baseUrl());
}

TEST_F(AssemblyAIServiceTest, StoringAKeyGoesToTheKeyringOnly)
{
    AssemblyAIService service = client(std::nullopt);
    // The keyring refuses the store, yet the client still keeps the key in memory and uses it for
    // the upload that follows.
    m_storeSucceeds = false;
    service.storeAPIKey(kKey);
    EXPECT_EQ(m_storedKeys, QStringList{kKey});
    // Kept for this client even though the keyring refused it.
    EXPECT_TRUE(service.hasAPIKey());
    EXPECT_TRUE(service.uploadAudio(writeFile("a.wav", 2000)).ok());
    EXPECT_FALSE(logMentionsKey());
}

TEST_F(AssemblyAIServiceTest, AsyncStatusCheckReadsTheKeyOnItsPoolThread)
{
    // Made and asked on this thread (the GUI thread asks for the "Check"), the client reads the
    // key only on the pool thread.
    std::atomic<int> callerLoads{0};
    // The test thread's id. Any load on this thread counts as a load on the caller's thread.
    const std::thread::id caller = std::this_thread::get_id();
    AssemblyAIKeyAccess access;
    std::optional<QString> key;
    access.loadKey = [&] {
        if (std::this_thread::get_id() == caller)
            ++callerLoads;
        return key;
    };
    AssemblyAIService service(m_server.baseUrl(), access);
    std::promise<AssemblyAIService::Result<QJsonObject>> missing;
    service.checkTranscriptStatusAsync(QStringLiteral("abc"),
                                       [&](AssemblyAIService::Result<QJsonObject> result) { missing.set_value(result); });
    // Blocks until the pool thread delivers its result. With no key yet it reports 401.
    EXPECT_EQ(missing.get_future().get().error.code, 401);

    // A malformed id is refused before anything else, on the calling thread.
    bool refused = false;
    // The callback sets `refused` without any waiting, so the test proves the id check and the
    // callback both run synchronously, before any pool work.
    service.checkTranscriptStatusAsync(QStringLiteral("../x"), [&](AssemblyAIService::Result<QJsonObject> result) {
        refused = result.error.code == 400;
    });
    EXPECT_TRUE(refused);

    key = kKey;
    m_server.registerTranscript(QStringLiteral("abc"));
    std::promise<bool> done;
    service.checkTranscriptStatusAsync(QStringLiteral("abc"),
                                       [&](AssemblyAIService::Result<QJsonObject> result) { done.set_value(result.ok()); });
    EXPECT_TRUE(done.get_future().get());
    // Neither async run read the key on the test thread.
    EXPECT_EQ(callerLoads, 0);
}

TEST(AssemblyAITranscriptTest, SegmentsAreBuiltInSecondsFromMilliseconds)
{
    QJsonObject transcript{{"text", "Hello there. How are you?"}, {"words", FakeAssemblyAIServer::defaultWords()}};
    // Word times arrive in milliseconds. The expected values, such as 0.25 and 1.2, show the
    // division by 1000 and the split into one segment per sentence.
    const QList<TranscriptSegment> segments = AssemblyAITranscript::sentenceSegments(transcript);
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0].text, QStringLiteral("Hello there."));
    EXPECT_DOUBLE_EQ(segments[0].startTime, 0.25);
    EXPECT_DOUBLE_EQ(segments[0].endTime, 1.2);
    EXPECT_EQ(segments[1].text, QStringLiteral("How are you?"));
    EXPECT_DOUBLE_EQ(segments[1].startTime, 1.5);
    EXPECT_DOUBLE_EQ(segments[1].endTime, 2.48);

    // A long recording: 2 h 3 min 4 s stays 7384 s, whatever its size.
    QJsonObject late{{"words", QJsonArray{QJsonObject{{"text", "end"}, {"start", 7384000}, {"end", 7384500}}}}};
    const auto lateSegments = AssemblyAITranscript::sentenceSegments(late);
    ASSERT_EQ(lateSegments.size(), 1);
    EXPECT_DOUBLE_EQ(lateSegments[0].startTime, 7384.0);
    EXPECT_EQ(AssemblyAITranscript::transcriptText(late), QStringLiteral("end"));

    // With no words present, utterances supply the segments: an end of 3000 ms becomes 3.0 s.
    QJsonObject utterances{{"utterances", QJsonArray{QJsonObject{{"text", "A"}, {"start", 1000}, {"end", 3000}}}}};
    const auto fromUtterances = AssemblyAITranscript::sentenceSegments(utterances);
    ASSERT_EQ(fromUtterances.size(), 1);
    EXPECT_DOUBLE_EQ(fromUtterances[0].endTime, 3.0);
    // Text that is only whitespace counts as no text and yields an empty optional.
    EXPECT_FALSE(AssemblyAITranscript::transcriptText(QJsonObject{{"text", "  "}}));
    // Negative values and numbers stored as strings are both rejected, not converted.
    EXPECT_FALSE(AssemblyAITranscript::millisecondsToSeconds(QJsonValue(-5)));
    EXPECT_FALSE(AssemblyAITranscript::millisecondsToSeconds(QJsonValue("12")));
}
