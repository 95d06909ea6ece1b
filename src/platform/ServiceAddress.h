#pragma once

#include <QString>
#include <QUrl>

namespace zelvora {

// The endpoint of a cloud service from the base address a user sets (for example
// "https://openrouter.ai") and the endpoint's path ("/api/v1/chat/completions"). An address that
// already ends with the path (a full endpoint stored by an earlier version) is taken as it is.
class ServiceAddress {
public:
    // `address` trimmed of spaces and trailing "/"; the default address when that leaves nothing.
    static QUrl endpoint(const QString& address, const QString& defaultAddress, const QString& path);
};

} // namespace zelvora
