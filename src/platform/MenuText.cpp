/*
 * Doubles every ampersand, so "R&D" becomes "R&&D" and shows literally.
 */
#include "platform/MenuText.h"

namespace zelvora {

QString literalMenuText(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

} // namespace zelvora
