#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <map>
#include <unordered_map>

namespace zelvora {

// The keys of a project's cache entries: every key that begins with the project id followed by
// "_" (exact, case-sensitive), in the container's own order. The container is not changed.
// Note that ids which are prefixes of one another collide: "P" also selects the keys of "P_B".
QStringList cacheKeysWithPrefix(const QStringList& keys, const QString& projectId);

template <typename V>
QStringList cacheKeysWithPrefix(const QHash<QString, V>& cache, const QString& projectId)
{
    return cacheKeysWithPrefix(QStringList(cache.keyBegin(), cache.keyEnd()), projectId);
}

template <typename V>
QStringList cacheKeysWithPrefix(const QMap<QString, V>& cache, const QString& projectId)
{
    return cacheKeysWithPrefix(cache.keys(), projectId);
}

template <typename V, typename... Rest>
QStringList cacheKeysWithPrefix(const std::map<QString, V, Rest...>& cache, const QString& projectId)
{
    QStringList keys;
    for (const auto& entry : cache)
        keys.append(entry.first);
    return cacheKeysWithPrefix(keys, projectId);
}

template <typename V, typename... Rest>
QStringList cacheKeysWithPrefix(const std::unordered_map<QString, V, Rest...>& cache, const QString& projectId)
{
    QStringList keys;
    for (const auto& entry : cache)
        keys.append(entry.first);
    return cacheKeysWithPrefix(keys, projectId);
}

} // namespace zelvora
