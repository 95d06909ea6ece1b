/*
 * Holds the application's settings in memory behind a mutex and rewrites the whole map as a JSON
 * file after each change. Construction first removes leftover temporary files, then loads. When
 * only the earlier binary file exists, its settings are carried over in marked steps. Its API key
 * entries stay in that old file until they are taken through legacyKeyEntries and
 * removeLegacyKeyEntry. A file that cannot be read is renamed aside and reported through
 * resetAtLoad; if the new file cannot be moved, saving stops. The typed getters accept only
 * matching variant types and otherwise return their fallback.
 */
#include "platform/SettingsStore.h"

#include "platform/Log.h"
#include "platform/SettingsFileFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace zelvora {

namespace {

std::function<void(SettingsStore::CarryOverStep)>& carryOverObserver()
{
    // One observer serves the whole process and every store in it. It is empty unless set, so by
    // default reachedStep does nothing.
    static std::function<void(SettingsStore::CarryOverStep)> observer;
    return observer;
}

void reachedStep(SettingsStore::CarryOverStep step)
{
    if (carryOverObserver())
        carryOverObserver()(step);
}

int countKeyEntries(const QVariantMap& values)
{
    int count = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        count += SettingsStore::isPlainTextKeyEntry(it.key()) ? 1 : 0;
    return count;
}

void settingsLog(LogKind kind, const QString& message)
{
    log(kind, message, QStringLiteral("SETTINGS"));
}

// Fails, with the file's error text, when the file cannot be opened or reading ends in an error;
// on success `bytes` holds the whole file.
bool readWhole(const QString& path, QByteArray& bytes, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    return true;
}

// The earlier version's file as values; none, with the reason in `error`, when it cannot be read
// whole or is not in that format.
std::optional<QVariantMap> readLegacyValues(const QString& path, QString& error)
{
    QByteArray bytes;
    if (!readWhole(path, bytes, error))
        return std::nullopt;
    return SettingsFileFormat::fromLegacy(bytes, &error);
}

// A name beside `path` that no file has yet: "<path>.unreadable.<seconds>", then ".1", ".2", ...
QString freeAsideName(const QString& path)
{
    const QString base = path + QStringLiteral(".unreadable.") + QString::number(QDateTime::currentSecsSinceEpoch());
    QString candidate = base;
    // A dangling symlink also counts as taken: exists() follows links and would call it missing.
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = base + QLatin1Char('.') + QString::number(n);
    return candidate;
}

} // namespace

SettingsStore& SettingsStore::shared()
{
    // Built with the default paths on the first call; C++ initializes a function-local static only
    // once, even across threads.
    static SettingsStore store(defaultFilePath(), defaultLegacyFilePath());
    return store;
}

QString SettingsStore::defaultFilePath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The new file and the earlier file sit side by side in one zelvora folder.
    return config + QStringLiteral("/zelvora/settings.json");
}

QString SettingsStore::defaultLegacyFilePath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/zelvora/settings.dat");
}

SettingsStore::SettingsStore(QString filePath, QString legacyFilePath)
    : m_filePath(std::move(filePath))
    , m_legacyFilePath(std::move(legacyFilePath))
{
    removeStrayTemporaryFiles();
    load();
}

void SettingsStore::setCarryOverObserver(std::function<void(CarryOverStep)> observer)
{
    // Replaces the observer for every store, not just this one.
    carryOverObserver() = std::move(observer);
}

namespace {

bool holdsPlainTextKey(const QVariantMap& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (SettingsStore::isPlainTextKeyEntry(it.key()))
            return true;
    }
    return false;
}

bool isStrayToRemove(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // A stray is kept only when it parses whole as either format and holds no plain-text key
    // entry; anything that reads as neither format is removed.
    if (const std::optional<QVariantMap> values = SettingsFileFormat::fromJson(bytes))
        return holdsPlainTextKey(*values);
    if (const std::optional<QVariantMap> values = SettingsFileFormat::fromLegacy(bytes))
        return holdsPlainTextKey(*values);
    return true;
}

} // namespace

// A write the store began with QSaveFile and never finished leaves "<file>.XXXXXX" beside the
// file: six letters or digits. The earlier version's file may be among them, key entries and all.
void SettingsStore::removeStrayTemporaryFiles() const
{
    static const QRegularExpression suffix(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    for (const QString& path : {m_filePath, m_legacyFilePath}) {
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        const QDir folder = info.absoluteDir();
        const QStringList strays =
            folder.entryList({info.fileName() + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : strays) {
            if (!suffix.match(name.mid(info.fileName().size())).hasMatch())
                continue;
            // A name such as "settings.json.backup" may be the user's own copy: a file that reads
            // whole as settings and holds no API key is left alone. What goes is a write cut short
            // (it reads as neither format) or a copy holding a key in plain text.
            if (!isStrayToRemove(folder.filePath(name)))
                continue;
            if (QFile::remove(folder.filePath(name)))
                settingsLog(LogKind::Info, QStringLiteral("SettingsStore: removed %1, left by a write that never finished")
                                               .arg(folder.filePath(name)));
        }
    }
}

void SettingsStore::load()
{
    std::lock_guard lock(m_mutex);
    // Each load starts blank. So reload drops the in-memory values, the reset record and the
    // remembered legacy keys, and makes the store writable again.
    m_values.clear();
    m_reset.reset();
    m_legacyKeys.clear();
    m_writable = true;
    // With an empty path, values live only in memory and save writes nothing.
    if (m_filePath.isEmpty())
        return;
    const QFileInfo info(m_filePath);
    const bool legacyFileThere = !m_legacyFilePath.isEmpty() && QFileInfo::exists(m_legacyFilePath);
    // A dangling symlink counts as present, so it is not treated as a first start: its read below
    // fails and the link is set aside.
    if (!info.exists() && !info.isSymLink()) {
        if (legacyFileThere)
            carryOverLegacyFile();
        return;
    }
    // Runs before the new file is read. It only rewrites the old file and remembers its keys; it
    // never changes m_values.
    if (legacyFileThere)
        tidyLegacyFileBesideNewFile();
    QByteArray bytes;
    QString error;
    if (!readWhole(m_filePath, bytes, error)) {
        setAsideUnreadable(m_filePath, error);
        return;
    }
    if (std::optional<QVariantMap> values = SettingsFileFormat::fromJson(bytes, &error)) {
        m_values = std::move(*values);
        return;
    }
    // Text that is not JSON, is not an object, or nests too deeply ends here with fromJson's
    // reason.
    setAsideUnreadable(m_filePath, error);
}

void SettingsStore::carryOverLegacyFile()
{
    QString error;
    std::optional<QVariantMap> values = readLegacyValues(m_legacyFilePath, error);
    if (!values) {
        // An unreadable or foreign old file is set aside. m_filePath is untouched, so the store
        // starts empty and stays writable.
        setAsideUnreadable(m_legacyFilePath, error);
        return;
    }
    const QString carriedOver = QString::fromLatin1(legacyCarriedOverKey);
    const QString carrying = QString::fromLatin1(legacyCarryingOverKey);
    if (values->contains(carriedOver)) {
        // Its settings went into the new file before; that file was removed since, which asks for
        // default settings, not for the old ones back. Key entries the keyring has not taken yet
        // stay waiting for it.
        settingsLog(LogKind::Info, QStringLiteral("SettingsStore: %1 was carried over before; starting with default settings")
                                       .arg(m_legacyFilePath));
        rememberLegacyKeys(*values);
        return;
    }
    QVariantMap old = *values;
    // The old file first notes that its carry-over has begun: a start stopped after the new file
    // exists then still knows that the key entries left in the old one were never moved.
    if (!old.contains(carrying)) {
        old.insert(carrying, QDateTime::currentDateTimeUtc());
        if (!writeLegacyFile(old, &error)) {
            settingsLog(LogKind::Failure, QStringLiteral("SettingsStore: %1 cannot be rewritten (%2); its settings are used "
                                                         "until Zelvora quits and carried over at a later start")
                                              .arg(m_legacyFilePath, error));
            // Settings other than key entries are used from memory, and saving is switched off, so
            // neither file changes and a later start tries again.
            for (auto it = values->cbegin(); it != values->cend(); ++it) {
                if (!isPlainTextKeyEntry(it.key()))
                    m_values.insert(it.key(), it.value());
            }
            m_writable = false;
            return;
        }
    }
    // Hook for observing the carry-over; it fires only once the old file holds the carrying mark.
    reachedStep(CarryOverStep::oldFileNotedAsCarryingOver);
    // The new file never holds an API key: those stay in the old file until the keyring takes them.
    for (auto it = values->cbegin(); it != values->cend(); ++it) {
        // The carrying mark is left out too, since it belongs to the old file alone.
        if (!isPlainTextKeyEntry(it.key()) && it.key() != carrying)
            m_values.insert(it.key(), it.value());
    }
    // Only once the new file holds the settings is the old one marked: should that write fail,
    // the next start carries the old file over again.
    if (!save())
        return;
    reachedStep(CarryOverStep::newFileWritten);
    // The old file trades its carrying mark for the carried-over one. A later start then only
    // tidies it, or starts from defaults if the new file has gone.
    old.remove(carrying);
    old.insert(carriedOver, QDateTime::currentDateTimeUtc());
    // The keys are remembered before the old file is rewritten, so they can still be taken even if
    // that rewrite fails.
    rememberLegacyKeys(old);
    if (!writeLegacyFile(old, &error)) {
        settingsLog(LogKind::Failure, QStringLiteral("SettingsStore: settings carried over from %1 into %2, but the old file "
                                                     "could not be marked as carried over (%3); the next start marks it")
                                          .arg(m_legacyFilePath, m_filePath, error));
        return;
    }
    settingsLog(LogKind::Success, QStringLiteral("SettingsStore: settings carried over from %1 into %2; the old file is kept, "
                                                 "marked as carried over, its %3 API key entries waiting for the keyring")
                                      .arg(m_legacyFilePath, m_filePath)
                                      .arg(countKeyEntries(old)));
}

// The new file exists. An old file beside it that is not marked was carried over by an earlier
// build that left it as it was (its keys went to the keyring through the new file then), or by a
// start stopped before it marked it: it is marked now, and in the first case loses its keys.
void SettingsStore::tidyLegacyFileBesideNewFile()
{
    QString error;
    std::optional<QVariantMap> values = readLegacyValues(m_legacyFilePath, error);
    if (!values) {
        // Nothing is read from it while the new file exists; it is left as it is.
        settingsLog(LogKind::Warning, QStringLiteral("SettingsStore: %1 beside %2 cannot be read (%3); it is left as it is")
                                          .arg(m_legacyFilePath, m_filePath, error));
        return;
    }
    const QString carriedOver = QString::fromLatin1(legacyCarriedOverKey);
    if (values->contains(carriedOver)) {
        rememberLegacyKeys(*values);
        return;
    }
    QVariantMap old = *values;
    // A carrying mark means an earlier start stopped after writing the new file, so the key
    // entries here were never moved and stay.
    const bool stoppedMidway = old.remove(QString::fromLatin1(legacyCarryingOverKey)) > 0;
    int dropped = 0;
    if (!stoppedMidway) {
        // keys() returns a copy, so removing entries from `old` inside the loop does not disturb
        // the iteration.
        for (const QString& key : old.keys()) {
            if (isPlainTextKeyEntry(key)) {
                old.remove(key);
                ++dropped;
            }
        }
    }
    old.insert(carriedOver, QDateTime::currentDateTimeUtc());
    if (!writeLegacyFile(old, &error)) {
        settingsLog(LogKind::Failure, QStringLiteral("SettingsStore: %1 could not be marked as carried over (%2)")
                                          .arg(m_legacyFilePath, error));
        return;
    }
    // Keys are remembered only after the rewrite succeeds; if marking fails, legacyKeyEntries
    // stays empty for this load.
    rememberLegacyKeys(old);
    settingsLog(LogKind::Success, QStringLiteral("SettingsStore: %1 marked as carried over, nothing read from it; %2 API key "
                                                 "entries removed from it")
                                      .arg(m_legacyFilePath)
                                      .arg(dropped));
}

void SettingsStore::rememberLegacyKeys(const QVariantMap& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (isPlainTextKeyEntry(it.key()))
            m_legacyKeys.insert(it.key(), it.value().toString());
    }
}

bool SettingsStore::writeLegacyFile(const QVariantMap& values, QString* error)
{
    // QSaveFile writes a temporary file beside the target and renames it on commit, so a failed
    // write leaves the old file whole; an unfinished one is what removeStrayTemporaryFiles looks
    // for.
    QSaveFile file(m_legacyFilePath);
    const QByteArray bytes = SettingsFileFormat::toLegacy(values);
    // A short write counts as failure. commit is then skipped, and the QSaveFile destructor
    // discards the temporary.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QMap<QString, QString> SettingsStore::legacyKeyEntries() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy made under the lock.
    return m_legacyKeys;
}

bool SettingsStore::removeLegacyKeyEntry(const QString& key)
{
    std::lock_guard lock(m_mutex);
    // A key that was never remembered is treated as already gone.
    if (!m_legacyKeys.contains(key))
        return true;
    QString error;
    std::optional<QVariantMap> values = readLegacyValues(m_legacyFilePath, error);
    // The old file is read fresh and rewritten only when the key is still in it; a key already
    // missing from the file is simply forgotten.
    if (values && values->remove(key) > 0 && !writeLegacyFile(*values, &error)) {
        settingsLog(LogKind::Failure, QStringLiteral("SettingsStore: %1 could not be removed from %2 (%3)")
                                          .arg(key, m_legacyFilePath, error));
        return false;
    }
    // An old file that still exists but cannot be read keeps the key remembered; once the file no
    // longer exists, the key is forgotten.
    if (!values && QFileInfo::exists(m_legacyFilePath)) {
        settingsLog(LogKind::Failure, QStringLiteral("SettingsStore: %1 could not be removed from %2 (%3)")
                                          .arg(key, m_legacyFilePath, error));
        return false;
    }
    m_legacyKeys.remove(key);
    return true;
}

bool SettingsStore::isPlainTextKeyEntry(const QString& key)
{
    // The two tests are separate, so a name such as "fallback_x_key" matches, and so does
    // "fallback_key", where the prefix and suffix overlap.
    return key.startsWith(QLatin1String("fallback_")) && key.endsWith(QLatin1String("_key"));
}

void SettingsStore::setAsideUnreadable(const QString& path, const QString& reason)
{
    m_values.clear();
    // The reset is recorded even when the rename fails; setAsidePath then stays empty in what
    // resetAtLoad reports.
    m_reset = Reset{path, reason, {}};
    const QString aside = freeAsideName(path);
    if (QFile::rename(path, aside)) {
        m_reset->setAsidePath = aside;
        settingsLog(LogKind::Failure, QStringLiteral("SettingsStore: the settings file %1 could not be read (%2); it was set aside as %3")
                                          .arg(path, reason, aside));
        return;
    }
    // The unreadable file stays where it is; it must not be written over.
    if (path == m_filePath)
        m_writable = false;
    settingsLog(LogKind::Failure,
                QStringLiteral("SettingsStore: the settings file %1 could not be read (%2) and could not be set aside; "
                               "settings changed now last only until Zelvora quits")
                    .arg(path, reason));
}

bool SettingsStore::save() const
{
    // Every caller here (setValue, remove, clear, and carryOverLegacyFile through load) already
    // holds m_mutex. Without a path, or when writing is off, save reports success without writing.
    if (m_filePath.isEmpty() || !m_writable)
        return true;
    // Creates the folder on the first save; if that fails, the failure shows when the file is
    // opened.
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        settingsLog(LogKind::Failure, QStringLiteral("SettingsStore: cannot write %1: %2").arg(m_filePath, file.errorString()));
        return false;
    }
    const QByteArray text = SettingsFileFormat::toJson(m_values);
    if (file.write(text) != text.size() || !file.commit()) {
        settingsLog(LogKind::Failure, QStringLiteral("SettingsStore: writing %1 failed: %2").arg(m_filePath, file.errorString()));
        return false;
    }
    return true;
}

void SettingsStore::reload()
{
    // Rereads from disk, which replaces the in-memory values and runs the carry-over or tidying
    // again.
    load();
}

bool SettingsStore::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

QVariant SettingsStore::value(const QString& key, const QVariant& fallback) const
{
    std::lock_guard lock(m_mutex);
    return m_values.value(key, fallback);
}

void SettingsStore::setValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(m_mutex);
    // An invalid QVariant removes the key, just as the file reads a null member as absent.
    if (!value.isValid()) {
        m_values.remove(key);
    } else {
        m_values.insert(key, value);
    }
    // A failed save is only logged; the value stays in memory.
    save();
}

void SettingsStore::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    // The file is written only when a key was actually removed.
    if (m_values.remove(key) > 0)
        save();
}

QStringList SettingsStore::keys() const
{
    std::lock_guard lock(m_mutex);
    return m_values.keys();
}

void SettingsStore::clear()
{
    std::lock_guard lock(m_mutex);
    m_values.clear();
    save();
}

bool SettingsStore::boolValue(const QString& key, bool fallback) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // A number counts as true when it is non-zero, so 0.5 is true; a string such as "true" gives
    // the fallback.
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
        return v.toDouble() != 0.0;
    return fallback;
}

int SettingsStore::intValue(const QString& key, int fallback) const
{
    const QVariant v = value(key);
    bool inRange = true;
    int result = fallback;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Bool:
        // A Bool gives 0 or 1.
        return v.toInt();
    case QMetaType::LongLong: {
        const qlonglong n = v.toLongLong();
        inRange = n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max();
        if (inRange)
            result = static_cast<int>(n);
        break;
    }
    case QMetaType::ULongLong: {
        const qulonglong n = v.toULongLong();
        inRange = n <= static_cast<qulonglong>(std::numeric_limits<int>::max());
        if (inRange)
            result = static_cast<int>(n);
        break;
    }
    case QMetaType::Double: {
        const double d = v.toDouble();
        // NaN and the infinities fail isfinite. A value in range is truncated toward zero, so 3.9
        // gives 3.
        inRange = std::isfinite(d) && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max();
        if (inRange)
            result = static_cast<int>(d);
        break;
    }
    default:
        return fallback;
    }
    // An out-of-range number is logged and gives the fallback, which `result` still holds.
    if (!inRange)
        settingsLog(LogKind::Warning, QStringLiteral("SettingsStore: %1 holds %2, outside the range of a whole number; "
                                                     "it reads as absent")
                                          .arg(key, v.toString()));
    return result;
}

double SettingsStore::doubleValue(const QString& key, double fallback) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Large integers may lose precision: a qulonglong above 2^53 rounds to the nearest double.
        return v.toDouble();
    default:
        return fallback;
    }
}

QString SettingsStore::stringValue(const QString& key, const QString& fallback) const
{
    const QVariant v = value(key);
    // There is no conversion, so a number stored under the key gives the fallback.
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

QStringList SettingsStore::stringListValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    // Needed because an empty JSON array or a mixed one decodes to a QVariantList; toStringList
    // then converts each item.
    if (v.typeId() == QMetaType::QVariantList)
        return v.toStringList();
    return {};
}

QByteArray SettingsStore::dataValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QDateTime SettingsStore::dateValue(const QString& key) const
{
    const QVariant v = value(key);
    // Only a stored QDateTime counts; a date string without its tag reads as absent.
    if (v.typeId() != QMetaType::QDateTime)
        return {};
    const QDateTime date = v.toDateTime();
    // Checked again because setValue can put an out-of-range date in memory that the file could
    // never hold.
    if (date.isValid() && !SettingsFileFormat::isDateInRange(date)) {
        settingsLog(LogKind::Warning,
                    QStringLiteral("SettingsStore: %1 holds a date outside the years 0-9999; it reads as absent").arg(key));
        return {};
    }
    return date;
}

std::optional<SettingsStore::Reset> SettingsStore::resetAtLoad() const
{
    std::lock_guard lock(m_mutex);
    // Filled in by setAsideUnreadable during the last load; empty when the files read cleanly.
    return m_reset;
}

} // namespace zelvora
