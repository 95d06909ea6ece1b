#pragma once

#include "app/AlertPresenter.h"

#include <QPointer>
#include <QWidget>

namespace zelvora {

// Alerts as window-modal message boxes over the given window; addresses open on the desktop.
class WidgetAlertPresenter : public AlertPresenter {
public:
    explicit WidgetAlertPresenter(QWidget* window = nullptr)
        : m_window(window)
    {
    }
    void setWindow(QWidget* window) { m_window = window; }

    int runModal(const AlertSpec& alert) override;
    std::function<void()> showProgress(const AlertSpec& alert) override;
    bool openUrl(const QUrl& url) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace zelvora
