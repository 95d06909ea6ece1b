/*
 * Drives the three chat clients (OpenRouterService, OpenAIManager, ClaudeAPIManager) against a
 * local FakeHttpServer, then checks the exact requests they send and how each server reply becomes
 * an AIServiceReply. The fixture builds one SettingsStore, an in-memory keychain backend behind a
 * KeychainManager, and a FakeClock. deps() hands these to a client together with an endpoint on
 * the fake server, so keys stored through the fixture's keychain are the ones the clients read,
 * and waits are recorded as sleeps rather than spent. A test sets the server handler, creates a
 * client, sends, then inspects server.requests() and the decoded JSON body.
 */
#include "assistant/ClaudeAPIManager.h"
#include "assistant/OpenAIManager.h"
#include "assistant/OpenRouterService.h"
#include "platform/MemoryKeychainBackend.h"
#include "platform/SettingsStore.h"
#include "projects/APIKeyCache.h"
#include "projects/KeychainManager.h"
#include "support/FakeChatPeers.h"
#include "support/FakeClock.h"
#include "support/FakeHttpServer.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// Fixture whose members every client in a test shares. The clients receive pointers to settings
// and keychain. Those pointers stay valid because the clients are locals in the test body and die
// before the fixture.
class AIClientTest : public ::testing::Test {
protected:
    // keychain takes backend and settings, so both are declared, and therefore initialized, before
    // it.
    AIClientTest()
        : settings()
        , backend(std::make_shared<MemoryKeychainBackend>())
        , keychain(backend, settings, QStringLiteral("com.zelvora.test"))
        , clock(std::make_shared<FakeClock>())
    {
    }

    // Builds the bundle each client is constructed from. The endpoint is the fake server's base
    // URL with path appended, for example the base followed by "/v1/messages". Fields not set
    // here, such as requestTimeoutMs, keep their defaults unless a test overrides them on the
    // returned copy.
    AIClientDependencies deps(const QString& path)
    {
        AIClientDependencies d;
        // Raw pointers into the fixture, which owns these objects.
        d.keychain = &keychain;
        d.settings = &settings;
        // The clock is shared, so a test's advance() is seen by the client, and the client's waits
        // show up in clock->sleeps().
        d.clock = clock;
        d.endpoint = QUrl(server.baseUrl().toString() + path);
        return d;
    }

    // Parses the most recent request body as a JSON object. It must only be called after at least
    // one request was recorded.
    QJsonObject lastBody() const { return QJsonDocument::fromJson(server.requests().last().body).object(); }
    // Flattens the body's messages array into (role, content) pairs in order, so a whole
    // conversation can be compared at once. A body without messages yields an empty list.
    static QList<QPair<QString, QString>> roles(const QJsonObject& body)
    {
        QList<QPair<QString, QString>> out;
        for (const QJsonValue& v : body.value("messages").toArray())
            out.append({v["role"].toString(), v["content"].toString()});
        return out;
    }

    // Read by the clients for the base address and the model choice, and scanned by one test for
    // leaked keys.
    SettingsStore settings;
    // Held separately from keychain so tests can write raw items and inject read failures
    // underneath the manager.
    std::shared_ptr<MemoryKeychainBackend> backend;
    KeychainManager keychain;
    std::shared_ptr<FakeClock> clock;
    // Local HTTP peer. Its current handler decides every reply, and it records each request it
    // receives.
    FakeHttpServer server;
};

// The chat-completions path that every OpenRouter request must hit. It is also the path deps()
// appends.
const QString kPath = QStringLiteral("/api/v1/chat/completions");

} // namespace

// Whatever shape the base-address setting has, the request must land on exactly kPath. The client
// must neither double nor drop the path.
TEST_F(AIClientTest, OpenRouterTakesItsBaseAddressFromTheSettingAndAStoredEndpointStillWorks)
{
    ASSERT_TRUE(keychain.storeOpenRouterKey(QStringLiteral("sk-or-123")));
    server.setHandler([](const FakeHttpRequest&) { return FakeHttpResponse::json(FakeChatPeers::chatCompletion("Yes.")); });
    const QString base = server.baseUrl().toString();
    // The four forms are: bare base, base with a trailing slash, base already ending in the full
    // path, and that path plus a slash.
    for (const QString& address : {base, base + QStringLiteral("/"), base + kPath, base + kPath + QStringLiteral("/")}) {
        settings.setValue(QStringLiteral("Zelvora.openRouterBaseURL"), address);
        AIClientDependencies d = deps(kPath);
        d.endpoint = QUrl(); // from the setting, as in the application
        OpenRouterService service(d);
        // Counting per iteration proves that each address produced exactly one request, not just
        // that the running total grew.
        const int before = server.requestCount();
        const AIServiceReply reply = service.sendMessage(QStringLiteral("Q?"), {}, QStringLiteral("[00:05] Hi\n\n"), QStringLiteral("Demo"));
        EXPECT_TRUE(reply.ok()) << address.toStdString();
        ASSERT_EQ(server.requestCount(), before + 1) << address.toStdString();
        EXPECT_EQ(server.requests().last().path(), kPath.toUtf8()) << address.toStdString();
    }
}

TEST_F(AIClientTest, OpenRouterSendsThePersonaTranscriptHistoryAndQuestion)
{
    ASSERT_TRUE(keychain.storeOpenRouterKey(QStringLiteral("sk-or-123")));
    server.setHandler([](const FakeHttpRequest&) { return FakeHttpResponse::json(FakeChatPeers::chatCompletion("At [0:05] it starts.")); });
    OpenRouterService service(deps(kPath));
    // The history already ends with the current question, and the client sends it again as the
    // last message, so "When?" appears twice at the end.
    const AIServiceReply reply = service.sendMessage(QStringLiteral("When?"),
                                                     {{QStringLiteral("Hello"), false}, {QStringLiteral("When?"), true}},
                                                     QStringLiteral("[00:05] Hi\n\n"), QStringLiteral("Demo"));
    ASSERT_TRUE(reply.ok()) << reply.error->errorDescription().toStdString();
    EXPECT_EQ(*reply.text, QStringLiteral("At [0:05] it starts."));

    ASSERT_EQ(server.requestCount(), 1);
    const FakeHttpRequest request = server.requests().first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path(), kPath.toUtf8());
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer sk-or-123"));
    EXPECT_EQ(request.header("HTTP-Referer"), QByteArray("Zelvora/1.0"));

    const QJsonObject body = lastBody();
    // QJsonObject returns its keys sorted. This therefore checks the exact set of fields, not
    // their order on the wire.
    EXPECT_EQ(body.keys(), (QStringList{"max_tokens", "messages", "model", "temperature"}));
    EXPECT_EQ(body["model"].toString(), QStringLiteral("anthropic/claude-3-7-sonnet"));
    EXPECT_EQ(body["max_tokens"].toInteger(), 1000);
    // The raw bytes are checked as well: the count must be written as the integer 1000. The parsed
    // value alone could pass even if it were written as a double.
    EXPECT_TRUE(request.body.contains("\"max_tokens\":1000"));
    EXPECT_DOUBLE_EQ(body["temperature"].toDouble(), 0.7);
    const auto messages = roles(body);
    // Five messages: the system persona, the transcript, the two history items with their flag
    // mapped (false becomes assistant, true becomes user), and then the question.
    ASSERT_EQ(messages.size(), 5);
    EXPECT_EQ(messages[0], qMakePair(QStringLiteral("system"), OpenRouterService::personaPrompt()));
    // Pins the persona's UTF-8 byte length, so any edit to the prompt text fails here and gets
    // noticed.
    EXPECT_EQ(OpenRouterService::personaPrompt().toUtf8().size(), 910);
    // The transcript follows the shared heading directly, with nothing inserted between them.
    EXPECT_EQ(messages[1].second, OpenRouterService::transcriptHeading() + QStringLiteral("[00:05] Hi\n\n"));
    EXPECT_EQ(messages[2], qMakePair(QStringLiteral("assistant"), QStringLiteral("Hello")));
    EXPECT_EQ(messages[3], qMakePair(QStringLiteral("user"), QStringLiteral("When?")));
    EXPECT_EQ(messages[4], qMakePair(QStringLiteral("user"), QStringLiteral("When?")));
    // Each message carries only role and content, with no extra fields.
    for (const QJsonValue& m : body["messages"].toArray())
        EXPECT_EQ(m.toObject().keys(), (QStringList{"content", "role"}));

    // No transcript and no history: exactly system then user.
    clock->advance(5);
    // Here the transcript is an empty QString rather than nullopt, and it is still left out of the
    // request.
    ASSERT_TRUE(service.sendMessage(QStringLiteral("Q"), {}, QString(), std::nullopt).ok());
    EXPECT_EQ(roles(lastBody()).size(), 2);
}

TEST_F(AIClientTest, OpenRouterMapsEveryReplyToItsOutcome)
{
    ASSERT_TRUE(keychain.storeOpenRouterKey(QStringLiteral("key")));
    // Each case pairs a canned reply with either the expected reply text (set means success) or
    // the expected start of the error description. The two 400 cases differ only in case: "maximum
    // context length" maps to the too-large-transcript error, while "Context Length" in capitals
    // falls through to a server error carrying the server's message. A 404 HTML page reports its
    // status code, whereas a JSON 503 is reported as an unexpected status.
    const struct {
        const char* what;
        FakeHttpResponse response;
        std::optional<QString> text;
        QString error;
    } cases[] = {
        {"200", FakeHttpResponse::json(FakeChatPeers::chatCompletion("Fine")), QStringLiteral("Fine"), {}},
        {"empty choices", FakeHttpResponse::json(FakeChatPeers::chatCompletionWithChoices({})), std::nullopt,
         QStringLiteral("Failed to parse AI response: Invalid response from the server.")},
        {"null content", FakeHttpResponse::json(FakeChatPeers::chatCompletionWithChoices(QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", QJsonValue::Null}}}}})),
         std::nullopt, QStringLiteral("Failed to parse AI response: Invalid response from the server.")},
        {"non-JSON", FakeHttpResponse::text("<html>oops</html>"), std::nullopt, QStringLiteral("Failed to parse AI response: ")},
        {"401", FakeHttpResponse::json(FakeChatPeers::chatCompletionError("No auth credentials found", "authentication_error"), 401), std::nullopt,
         QStringLiteral("API key is missing. Please add your API key in settings.")},
        {"429", FakeHttpResponse::json(FakeChatPeers::chatCompletionError("Slow down", "rate_limit_error"), 429), std::nullopt,
         QStringLiteral("Rate limit exceeded. Please try again in a moment.")},
        {"400 context", FakeHttpResponse::json(FakeChatPeers::chatCompletionError("This model's maximum context length is 200000 tokens"), 400),
         std::nullopt, QStringLiteral("The transcript is too large. Please try a shorter section.")},
        {"400 capitals", FakeHttpResponse::json(FakeChatPeers::chatCompletionError("Context Length too big"), 400), std::nullopt,
         QStringLiteral("Server error: Context Length too big")},
        {"404 HTML", FakeHttpResponse::text("<html>Not Found</html>", 404), std::nullopt,
         QStringLiteral("Server error: Server returned status code 404")},
        {"503", FakeHttpResponse::json(FakeChatPeers::chatCompletionError("down", "api_error"), 503), std::nullopt,
         QStringLiteral("Server error: Unexpected status code: 503")},
    };
    for (const auto& c : cases) {
        // The handler captures c by reference. It is replaced before each client is made, so every
        // case is served its own response.
        server.setHandler([&](const FakeHttpRequest&) { return c.response; });
        OpenRouterService service(deps(kPath));
        const AIServiceReply reply = service.sendMessage(QStringLiteral("Q"), {}, std::nullopt, std::nullopt);
        if (c.text) {
            ASSERT_TRUE(reply.ok()) << c.what;
            EXPECT_EQ(*reply.text, *c.text) << c.what;
        } else {
            ASSERT_TRUE(reply.error) << c.what;
            // startsWith lets a case fix only a prefix, as the non-JSON case does: the parser's
            // own message follows that prefix.
            EXPECT_TRUE(reply.error->errorDescription().startsWith(c.error))
                << c.what << ": " << reply.error->errorDescription().toStdString();
        }
    }
}

TEST_F(AIClientTest, OpenRouterTimeOutIsANetworkError)
{
    ASSERT_TRUE(keychain.storeOpenRouterKey(QStringLiteral("key")));
    server.setHandler([](const FakeHttpRequest&) {
        FakeHttpResponse r = FakeHttpResponse::json(FakeChatPeers::chatCompletion("late"));
        // The server answers after 1500 ms while the client gives up after 200 ms, so the reply
        // arrives too late.
        r.delayMs = 1500;
        return r;
    });
    AIClientDependencies d = deps(kPath);
    d.requestTimeoutMs = 200;
    OpenRouterService service(d);
    const AIServiceReply reply = service.sendMessage(QStringLiteral("Q"), {}, std::nullopt, std::nullopt);
    ASSERT_TRUE(reply.error);
    // A timeout is reported as a network error, not as a server or parsing error.
    EXPECT_EQ(reply.error->kind(), AIServiceError::Kind::networkError);
    EXPECT_TRUE(reply.error->errorDescription().startsWith(QStringLiteral("Network error: ")));
}

TEST_F(AIClientTest, OpenRouterWithoutKeyNeitherWaitsNorSends)
{
    OpenRouterService service(deps(kPath));
    EXPECT_FALSE(service.hasAPIKey());
    const AIServiceReply reply = service.sendMessage(QStringLiteral("Q"), {}, std::nullopt, std::nullopt);
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->kind(), AIServiceError::Kind::apiKeyMissing);
    EXPECT_FALSE(service.testAPIKey());
    EXPECT_EQ(server.requestCount(), 0);
    // Without a key the client returns before the request-spacing wait, so the clock records no
    // sleep.
    EXPECT_TRUE(clock->sleeps().empty());

    // An empty item in the keyring counts as no key.
    backend->store(keychain.serviceFor(KeychainManager::APIProvider::openRouter),
                   KeychainManager::accountFor(KeychainManager::APIProvider::openRouter), QByteArray());
    // A fresh client, so its key cache loads from the empty item just written.
    OpenRouterService emptyKey(deps(kPath));
    EXPECT_EQ(emptyKey.sendMessage(QStringLiteral("Q"), {}, std::nullopt, std::nullopt).error->kind(),
              AIServiceError::Kind::apiKeyMissing);
    // The cache reports loaded, which means the empty item was read and treated as no key rather
    // than left pending.
    ASSERT_TRUE(emptyKey.keyCache()->isLoaded());
    EXPECT_FALSE(emptyKey.hasAPIKey());
    EXPECT_EQ(server.requestCount(), 0);
}

// A stored key the keyring does not give (locked, unlock prompt dismissed) is not a missing key:
// the reply says to unlock the keyring, nothing is sent, and once it answers the key is used.
TEST_F(AIClientTest, OpenRouterWithAKeyringThatDoesNotAnswerSaysSoInsteadOfAMissingKey)
{
    ASSERT_TRUE(keychain.storeOpenRouterKey(QStringLiteral("sk-or-123")));
    server.setHandler([](const FakeHttpRequest&) { return FakeHttpResponse::json(FakeChatPeers::chatCompletion("Yes.")); });
    // Every backend read now fails with Unavailable, while the stored item itself stays in place.
    backend->setReadFailure(KeychainResult::failure(KeychainResult::Status::Unavailable, QStringLiteral("locked")));
    OpenRouterService service(deps(kPath));
    const AIServiceReply reply = service.sendMessage(QStringLiteral("Q"), {}, std::nullopt, std::nullopt);
    ASSERT_TRUE(reply.error);
    // The kind differs from apiKeyMissing, so callers can tell a locked keyring apart from an
    // absent key.
    EXPECT_EQ(reply.error->kind(), AIServiceError::Kind::apiKeyUnreadable);
    EXPECT_EQ(reply.error->errorDescription(),
              QStringLiteral("The API key could not be read from the keyring. Unlock it and try again."));
    // The key test fails the same way and also sends nothing.
    EXPECT_FALSE(service.testAPIKey());
    EXPECT_EQ(server.requestCount(), 0);

    // Unlocked: the next question is sent with the stored key.
    backend->setReadFailure(std::nullopt);
    // The same client reads again on this send, so the earlier failed read was not cached as a
    // missing key.
    EXPECT_TRUE(service.sendMessage(QStringLiteral("Q"), {}, std::nullopt, std::nullopt).ok());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(AIClientTest, OpenRouterKeepsOneSecondBetweenRequestsOnItsClock)
{
    ASSERT_TRUE(keychain.storeOpenRouterKey(QStringLiteral("key")));
    server.setHandler([](const FakeHttpRequest&) { return FakeHttpResponse::json(FakeChatPeers::chatCompletion("ok")); });
    OpenRouterService service(deps(kPath));
    // Captures log output so the wait message can be checked word for word.
    LogCapture log;
    ASSERT_TRUE(service.sendMessage(QStringLiteral("1"), {}, std::nullopt, std::nullopt).ok());
    // The first request of a client never waits.
    EXPECT_TRUE(clock->sleeps().empty());
    // 0.3 s after the first send, the second waits the remaining 1.0 − 0.3 = 0.7 s of the spacing.
    clock->advance(0.3);
    ASSERT_TRUE(service.sendMessage(QStringLiteral("2"), {}, std::nullopt, std::nullopt).ok());
    ASSERT_EQ(clock->sleeps().size(), 1u);
    EXPECT_NEAR(clock->sleeps()[0], 0.7, 1e-9);
    // The wait is logged in seconds with two decimals.
    EXPECT_TRUE(log.hasLine(QStringLiteral("📝 [OpenRouterService] ⏱️ Rate limiting: Waiting 0.70s before next request")));
    // A further full second puts the third send past the spacing, so no new sleep is added.
    clock->advance(1.0);
    ASSERT_TRUE(service.sendMessage(QStringLiteral("3"), {}, std::nullopt, std::nullopt).ok());
    EXPECT_EQ(clock->sleeps().size(), 1u);
    // The key test neither waits nor counts as a request.
    EXPECT_TRUE(service.testAPIKey());
    ASSERT_TRUE(service.sendMessage(QStringLiteral("4"), {}, std::nullopt, std::nullopt).ok());
    // The clock was not advanced after the third send, so the fourth waits. The key test in
    // between added no sleep of its own.
    EXPECT_EQ(clock->sleeps().size(), 2u);
}

TEST_F(AIClientTest, OpenRouterModelChoicePersistsAndFallsBackByFamily)
{
    // A stored selection that names a known model is used as it is.
    settings.setValue(OpenRouterService::selectedModelKey(), QStringLiteral("anthropic/claude-3-opus"));
    EXPECT_EQ(OpenRouterService(deps(kPath)).getCurrentModel(), QStringLiteral("anthropic/claude-3-opus"));
    // An unknown id in settings falls back to the default model of the client's current family,
    // here Claude.
    settings.setValue(OpenRouterService::selectedModelKey(), QStringLiteral("mistral/unknown"));
    OpenRouterService service(deps(kPath));
    EXPECT_EQ(service.getCurrentModel(), QStringLiteral("anthropic/claude-3-7-sonnet"));

    // An unknown "openai/" id maps to that family's default, gpt-4o, and the fallback is what gets
    // saved.
    service.setModel(QStringLiteral("openai/gpt-99"));
    EXPECT_EQ(service.getCurrentModel(), QStringLiteral("openai/gpt-4o"));
    EXPECT_EQ(settings.stringValue(OpenRouterService::selectedModelKey()), QStringLiteral("openai/gpt-4o"));
    // An id that matches no family is ignored, and the current model stays.
    service.setModel(QStringLiteral("nothing-known"));
    EXPECT_EQ(service.getCurrentModel(), QStringLiteral("openai/gpt-4o"));
    service.setModel(QStringLiteral("openai/gpt-4-turbo"));
    // Switching to the family the current model already belongs to keeps that model.
    service.setServiceType(AIServiceType::openAI);
    EXPECT_EQ(service.getCurrentModel(), QStringLiteral("openai/gpt-4-turbo"));
    // Switching to the other family replaces the model with that family's default and saves it to
    // settings.
    service.setServiceType(AIServiceType::claude);
    EXPECT_EQ(service.getCurrentModel(), QStringLiteral("anthropic/claude-3-7-sonnet"));
    EXPECT_EQ(settings.stringValue(OpenRouterService::selectedModelKey()), QStringLiteral("anthropic/claude-3-7-sonnet"));
    EXPECT_EQ(service.getAvailableModels().size(), 6);
}

TEST_F(AIClientTest, OpenRouterKeyTestSendsTheMinimalBodyAndAnswersByStatus)
{
    OpenRouterService service(deps(kPath));
    // setAPIKey writes through to the keychain, which the test reads back directly.
    EXPECT_TRUE(service.setAPIKey(QStringLiteral("new-key")));
    EXPECT_EQ(keychain.getOpenRouterKey(), QStringLiteral("new-key"));
    server.setHandler([](const FakeHttpRequest&) { return FakeHttpResponse::json(FakeChatPeers::chatCompletion("ok")); });
    EXPECT_TRUE(service.testAPIKey());
    const QJsonObject body = lastBody();
    // The key-test body has no temperature: only a 20-token cap, the model, and one fixed user
    // message.
    EXPECT_EQ(body.keys(), (QStringList{"max_tokens", "messages", "model"}));
    EXPECT_EQ(body["max_tokens"].toInteger(), 20);
    EXPECT_EQ(roles(body), (QList<QPair<QString, QString>>{{"user", "Test API key validity with a short response."}}));
    EXPECT_EQ(server.requests().last().header("Authorization"), QByteArray("Bearer new-key"));
    // A 401 reply makes the key test return false.
    server.setHandler([](const FakeHttpRequest&) { return FakeHttpResponse::json(FakeChatPeers::chatCompletionError("bad key"), 401); });
    EXPECT_FALSE(service.testAPIKey());
}

TEST_F(AIClientTest, OpenAIManagerSendsWholeHistoryWithoutReferer)
{
    ASSERT_TRUE(keychain.storeOpenAIKey(QStringLiteral("sk-openai")));
    server.setHandler([](const FakeHttpRequest&) { return FakeHttpResponse::json(FakeChatPeers::chatCompletion("Yes")); });
    OpenAIManager manager(deps(QStringLiteral("/v1/chat/completions")));

    // Three history items, the last being the question itself.
    const QList<ChatHistoryItem> history{{"a", true}, {"b", false}, {"Q", true}};
    ASSERT_TRUE(manager.sendMessage(QStringLiteral("Q"), history, QStringLiteral("[00:01] x"), std::nullopt).ok());
    const FakeHttpRequest request = server.requests().last();
    EXPECT_EQ(request.path(), QByteArray("/v1/chat/completions"));
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer sk-openai"));
    // Unlike OpenRouter, this client sets no HTTP-Referer header.
    EXPECT_TRUE(request.header("HTTP-Referer").isEmpty());
    // Six messages are sent with a transcript and five without one (below). So the transcript
    // takes exactly one message and the whole history is kept.
    EXPECT_EQ(roles(lastBody()).size(), 6);
    clock->advance(2);
    ASSERT_TRUE(manager.sendMessage(QStringLiteral("Q"), history, std::nullopt, std::nullopt).ok());
    EXPECT_EQ(roles(lastBody()).size(), 5);
    // With no stored choice the model is plain "gpt-4o", without a provider prefix.
    EXPECT_EQ(lastBody()["model"].toString(), QStringLiteral("gpt-4o"));

    manager.setModel(QStringLiteral("gpt-4o-mini"));
    EXPECT_EQ(settings.stringValue(OpenAIManager::selectedModelKey()), QStringLiteral("gpt-4o-mini"));
    // A prefixed OpenRouter-style id is rejected, so the model stays gpt-4o-mini.
    manager.setModel(QStringLiteral("openai/gpt-4o"));
    EXPECT_EQ(manager.getCurrentModel(), QStringLiteral("gpt-4o-mini"));

    server.setHandler([](const FakeHttpRequest&) { return FakeHttpResponse::json(FakeChatPeers::chatCompletionWithChoices({})); });
    clock->advance(2);
    const AIServiceReply empty = manager.sendMessage(QStringLiteral("Q"), {}, std::nullopt, std::nullopt);
    EXPECT_EQ(empty.error->errorDescription(), QStringLiteral("Failed to parse AI response: Invalid response from the server."));
    // A valid JSON body sent with status 500 is reported by its status, not parsed.
    server.setHandler([](const FakeHttpRequest&) { return FakeHttpResponse::json("{}", 500); });
    clock->advance(2);
    EXPECT_EQ(manager.sendMessage(QStringLiteral("Q"), {}, std::nullopt, std::nullopt).error->errorDescription(),
              QStringLiteral("Server error: Unexpected status code: 500"));
}

TEST_F(AIClientTest, OpenAIManagerNeverWritesTheKeyInPlainText)
{
    OpenAIManager manager(deps(QStringLiteral("/v1/chat/completions")));
    EXPECT_TRUE(manager.setAPIKey(QStringLiteral("sk-secret")));
    // No plain-text fallback entry is written.
    EXPECT_FALSE(settings.contains(QStringLiteral("fallback_openai_key")));
    // Every settings value is scanned, so the key cannot appear under any other name either.
    for (const QString& key : settings.keys())
        EXPECT_FALSE(settings.value(key).toString().contains(QStringLiteral("sk-secret"))) << key.toStdString();
    EXPECT_EQ(keychain.getOpenAIKey(), QStringLiteral("sk-secret"));
}

TEST_F(AIClientTest, ClaudeSendsTheMessagesApiRequest)
{
    ASSERT_TRUE(keychain.storeAnthropicKey(QStringLiteral("sk-ant")));
    server.setHandler([](const FakeHttpRequest&) {
        // Two text blocks are returned, and only the first becomes the reply text.
        return FakeHttpResponse::json(FakeChatPeers::anthropicMessage(
            {FakeChatPeers::textBlock("First [0:03]"), FakeChatPeers::textBlock("Second")}));
    });
    ClaudeAPIManager manager(deps(QStringLiteral("/v1/messages")));
    // The history ends with the question. Unlike OpenRouter, it is not sent a second time: the
    // messages below number three.
    const QList<ChatHistoryItem> history{{"Hello", false}, {"Earlier", true}, {"Q", true}};
    const AIServiceReply reply = manager.sendMessage(QStringLiteral("Q"), history, QStringLiteral("[Music] intro: hi"), QStringLiteral("P"));
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(*reply.text, QStringLiteral("First [0:03]"));

    const FakeHttpRequest request = server.requests().last();
    EXPECT_EQ(request.path(), QByteArray("/v1/messages"));
    // Claude authenticates with x-api-key plus an anthropic-version header, never with a Bearer
    // token.
    EXPECT_EQ(request.header("x-api-key"), QByteArray("sk-ant"));
    EXPECT_EQ(request.header("anthropic-version"), ClaudeAPIManager::apiVersion().toUtf8());
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_TRUE(request.header("Authorization").isEmpty());
    const QJsonObject body = lastBody();
    // Persona and transcript travel in the top-level system field, not in messages.
    EXPECT_EQ(body.keys(), (QStringList{"max_tokens", "messages", "model", "system", "temperature"}));
    EXPECT_DOUBLE_EQ(body["temperature"].toDouble(), 0.7);
    // The cap is 4096 tokens here, against 1000 for OpenRouter.
    EXPECT_EQ(body["max_tokens"].toInteger(), 4096);
    // Pins the persona's byte length so any edit to its text is caught.
    EXPECT_EQ(ClaudeAPIManager::personaText().toUtf8().size(), 1969);
    // A transcript with "[", "]" and ":" anywhere goes unchanged.
    EXPECT_EQ(body["system"].toString(), ClaudeAPIManager::personaText() + QStringLiteral("\n\n")
                                             + OpenRouterService::transcriptHeading() + QStringLiteral("[Music] intro: hi"));
    // Messages hold only the history, with each flag mapped to a role.
    EXPECT_EQ(roles(body), (QList<QPair<QString, QString>>{{"assistant", "Hello"}, {"user", "Earlier"}, {"user", "Q"}}));
}

TEST_F(AIClientTest, ClaudeEstimatesStampsAndMapsReplies)
{
    // Sentences split on ". " are stamped 3 seconds apart: "Hello there" at 00:00 and "How are
    // you" at 00:03. Each one ends with a period and a blank line.
    EXPECT_EQ(ClaudeAPIManager::estimatedTranscript(QStringLiteral("Hello there. How are you")),
              QStringLiteral("[00:00] Hello there.\n\n[00:03] How are you.\n\n"));
    // Input with no sentence text yields an empty string.
    EXPECT_EQ(ClaudeAPIManager::estimatedTranscript(QStringLiteral(". ")), QString());
    // 1201 sentences at 3 s each place the last one, s1200, at 1200 × 3 = 3600 s. That is shown
    // with an hours field as 01:00:00.
    QStringList many;
    for (int i = 0; i < 1201; ++i)
        many << QStringLiteral("s%1").arg(i);
    EXPECT_TRUE(ClaudeAPIManager::estimatedTranscript(many.join(QStringLiteral(". "))).contains(QStringLiteral("[01:00:00] s1200.")));
    // With no transcript, the system text ends in the fallback sentence. An absent transcript and
    // an empty one give the same text.
    EXPECT_TRUE(ClaudeAPIManager::systemText(QString()).endsWith(QStringLiteral("you don't have specific information about the video content.")));
    EXPECT_EQ(ClaudeAPIManager::systemText(std::nullopt), ClaudeAPIManager::systemText(QString()));

    ASSERT_TRUE(keychain.storeAnthropicKey(QStringLiteral("sk-ant")));
    // Each case is checked by error kind, and by full description where one is given; an empty
    // text skips that check. A leading tool block counts as unparseable, and a 401 maps to
    // apiKeyMissing.
    const struct {
        const char* what;
        FakeHttpResponse response;
        AIServiceError::Kind kind;
        QString text;
    } cases[] = {
        {"tool block first", FakeHttpResponse::json(FakeChatPeers::anthropicMessage({QJsonObject{{"type", "tool_use"}, {"id", "t"}}})),
         AIServiceError::Kind::responseParsingFailed, QStringLiteral("Failed to parse AI response: Invalid response from the server.")},
        {"empty content", FakeHttpResponse::json(FakeChatPeers::anthropicMessage({})), AIServiceError::Kind::responseParsingFailed, {}},
        {"400 context", FakeHttpResponse::json(FakeChatPeers::anthropicError("invalid_request_error", "prompt exceeds the context length"), 400),
         AIServiceError::Kind::contextLengthExceeded, {}},
        {"401", FakeHttpResponse::json(FakeChatPeers::anthropicError("authentication_error", "invalid x-api-key"), 401),
         AIServiceError::Kind::apiKeyMissing, {}},
        {"404 HTML", FakeHttpResponse::text("<html/>", 404), AIServiceError::Kind::serverError,
         QStringLiteral("Server error: Server returned status code 404")},
        {"529", FakeHttpResponse::json(FakeChatPeers::anthropicError("overloaded_error", "Overloaded"), 529),
         AIServiceError::Kind::serverError, QStringLiteral("Server error: Unexpected status code: 529")},
    };
    for (const auto& c : cases) {
        // Captures c by reference, as in the OpenRouter loop, with a fresh client for each case.
        server.setHandler([&](const FakeHttpRequest&) { return c.response; });
        ClaudeAPIManager manager(deps(QStringLiteral("/v1/messages")));
        const AIServiceReply reply = manager.sendMessage(QStringLiteral("Q"), {}, std::nullopt, std::nullopt);
        ASSERT_TRUE(reply.error) << c.what;
        EXPECT_EQ(reply.error->kind(), c.kind) << c.what;
        if (!c.text.isEmpty()) {
            EXPECT_EQ(reply.error->errorDescription(), c.text) << c.what;
        }
    }

    ClaudeAPIManager manager(deps(QStringLiteral("/v1/messages")));
    // An OpenRouter-prefixed id is not accepted by this client, and no setting is written.
    manager.setModel(QStringLiteral("anthropic/claude-3-7-sonnet"));
    EXPECT_FALSE(settings.contains(ClaudeAPIManager::selectedModelKey()));
    server.setHandler([](const FakeHttpRequest&) { return FakeHttpResponse::json(FakeChatPeers::anthropicMessage({FakeChatPeers::textBlock("hi")})); });
    // The key test uses a short fixed system prompt and a 20-token cap instead of the persona.
    EXPECT_TRUE(manager.testAPIKey());
    const QJsonObject test = lastBody();
    EXPECT_EQ(test["system"].toString(), QStringLiteral("You are a helpful assistant."));
    EXPECT_EQ(test["max_tokens"].toInteger(), 20);
}

TEST_F(AIClientTest, BothFamiliesSendTheKeyLastSavedThroughEitherOfThem)
{
    // A single OpenRouter keychain item serves both families.
    ASSERT_TRUE(keychain.storeOpenRouterKey(QStringLiteral("sk-old")));
    server.setHandler([](const FakeHttpRequest&) { return FakeHttpResponse::json(FakeChatPeers::chatCompletion("ok")); });
    // The assistant's two families, each with its own client.
    OpenRouterService claude(deps(kPath));
    // Switched to the OpenAI family. It still reads the same keychain item as the client above.
    OpenRouterService gpt(deps(kPath));
    gpt.setServiceType(AIServiceType::openAI);
    // Advances 5 s before each send so no wait occurs. It returns the Authorization header that
    // was sent, or a marker with the error text when no request went out, so a failure shows up in
    // the comparison.
    auto sentKey = [&](OpenRouterService& client) {
        clock->advance(5);
        const AIServiceReply reply = client.sendMessage(QStringLiteral("Q"), {}, std::nullopt, std::nullopt);
        if (!reply.ok())
            return QByteArray("no request: ") + reply.error->errorDescription().toUtf8();
        return server.requests().last().header("Authorization");
    };
    EXPECT_EQ(sentKey(claude), QByteArray("Bearer sk-old"));
    EXPECT_EQ(sentKey(gpt), QByteArray("Bearer sk-old"));

    // A key replaced through one family is the one the other sends.
    ASSERT_TRUE(gpt.setAPIKey(QStringLiteral("sk-new")));
    // The claude client was created before the change and still sends the new key, so neither
    // client keeps a stale copy.
    EXPECT_EQ(sentKey(claude), QByteArray("Bearer sk-new"));
    EXPECT_TRUE(claude.hasAPIKey());

    // A key deleted through the shared cache (the API-keys sheet) is sent by neither.
    const int requests = server.requestCount();
    // The removal goes through claude's cache, yet gpt, which removed nothing, also finds no key.
    ASSERT_TRUE(claude.keyCache()->removeNow());
    EXPECT_EQ(claude.sendMessage(QStringLiteral("Q"), {}, std::nullopt, std::nullopt).error->kind(), AIServiceError::Kind::apiKeyMissing);
    EXPECT_EQ(gpt.sendMessage(QStringLiteral("Q"), {}, std::nullopt, std::nullopt).error->kind(), AIServiceError::Kind::apiKeyMissing);
    EXPECT_EQ(server.requestCount(), requests);
    EXPECT_FALSE(gpt.hasAPIKey());
}
