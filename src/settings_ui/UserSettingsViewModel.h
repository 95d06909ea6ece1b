#pragma once

#include "app/ShellHooks.h"
#include "projects/InterfaceSettings.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace zelvora {

class SettingsStore;
class UserSettingsManager;

// State and actions of the user settings screen: interface settings, the projects folder, the
// folder repair actions and the reset. The settings store keeps every value; the folder toggle and
// path are the screen's own copies, read when the screen is shown.
class UserSettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool useCustomDirectory READ useCustomDirectory WRITE setUseCustomDirectory NOTIFY directoryChanged)
    Q_PROPERTY(QString customDirectoryPath READ customDirectoryPath NOTIFY directoryChanged)

public:
    struct Dependencies {
        UserSettingsManager* settings = nullptr;
        SettingsStore* userDefaults = nullptr;
        ProjectsFolderHooks folders;
        std::function<void()> clearProjectsDirectoryCache;
        std::function<void()> closeAllConnections;
    };

    static constexpr int pickerDelayMilliseconds = 100;
    // The projects-folder keys of this and earlier versions, removed by the folder reset.
    static QStringList directorySettingsKeys();

    explicit UserSettingsViewModel(Dependencies dependencies, QObject* parent = nullptr);

    InterfaceSettings interfaceSettings() const;
    void setShowTimestamps(bool show);
    void setTextSize(InterfaceSettings::TextSize size);
    // "Small", "Medium", "Large" and the label's point size (12, 14, 16).
    static QString textSizeLabel(InterfaceSettings::TextSize size);
    static int textSizePoints(InterfaceSettings::TextSize size);

    bool useCustomDirectory() const { return m_useCustomDirectory; }
    QString customDirectoryPath() const { return m_customDirectoryPath; }
    // The path row's text.
    QString shownPath() const;

    // The screen is shown: the folder toggle and path are read from the store.
    void appear();
    // The toggle changed. Off stores that no custom folder is used; on without a path asks for the
    // folder picker shortly after; on with a path stores nothing.
    void setUseCustomDirectory(bool use);
    // The picker's folder. The store is its only writer; when it refuses the folder the user is
    // told and the screen goes back to what the store holds. Returns whether it was taken.
    bool directoryChosen(const QString& path);
    QUrl effectiveProjectDirectory() const;

    QString checkDirectoryConsistency();
    void repairDatabaseConnections();
    void resetDirectorySettings();
    void resetAllSettings();

signals:
    void directoryChanged();
    void interfaceSettingsChanged();
    void directoryPickerRequested();
    // An information alert for the screen to show.
    void infoAlert(const QString& title, const QString& message);

private:
    void applyDirectory(bool use, const QString& path);

    Dependencies m_deps;
    bool m_useCustomDirectory = false;
    QString m_customDirectoryPath;
    QTimer m_pickerTimer;
};

} // namespace zelvora
