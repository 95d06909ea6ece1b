/*
 * Resolves each optional dependency of a chat client to the injected object when one is set, else
 * to the shared or system instance, so callers never have to handle a null member themselves.
 */
#include "assistant/AIClientDependencies.h"

#include "platform/ServiceAddress.h"

#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/SettingsStore.h"

namespace zelvora {

SettingsStore& AIClientDependencies::settingsStore() const
{
    return settings ? *settings : SettingsStore::shared();
}

HttpClient& AIClientDependencies::httpClient() const
{
    return http ? *http : HttpClient::shared();
}

std::shared_ptr<Clock> AIClientDependencies::clockOrSystem() const
{
    return clock ? clock : Clock::system();
}

QUrl AIClientDependencies::endpointOr(const QString& settingsKey, const QString& defaultAddress, const QString& path) const
{
    if (!endpoint.isEmpty())
        return endpoint;
    // With no fixed endpoint, the stored base address, or defaultAddress when the key is unset,
    // goes to ServiceAddress together with the default and the path.
    return ServiceAddress::endpoint(settingsStore().stringValue(settingsKey, defaultAddress), defaultAddress, path);
}

} // namespace zelvora
