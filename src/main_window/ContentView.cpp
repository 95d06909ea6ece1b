/*
 * Routes the main window's content from the application state: the constructor wires the state's
 * signals, and each navigation change goes through route and buildPage, which swap the single page
 * under the optional toolbar only when the state differs. The projects page hands a chosen project
 * back through handleProjectSelected, which posts the navigation notice before moving the state.
 * Two flags on the state are mirrored by window-modal dialogs that clear their flag when they
 * finish, and a one-time folder notice is claimed in the settings store before its alert is
 * queued.
 */
#include "main_window/ContentView.h"

#include "app/AlertPresenter.h"
#include "app/ZelvoraAppState.h"
#include "main_window/MainToolbar.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zelvora {

ContentView::ContentView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
{
    Q_ASSERT(m_deps.appState);
    // Without a given center the shared one is used, so the observation below always has a center
    // to watch.
    if (!m_deps.notifications)
        m_deps.notifications = &NotificationCenter::shared();
    setObjectName(QStringLiteral("ContentView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ContentView { background: black; }"));
    setMinimumSize(800, 600);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    if (m_deps.makeToolbar) {
        m_toolbar = m_deps.makeToolbar(this);
        m_layout->addWidget(m_toolbar);
    }

    ZelvoraAppState* state = m_deps.appState;
    connect(state, &ZelvoraAppState::navigationStateChanged, this, &ContentView::handleNavigationChange);
    connect(state, &ZelvoraAppState::isFeedbackFormVisibleChanged, this, &ContentView::syncFeedbackForm);
    connect(state, &ZelvoraAppState::isModelDownloadViewVisibleChanged, this, &ContentView::syncModelDownloadSheet);
    // The poster stores "Zelvora.directoryChangeAlertShown" right after posting: whether to tell
    // the user is settled here, as the notice arrives; the alert itself waits for the next turn.
    m_containerObservation = NotificationObservation(
        *m_deps.notifications, QString::fromLatin1(containerPathDetectedNotification), [this](const Notification&) {
            // Claiming marks the key at once, so a later notice finds it set and brings no second
            // alert.
            if (!claimDirectoryChangeAlert())
                return;
            QMetaObject::invokeMethod(this, &ContentView::showDirectoryChangeAlert, Qt::QueuedConnection);
        });
    // No signal fires for the state the view starts in, so the first page is built here.
    route();
}

ContentView::~ContentView() = default;

QString ContentView::previousDescription() const
{
    // "nil" until a navigation change or a project selection has been recorded.
    return m_previousState ? navigationStateDescription(*m_previousState) : QStringLiteral("nil");
}

void ContentView::handleProjectSelected(const Project& project)
{
    logLine(QStringLiteral("📱 [NAVIGATION] ContentView: Cleaning up previous state: ") + previousDescription());
    // The notice carries the state being left, as text, or an invalid variant when none was
    // recorded; it goes out before the application state moves.
    QVariantMap userInfo;
    userInfo.insert(QStringLiteral("previousState"), m_previousState ? QVariant(navigationStateDescription(*m_previousState)) : QVariant());
    m_deps.notifications->post(QString::fromLatin1(navigationChangedNotification), userInfo);
    m_deps.appState->setCurrentProject(project);
    m_deps.appState->setNavigationState(AppNavigationState::videoPlayer(project));
    m_previousState = m_deps.appState->navigationState();
}

void ContentView::handleNavigationChange()
{
    const AppNavigationState state = m_deps.appState->navigationState();
    logLine(QStringLiteral("📱 [NAVIGATION] ContentView: Navigation changed from ") + previousDescription() + QStringLiteral(" to ")
            + navigationStateDescription(state));
    m_previousState = state;
    route();
}

void ContentView::route()
{
    const AppNavigationState state = m_deps.appState->navigationState();
    // An unchanged state keeps the live page; a page destroyed elsewhere leaves m_page null
    // through QPointer, which forces a rebuild.
    if (m_page && m_routed && *m_routed == state)
        return;
    if (m_page) {
        // The route may be left from inside the page itself (its back button): the widget goes
        // once control has returned to the event loop, and takes its observers and timers along.
        m_page->hide();
        // Taken out of the layout now so the new page gets the space, while the hidden old one
        // waits for its deletion.
        m_layout->removeWidget(m_page);
        m_page->deleteLater();
    }
    m_routed = state;
    m_page = buildPage(state);
    // Stretch 1 lets the page fill everything under the toolbar.
    m_layout->addWidget(m_page, 1);
    m_page->show();
}

QWidget* ContentView::buildPage(const AppNavigationState& state)
{
    auto plain = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        // Plain text, so a project name containing markup is shown as typed.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: white;"));
        return label;
    };
    switch (state.kind()) {
    case AppNavigationState::Kind::projectsList:
        if (m_deps.makeProjectsPage) {
            // The page's action may outlive this view; the guard turns a late call into nothing.
            QPointer<ContentView> self(this);
            return m_deps.makeProjectsPage(
                [self](const Project& project) {
                    if (self)
                        self->handleProjectSelected(project);
                },
                this);
        }
        return plain(QStringLiteral("Projects"));
    case AppNavigationState::Kind::videoPlayer:
        // A player route without a project shows a message instead of a workspace.
        if (!state.project())
            return plain(QStringLiteral("No project found"));
        if (m_deps.makeWorkspace)
            return m_deps.makeWorkspace(*state.project(), this);
        return plain(state.project()->name);
    case AppNavigationState::Kind::transcriptionTest: {
        // An empty development-mode check counts as production, which leads to the unavailable
        // screen.
        const bool development = m_deps.isDevelopmentMode && m_deps.isDevelopmentMode();
        if (!development)
            return debugUnavailableScreen();
        if (m_deps.makeTranscriptionTest)
            return m_deps.makeTranscriptionTest(state.project(), this);
        return plain(state.project() ? QStringLiteral("Transcription Test Console")
                                     : QStringLiteral("No project provided for transcription test"));
    }
    }
    return plain(QString());
}

QWidget* ContentView::debugUnavailableScreen()
{
    auto* screen = new QWidget(this);
    auto* layout = new QVBoxLayout(screen);
    layout->setSpacing(20);
    layout->addStretch();
    auto* title = new QLabel(QStringLiteral("Debug View Not Available"), screen);
    title->setStyleSheet(QStringLiteral("color: red; font-size: 22px;"));
    auto* text = new QLabel(QStringLiteral("This view is only available in development mode."), screen);
    text->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    auto* back = new QPushButton(QStringLiteral("Return to Projects"), screen);
    for (QWidget* w : {static_cast<QWidget*>(title), static_cast<QWidget*>(text), static_cast<QWidget*>(back)})
        layout->addWidget(w, 0, Qt::AlignHCenter);
    layout->addStretch();
    ZelvoraAppState* state = m_deps.appState;
    // The button and the timer below both send the user back to the projects list.
    connect(back, &QPushButton::clicked, state, &ZelvoraAppState::navigateToProjectsList);
    log(LogKind::Warning, QStringLiteral("Attempted to access debug view in production mode"), QStringLiteral("SECURITY"), false);
    // Bound to the application state, not to the screen: the return happens even when the user
    // has left the screen meanwhile.
    QTimer::singleShot(m_deps.debugReturnMilliseconds, state, [state] { state->navigateToProjectsList(); });
    return screen;
}

bool ContentView::claimDirectoryChangeAlert()
{
    // Without a settings store the alert is never claimed; otherwise the first caller flips the
    // key and gets true, later ones get false.
    if (!m_deps.settings || m_deps.settings->boolValue(QString::fromLatin1(directoryChangeAlertShownKey)))
        return false;
    m_deps.settings->setValue(QString::fromLatin1(directoryChangeAlertShownKey), true);
    return true;
}

void ContentView::showDirectoryChangeAlert()
{
    // Without a presenter the claimed alert is dropped: the key stays set, so it is not offered
    // again.
    if (!m_deps.alerts)
        return;
    AlertSpec alert;
    alert.messageText = QStringLiteral("Directory Location Changed");
    alert.informativeText = QStringLiteral(
        "Zelvora has detected it was using an incorrect directory location and has switched to the standard Documents folder. "
        "Your projects will appear in ~/Documents/Zelvora_Projects.");
    m_deps.alerts->runModal(alert);
}

// Mirrors the feedback flag: a cleared flag closes the dialog, WA_DeleteOnClose then destroys it,
// and QPointer sets m_feedback back to null.
void ContentView::syncFeedbackForm()
{
    ZelvoraAppState* state = m_deps.appState;
    if (!state->isFeedbackFormVisible()) {
        if (m_feedback)
            m_feedback->close();
        return;
    }
    // An open form, or no factory, leaves things as they are.
    if (m_feedback || !m_deps.makeFeedbackForm)
        return;
    m_feedback = m_deps.makeFeedbackForm(this);
    if (!m_feedback) {
        // A factory that builds nothing clears the flag, so the state does not claim an open form.
        state->setFeedbackFormVisible(false);
        return;
    }
    m_feedback->setAttribute(Qt::WA_DeleteOnClose);
    m_feedback->setWindowModality(Qt::WindowModal);
    // Accepting, rejecting or closing all clear the flag, so the state follows a dialog the user
    // dismissed.
    connect(m_feedback, &QDialog::finished, state, [state] { state->setFeedbackFormVisible(false); });
    // open() returns at once, unlike exec(), and the window-modal dialog blocks only this window.
    m_feedback->open();
}

void ContentView::syncModelDownloadSheet()
{
    ZelvoraAppState* state = m_deps.appState;
    if (!state->isModelDownloadViewVisible()) {
        if (m_modelDownload)
            m_modelDownload->close();
        return;
    }
    if (m_modelDownload || !m_deps.makeModelDownloadSheet)
        return;
    m_modelDownload = m_deps.makeModelDownloadSheet(this);
    if (!m_modelDownload) {
        state->setModelDownloadViewVisible(false);
        return;
    }
    m_modelDownload->setAttribute(Qt::WA_DeleteOnClose);
    m_modelDownload->setWindowModality(Qt::WindowModal);
    connect(m_modelDownload, &QDialog::finished, state, [state] { state->setModelDownloadViewVisible(false); });
    m_modelDownload->open();
}

} // namespace zelvora
