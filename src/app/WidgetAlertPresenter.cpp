#include "app/WidgetAlertPresenter.h"

#include "app/DestructiveColor.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvora {

namespace {
QMessageBox::Icon iconFor(AlertSpec::Style style)
{
    switch (style) {
    case AlertSpec::Style::warning:
        return QMessageBox::Warning;
    case AlertSpec::Style::critical:
        return QMessageBox::Critical;
    case AlertSpec::Style::informational:
        break;
    }
    return QMessageBox::Information;
}

// Alert texts can carry text from outside (error texts, versions from the update feed): every
// label of the box shows them as they are, never as rich text.
void showTextsPlain(QMessageBox& box)
{
    box.setTextFormat(Qt::PlainText);
    for (QLabel* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        // An error text or an address in an alert can be selected and copied.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
}

// A message box whose Escape key and window close answer no button, unless the alert has a
// "Cancel" button: then they press it. Left to itself the box would press the one button it takes
// for the escape button (the lone button of a one-button alert, the lone reject button), so
// Escape could answer a button that acts, such as "Delete Project". Return presses the default.
class AlertBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

    void setCancelButton(QAbstractButton* button) { m_cancel = button; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Cancel)) {
            dismiss();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override
    {
        if (!clickedButton() && isVisible())
            dismiss();
        event->accept();
    }

private:
    void dismiss()
    {
        if (m_cancel)
            m_cancel->click();
        else
            done(-1);
    }

    QPointer<QAbstractButton> m_cancel;
};

const QString cancelTitle = QStringLiteral("Cancel");

} // namespace

QWidget* WidgetAlertPresenter::hostWindow() const
{
    // An alert belongs to the window the user works in: raised from the settings window (an
    // update check's answer, say) it stands over that window, not behind it over the main one.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible() && !(active->windowType() == Qt::Popup))
        return active;
    return m_window;
}

int WidgetAlertPresenter::runModal(const AlertSpec& alert)
{
    QWidget* host = hostWindow();
    // The alert lives on the heap as a child of its host: a host that deletes itself while the
    // alert is up (a progress box that closes, a sheet that accepts itself) takes the alert with
    // it, and the alert then answers no button.
    QPointer<AlertBox> box = new AlertBox(host);
    box->setIcon(iconFor(alert.style));
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    showTextsPlain(*box);
    box->setWindowModality(host ? Qt::WindowModal : Qt::ApplicationModal);
    QList<QPushButton*> buttons;
    for (const QString& title : alert.buttons) {
        const bool cancel = title == cancelTitle;
        const bool accepts = buttons.isEmpty() && !cancel;
        const bool destroys = buttons.size() == alert.destructiveButton;
        QPushButton* button = box->addButton(title, destroys ? QMessageBox::DestructiveRole
                                                    : accepts ? QMessageBox::AcceptRole
                                                              : QMessageBox::RejectRole);
        if (cancel)
            box->setCancelButton(button);
        if (destroys)
            DestructiveColor::apply(button); // drawn as desktops draw destructive actions
        buttons.append(button);
    }
    if (!buttons.isEmpty())
        box->setDefaultButton(buttons.first());
    box->exec();
    if (!box)
        return -1;
    const int chosen = static_cast<int>(buttons.indexOf(qobject_cast<QPushButton*>(box->clickedButton())));
    delete box;
    return chosen;
}

std::function<void()> WidgetAlertPresenter::showProgress(const AlertSpec& alert)
{
    auto* box = new QMessageBox(hostWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    showTextsPlain(*box);
    box->setStandardButtons(QMessageBox::Ok);
    auto* bar = new QProgressBar(box);
    bar->setRange(0, 0); // busy
    bar->setFixedSize(300, 20);
    if (auto* layout = qobject_cast<QGridLayout*>(box->layout()))
        layout->addWidget(bar, layout->rowCount(), 0, 1, layout->columnCount());
    box->setModal(false);
    box->show();
    box->raise();
    QPointer<QMessageBox> guard(box);
    return [guard] {
        if (guard)
            guard->close();
    };
}

// When the desktop opens nothing (no browser, no file manager), the user is told so and given the
// address or the path to copy, rather than nothing happening.
bool WidgetAlertPresenter::openUrl(const QUrl& url)
{
    if (m_open ? m_open(url) : QDesktopServices::openUrl(url))
        return true;
    const bool folder = url.isLocalFile();
    const QString address = folder ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
    AlertSpec alert;
    alert.style = AlertSpec::Style::warning;
    if (folder) {
        alert.messageText = QStringLiteral("The Folder Could Not Be Opened");
        alert.informativeText = QStringLiteral("No file manager could be opened to show it. The folder is:\n\n") + address;
        alert.buttons = {QStringLiteral("Copy Path"), QStringLiteral("OK")};
    } else {
        alert.messageText = QStringLiteral("No Web Browser Could Be Opened");
        alert.informativeText = QStringLiteral("Zelvora could not open a web browser. To go there, copy this address into your browser:\n\n")
            + address;
        alert.buttons = {QStringLiteral("Copy Address"), QStringLiteral("OK")};
    }
    if (runModal(alert) == 0)
        QApplication::clipboard()->setText(address);
    return false;
}

} // namespace zelvora
