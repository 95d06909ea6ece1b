#pragma once

#include <QString>
#include <QVariantMap>

namespace zelvora {

class CrashReporter;
class SettingsStore;

// Starts crash reporting only with the user's consent, and describes the running application
// to the crash reporter (release name, "app" and "device" contexts, anonymous user id).
// Withdrawing consent stops the reporter at once and discards reports not yet sent.
class CrashReportingService {
public:
    static constexpr const char* userConsentKey = "com.zelvora.crashReportingConsent";
    // Setting that replaces the built-in report endpoint (tests point it at a loopback server).
    static constexpr const char* endpointOverrideKey = "Zelvora.crashReportEndpoint";

    static CrashReportingService& shared();

    CrashReportingService(SettingsStore& settings, CrashReporter& reporter, QString crashReportingDSN,
                          QString shortVersion, QString buildNumber);

    // Starts the reporter if consent is stored and it is not running yet.
    void initialize();
    // Gives the running reporter the anonymous user id.
    void setUserContext(const QString& userId);
    // Stores the user's answer; yes starts the reporter, no stops it.
    void setConsent(bool granted);

    bool hasConsent() const;
    bool isInitialized() const { return m_isInitialized; }
    QString crashReportingDSN() const { return m_crashReportingDSN; }

    QVariantMap appContext() const;
    QVariantMap deviceContext() const;

private:
    void setDefaultContext();

    SettingsStore& m_settings;
    CrashReporter& m_reporter;
    QString m_crashReportingDSN;
    QString m_shortVersion;
    QString m_buildNumber;
    bool m_isInitialized = false;
};

} // namespace zelvora
