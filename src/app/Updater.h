#pragma once

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zelvora {

class Clock;
class HttpClient;

// One entry of the appcast that the updater chose.
struct UpdateItem {
    QString title;
    QString versionString;        // machine version ("sparkle:version")
    QString displayVersionString; // version shown to the user ("sparkle:shortVersionString")
    QUrl infoUrl;                 // the release page, opened only when the user asks
};

enum class UpdateCheckKind { UserInitiated, Background };

// The result of reading an appcast document.
struct AppcastParseResult {
    std::optional<UpdateItem> newest; // the item with the highest version, if any
    QString error;                    // set when the document is not a usable appcast
};

// Our software-update client. It fetches the appcast over HTTPS from the feed address its
// delegate supplies, compares the newest version there with the running version and reports
// through the delegate. It only announces: nothing is ever downloaded or run. Automatic checks
// follow a timer driven by the check interval and the date of the last check.
class Updater : public QObject {
    Q_OBJECT
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual QString feedURLStringForUpdater(Updater& updater) = 0;
        virtual void didFinishLoadingAppcast(Updater&) {}
        virtual void didFindValidUpdate(Updater&, const UpdateItem&) {}
        virtual void didNotFindUpdate(Updater&) {}
        virtual void willInstallUpdate(Updater&, const UpdateItem&) {}
        virtual void didAbortWithError(Updater&, const QString&) {}
        virtual void didFinishUpdateCycle(Updater&, UpdateCheckKind, const std::optional<QString>&) {}
    };

    // Shows the outcome of a check the user asked for (background checks only announce a
    // newer version). Set by the window; unset means log lines only.
    struct UserDriver {
        std::function<void(const UpdateItem&, const QString& currentVersion)> showUpdateFound;
        std::function<void(const QString& currentVersion)> showUpToDate;
        std::function<void(const QString& error)> showError;
    };

    // Automatic checks never run more often than this, whatever interval is set.
    static constexpr double kMinimumCheckInterval = 3600.0;
    // Never checked before: the first automatic check waits this long after start, so a short
    // launch stays quiet but a user who never keeps the application open for a whole interval
    // still gets checks.
    static constexpr double kFirstCheckDelay = 60.0;
    // Whether a stored interval can drive the schedule: a finite number of seconds whose
    // milliseconds a 64-bit count holds. Any other interval reads as absent (the default of one day).
    static bool isUsableInterval(double seconds);

    Updater(QString currentVersion, Delegate* delegate, HttpClient* http = nullptr,
            std::shared_ptr<Clock> clock = {}, QObject* parent = nullptr);
    ~Updater() override;

    // Starts scheduling automatic checks.
    void start();
    bool isStarted() const { return m_started; }

    bool automaticallyChecksForUpdates() const { return m_automaticallyChecks; }
    void setAutomaticallyChecksForUpdates(bool enabled);
    double updateCheckInterval() const { return m_interval; }
    void setUpdateCheckInterval(double seconds);
    QDateTime lastUpdateCheckDate() const { return m_lastCheck; }
    void setLastUpdateCheckDate(const QDateTime& date);

    void setUserDriver(UserDriver driver) { m_userDriver = std::move(driver); }
    QString currentVersion() const { return m_currentVersion; }

    // A check the user asked for. Asked while an automatic check runs, it waits for that check
    // and shows its outcome.
    void checkForUpdates();
    void checkForUpdatesInBackground();
    bool sessionInProgress() const { return m_inProgress; }

    // Seconds until the next automatic check; none while automatic checks are off or not started.
    std::optional<double> secondsUntilNextScheduledCheck() const;

    static AppcastParseResult parseAppcast(const QByteArray& document);
    // True when `candidate` is a higher dotted version than `current`.
    static bool isNewerVersion(const QString& candidate, const QString& current);

signals:
    void updateCycleFinished();

private:
    void runCheck(UpdateCheckKind kind);
    void finishCheck(UpdateCheckKind kind, const QByteArray& body, const QString& error);
    void reschedule();
    void scheduledCheckDue();

    QString m_currentVersion;
    Delegate* m_delegate;
    HttpClient* m_http;
    std::shared_ptr<Clock> m_clock;
    UserDriver m_userDriver;
    bool m_started = false;
    bool m_automaticallyChecks = false;
    double m_interval = 86400.0;
    QDateTime m_lastCheck;
    QDateTime m_startedAt;
    bool m_inProgress = false;
    bool m_userWaiting = false; // the user asked during an automatic check
    QTimer m_timer;
    QFuture<void> m_request;
};

} // namespace zelvora
