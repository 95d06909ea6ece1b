#pragma once

#include <QIcon>
#include <QString>

#include <functional>

class QAction;
class QMenu;

namespace zelvora {

// The items of a project's menu (the row's menu on the projects page and the toolbar's project
// menu) with their symbols: "Rename project" with a pencil, "View local project files" with a
// folder, "Export Transcript" with a text page, and "Delete project" with a bin, its title and
// symbol drawn red.
class ProjectMenuItems {
public:
    enum class Item { rename, viewFiles, exportTranscript, deleteProject };

    static QString title(Item item);
    // The symbol from the desktop's icon theme, or a built-in one where the theme has none.
    static QIcon symbol(Item item);

    // Adds the item to `menu`; choosing it runs `action`.
    static QAction* add(QMenu* menu, Item item, std::function<void()> action);
};

} // namespace zelvora
