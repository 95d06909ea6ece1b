#pragma once

#include "projects/KeychainManager.h"

#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

#include <QDialog>

namespace zelvora {

class AlertPresenter;
class MenuCommands;
class ZelvoraApp;

// The main window: the root content (a placeholder until the projects page arrives), the
// command menus, the notice that the settings were reset, and the API-key, welcome and
// crash-reporting consent sheets, each shown window-modal while its flag on the application is set. The start-up checks run every time the
// window is first shown.
//
// The application ends with its last main window. Closing that window, or the Quit command
// (Ctrl+Q), while quitting would throw work away first asks whether to stop the work and quit.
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

    // What quitting asks about, and where.
    struct QuitConfirmation {
        // Quitting now would throw work away (a transcription that cannot go on without us).
        std::function<bool()> wouldLoseWork;
        AlertPresenter* alerts = nullptr;
        // Ends the application; QCoreApplication::quit when unset.
        std::function<void()> quit;
    };

    static QString quitAlertTitle() { return QStringLiteral("Stop the transcription and quit?"); }
    static QString quitAlertText()
    {
        return QStringLiteral("A transcription is still running. Quitting now stops it and its progress is lost.");
    }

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
    // The keys of the full-screen command: F11 on every desktop, and the desktop's own key
    // (`platformKeys`, empty on desktops that bind none) as well.
    static QList<QKeySequence> fullScreenKeys(const QList<QKeySequence>& platformKeys);
    void setQuitConfirmation(QuitConfirmation confirmation);
    // The Quit command: asks first when work would be lost; quits unless the answer is Cancel.
    void quit();
    // Quitting as the Quit command does once the user has chosen Quit: nothing is asked (a
    // request to end from outside, such as SIGTERM).
    void quitWithoutAsking();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void presentSheets();
    void presentAPIKeyInput();
    void presentWelcome();
    void presentConsent();
    void presentSettingsReset();
    QDialog* makeFallbackConsentSheet();
    bool isLastMainWindow() const;
    // True when quitting may go on: nothing would be lost, or the user chose Quit.
    bool confirmQuit();
    void endApplication();

    ZelvoraApp& m_app;
    Sheets m_sheets;
    QPointer<QDialog> m_sheet;
    bool m_checksRun = false;
    bool m_wasMaximized = false;
    // The last click that reached the window itself (one on an empty area): where it landed and
    // when. A double click toggles full screen only when its first click is that one, on the
    // same area, so the second click of a double click on a row that opens a page does not.
    struct EmptyAreaPress {
        QPointer<QWidget> area;
        quint64 timestamp = 0;
    };
    EmptyAreaPress m_lastEmptyAreaPress;
    QuitConfirmation m_quitConfirmation;
    // Shared by the windows of one application: once the user chose Quit, no window asks again.
    std::shared_ptr<bool> m_quitChosen = std::make_shared<bool>(false);
};

} // namespace zelvora
