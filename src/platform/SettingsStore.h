#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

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
    // Whether an entry holds an API key in plain text, as earlier versions kept them
    // ("fallback_assemblyai_key" and the other "fallback_<service>_key" entries).
    static bool isPlainTextKeyEntry(const QString& key);

    // A store backed by the given file; an empty path keeps the values in memory only. When the
    // file does not exist yet but `legacyFilePath` does and was never carried over, its values
    // are read and written to the new file; the old file is then rewritten without its API key
    // entries and marked as carried over, so it is never read again and no key stays in it.
    explicit SettingsStore(QString filePath = {}, QString legacyFilePath = {});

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
    void markLegacyFileCarriedOver(QVariantMap old);
    void setAsideUnreadable(const QString& path, const QString& reason);
    bool save() const;

    QString m_filePath;
    QString m_legacyFilePath;
    mutable std::recursive_mutex m_mutex;
    QVariantMap m_values;
    std::optional<Reset> m_reset;
    bool m_writable = true;
};

} // namespace zelvora
