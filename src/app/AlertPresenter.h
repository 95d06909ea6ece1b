#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace zelvora {

// A modal alert: message, informative text and named buttons (the first is the default).
struct AlertSpec {
    enum class Style { informational, warning, critical };
    Style style = Style::informational;
    QString messageText;
    QString informativeText;
    QStringList buttons = {QStringLiteral("OK")};
    // The index in `buttons` of the one that destroys data (a delete), drawn as a destructive
    // action; -1 for none.
    int destructiveButton = -1;
};

// Shows alerts and opens addresses for the shell; tests answer it with a fake.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Returns the index of the chosen button, or -1 when the alert was closed otherwise.
    virtual int runModal(const AlertSpec& alert) = 0;
    // Shows a non-modal alert with a busy indicator; the returned function closes it.
    virtual std::function<void()> showProgress(const AlertSpec& alert) = 0;
    // Opens a web address or a folder in the desktop's application for it.
    virtual bool openUrl(const QUrl& url) = 0;
};

} // namespace zelvora
