#pragma once

#include "app/AlertPresenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace zelvora {

// Alerts as window-modal message boxes over the window the user works in (the given window when
// none of the application's is active); addresses open on the desktop, or the user is given them
// to copy.
class WidgetAlertPresenter : public AlertPresenter {
public:
    explicit WidgetAlertPresenter(QWidget* window = nullptr)
        : m_window(window)
    {
    }
    void setWindow(QWidget* window) { m_window = window; }
    // What opens an address on the desktop (tests give their own).
    void setOpener(std::function<bool(const QUrl&)> opener) { m_open = std::move(opener); }

    int runModal(const AlertSpec& alert) override;
    std::function<void()> showProgress(const AlertSpec& alert) override;
    bool openUrl(const QUrl& url) override;

private:
    QWidget* hostWindow() const;

    QPointer<QWidget> m_window;
    std::function<bool(const QUrl&)> m_open;
};

} // namespace zelvora
