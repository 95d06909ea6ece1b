#include "platform/SettingsStore.h"

#include "platform/Log.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace zelvora {

namespace {
constexpr quint32 kMagic = 0x5A4C5653; // "ZLVS"
constexpr quint32 kFormatVersion = 1;
}

SettingsStore& SettingsStore::shared()
{
    static SettingsStore store(defaultFilePath());
    return store;
}

QString SettingsStore::defaultFilePath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/zelvora/settings.dat");
}

SettingsStore::SettingsStore(QString filePath)
    : m_filePath(std::move(filePath))
{
    load();
}

void SettingsStore::load()
{
    std::lock_guard lock(m_mutex);
    m_values.clear();
    if (m_filePath.isEmpty())
        return;
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        log(LogKind::Failure, QStringLiteral("SettingsStore: cannot read %1: %2").arg(m_filePath, file.errorString()),
            QStringLiteral("SETTINGS"));
        return;
    }
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint32 version = 0;
    QVariantMap values;
    in >> magic >> version;
    if (magic == kMagic && version == kFormatVersion)
        in >> values;
    const bool good = magic == kMagic && version == kFormatVersion && in.status() == QDataStream::Ok;
    file.close();
    if (good) {
        m_values = values;
        return;
    }
    // Keep the unreadable file for the user instead of writing over it.
    const QString aside = m_filePath + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentSecsSinceEpoch());
    if (QFile::rename(m_filePath, aside))
        m_setAsidePath = aside;
    log(LogKind::Failure,
        QStringLiteral("SettingsStore: settings file was unreadable and was set aside as %1").arg(aside),
        QStringLiteral("SETTINGS"));
}

bool SettingsStore::save() const
{
    if (m_filePath.isEmpty())
        return true;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        log(LogKind::Failure, QStringLiteral("SettingsStore: cannot write %1: %2").arg(m_filePath, file.errorString()),
            QStringLiteral("SETTINGS"));
        return false;
    }
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_6_4);
    out << kMagic << kFormatVersion << m_values;
    if (out.status() != QDataStream::Ok || !file.commit()) {
        log(LogKind::Failure, QStringLiteral("SettingsStore: writing %1 failed").arg(m_filePath), QStringLiteral("SETTINGS"));
        return false;
    }
    return true;
}

void SettingsStore::reload()
{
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
    if (!value.isValid()) {
        m_values.remove(key);
    } else {
        m_values.insert(key, value);
    }
    save();
}

void SettingsStore::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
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
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
        return v.toDouble() != 0.0;
    return fallback;
}

int SettingsStore::intValue(const QString& key, int fallback) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Bool:
        return v.toInt();
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (std::isfinite(d) && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max())
            return static_cast<int>(d);
        return fallback;
    }
    default:
        return fallback;
    }
}

double SettingsStore::doubleValue(const QString& key, double fallback) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return v.toDouble();
    default:
        return fallback;
    }
}

QString SettingsStore::stringValue(const QString& key, const QString& fallback) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

QStringList SettingsStore::stringListValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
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
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

QString SettingsStore::setAsidePath() const
{
    std::lock_guard lock(m_mutex);
    return m_setAsidePath;
}

} // namespace zelvora
