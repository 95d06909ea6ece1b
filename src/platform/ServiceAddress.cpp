/*
 * Joins a base address, trimmed and replaced by the default when blank, with an endpoint path, and
 * skips the join when the base already ends with that path.
 */
#include "platform/ServiceAddress.h"

namespace zelvora {

namespace {

QString withoutTrailingSlashes(QString address)
{
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

} // namespace

QUrl ServiceAddress::endpoint(const QString& address, const QString& defaultAddress, const QString& path)
{
    QString base = withoutTrailingSlashes(address.trimmed());
    if (base.isEmpty())
        base = withoutTrailingSlashes(defaultAddress.trimmed());
    const QString tail = withoutTrailingSlashes(path);
    // An empty tail skips this test, because every string ends with an empty one.
    if (!tail.isEmpty() && base.endsWith(tail))
        return QUrl(base);
    return QUrl(base + tail);
}

} // namespace zelvora
