#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelvora {

// A bookmark of a file or folder the user picked: its absolute path with the device and inode it
// had when the bookmark was made, encoded as base64 text. A bookmark resolves while its path is
// reachable; it is stale when the path now names another file (device or inode differ).
// Access to a bookmarked path is granted while the path is reachable.
class SecurityBookmark {
public:
    enum class Scope { ReadWrite, ReadOnly };

    struct Resolution {
        QString path;        // absolute path; empty when resolution failed
        bool stale = false;
        QString error;       // why resolution failed; empty on success
        bool ok() const { return error.isEmpty(); }
    };

    // Creates the bookmark data for an existing absolute path; on failure gives none and sets error.
    static std::optional<QByteArray> create(const QString& path, Scope scope = Scope::ReadWrite,
                                            QString* error = nullptr);
    static Resolution resolve(const QByteArray& data);
    // The scope recorded in the data (none for data that is not a bookmark).
    static std::optional<Scope> scope(const QByteArray& data);

    // Starting access succeeds when the path is reachable; stopping has nothing to release.
    static bool startAccessing(const QString& path);
    static void stopAccessing(const QString& path);
};

} // namespace zelvora
