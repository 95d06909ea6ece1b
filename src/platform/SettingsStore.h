#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <optional>

namespace zelvora {

// The typed key-value store of the user's settings ("user defaults"). Every value keeps its type
// (bool, int, double, string, date, data, lists, maps) across restarts. Keys are stored verbatim:
// any text is a valid key, including one built from a project name.
//
// The store lives in one JSON file that a person can read and edit while the application is
// closed (see SettingsFileFormat), rewritten atomically on every change. A file that cannot be
// read is set aside under a new name and reported, never silently overwritten: the store then
// starts empty, and `resetAtLoad` tells the start-up that the settings were lost, not that this
// is a first start.
class SettingsStore {
public:
    // The user's store in the XDG config folder ("zelvora/settings.json").
    static SettingsStore& shared();
    static QString defaultFilePath();
    // The binary file of earlier versions ("zelvora/settings.dat"), carried over once.
    static QString defaultLegacyFilePath();

    // The entry that marks a file of an earlier version as carried over (the date it was).
    static constexpr const char* legacyCarriedOverKey = "com.zelvora.settingsCarriedOver";
    // The entry that marks a file of an earlier version whose carry-over has begun (the date it
    // did): should the start stop before the file is marked, the next start knows that the key
    // entries left in it were never moved and keeps them.
    static constexpr const char* legacyCarryingOverKey = "com.zelvora.settingsCarryingOver";
    // Whether an entry holds an API key in plain text, as earlier versions kept them
    // ("fallback_assemblyai_key" and the other "fallback_<service>_key" entries).
    static bool isPlainTextKeyEntry(const QString& key);

    // A store backed by the given file; an empty path keeps the values in memory only.
    //
    // With `legacyFilePath`, the binary file of an earlier version is handled at load:
    // - The new file does not exist and the old one was never carried over: its settings are
    //   written to the new file, but never its API key entries. The old file is then marked as
    //   carried over and keeps those entries until the keyring takes them (see legacyKeyEntries),
    //   so no key is written anywhere it was not already, and none is lost.
    // - The new file exists beside an old file that is not marked (an earlier build carried it
    //   over and left it as it was): nothing is carried from it; it loses its key entries and is
    //   marked, so a key the user removed since never comes back.
    // Temporary files the store's own atomic writes left behind (a start killed mid-write) are
    // removed.
    explicit SettingsStore(QString filePath = {}, QString legacyFilePath = {});

    // The steps of a carry-over that leave the files in a state of their own, after which a
    // test may stop the start as a kill would (by throwing from the observer).
    enum class CarryOverStep { oldFileNotedAsCarryingOver, newFileWritten };
    static void setCarryOverObserver(std::function<void(CarryOverStep)> observer);

    // The API key entries ("fallback_<service>_key") still held by the carried-over file of an
    // earlier version, waiting for the keyring.
    QMap<QString, QString> legacyKeyEntries() const;
    // Removes a key entry from the earlier version's file (rewritten atomically); true when the
    // file no longer holds it.
    bool removeLegacyKeyEntry(const QString& key);

    QString filePath() const { return m_filePath; }

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    QStringList keys() const;
    // Removes every key and value.
    void clear();

    // Typed reads: an absent key, or a value of another type, gives the fallback. So does a value
    // the type cannot hold (a whole number outside the range of an int, a date outside the years
    // 0-9999), with a line in the log: it never wraps.
    bool boolValue(const QString& key, bool fallback = false) const;
    int intValue(const QString& key, int fallback = 0) const;
    double doubleValue(const QString& key, double fallback = 0.0) const;
    QString stringValue(const QString& key, const QString& fallback = {}) const;
    QStringList stringListValue(const QString& key) const;
    QByteArray dataValue(const QString& key) const;
    QDateTime dateValue(const QString& key) const;

    // A settings file that existed at load but could not be read, so the store started empty.
    struct Reset {
        QString path;         // the unreadable file
        QString reason;       // why it could not be read
        // Where it was set aside; empty when it could not be moved, in which case it stays in
        // place and this store keeps its values in memory only, so it is never written over.
        QString setAsidePath;
    };
    // The reset of the last load; none when the file was read, carried over or absent.
    std::optional<Reset> resetAtLoad() const;
    // Reads the file again (other processes may have written it).
    void reload();

private:
    void load();
    void carryOverLegacyFile();
    void tidyLegacyFileBesideNewFile();
    void rememberLegacyKeys(const QVariantMap& values);
    bool writeLegacyFile(const QVariantMap& values, QString* error);
    void removeStrayTemporaryFiles() const;
    void setAsideUnreadable(const QString& path, const QString& reason);
    bool save() const;

    QString m_filePath;
    QString m_legacyFilePath;
    mutable std::recursive_mutex m_mutex;
    QVariantMap m_values;
    std::optional<Reset> m_reset;
    QMap<QString, QString> m_legacyKeys; // key entries of the carried-over old file
    bool m_writable = true;
};

} // namespace zelvora
