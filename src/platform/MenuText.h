#pragma once

#include <QString>

namespace zelvora {

// A text taken from data (a project name, a tag, a model or track name) for a button or a menu
// item: every "&" doubled, so the text is shown as written and gives no keyboard mnemonic.
QString literalMenuText(const QString& text);

} // namespace zelvora
