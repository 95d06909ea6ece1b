#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <mutex>

namespace zelvora {

// The typed key-value store of the user's settings ("user defaults"). Every value keeps its type
// (bool, int, double, string, date, data, lists, maps) across restarts. Keys are stored verbatim:
// any text is a valid key, including one built from a project name.
//
// The store lives in one file, rewritten atomically on every change. A file that cannot be read
// is set aside under a new name and reported, never silently overwritten.
class SettingsStore {
public:
    // The user's store in the XDG config folder ("zelvora/settings.dat").
    static SettingsStore& shared();
    static QString defaultFilePath();

    // A store backed by the given file; an empty path keeps the values in memory only.
    explicit SettingsStore(QString filePath = {});

    QString filePath() const { return m_filePath; }

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    QStringList keys() const;
    // Removes every key and value.
    void clear();

    // Typed reads: an absent key, or a value of another type, gives the fallback.
    bool boolValue(const QString& key, bool fallback = false) const;
    int intValue(const QString& key, int fallback = 0) const;
    double doubleValue(const QString& key, double fallback = 0.0) const;
    QString stringValue(const QString& key, const QString& fallback = {}) const;
    QStringList stringListValue(const QString& key) const;
    QByteArray dataValue(const QString& key) const;
    QDateTime dateValue(const QString& key) const;

    // The path of the file set aside at load because it could not be read (empty when none).
    QString setAsidePath() const;
    // Reads the file again (other processes may have written it).
    void reload();

private:
    void load();
    bool save() const;

    QString m_filePath;
    mutable std::recursive_mutex m_mutex;
    QVariantMap m_values;
    QString m_setAsidePath;
};

} // namespace zelvora
