#pragma once

#include <QKeySequence>
#include <QString>

namespace zelvora::testing {

// What a button or a menu item draws for its text: "&&" is drawn as "&", and any other "&" marks
// the mnemonic letter and is not drawn.
inline QString drawnMenuText(const QString& text)
{
    QString drawn;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
                drawn += QLatin1Char('&');
            ++i;
            if (i < text.size() && text[i] != QLatin1Char('&'))
                drawn += text[i];
            continue;
        }
        drawn += text[i];
    }
    return drawn;
}

// The Alt shortcut a button or menu item text gives itself (empty: none).
inline QKeySequence mnemonicOf(const QString& text)
{
    return QKeySequence::mnemonic(text);
}

} // namespace zelvora::testing
