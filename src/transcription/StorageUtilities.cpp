/*
 * Measures the free space on the volume that holds a data folder and checks a size in megabytes
 * against it. Both the folder and the free-space query can be injected, and when the query fails a
 * fixed 1 GiB figure is used instead.
 */
#include "transcription/StorageUtilities.h"

#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

namespace zelvora {

namespace {
// One GiB, reported when the volume cannot be measured.
constexpr quint64 kFallbackFreeBytes = 1073741824ULL;
}

StorageUtilities& StorageUtilities::shared()
{
    static StorageUtilities* instance = [] {
        logLine(QStringLiteral("StorageUtilities: Initializing storage utilities"));
        return new StorageUtilities();
    }();
    return *instance;
}

StorageUtilities::StorageUtilities(QString path, FreeSpaceQuery query)
    : m_path(path.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) : std::move(path))
    , m_query(query ? std::move(query) : FreeSpaceQuery(&StorageUtilities::queryVolume))
{
}

std::optional<quint64> StorageUtilities::queryVolume(const QString& path)
{
    // The folder may not exist yet: measure the nearest folder that does.
    QString existing = QFileInfo(path).absoluteFilePath();
    // For example, when /a/b/c is missing but /a exists, the loop climbs to /a and measures that
    // folder.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        // At the root a path is its own parent, so the loop stops here rather than running
        // forever.
        if (parent == existing)
            break;
        existing = parent;
    }
    const QStorageInfo storage(existing);
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    const qint64 free = storage.bytesAvailable();
    // A negative byte count from QStorageInfo is treated as a failed measurement.
    if (free < 0)
        return std::nullopt;
    return static_cast<quint64>(free);
}

quint64 StorageUtilities::availableDiskSpace() const
{
    if (auto free = m_query(m_path))
        return *free;
    logLine(QStringLiteral("StorageUtilities: Error getting file system attributes: cannot measure the volume of %1").arg(m_path));
    // Because of this fallback, hasEnoughSpace reports enough space for any request of 1024 MB or
    // less even when nothing could be measured.
    return kFallbackFreeBytes;
}

bool StorageUtilities::hasEnoughSpace(double requiredMB) const
{
    const quint64 available = availableDiskSpace();
    // Converts megabytes to bytes; for example, 500 MB becomes 524288000 bytes.
    const double required = requiredMB * 1024.0 * 1024.0;
    logLine(QStringLiteral("StorageUtilities: Available space: %1 bytes, required: %2 bytes").arg(available).arg(required, 0, 'f', 0));
    // Free space exactly equal to the requirement counts as enough.
    return static_cast<double>(available) >= required;
}

} // namespace zelvora
