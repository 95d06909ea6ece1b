#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <mutex>

namespace zelvora {

class HttpClient;

struct CrashReporterOptions {
    QString endpoint;     // where reports are sent
    bool debug = false;   // extra log lines from the client itself
    QString releaseName;  // e.g. "com.zelvora@1.0.0"; empty when unknown
};

// Our crash-reporting client. Once started, a fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
// SIGILL) writes one report file into the reports folder, built from the release, the context
// dictionaries and the user set beforehand, and then lets the process die as it would have.
// Reports left by an earlier run are sent to the endpoint when the client starts; a report is
// deleted only after the endpoint accepted it. Only one client can hold the signal handlers.
class CrashReporter {
public:
    static CrashReporter& shared();
    // "<XDG data>/zelvora/CrashReports"
    static QString defaultReportsDirectory();

    explicit CrashReporter(QString reportsDirectory, HttpClient* http = nullptr);
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // Installs the signal handlers and starts sending pending reports in the background.
    // Returns false when another client already holds the handlers.
    bool start(const CrashReporterOptions& options, bool sendPendingInBackground = true);
    // Restores the previous signal handlers; nothing more is recorded.
    void stop();
    bool isRunning() const;

    void setContext(const QString& key, const QVariantMap& values);
    void setUser(const QString& userId);

    QString reportsDirectory() const { return m_reportsDirectory; }
    QStringList pendingReports() const;
    // Sends every pending report to the endpoint (blocking); returns how many were accepted.
    int sendPendingReports();
    void discardPendingReports();
    // Waits for a background send started by `start` to finish.
    void waitForBackgroundWork();

    // The JSON text of a report for the given signal, as the handler writes it.
    QByteArray reportForSignal(int signalNumber, qint64 unixTime) const;

private:
    QByteArray buildReportPrefix() const;
    void publishPrefix();

    QString m_reportsDirectory;
    HttpClient* m_http;
    mutable std::recursive_mutex m_mutex;
    CrashReporterOptions m_options;
    std::map<QString, QVariantMap> m_contexts;
    QString m_userId;
    bool m_running = false;
    QFuture<void> m_sending;
};

} // namespace zelvora
