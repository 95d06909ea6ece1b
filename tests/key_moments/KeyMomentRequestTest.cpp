/*
 * Tests KeyMomentsService requests against a fake OpenRouter server supplied by
 * KeyMomentsServiceFixture. A test scripts the server's replies and calls the service through the
 * claude or openAI helpers. It then checks the recorded HTTP requests, the thrown KeyMomentsError
 * and the waits recorded by the fake clock. The cases cover request bodies and headers, prompt
 * lengths, checks that run before any network call, status handling with retries, parsing
 * failures, repair of Markdown answers, rate-limit spacing, key lookups, the key test, the
 * base-address setting, and network errors including cancellation.
 */
#include "key_moments/KeyMomentsServiceFixture.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <thread>

using namespace zelvora;
using namespace zelvora::testing;
using Kind = KeyMomentsError::Kind;

namespace {

// One section with two quoted moments; scripted as the successful reply in most tests.
const QString goodAnswer = QStringLiteral(
    "#SECTION: [Introduction][00:00-02:15]\n"
    "* [00:05] [important] - \"Welcome to our special episode\" Host introduces the main topic\n"
    "* [00:42] [funny] - \"That's the craziest thing\" Audience laughs\n");

class KeyMomentRequestTest : public KeyMomentsServiceFixture {
protected:
    // Defaults to a nonblank transcript so the transcript check passes and the request goes out.
    AIKeyMomentSections claude(const QString& transcript = QStringLiteral("[00:05] Hello there"), std::optional<QString> context = {})
    {
        return service().requestClaudeKeyMoments(transcript, QStringLiteral("Demo"), 0, context, 0);
    }
    AIKeyMomentSections openAI(const QString& transcript = QStringLiteral("[00:05] Hello there"))
    {
        return service().requestOpenAIKeyMoments(transcript, QStringLiteral("Demo"), 0, std::nullopt, 0);
    }
};

} // namespace

TEST_F(KeyMomentRequestTest, SendsTheRequestThatTheEndpointExpects)
{
    makeProject(QStringLiteral("Demo"));
    // One scripted reply; the first request made by the service receives it.
    m_server.script({FakeOpenRouterServer::answer(goodAnswer)});
    const auto sections = claude(QStringLiteral("[00:05] Hello there"), QStringLiteral("A cooking show"));
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0].moments.size(), 2);
    EXPECT_EQ(sections[0].moments[0].quote, QStringLiteral("Welcome to our special episode"));

    ASSERT_EQ(m_server.requestCount(), 1);
    const FakeHttpRequest request = m_server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-or-test");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("HTTP-Referer"), "Zelvora/1.0");
    const QJsonObject body = FakeOpenRouterServer::body(request);
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("anthropic/claude-3-7-sonnet"));
    EXPECT_EQ(body.value("max_tokens").toInt(), 8192);
    EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 0.7);
    EXPECT_EQ(body.value("messages").toArray().size(), 2);
    const QString system = FakeOpenRouterServer::message(request, "system");
    EXPECT_TRUE(system.startsWith(QStringLiteral("You are Ardeno")));
    // The user's context is quoted between the instructions and the required output format.
    EXPECT_TRUE(system.contains(QStringLiteral("include a direct quote in double quotes.\n\nThe user has provided the following context about this content:\n\"A cooking show\"\n\n"
                                               "Consider this context carefully when identifying and analyzing key moments.\nREQUIRED OUTPUT FORMAT:")));
    // Compared with the service's own builder so only the framing is fixed here: the transcript
    // follows a fixed lead-in at the end.
    EXPECT_EQ(FakeOpenRouterServer::message(request, "user"),
              KeyMomentsService::userMessage(KeyMomentsService::AIServiceType::claude, QStringLiteral("[00:05] Hello there")));
    EXPECT_TRUE(FakeOpenRouterServer::message(request, "user").endsWith(QStringLiteral("Here is the transcript to analyze:\n\n[00:05] Hello there")));

    // OpenAI type: its model, its token limit and the instruction block.
    m_server.script({FakeOpenRouterServer::answer(goodAnswer)});
    openAI();
    const FakeHttpRequest second = m_server.requests().last();
    EXPECT_EQ(FakeOpenRouterServer::body(second).value("model").toString(), QStringLiteral("openai/gpt-4o"));
    EXPECT_EQ(FakeOpenRouterServer::body(second).value("max_tokens").toInt(), 4096);
    // With no context the OpenAI type's system message equals the static prompt exactly.
    EXPECT_EQ(FakeOpenRouterServer::message(second, "system"), KeyMomentsService::systemPrompt(KeyMomentsService::AIServiceType::openAI, std::nullopt));
    EXPECT_TRUE(FakeOpenRouterServer::message(second, "user").startsWith(QStringLiteral("I need you to analyze a transcript")));
}

// Passing no context and passing an empty context give the same length, so an empty context adds
// nothing to the prompt.
TEST_F(KeyMomentRequestTest, PromptLengths)
{
    using T = KeyMomentsService::AIServiceType;
    EXPECT_EQ(KeyMomentsService::systemPrompt(T::claude, std::nullopt).size(), 1380 + 2184);
    EXPECT_EQ(KeyMomentsService::systemPrompt(T::claude, QString()).size(), 1380 + 2184);
    EXPECT_EQ(KeyMomentsService::systemPrompt(T::openAI, std::nullopt).size(), 265);
    EXPECT_EQ(KeyMomentsService::userMessage(T::claude, QString()).size(), 294 + 36);
    EXPECT_EQ(KeyMomentsService::userMessage(T::openAI, QString()).size(), 2798);
}

// A missing key and an empty key both give apiKeyMissing, and the key check runs before the
// transcript check. Neither refusal sends a request or records a request time.
TEST_F(KeyMomentRequestTest, KeyAndTranscriptChecksComeFirst)
{
    setKey(std::nullopt);
    EXPECT_EQ(expectError([&] { claude(QString()); }).kind(), Kind::apiKeyMissing);
    setKey(QString());
    EXPECT_EQ(expectError([&] { claude(); }).kind(), Kind::apiKeyMissing);
    setKey(QStringLiteral("k"));
    EXPECT_EQ(expectError([&] { claude(QString()); }).kind(), Kind::transcriptMissing);
    EXPECT_EQ(m_server.requestCount(), 0);
    EXPECT_FALSE(service().lastRequestTime());
    // Only spaces and line feeds are still sent.
    m_server.script({FakeOpenRouterServer::answer(goodAnswer)});
    // Only an empty transcript is refused; whitespace-only text still makes one request.
    claude(QStringLiteral("  \n "));
    EXPECT_EQ(m_server.requestCount(), 1);
}

// A table of reply scripts: each row gives the expected error, the optional detail, the number of
// attempts and the clock's waits. Attempts retried through 503, 529 or 302 wait 2, 4 and 8 seconds
// and stop after four tries. 429, 401, 400 and malformed bodies end after one attempt.
TEST_F(KeyMomentRequestTest, StatusDispatchAndRetries)
{
    const auto ok = FakeOpenRouterServer::answer(goodAnswer);
    const auto s503 = FakeOpenRouterServer::error(503, QStringLiteral("busy"));
    const auto s529 = FakeOpenRouterServer::error(529, QStringLiteral("overloaded"));
    const auto s302 = FakeHttpResponse::text("moved", 302);
    const struct {
        const char* name;
        bool claudeType;
        QList<FakeHttpResponse> replies;
        std::optional<Kind> error;
        const char* detail;
        int attempts;
        std::vector<double> waits;
    } cases[] = {
        {"201 is success", true, {FakeOpenRouterServer::answer(goodAnswer)}, std::nullopt, "", 1, {}},
        {"503 thrice then 200", true, {s503, s503, s503, ok}, std::nullopt, "", 4, {2, 4, 8}},
        {"503 four times", true, {s503}, Kind::serverError, "Server returned status code 503 and max retries reached", 4, {2, 4, 8}},
        {"529 shares the counter", true, {s529, s503, s529, s529}, Kind::serverOverloaded, "", 4, {2, 4, 8}},
        {"529 on the OpenAI type", false, {s529}, Kind::serverError, "Server returned status code 529 and max retries reached", 4, {2, 4, 8}},
        {"302 four times", true, {s302}, Kind::serverError, "Unexpected status code: 302", 4, {2, 4, 8}},
        {"429", true, {FakeOpenRouterServer::error(429, "slow down")}, Kind::rateLimitExceeded, "", 1, {}},
        {"401", false, {FakeOpenRouterServer::error(401, "no")}, Kind::apiKeyMissing, "", 1, {}},
        {"context length, Claude", true, {FakeOpenRouterServer::error(400, "This exceeds the context length")}, Kind::contextLengthExceeded, "", 1, {}},
        {"context length, OpenAI needs maximum", false, {FakeOpenRouterServer::error(400, "This exceeds the context length")}, Kind::serverError,
         "This exceeds the context length", 1, {}},
        {"maximum context length, OpenAI", false, {FakeOpenRouterServer::error(400, "over the maximum context length")},
         Kind::contextLengthExceeded, "", 1, {}},
        {"400 without JSON", true, {FakeHttpResponse::text("bad", 400)}, Kind::serverError, "Server returned status code 400", 1, {}},
        {"empty choices", true, {FakeHttpResponse::json("{\"choices\":[]}")}, Kind::invalidResponse, "", 1, {}},
        {"null content", true, {FakeHttpResponse::json("{\"choices\":[{\"message\":{\"content\":null}}]}")}, Kind::invalidResponse, "", 1, {}},
        {"not JSON", true, {FakeHttpResponse::text("<html>")}, Kind::responseParsingFailed, "", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service and clock per row, so the rate-limit time and recorded sleeps of one row
        // cannot affect the next.
        m_service.reset();
        m_clock = std::make_shared<FakeClock>();
        QList<FakeHttpResponse> replies = c.replies;
        // The row's single reply gets status 201 here to show that any 2xx status counts as
        // success.
        if (QByteArray(c.name) == "201 is success")
            replies[0].status = 201;
        m_server.script(replies);
        const int before = m_server.requestCount();
        if (c.error) {
            // expectError runs the call and returns the KeyMomentsError it throws.
            const KeyMomentsError error = expectError([&] { c.claudeType ? claude() : openAI(); });
            EXPECT_EQ(error.kind(), *c.error) << error.errorDescription().toStdString();
            // An empty detail means the row does not check it.
            if (*c.detail) {
                EXPECT_EQ(error.detail(), QString::fromUtf8(c.detail));
            }
        } else {
            EXPECT_EQ((c.claudeType ? claude() : openAI()).size(), 1);
        }
        EXPECT_EQ(m_server.requestCount() - before, c.attempts);
        // Only the retry waits: the attempts here are more than a second apart.
        std::vector<double> waits;
        for (double s : m_clock->sleeps())
            waits.push_back(s);
        EXPECT_EQ(waits, c.waits);
    }
}

TEST_F(KeyMomentRequestTest, RefusalIsOneParsingFailureAndNoPlaceholder)
{
    makeProject(QStringLiteral("Demo"));
    m_server.script({FakeOpenRouterServer::answer(QStringLiteral("I'm sorry, but I can't help with that request."))});
    const KeyMomentsError error = expectError([&] { claude(); });
    EXPECT_EQ(error.kind(), Kind::responseParsingFailed);
    EXPECT_EQ(error.parserError(), KeyMomentParser::ParserError::Kind::noSectionsFound);
    EXPECT_EQ(error.errorDescription(), QStringLiteral("Failed to parse AI response: No sections found in AI response"));
    EXPECT_FALSE(m_log.contains(QStringLiteral("Important moment from the video")));
    // The answer copy is the unrepaired answer.
    const QStringList responses = filesIn(QDir(folder("Demo")).filePath("AI Documents")).filter("claude_response_track0_");
    ASSERT_EQ(responses.size(), 1);
    QFile copy(QDir(QDir(folder("Demo")).filePath("AI Documents")).filePath(responses.first()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(copy.readAll()), QStringLiteral("I'm sorry, but I can't help with that request."));
}

// For the Claude type a Markdown answer is rewritten into header and bullet form before parsing.
// The saved copies are the transcript as sent and the rewritten answer. The test expects a
// "#SECTION:" header with the range 00:00-30:00 from a "## Intro" heading.
TEST_F(KeyMomentRequestTest, MarkdownAnswerIsRepairedBeforeParsing)
{
    makeProject(QStringLiteral("Demo"));
    m_server.script({FakeOpenRouterServer::answer(QStringLiteral("## Intro\n- First\n- Second"))});
    const auto sections = claude(QStringLiteral("[00:05] Hello there\n\n[00:09] And more"));
    // The copies hold what went out and the repaired answer that was parsed.
    const QDir documents(QDir(folder(QStringLiteral("Demo"))).filePath(QStringLiteral("AI Documents")));
    auto contents = [&](const QString& kind) {
        const QStringList names = documents.entryList({QStringLiteral("claude_%1_track0_*.txt").arg(kind)}, QDir::Files);
        if (names.size() != 1)
            return QStringLiteral("<%1 copies>").arg(names.size());
        QFile file(documents.filePath(names.first()));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<unreadable>");
    };
    EXPECT_EQ(contents(QStringLiteral("input")), QStringLiteral("[00:05] Hello there\n\n[00:09] And more"));
    EXPECT_EQ(contents(QStringLiteral("response")), KeyMomentsService::reformatResponse(QStringLiteral("## Intro\n- First\n- Second")));
    EXPECT_TRUE(contents(QStringLiteral("response")).startsWith(QStringLiteral("#SECTION: [Intro][00:00-30:00]")));
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0].title, QStringLiteral("Intro"));
    // The repair writes the first item on the header's line, where it becomes part of the title.
    ASSERT_EQ(sections[0].moments.size(), 1);
    EXPECT_EQ(sections[0].moments[0].quote, QStringLiteral("Second"));
    // The OpenAI type never repairs: the same answer fails.
    m_server.script({FakeOpenRouterServer::answer(QStringLiteral("## Intro\n- First\n- Second"))});
    // The same Markdown answer, unrepaired, has no sections, so the OpenAI type fails to parse it.
    EXPECT_EQ(expectError([&] { openAI(); }).kind(), Kind::responseParsingFailed);
}

// Requests from one service are at least one second apart. After 0.25 s the second call sleeps 1 -
// 0.25 = 0.75 s, and after a further 1.0 s the third does not sleep. The one scripted reply serves
// all three calls.
TEST_F(KeyMomentRequestTest, RateLimitSpacesRequestsOfOneInstance)
{
    m_server.script({FakeOpenRouterServer::answer(goodAnswer)});
    claude();
    EXPECT_TRUE(m_clock->sleeps().empty()); // the first request never waits
    m_clock->advance(0.25);
    claude();
    ASSERT_EQ(m_clock->sleeps().size(), 1u);
    EXPECT_NEAR(m_clock->sleeps()[0], 0.75, 0.01);
    EXPECT_TRUE(m_log.contains(QStringLiteral("⏱️ Rate limiting: Waiting 0.75s before next request")));
    m_clock->advance(1.0);
    claude();
    EXPECT_EQ(m_clock->sleeps().size(), 1u);
}

TEST_F(KeyMomentRequestTest, OneKeyLookupPerAttempt)
{
    m_server.script({FakeOpenRouterServer::answer(goodAnswer)});
    // Making a service reads no key: the GUI thread makes them (a settings screen, a pane), and
    // the keyring may wait behind a prompt.
    service();
    EXPECT_EQ(m_keyLookups, 0);
    claude();
    // One attempt gives exactly one key lookup, counted by the fixture in m_keyLookups.
    EXPECT_EQ(m_keyLookups, 1);
}

// The key test sends a 20-token request. For the OpenAI type the body has only max_tokens,
// messages and model, with one user message. A 401 returns false without logging a failure line.
// An empty stored key counts as present for hasAPIKey but fails the key test.
TEST_F(KeyMomentRequestTest, TestAPIKey)
{
    m_server.script({FakeHttpResponse::json("{}", 200)});
    EXPECT_TRUE(service().testAPIKey());
    const QJsonObject body = FakeOpenRouterServer::body(m_server.requests().last());
    EXPECT_EQ(body.value("max_tokens").toInt(), 20);

    // The OpenAI family sends the assistant's key test: one user message, 20 tokens.
    service().setServiceType(KeyMomentsService::AIServiceType::openAI);
    m_server.script({FakeHttpResponse::json("{}", 200)});
    EXPECT_TRUE(service().testAPIKey());
    const QJsonObject openAIBody = FakeOpenRouterServer::body(m_server.requests().last());
    EXPECT_EQ(openAIBody.keys(), (QStringList{"max_tokens", "messages", "model"}));
    EXPECT_EQ(openAIBody.value("max_tokens").toInt(), 20);
    const QJsonArray messages = openAIBody.value("messages").toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().toObject().value("role").toString(), QStringLiteral("user"));
    EXPECT_EQ(messages.first().toObject().value("content").toString(), QStringLiteral("Test API key validity with a short response."));
    service().setServiceType(KeyMomentsService::AIServiceType::claude);

    m_server.script({FakeOpenRouterServer::error(401, "bad key")});
    m_log.clear();
    EXPECT_FALSE(service().testAPIKey());
    EXPECT_FALSE(m_log.contains(QStringLiteral("API key test failed")));
    setKey(QString());
    EXPECT_TRUE(service().hasAPIKey()); // an empty stored key is present
    EXPECT_FALSE(service().testAPIKey());
}

// The address setting may be the base address, with a trailing slash or surrounding spaces, or the
// full endpoint. Every form must resolve to the same endpoint and post to
// /api/v1/chat/completions.
TEST_F(KeyMomentRequestTest, TheAddressSettingIsTheAssistantsBaseAddress)
{
    const QString base = m_server.baseAddress();
    const QString cases[] = {base, base + QStringLiteral("/"), QStringLiteral("  ") + base + QStringLiteral("  "),
                             // A full endpoint stored by an earlier version keeps working.
                             m_server.endpoint(), m_server.endpoint() + QStringLiteral("/")};
    m_server.script({FakeHttpResponse::json("{}", 200)});
    for (const QString& address : cases) {
        m_settings.setValue(QStringLiteral("Zelvora.openRouterBaseURL"), address);
        KeyMomentsService::Dependencies deps = dependencies();
        // With the dependency empty the service reads the address from m_settings.
        deps.openRouterBaseURL.clear(); // from the setting, as in the application
        KeyMomentsService fromSetting(deps);
        EXPECT_EQ(fromSetting.openRouterEndpoint(), QUrl(m_server.endpoint())) << address.toStdString();
        const int before = m_server.requestCount();
        EXPECT_TRUE(fromSetting.testAPIKey()) << address.toStdString();
        ASSERT_EQ(m_server.requestCount(), before + 1) << address.toStdString();
        EXPECT_EQ(m_server.requests().last().path(), QByteArray("/api/v1/chat/completions")) << address.toStdString();
    }
    // No setting: the real service's endpoint.
    m_settings.remove(QStringLiteral("Zelvora.openRouterBaseURL"));
    KeyMomentsService::Dependencies deps = dependencies();
    deps.openRouterBaseURL.clear();
    // Without the setting the endpoint is the public OpenRouter chat-completions address.
    EXPECT_EQ(KeyMomentsService(deps).openRouterEndpoint(), QUrl(QStringLiteral("https://openrouter.ai/api/v1/chat/completions")));
}

TEST_F(KeyMomentRequestTest, TransportFailureAndCancellationAreNetworkErrors)
{
    // Nothing listens there.
    KeyMomentsService::Dependencies deps = dependencies();
    // Port 1 on the loopback address has no listener, so the connection is refused and reported as
    // networkError.
    deps.openRouterBaseURL = QStringLiteral("http://127.0.0.1:1");
    KeyMomentsService offline(deps);
    const KeyMomentsError refused = expectError([&] { offline.requestClaudeKeyMoments(QStringLiteral("x"), QStringLiteral("Demo"), 0, {}, 0); });
    EXPECT_EQ(refused.kind(), Kind::networkError);
    EXPECT_TRUE(refused.errorDescription().startsWith(QStringLiteral("Network error: ")));

    // The job's cancel flag stops a request in flight.
    FakeHttpResponse slow = FakeOpenRouterServer::answer(goodAnswer);
    // The reply is held for 5000 ms so the request is still open when the flag is set.
    slow.delayMs = 5000;
    m_server.script({slow});
    const CancelFlag cancel = makeCancelFlag();
    // Waits until the server has counted the request, so the flag is set while the request is in
    // flight.
    std::thread stopper([&] {
        while (m_server.requestCount() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel->store(true);
    });
    QElapsedTimer timer;
    timer.start();
    const KeyMomentsError cancelled = expectError([&] { service().extractKeyMoments(QStringLiteral("x"), QStringLiteral("Demo"), 0, {}, cancel); });
    stopper.join();
    EXPECT_EQ(cancelled.kind(), Kind::networkError);
    // Finishing in under 4000 ms shows the call returned on the flag instead of waiting out the
    // 5000 ms reply.
    EXPECT_LT(timer.elapsed(), 4000);
}
