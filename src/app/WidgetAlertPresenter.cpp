#include "app/WidgetAlertPresenter.h"

#include <QDesktopServices>
#include <QGridLayout>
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
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}
} // namespace

int WidgetAlertPresenter::runModal(const AlertSpec& alert)
{
    QMessageBox box(m_window);
    box.setIcon(iconFor(alert.style));
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    showTextsPlain(box);
    box.setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    QList<QPushButton*> buttons;
    for (const QString& title : alert.buttons)
        buttons.append(box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!buttons.isEmpty())
        box.setDefaultButton(buttons.first());
    box.exec();
    return static_cast<int>(buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
}

std::function<void()> WidgetAlertPresenter::showProgress(const AlertSpec& alert)
{
    auto* box = new QMessageBox(m_window);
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

bool WidgetAlertPresenter::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace zelvora
