/*
 * Decides whether the crash reporter runs, from the consent flag in the settings store, and feeds
 * it a description of the application. initialize starts the reporter only with consent and only
 * once, then publishes the "app" and "device" contexts; setUserContext passes an anonymous id only
 * to a started reporter. setConsent stores the answer first, so a yes reaches initialize with
 * consent already readable, and a no stops recording, abandons uploads and deletes unsent reports.
 */
#include "app/CrashReportingService.h"

#include "app/CrashReporter.h"
#include "platform/BuildConfig.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"

#include <QSysInfo>
#include <QThread>

namespace zelvora {

namespace {
void info(const QString& message)
{
    logLine(message);
}
} // namespace

CrashReportingService& CrashReportingService::shared()
{
    static CrashReportingService service = [] {
        SettingsStore& settings = SettingsStore::shared();
        // A stored settings entry overrides the built-in endpoint.
        const QString endpoint = settings.stringValue(QString::fromLatin1(endpointOverrideKey),
                                                      QString::fromLatin1(build::kCrashEndpoint));
        const QString version = QString::fromLatin1(build::kAppVersion);
        // One version string serves as both the short version and the build number.
        return CrashReportingService(settings, CrashReporter::shared(), endpoint, version, version);
    }();
    return service;
}

CrashReportingService::CrashReportingService(SettingsStore& settings, CrashReporter& reporter,
                                             QString crashReportingDSN, QString shortVersion, QString buildNumber)
    : m_settings(settings)
    , m_reporter(reporter)
    , m_crashReportingDSN(std::move(crashReportingDSN))
    , m_shortVersion(std::move(shortVersion))
    , m_buildNumber(std::move(buildNumber))
{
    info(QStringLiteral("CrashReportingService: Initialized"));
}

bool CrashReportingService::hasConsent() const
{
    return m_settings.boolValue(QString::fromLatin1(userConsentKey), false);
}

void CrashReportingService::initialize()
{
    // Consent is checked before the initialized flag, so without consent only the skip message is
    // logged.
    if (!hasConsent()) {
        info(QStringLiteral("CrashReportingService: User consent not given, skipping initialization"));
        return;
    }
    if (m_isInitialized) {
        info(QStringLiteral("CrashReportingService: Already initialized"));
        return;
    }
    info(QStringLiteral("CrashReportingService: Starting initialization"));
    CrashReporterOptions options;
    options.endpoint = m_crashReportingDSN;
    options.debug = false;
    if (!m_shortVersion.isEmpty()) {
        options.releaseName = QStringLiteral("com.zelvora@") + m_shortVersion;
        info(QStringLiteral("CrashReportingService: Setting release version to ") + m_shortVersion);
    }
    // start refuses while another reporter holds the signal handlers; the service then stays
    // uninitialized, and a later call tries again.
    if (!m_reporter.start(options)) {
        log(LogKind::Warning, QStringLiteral("CrashReportingService: Crash reporter is already in use"), {}, false);
        return;
    }
    m_isInitialized = true;
    info(QStringLiteral("CrashReportingService: Successfully initialized crash reporting"));
    // Called after start so the reporter, now owning the handlers, publishes the contexts into the
    // handler's prefix at once.
    setDefaultContext();
}

QVariantMap CrashReportingService::appContext() const
{
    // Empty versions are reported as "unknown".
    return {
        {QStringLiteral("app_version"), m_shortVersion.isEmpty() ? QStringLiteral("unknown") : m_shortVersion},
        {QStringLiteral("build_number"), m_buildNumber.isEmpty() ? QStringLiteral("unknown") : m_buildNumber},
        {QStringLiteral("is_debug"), false},
    };
}

// Describes the machine without naming it: no host name goes into a report.
QVariantMap CrashReportingService::deviceContext() const
{
    // "model" carries the CPU architecture, and the OS name and thread count fill the rest.
    return {
        {QStringLiteral("model"), QSysInfo::currentCpuArchitecture()},
        {QStringLiteral("os_version"), QSysInfo::prettyProductName()},
        {QStringLiteral("processor_count"), QThread::idealThreadCount()},
    };
}

void CrashReportingService::setDefaultContext()
{
    m_reporter.setContext(QStringLiteral("app"), appContext());
    m_reporter.setContext(QStringLiteral("device"), deviceContext());
    info(QStringLiteral("CrashReportingService: Set default context information"));
}

void CrashReportingService::setUserContext(const QString& userId)
{
    // A user id given before initialization is dropped, not kept for later.
    if (!m_isInitialized) {
        info(QStringLiteral("CrashReportingService: Cannot set user context - not initialized"));
        return;
    }
    m_reporter.setUser(userId);
    info(QStringLiteral("CrashReportingService: Set anonymous user ID: ") + userId);
}

void CrashReportingService::setConsent(bool granted)
{
    // Stored before acting, so initialize reads the new answer through hasConsent.
    m_settings.setValue(QString::fromLatin1(userConsentKey), granted);
    info(QStringLiteral("CrashReportingService: User consent set to ") + (granted ? QStringLiteral("true") : QStringLiteral("false")));
    if (granted) {
        if (!m_isInitialized)
            initialize();
        return;
    }
    // Withdrawn: nothing more is recorded, and nothing recorded earlier is sent. A send under
    // way is abandoned, not waited for: the endpoint may keep the request open for a long time.
    if (m_isInitialized) {
        m_reporter.stop();
        m_isInitialized = false;
        info(QStringLiteral("CrashReportingService: Crash reporting stopped"));
    }
    // Cancel and discard run even when the service was never initialized, so reports left by an
    // earlier run are removed too.
    m_reporter.cancelSending();
    m_reporter.discardPendingReports();
}

} // namespace zelvora
