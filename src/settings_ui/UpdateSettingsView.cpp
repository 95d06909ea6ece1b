/*
 * Builds the update settings page in two SettingsForm sections. The first holds an automatic-check
 * toggle, a frequency picker, a last-checked caption and a Check Now button; the second holds two
 * explanatory captions. User actions go straight to the UpdateSettingsViewModel setters. The
 * model's changed() signal drives refresh(), which copies model state back into the controls while
 * their signals are blocked, so the copy is not taken as new user input. showEvent makes the model
 * reload from the store each time the page is shown.
 */
#include "settings_ui/UpdateSettingsView.h"

#include "settings_ui/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvora {

UpdateSettingsView::UpdateSettingsView(UserSettingsManager* settings, std::function<void()> checkForUpdates, QWidget* parent)
    : QWidget(parent)
    , m_model(settings, std::move(checkForUpdates))
{
    setWindowTitle(QStringLiteral("Update Settings"));
    SettingsForm form(this);
    auto* updates = form.section(QStringLiteral("Software Updates"));
    m_automatic = new QCheckBox(QStringLiteral("Automatically check for updates"), updates);
    updates->layout()->addWidget(m_automatic);
    auto* row = new QFormLayout;
    m_interval = new QComboBox(updates);
    for (UpdateFrequency frequency : {UpdateFrequency::daily, UpdateFrequency::weekly, UpdateFrequency::monthly})
        m_interval->addItem(rawValue(frequency), static_cast<int>(frequency));
    row->addRow(QStringLiteral("Check for updates"), m_interval);
    // The cast relies on the section's layout being a QVBoxLayout, since QLayout itself has no
    // addLayout.
    static_cast<QVBoxLayout*>(updates->layout())->addLayout(row);
    m_lastChecked = SettingsForm::caption(QString(), updates);
    updates->layout()->addWidget(m_lastChecked);
    m_checkNow = new QPushButton(QStringLiteral("Check Now"), updates);
    m_checkNow->setToolTip(QStringLiteral("Look for a newer version of Zelvora now"));
    updates->layout()->addWidget(m_checkNow);
    auto* about = form.section(QStringLiteral("About Updates"));
    about->layout()->addWidget(SettingsForm::caption(
        QStringLiteral("Zelvora can automatically check for updates to ensure you have the latest features and bug fixes."), about));
    about->layout()->addWidget(SettingsForm::caption(
        QStringLiteral("Zelvora only checks for and announces new versions; it never downloads or installs them."), about));
    form.finish();

    connect(m_automatic, &QCheckBox::toggled, this, [this](bool on) { m_model.setAutomaticallyChecksForUpdates(on); });
    // activated fires only when the user picks an entry, not when refresh calls setCurrentIndex.
    connect(m_interval, &QComboBox::activated, this, [this](int index) {
        m_model.setUpdateCheckInterval(static_cast<UpdateFrequency>(m_interval->itemData(index).toInt()));
    });
    connect(m_checkNow, &QPushButton::clicked, this, [this] { m_model.checkNow(); });
    connect(&m_model, &UpdateSettingsViewModel::changed, this, &UpdateSettingsView::refresh);
    // This first fill shows the model's defaults (automatic off, daily, no date) until showEvent's
    // appear() loads the stored values.
    refresh();
}

void UpdateSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model.appear();
}

void UpdateSettingsView::refresh()
{
    const QSignalBlocker blockToggle(m_automatic);
    const QSignalBlocker blockPicker(m_interval);
    m_automatic->setChecked(m_model.automaticallyChecksForUpdates());
    // findData returns -1 for a frequency that has no entry, and index -1 leaves the picker with
    // no selection.
    m_interval->setCurrentIndex(m_interval->findData(static_cast<int>(m_model.updateCheckInterval())));
    // The picker is usable only while automatic checks are on, which matches the model ignoring
    // interval changes otherwise.
    m_interval->setEnabled(m_model.isIntervalEnabled());
    m_lastChecked->setText(m_model.lastCheckedText());
    m_lastChecked->setVisible(m_model.lastUpdateCheckDate().has_value());
}

} // namespace zelvora
