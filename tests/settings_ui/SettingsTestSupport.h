#pragma once

#include "app/AlertPresenter.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "platform/WaitingWork.h"
#include "projects/SecurityScopedResourceManager.h"
#include "projects/UserSettingsManager.h"

#include <QList>
#include <QThreadPool>
#include <QUrl>

namespace zelvora::testing {

// Declared first in a test, so it goes last: keyring work still running on worker threads ends
// before the keyring and the values it uses are destroyed.
struct WaitForWorkers {
    ~WaitForWorkers()
    {
        if (QThreadPool* waiting = waitingWorkPool())
            waiting->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
    }
};

// Records alerts and answers them with a fixed button.
class RecordingAlerts : public AlertPresenter {
public:
    QList<AlertSpec> shown;
    QList<QUrl> opened;
    int answer = 0;
    int runModal(const AlertSpec& alert) override
    {
        shown.append(alert);
        return answer;
    }
    std::function<void()> showProgress(const AlertSpec& alert) override
    {
        shown.append(alert);
        return [] {};
    }
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
};

// A settings store in memory with its settings manager; the updater's calls are recorded.
struct SettingsFixture {
    SettingsStore store;
    NotificationCenter notifications;
    SecurityScopedResourceManager resources{store, notifications};
    UserSettingsManager settings{store, resources};
    QList<bool> updaterAutomatic;
    QList<double> updaterInterval;

    SettingsFixture()
    {
        settings.setUpdateManagerHooks({[this](bool on) { updaterAutomatic.append(on); },
                                        [this](double seconds) { updaterInterval.append(seconds); }});
    }

    QVariantMap snapshot() const
    {
        QVariantMap values;
        for (const QString& key : store.keys())
            values.insert(key, store.value(key));
        return values;
    }
};

} // namespace zelvora::testing
