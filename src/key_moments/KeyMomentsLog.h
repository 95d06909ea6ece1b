#pragma once

#include <QString>

namespace zelvora {

// Log lines of the key-moments engine: a level mark followed by the message, which often carries
// an emoji of its own. Lines written through `kmPlain` carry no level mark.
void kmInfo(const QString& message);
void kmWarning(const QString& message);
void kmError(const QString& message);
void kmDetail(const QString& message);
void kmPlain(const QString& message);

// A double as the engine writes it in its lines and documents: the shortest decimal text that
// reads back as the same value, with ".0" after whole numbers, and the exponent form below
// 0.0001 or from 1e16 on ("5.0", "8.25", "1e-05").
QString kmNumber(double value);

// At most `count` user-perceived characters from the start of the text.
QString kmPrefix(const QString& text, int count);
// At most `count` user-perceived characters from the end of the text.
QString kmSuffix(const QString& text, int count);
// Number of user-perceived characters.
int kmLength(const QString& text);

} // namespace zelvora
