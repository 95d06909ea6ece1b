#pragma once

#include "projects/KeychainManager.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

#include <QDialog>

namespace zelvora {

class MenuCommands;
class ZelvoraApp;

// The main window: the root content (a placeholder until the projects page arrives), the
// command menus, the notice that the settings were reset, and the API-key, welcome and
// crash-reporting consent sheets, each shown window-modal while its flag on the application is set. The start-up checks run every time the
// window is first shown.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    struct Sheets {
        // Stores the AssemblyAI key. Runs on a worker thread, since the keyring may keep the
        // call waiting behind an unlock prompt.
        std::function<KeychainManager::StoreResult(const QString&)> storeAssemblyAIKey;
        // Builds the consent sheet (the dialog stores the answer itself); without it a simple
        // built-in question is asked.
        std::function<QDialog*(QWidget* parent)> makeConsentSheet;
        // Fallback consent: stores the answer.
        std::function<void(bool)> setConsent;
        std::function<bool()> hasConsent;
    };

    MainWindow(ZelvoraApp& app, Sheets sheets, QWidget* content = nullptr, QWidget* parent = nullptr);

    // Installs the command set on this window's menu bar.
    void installMenus(MenuCommands& commands);
    // Development mode's "New Window": another main window on the same application and sheets,
    // with the same command set on its menu bar; it goes when it is closed.
    MainWindow* openAnotherWindow(MenuCommands& commands);
    QDialog* currentSheet() const { return m_sheet; }

    // Full screen and back: a double click on an empty part of the window, F11, and (leaving
    // only) Escape when nothing in the window took it.
    void toggleFullScreen();

protected:
    void showEvent(QShowEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void presentSheets();
    void presentAPIKeyInput();
    void presentWelcome();
    void presentConsent();
    void presentSettingsReset();
    QDialog* makeFallbackConsentSheet();

    ZelvoraApp& m_app;
    Sheets m_sheets;
    QPointer<QDialog> m_sheet;
    bool m_checksRun = false;
    bool m_wasMaximized = false;
};

} // namespace zelvora
