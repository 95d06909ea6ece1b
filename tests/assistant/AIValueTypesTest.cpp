/*
 * Checks the small value types the chat clients share: the service-type enum with its raw and
 * display strings, AIModel equality and hashing, and the user-facing text of each AIServiceError.
 * Every test builds its values directly, with no server, keychain or settings involved.
 */
#include "assistant/AIModel.h"
#include "assistant/AIServiceError.h"
#include "assistant/AIServiceType.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace zelvora;

TEST(AIServiceTypeTest, RawValuesAreReadExactlyAndInOrder)
{
    // The list holds claude first, then openAI.
    EXPECT_EQ(allAIServiceTypes(), (QList<AIServiceType>{AIServiceType::claude, AIServiceType::openAI}));
    EXPECT_EQ(aiServiceTypeFromRawValue(QStringLiteral("Claude")), AIServiceType::claude);
    EXPECT_EQ(aiServiceTypeFromRawValue(QStringLiteral("OpenAI")), AIServiceType::openAI);
    // Raw values match only with exact case. Lowercase, uppercase, empty and unknown strings all
    // give no value.
    for (const char* other : {"claude", "openai", "OPENAI", "", "GPT"})
        EXPECT_FALSE(aiServiceTypeFromRawValue(QString::fromLatin1(other))) << other;
    EXPECT_EQ(displayName(AIServiceType::claude), QStringLiteral("Claude (Anthropic)"));
    EXPECT_EQ(displayName(AIServiceType::openAI), QStringLiteral("GPT (OpenAI)"));
    EXPECT_EQ(rawValue(AIServiceType::openAI), QStringLiteral("OpenAI"));
}

TEST(AIModelTest, EqualityAndHashIgnoreTheName)
{
    const AIModel a{QStringLiteral("openai/gpt-4o"), QStringLiteral("GPT-4o"), AIServiceType::openAI};
    const AIModel b{QStringLiteral("openai/gpt-4o"), QStringLiteral("Another name"), AIServiceType::openAI};
    // c differs from a only in its service type.
    const AIModel c{QStringLiteral("openai/gpt-4o"), QStringLiteral("GPT-4o"), AIServiceType::claude};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, c);
    // a and b collapse into one set entry, so equality and hash must both ignore the name.
    EXPECT_EQ((QSet<AIModel>{a, b, c}).size(), 2);
}

TEST(AIServiceErrorTest, DescriptionsAreTheUserFacingTexts)
{
    // responseParsingFailed places another error's text after its own prefix, which matches the
    // description the clients produce for an invalid response.
    const struct {
        AIServiceError error;
        const char* text;
    } cases[] = {
        {AIServiceError::networkError(QStringLiteral("Connection refused")), "Network error: Connection refused"},
        {AIServiceError::responseParsingFailed(AIServiceError::invalidResponse().localizedDescription()),
         "Failed to parse AI response: Invalid response from the server."},
        {AIServiceError::serverError(QStringLiteral("Unexpected status code: 503")), "Server error: Unexpected status code: 503"},
        {AIServiceError::apiKeyMissing(), "API key is missing. Please add your API key in settings."},
        {AIServiceError::invalidResponse(), "Invalid response from the server."},
        {AIServiceError::rateLimitExceeded(), "Rate limit exceeded. Please try again in a moment."},
        {AIServiceError::contextLengthExceeded(), "The transcript is too large. Please try a shorter section."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.text));
}
