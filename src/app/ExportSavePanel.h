#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace zelvora {

// The save panel every export uses: it opens in the folder of the last export (or the user's
// Documents folder, the first time), and a name typed without an extension gets the format's own.
class ExportSavePanel {
public:
    // Asks where to save; empty when the user cancelled. `filter` is the panel's file-type line,
    // such as "Plain text (*.txt)"; `extension` is the format's, without the dot.
    static std::optional<QString> choose(QWidget* parent, const QString& title, const QString& suggestedName,
                                         const QString& extension, const QString& filter);

    // Where the panel starts for `suggestedName`: the last export folder or Documents, with the name.
    static QString startPath(const QString& suggestedName);
    // `path` with ".extension" added when its file name has no extension.
    static QString withExtension(const QString& path, const QString& extension);
    // Remembers the folder of a chosen file for the next export of this run.
    static void rememberFolder(const QString& chosenPath);
    static void forgetFolder();
};

} // namespace zelvora
