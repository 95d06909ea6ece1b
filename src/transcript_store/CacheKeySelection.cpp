/*
 * Filters keys by the prefix projectId plus '_'; the header's container overloads copy their keys
 * into a list and all end here.
 */
#include "transcript_store/CacheKeySelection.h"

namespace zelvora {

QStringList cacheKeysWithPrefix(const QStringList& keys, const QString& projectId)
{
    const QString prefix = projectId + QLatin1Char('_');
    QStringList selected;
    for (const QString& key : keys) {
        if (key.startsWith(prefix, Qt::CaseSensitive))
            selected.append(key);
    }
    return selected;
}

} // namespace zelvora
