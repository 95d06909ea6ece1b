/*
 * Builds the user settings page in five SettingsForm sections and wires each control to
 * UserSettingsViewModel, which writes at once. The model's directoryChanged and
 * interfaceSettingsChanged signals both run refresh(), which reads state back into the controls
 * while their signals are blocked. directoryPickerRequested opens the folder picker, and infoAlert
 * becomes a modal alert. The two resets go through confirm(), which needs an AlertPresenter:
 * without one, nothing is confirmed and nothing is reset. showEvent makes the model reload the
 * folder state every time the page is shown.
 */
#include "settings_ui/UserSettingsView.h"

#include "app/AlertPresenter.h"
#include "app/DestructiveColor.h"
#include "platform/Log.h"
#include "settings_ui/SettingsForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zelvora {

UserSettingsView::UserSettingsView(UserSettingsViewModel::Dependencies dependencies, AlertPresenter* alerts,
                                   DirectoryPickerView::FolderChooser chooser, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(dependencies))
    , m_alerts(alerts)
    , m_chooser(std::move(chooser))
{
    setMinimumSize(500, 400);
    SettingsForm form(this);

    auto* interface = form.section(QStringLiteral("Interface"));
    m_timestamps = new QCheckBox(QStringLiteral("Show Timestamps in Transcript"), interface);
    interface->layout()->addWidget(m_timestamps);
    m_fontSizeLabel = SettingsForm::text(QString(), interface);
    interface->layout()->addWidget(m_fontSizeLabel);
    auto* sizes = new QHBoxLayout;
    // The segmented picker's title, at its leading side.
    auto* sizesTitle = SettingsForm::text(QStringLiteral("Text Size"), interface);
    sizesTitle->setWordWrap(false);
    sizes->addWidget(sizesTitle);
    m_textSizes = new QButtonGroup(this);
    for (InterfaceSettings::TextSize size : InterfaceSettings::allTextSizes()) {
        auto* button = new QPushButton(UserSettingsViewModel::textSizeLabel(size), interface);
        button->setCheckable(true);
        button->setToolTip(QStringLiteral("Text Size"));
        // Each button's id in the group is its TextSize value cast to int. refresh looks buttons
        // up by that id, and the idClicked handler casts it back.
        m_textSizes->addButton(button, static_cast<int>(size));
        // Only the first size button becomes the title's buddy.
        if (!sizesTitle->buddy())
            sizesTitle->setBuddy(button);
        sizes->addWidget(button);
    }
    sizes->addStretch();
    static_cast<QVBoxLayout*>(interface->layout())->addLayout(sizes);

    auto* storage = form.section(QStringLiteral("Project Storage"));
    m_customToggle = new QCheckBox(QStringLiteral("Use Custom Project Directory"), storage);
    storage->layout()->addWidget(m_customToggle);
    // The path label and its two buttons share one container, so refresh can hide them together
    // while the custom folder is off.
    m_pathRows = new QWidget(storage);
    auto* pathRowsLayout = new QVBoxLayout(m_pathRows);
    pathRowsLayout->setContentsMargins(0, 0, 0, 0);
    auto* pathRow = new QHBoxLayout;
    m_pathLabel = SettingsForm::text(QString(), m_pathRows);
    m_pathLabel->setWordWrap(false);
    auto* change = new QPushButton(QStringLiteral("Change..."), m_pathRows);
    change->setToolTip(QStringLiteral("Choose another projects folder"));
    pathRow->addWidget(m_pathLabel, 1);
    pathRow->addWidget(change);
    pathRowsLayout->addLayout(pathRow);
    auto* openFolder = new QPushButton(QStringLiteral("Open Projects Folder"), m_pathRows);
    // This is a left-aligned button of natural width, placed below the path row.
    pathRowsLayout->addWidget(openFolder, 0, Qt::AlignLeft);
    storage->layout()->addWidget(m_pathRows);

    auto* trouble = form.section(QStringLiteral("Directory Troubleshooting"));
    auto* check = new QPushButton(QStringLiteral("Check Directory Consistency"), trouble);
    auto* repair = new QPushButton(QStringLiteral("Repair Database Connections"), trouble);
    auto* resetDirectories = new QPushButton(QStringLiteral("Reset All Directory Settings"), trouble);
    DestructiveColor::apply(resetDirectories);
    for (QPushButton* button : {check, repair, resetDirectories})
        trouble->layout()->addWidget(button);

    auto* services = form.section(QStringLiteral("API Services"));
    const QList<QPair<QString, QString>> serviceRows = {
        {QStringLiteral("AssemblyAI API Key"), QStringLiteral("Show API key input")},
        {QStringLiteral("Claude API Key"), QStringLiteral("Show Claude API key input")},
        {QStringLiteral("OpenAI API Key"), QStringLiteral("Show OpenAI API key input")},
    };
    for (const auto& [title, line] : serviceRows) {
        auto* row = new QHBoxLayout;
        // A stretch factor of 1 pushes each Configure button to the trailing edge of its row.
        row->addWidget(SettingsForm::text(title, services), 1);
        auto* configure = new QPushButton(QStringLiteral("Configure..."), services);
        connect(configure, &QPushButton::clicked, this, [line] { logLine(line); });
        row->addWidget(configure);
        static_cast<QVBoxLayout*>(services->layout())->addLayout(row);
    }

    auto* reset = form.section(QStringLiteral("Reset"));
    auto* resetAll = new QPushButton(QStringLiteral("Reset All Settings"), reset);
    DestructiveColor::apply(resetAll);
    reset->layout()->addWidget(resetAll);
    reset->layout()->addWidget(SettingsForm::caption(QStringLiteral("This will reset all settings to their default values."), reset));
    form.finish();

    // toggled also fires when the check state is set in code, which is why refresh blocks this
    // checkbox's signals before setting it.
    connect(m_timestamps, &QCheckBox::toggled, this, [this](bool on) { m_model.setShowTimestamps(on); });
    connect(m_textSizes, &QButtonGroup::idClicked, this,
            [this](int id) { m_model.setTextSize(static_cast<InterfaceSettings::TextSize>(id)); });
    // Turning the toggle on with no folder known makes the model ask for the picker after a delay;
    // turning it off writes to the store and clears the path.
    connect(m_customToggle, &QCheckBox::toggled, this, [this](bool on) { m_model.setUseCustomDirectory(on); });
    connect(change, &QPushButton::clicked, this, &UserSettingsView::openPicker);
    // Without an AlertPresenter this button does nothing. The folder comes from the store's
    // effective directory, which is an empty URL when there is no store.
    connect(openFolder, &QPushButton::clicked, this, [this] {
        if (m_alerts)
            m_alerts->openUrl(m_model.effectiveProjectDirectory());
    });
    connect(check, &QPushButton::clicked, this, [this] { m_model.checkDirectoryConsistency(); });
    connect(repair, &QPushButton::clicked, this, [this] { m_model.repairDatabaseConnections(); });
    connect(resetDirectories, &QPushButton::clicked, this, [this] {
        // The directory settings are reset only when the first button of the warning is chosen.
        if (confirm(QStringLiteral("Reset Directory Settings"),
                    QStringLiteral("This will reset all custom directory settings and switch back to the default directory. "
                                   "This may help resolve path inconsistency issues but your custom directory setting will be lost."),
                    QStringLiteral("Reset All Settings")))
            m_model.resetDirectorySettings();
    });
    connect(resetAll, &QPushButton::clicked, this, [this] {
        if (confirm(QStringLiteral("Reset All Settings"),
                    QStringLiteral("Are you sure you want to reset all settings to their default values?"), QStringLiteral("Reset")))
            m_model.resetAllSettings();
    });
    // Both model signals lead to the same full redraw, so a folder change also redraws the
    // interface controls.
    connect(&m_model, &UserSettingsViewModel::directoryChanged, this, &UserSettingsView::refresh);
    connect(&m_model, &UserSettingsViewModel::interfaceSettingsChanged, this, &UserSettingsView::refresh);
    // The model raises this after its delay when the custom folder is on without a path;
    // openPicker ignores it while a picker is already open.
    connect(&m_model, &UserSettingsViewModel::directoryPickerRequested, this, &UserSettingsView::openPicker);
    // With no presenter, informational alerts, including the folder check report, are dropped
    // silently.
    connect(&m_model, &UserSettingsViewModel::infoAlert, this, [this](const QString& title, const QString& message) {
        if (!m_alerts)
            return;
        AlertSpec alert;
        alert.messageText = title;
        alert.informativeText = message;
        m_alerts->runModal(alert);
    });
    refresh();
}

bool UserSettingsView::confirm(const QString& title, const QString& message, const QString& destructive)
{
    // With no presenter there is no way to ask, so the answer is no.
    if (!m_alerts)
        return false;
    AlertSpec alert;
    alert.style = AlertSpec::Style::warning;
    alert.messageText = title;
    alert.informativeText = message;
    // The destructive label comes first, so index 0 is the only answer that counts as yes; Cancel
    // or any other result returns false.
    alert.buttons = {destructive, QStringLiteral("Cancel")};
    return m_alerts->runModal(alert) == 0;
}

void UserSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model.appear();
}

void UserSettingsView::openPicker()
{
    // Only one picker at a time; a second request while one is open is dropped.
    if (m_picker)
        return;
    m_picker = new DirectoryPickerView(m_chooser, this);
    // The picker deletes itself on close, and the destroyed connection below then clears m_picker
    // so that the next request can open a new picker.
    m_picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_picker, &DirectoryPickerView::directorySelected, this,
            [this](const QString& path) { m_model.directoryChosen(path); });
    connect(m_picker, &QObject::destroyed, this, [this] { m_picker = nullptr; });
    m_picker->open();
}

void UserSettingsView::refresh()
{
    const InterfaceSettings interface = m_model.interfaceSettings();
    const QSignalBlocker blockTimestamps(m_timestamps);
    m_timestamps->setChecked(interface.showTimestamps);
    // A size that has no matching button leaves the previously checked button as it is.
    if (QAbstractButton* button = m_textSizes->button(static_cast<int>(interface.textSize)))
        button->setChecked(true);
    m_fontSizeLabel->setText(QStringLiteral("Transcript Font Size: %1").arg(UserSettingsViewModel::textSizePoints(interface.textSize)));
    const QSignalBlocker blockToggle(m_customToggle);
    m_customToggle->setChecked(m_model.useCustomDirectory());
    // The rows follow the model's copy of the toggle, not the store, so they show as soon as the
    // toggle is turned on.
    m_pathRows->setVisible(m_model.useCustomDirectory());
    const QString path = m_model.shownPath();
    // The path is elided in the middle to 320 pixels so that both ends of a long path stay
    // readable; the tooltip holds the full path.
    m_pathLabel->setText(fontMetrics().elidedText(path, Qt::ElideMiddle, 320));
    m_pathLabel->setToolTip(path);
}

} // namespace zelvora
