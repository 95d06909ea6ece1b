#pragma once

#include "platform/HttpClient.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <mutex>

namespace zelvora {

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
    // Removes the reports not yet sent. Does not wait for a send that is under way.
    void discardPendingReports();
    // Abandons every send under way: a request in flight is aborted and no further report is
    // sent. Returns at once.
    void cancelSending();
    // Waits for a background send started by `start` to finish.
    void waitForBackgroundWork();

    // The JSON text of a report for the given signal, as the handler writes it.
    QByteArray reportForSignal(int signalNumber, qint64 unixTime) const;

private:
    QByteArray buildReportPrefix() const;
    void publishPrefix();
    CancelFlag beginSending();
    int sendReports(const CancelFlag& cancel);

    QString m_reportsDirectory;
    HttpClient* m_http;
    mutable std::recursive_mutex m_mutex;
    CrashReporterOptions m_options;
    std::map<QString, QVariantMap> m_contexts;
    QString m_userId;
    bool m_running = false;
    QFuture<void> m_sending;
    QList<CancelFlag> m_sends; // the flags of the sends under way
};

} // namespace zelvora
