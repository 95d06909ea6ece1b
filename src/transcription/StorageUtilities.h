#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace zelvora {

// Free disk space where the Whisper models are stored (the XDG data folder).
class StorageUtilities {
public:
    // Free bytes of the volume holding a path; none when it cannot be read.
    using FreeSpaceQuery = std::function<std::optional<quint64>(const QString& path)>;

    static StorageUtilities& shared();
    // Measures the volume of `path` (default: the XDG data folder); tests pass their own query.
    explicit StorageUtilities(QString path = {}, FreeSpaceQuery query = {});

    // Free bytes; 1,073,741,824 when the volume cannot be measured.
    quint64 availableDiskSpace() const;
    // Whether at least `requiredMB` megabytes (of 1024 x 1024 bytes) are free.
    bool hasEnoughSpace(double requiredMB) const;

    static std::optional<quint64> queryVolume(const QString& path);

private:
    QString m_path;
    FreeSpaceQuery m_query;
};

} // namespace zelvora
