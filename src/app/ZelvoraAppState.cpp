/*
 * Holds the interface state of the main window and runs the operations that span several views. A
 * process-wide instance is built lazily from a static dependency set that configureShared fills,
 * so configuring before or after first use ends with the same dependencies. Each setter stores its
 * value and emits its change signal without comparing. Settings windows and the production-mode
 * alert open from zero-delay timers, after the caller returns. A project switch runs the targeted
 * reset: it gathers the active-transcription records from the settings store, hands the reset
 * target the running jobs to keep, and posts completion and project-change notifications.
 */
#include "app/ZelvoraAppState.h"

#include "app/AlertPresenter.h"
#include "app/TranscriptionResetTarget.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "projects/UserSettingsManager.h"

#include <QLabel>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace zelvora {

namespace {

// Every message goes to the shared log through logLine; the DEBUG and emoji tags in the texts are
// only text.
void info(const QString& message)
{
    logLine(message);
}

void showPlaceholderSettingsWindow(SettingsTab tab)
{
    // Fallback when no presenter is set: a parentless top-level window that deletes itself when
    // closed, so nothing here keeps a pointer to it.
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Zelvora Settings"));
    window->resize(800, 500);
    auto* layout = new QVBoxLayout(window);
    auto* label = new QLabel(QStringLiteral("Settings (%1)").arg(settingsTabName(tab)), window);
    // Plain text keeps the tab name from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    // Centres the window on the available area of its screen; with no screen it keeps the position
    // the window system gives it.
    if (QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();
}

// A function-local static, so the dependency set exists before shared() first reads it, whatever
// the order of static initialisation.
ZelvoraAppState::Dependencies& sharedDependencies()
{
    static ZelvoraAppState::Dependencies dependencies;
    return dependencies;
}

} // namespace

ZelvoraAppState& ZelvoraAppState::shared()
{
    // Built on the first call from whatever sharedDependencies() holds at that moment, and never
    // deleted, so the returned reference stays valid until the process ends.
    static ZelvoraAppState* state = new ZelvoraAppState(sharedDependencies());
    return *state;
}

void ZelvoraAppState::configureShared(Dependencies dependencies)
{
    // Stored first so that, if this call is the first use, shared() is constructed with these
    // dependencies; setDependencies then assigns them again, which also covers an instance that
    // already existed.
    sharedDependencies() = dependencies;
    shared().setDependencies(std::move(dependencies));
}

ZelvoraAppState::ZelvoraAppState(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

void ZelvoraAppState::setDependencies(Dependencies dependencies)
{
    m_deps = std::move(dependencies);
}

bool ZelvoraAppState::isDevelopmentMode() const
{
    // False when no hook was supplied.
    return m_deps.isDevelopmentMode && m_deps.isDevelopmentMode();
}

void ZelvoraAppState::setNavigationState(const AppNavigationState& state)
{
    // The check only logs; the new state is assigned whatever it finds.
    checkNavigationRestriction(state);
    m_navigationState = state;
    emit navigationStateChanged();
}

void ZelvoraAppState::setCurrentProject(const std::optional<Project>& project)
{
    m_currentProject = project;
    emit currentProjectChanged();
}

void ZelvoraAppState::setQueuePanelVisible(bool visible)
{
    m_isQueuePanelVisible = visible;
    emit isQueuePanelVisibleChanged();
}

void ZelvoraAppState::setFeedbackFormVisible(bool visible)
{
    m_isFeedbackFormVisible = visible;
    emit isFeedbackFormVisibleChanged();
}

void ZelvoraAppState::setModelDownloadViewVisible(bool visible)
{
    m_isModelDownloadViewVisible = visible;
    emit isModelDownloadViewVisibleChanged();
}

void ZelvoraAppState::initializeProjectDirectoryManager()
{
    // Runs once per instance; the flag is set at the end even when hooks or the settings manager
    // are missing.
    if (m_hasInitializedProjectDirectoryManager)
        return;
    info(QStringLiteral("DEBUG: 🚀 Initializing ProjectDirectoryManager"));
    const ProjectsFolderHooks& folder = m_deps.projectsFolder;
    if (folder.getProjectsDirectory)
        info(QStringLiteral("DEBUG: 📁 Using project directory: ") + folder.getProjectsDirectory());

    UserSettingsManager* settings = m_deps.userSettings ? m_deps.userSettings() : nullptr;
    // A missing settings manager reads as default directory settings.
    const DirectorySettings directory = settings ? settings->directorySettings() : DirectorySettings();
    // The user's saved custom folder wins and is pushed to the projects folder; only when none is
    // saved is the folder's own custom directory copied back into the user settings, and that step
    // needs a settings manager.
    if (directory.useCustomDirectory && directory.customDirectoryPath) {
        info(QStringLiteral("DEBUG: 🔄 Ensuring custom directory is set in ProjectDirectoryManager"));
        if (folder.setCustomDirectory)
            folder.setCustomDirectory(QUrl::fromLocalFile(*directory.customDirectoryPath));
    } else if (folder.isUsingCustomDirectory && folder.getCustomDirectory && folder.isUsingCustomDirectory()) {
        if (const auto custom = folder.getCustomDirectory(); custom && settings) {
            info(QStringLiteral("DEBUG: 🔄 Updating UserSettingsManager with ProjectDirectoryManager's custom directory"));
            settings->setCustomDirectory(QUrl::fromLocalFile(*custom));
        }
    }
    m_hasInitializedProjectDirectoryManager = true;
}

void ZelvoraAppState::navigateToProjectsList()
{
    info(QStringLiteral("🏠 [Navigation] Navigating to projects list"));
    // The project is cleared before navigating, so listeners of the navigation change already see
    // no current project.
    setCurrentProject(std::nullopt);
    setNavigationState(AppNavigationState::projectsList());
}

void ZelvoraAppState::showSettingsForProject()
{
    // Only logs the project name, or Unknown when none is set; it opens nothing.
    info(QStringLiteral("⚙️ [Settings] Showing settings for project: ")
         + (m_currentProject ? m_currentProject->name : QStringLiteral("Unknown")));
}

void ZelvoraAppState::showQueuePanel()
{
    setQueuePanelVisible(true);
}

void ZelvoraAppState::showFeedbackForm()
{
    setFeedbackFormVisible(true);
}

void ZelvoraAppState::showSettings(SettingsTab tab)
{
    info(QStringLiteral("⚙️ [Settings] Showing settings page with tab: ") + settingsTabName(tab));
    // Outside development mode the debug tab is replaced by the user tab and a warning is queued;
    // the alert presenter is captured now, so a presenter set later does not receive this alert.
    if (tab == SettingsTab::debug && !isDevelopmentMode()) {
        info(QStringLiteral("⚠️ [Settings] Attempted to access debug tab in production mode, defaulting to user tab"));
        info(QStringLiteral("⚠️ [SECURITY] Debug settings tab access attempt in production"));
        tab = SettingsTab::user;
        AlertPresenter* alerts = m_deps.alerts;
        // Zero-delay timer with this object as context: the modal alert runs from the event loop
        // after the caller returns, and Qt drops it if the state object is destroyed first.
        QTimer::singleShot(0, this, [alerts] {
            if (!alerts)
                return;
            AlertSpec alert;
            alert.style = AlertSpec::Style::warning;
            alert.messageText = QStringLiteral("Developer Tools Not Available");
            alert.informativeText = QStringLiteral("Developer Tools are only available in development builds.");
            alerts->runModal(alert);
        });
    }
    openSettingsWindow(tab);
}

void ZelvoraAppState::openSettingsWindow(SettingsTab tab)
{
    // The presenter is copied at call time; a null one falls back to the placeholder window.
    auto present = m_deps.presentSettingsWindow;
    // Deferred like the alert, so the window opens after the current event has been handled.
    QTimer::singleShot(0, this, [present, tab] {
        if (present)
            present(tab);
        else
            showPlaceholderSettingsWindow(tab);
    });
}

QStringList ZelvoraAppState::activeTranscriptionKeys(const QVariantMap& dictionary)
{
    QStringList keys;
    const QString prefix = QString::fromLatin1(activeTranscriptionPrefix);
    // QVariantMap is ordered, so the keys come back sorted; for example active_transcription_a
    // matches, while a key reading active_transcription with no trailing underscore does not.
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (it.key().startsWith(prefix))
            keys.append(it.key());
    }
    return keys;
}

QStringList ZelvoraAppState::collectActiveTranscriptionKeys()
{
    // Copies every key and value from the store into a map only to filter its keys; with no store
    // the result is empty.
    QVariantMap dictionary;
    if (m_deps.settings) {
        for (const QString& key : m_deps.settings->keys())
            dictionary.insert(key, m_deps.settings->value(key));
    }
    const QStringList keys = activeTranscriptionKeys(dictionary);
    if (!keys.isEmpty()) {
        info(QStringLiteral("🔄 [GLOBAL STATE RESET] Found %1 active transcription keys to preserve").arg(keys.size()));
        for (const QString& key : keys)
            info(QStringLiteral("🔄 [GLOBAL STATE RESET] Will preserve: ") + key);
    }
    return keys;
}

void ZelvoraAppState::performGlobalStateReset(bool preserveCurrentProject)
{
    info(QStringLiteral("🔄 [GLOBAL STATE RESET] Starting targeted reset from AppState"));
    // Connections are closed before any transcription state is reset.
    callHook(m_deps.closeAllConnections);
    const QStringList preserve = collectActiveTranscriptionKeys();
    // Preserving the current project only adds a log line; nothing below depends on the flag.
    if (preserveCurrentProject && m_currentProjectID)
        info(QStringLiteral("🔄 [GLOBAL STATE RESET] Preserving current project: ") + *m_currentProjectID);

    // The resume records of transcriptions that are still running survive the reset, so a
    // running cloud job can still be resumed after a restart; only stuck records go.
    const QString prefix = QString::fromLatin1(activeTranscriptionPrefix);
    QStringList keepJobKeys;
    QStringList keepKeys;
    // Without a reset target only the connection close, the key collection and the final
    // notification happen.
    if (m_resetTarget) {
        const QStringList running = m_resetTarget->runningJobKeys();
        const QSet<QString> preserved(preserve.cbegin(), preserve.cend());
        // Every running job stays in the service; its settings record is spared from clean-up only
        // when one exists. Example: running jobs a and b, records active_transcription_a and
        // active_transcription_c give keepJobKeys {a, b} and keepKeys {active_transcription_a},
        // while the view models receive both records.
        for (const QString& jobKey : running) {
            keepJobKeys.append(jobKey);
            if (preserved.contains(prefix + jobKey))
                keepKeys.append(prefix + jobKey);
        }
    }

    info(QStringLiteral("🔄 [GLOBAL STATE RESET] Resetting TranscriptionService state"));
    if (m_resetTarget)
        m_resetTarget->resetServiceState(keepJobKeys);
    info(QStringLiteral("🔄 [GLOBAL STATE RESET] Resetting all TranscriptionViewModels"));
    if (m_resetTarget)
        m_resetTarget->resetAllViewModels(preserve);
    info(QStringLiteral("🔄 [GLOBAL STATE RESET] Checking for stuck transcription jobs"));
    if (m_resetTarget)
        m_resetTarget->cleanUpStuckJobs(keepKeys);
    info(QStringLiteral("🔄 [GLOBAL STATE RESET] Reset complete, notifying system"));
    // Posted without a payload once the three reset steps have run.
    if (m_deps.notifications)
        m_deps.notifications->post(QString::fromLatin1(transcriptionResetCompleteNotification));
}

void ZelvoraAppState::switchToProject(const std::optional<QString>& projectID)
{
    const std::optional<QString> old = m_currentProjectID;
    // The id is stored and the signal emitted even when unchanged; only a real change triggers the
    // reset and the notification.
    m_currentProjectID = projectID;
    emit currentProjectIDChanged();
    if (old == projectID)
        return;
    info(QStringLiteral("🔄 [PROJECT SWITCH] Switching from %1 to %2")
             .arg(old.value_or(QStringLiteral("nil")), projectID.value_or(QStringLiteral("nil"))));
    performGlobalStateReset(true);
    // Posted only when there was a previous project, carrying its id as previousProjectID; a
    // switch from no project posts nothing.
    if (old && m_deps.notifications)
        m_deps.notifications->post(QString::fromLatin1(projectChangedNotification),
                                   {{QStringLiteral("previousProjectID"), *old}});
}

void ZelvoraAppState::checkNavigationRestriction(const AppNavigationState& state)
{
    // Only the transcription-test view is restricted, and only outside development mode.
    if (state.kind() != AppNavigationState::Kind::transcriptionTest || isDevelopmentMode())
        return;
    info(QStringLiteral("⚠️ [Navigation] Attempted to navigate to restricted view in production mode"));
    info(QStringLiteral("⚠️ [SECURITY] Debug view access attempt in production: ") + navigationStateDescription(state));
}

} // namespace zelvora
