#pragma once

#include "app/SettingsTab.h"

#include <QWidget>

#include <functional>

class QListWidget;
class QStackedWidget;
class QLabel;

namespace zelvora {

// The settings window's content: a sidebar of categories and the selected category's screen. A
// screen is built afresh each time its row is selected. The developer category exists only in
// development mode.
class AppSettingsView : public QWidget {
    Q_OBJECT
public:
    // Builds the screen of a category; set at composition time.
    struct Screens {
        std::function<QWidget*(QWidget* parent)> user;
        std::function<QWidget*(QWidget* parent)> transcription;
        std::function<QWidget*(QWidget* parent)> updates;
        std::function<QWidget*(QWidget* parent)> developer; // key-moments testing
        bool developmentMode = false;
        // Makes the projects-folder settings object that every settings window shares.
        std::function<QObject*()> directorySettings;
    };

    AppSettingsView(Screens screens, SettingsTab tab, QWidget* parent = nullptr);

    // Opens a new settings window on the tab (a debug request outside development mode is
    // answered by the shell before it gets here).
    static AppSettingsView* openWindow(Screens screens, SettingsTab tab);

    std::optional<SettingsTab> selectedTab() const { return m_selected; }
    void select(SettingsTab tab);
    QListWidget* sidebar() const { return m_sidebar; }
    // The shared projects-folder settings object: made by the first settings view ever built,
    // then kept, unowned, for the life of the process. nullptr until then.
    static QObject* sharedDirectorySettings();
    // The screen shown in the detail column, or nullptr while the placeholder shows.
    QWidget* currentScreen() const { return m_screen; }

private:
    void show(std::optional<SettingsTab> tab);

    Screens m_screens;
    QListWidget* m_sidebar = nullptr;
    QStackedWidget* m_detail = nullptr;
    QLabel* m_placeholder = nullptr;
    QWidget* m_screen = nullptr;
    std::optional<SettingsTab> m_selected;
};

} // namespace zelvora
