/*
 * Records every alert a test triggers in `shown` and every URL in `opened`, and answers modal
 * alerts from the queued `answers` instead of showing anything.
 */
#pragma once

#include "app/AlertPresenter.h"

#include <QList>
#include <QUrl>

namespace zelvora::testing {

// Answers alerts with scripted button indexes (then `defaultAnswer`) and records what was shown.
class ScriptedAlertPresenter final : public AlertPresenter {
public:
    int runModal(const AlertSpec& alert) override
    {
        shown.append(alert);
        // This runs before the answer is taken, so a callback that appends to `answers` also
        // decides this alert's answer.
        if (onShow)
            onShow(alert);
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }
    std::function<void()> showProgress(const AlertSpec& alert) override
    {
        shown.append(alert);
        // Progress alerts skip `onShow`, and the returned closer does nothing.
        return [] {};
    }
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }

    QStringList titles() const
    {
        QStringList out;
        for (const AlertSpec& alert : shown)
            out.append(alert.messageText);
        return out;
    }

    std::function<void(const AlertSpec&)> onShow;
    QList<int> answers;
    int defaultAnswer = 0;
    QList<AlertSpec> shown;
    QList<QUrl> opened;
};

} // namespace zelvora::testing
