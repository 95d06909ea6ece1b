/*
 * Checks how a typed service address becomes the full endpoint URL. Surrounding spaces are trimmed
 * and extra trailing slashes are dropped. The request path is appended unless the address already
 * ends in it. A blank address falls back to the given base.
 */
#include "platform/ServiceAddress.h"

#include <gtest/gtest.h>

using namespace zelvora;

TEST(ServiceAddressTest, BaseAddressesGainThePathAndFullEndpointsStayAsTheyAre)
{
    const QString path = QStringLiteral("/api/v1/chat/completions");
    const QString fallback = QStringLiteral("https://openrouter.ai");
    const struct {
        const char* address;
        const char* endpoint;
    } cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/v1/chat/completions"},
        {"http://127.0.0.1:8080//", "http://127.0.0.1:8080/api/v1/chat/completions"},
        {" http://127.0.0.1:8080 ", "http://127.0.0.1:8080/api/v1/chat/completions"},
        {"http://127.0.0.1:8080/api/v1/chat/completions", "http://127.0.0.1:8080/api/v1/chat/completions"},
        {"http://127.0.0.1:8080/api/v1/chat/completions/", "http://127.0.0.1:8080/api/v1/chat/completions"},
        {"http://proxy.local/openrouter", "http://proxy.local/openrouter/api/v1/chat/completions"},
        {"", "https://openrouter.ai/api/v1/chat/completions"},
        {"   ", "https://openrouter.ai/api/v1/chat/completions"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServiceAddress::endpoint(QString::fromUtf8(c.address), fallback, path), QUrl(QString::fromUtf8(c.endpoint))) << c.address;
}
