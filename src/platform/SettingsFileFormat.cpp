/*
 * Converts a settings map between QVariant values and JSON text, and reads and writes the earlier
 * QDataStream binary form. encode and decode walk values recursively, turning the types JSON lacks
 * into tagged strings and back. decodeString falls back to the raw text when a tag's payload
 * cannot be read. Before either reader parses for real, it checks that nesting stays within
 * kMaxNesting: jsonNestsDeeperThan counts brackets without recursing, and skipLegacyValue recurses
 * a bounded number of levels. Dates outside the years 0–9999 are dropped on read, with a line in
 * the log.
 */
#include "platform/SettingsFileFormat.h"

#include "platform/Log.h"

#include <QDataStream>
#include <QIODevice>
#include <QDateTime>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace zelvora {

namespace {

using Json = nlohmann::json;

constexpr quint32 kLegacyMagic = 0x5A4C5653; // "ZLVS"
// fromLegacy rejects any version word other than this one, read right after the magic.
constexpr quint32 kLegacyFormatVersion = 1;

// Every tag begins with this mark, so a string that does not start with it needs no further tag
// checks on read.
const QString kTagMark = QStringLiteral("@");
const QString kDateTag = QStringLiteral("@date:");
const QString kDataTag = QStringLiteral("@data:");
const QString kDoubleTag = QStringLiteral("@double:");
const QString kStringTag = QStringLiteral("@string:");

std::string utf8(const QString& text)
{
    // toStdString yields UTF-8, the encoding nlohmann::json expects in its strings.
    return text.toStdString();
}

Json encodeString(const QString& text)
{
    // A string that looks like a tag keeps its own text by carrying the string tag.
    return utf8(text.startsWith(kTagMark) ? kStringTag + text : text);
}

// Finite values stay JSON numbers; only NaN and the two infinities, which JSON cannot hold, become
// tagged strings.
Json encodeDouble(double value)
{
    if (std::isfinite(value))
        return Json(value);
    if (std::isnan(value))
        return utf8(kDoubleTag + QStringLiteral("nan"));
    return utf8(kDoubleTag + (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf")));
}

// Declared ahead because encodeMap and encode call each other.
Json encode(const QVariant& value);

Json encodeMap(const QVariantMap& map)
{
    Json object = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object[utf8(it.key())] = encode(it.value());
    return object;
}

Json encode(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return Json(nullptr);
    case QMetaType::Bool:
        return Json(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        // Every signed width is widened to int64, so the original width is lost: a Short reads
        // back as an int, and a LongLong that fits reads back as an int too.
        return Json(static_cast<std::int64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // nlohmann keeps these as number_unsigned, and decode narrows them by size. For example,
        // 4000000000 exceeds INT_MAX and so reads back as a qlonglong.
        return Json(static_cast<std::uint64_t>(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        // A Float is widened here, so it reads back as a double.
        return encodeDouble(value.toDouble());
    case QMetaType::QString:
        return encodeString(value.toString());
    case QMetaType::QByteArray:
        // Base64 output is plain ASCII, so the Latin-1 conversion loses nothing.
        return utf8(kDataTag + QString::fromLatin1(value.toByteArray().toBase64()));
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        // The date is written in UTC with milliseconds. An invalid date writes only the bare tag,
        // which decodeString turns back into an invalid QDateTime rather than an absent key.
        return utf8(kDateTag + (date.isValid() ? date.toUTC().toString(Qt::ISODateWithMs) : QString()));
    }
    case QMetaType::QStringList: {
        Json array = Json::array();
        for (const QString& item : value.toStringList())
            array.push_back(encodeString(item));
        return array;
    }
    case QMetaType::QVariantList: {
        Json array = Json::array();
        for (const QVariant& item : value.toList())
            array.push_back(encode(item));
        return array;
    }
    case QMetaType::QVariantMap:
        return encodeMap(value.toMap());
    case QMetaType::QVariantHash: {
        // The hash is copied into a QVariantMap so that encodeMap can write it. It reads back as a
        // map, not as a hash.
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return encodeMap(map);
    }
    default:
        // Any other type (an address, an identifier) is kept as its text.
        if (value.canConvert<QString>())
            return encodeString(value.toString());
        // A value with no text form becomes null. Inside a map, decodeObject then drops the key;
        // inside a list, it returns as an invalid item.
        return Json(nullptr);
    }
}

void outOfRangeDateLog(const QString& what)
{
    log(LogKind::Warning,
        QStringLiteral("SettingsStore: the date %1 lies outside the years 0-9999; it reads as absent").arg(what),
        QStringLiteral("SETTINGS"));
}

QVariant decodeString(const QString& text)
{
    // Any string that does not start with "@" is returned unchanged, without looking at any tag.
    if (!text.startsWith(kTagMark))
        return text;
    if (text.startsWith(kStringTag))
        return text.mid(kStringTag.size());
    if (text.startsWith(kDateTag)) {
        const QString iso = text.mid(kDateTag.size());
        // The bare "@date:" that an invalid date writes comes back as a QVariant holding an
        // invalid QDateTime. That QVariant is itself valid, so decodeObject keeps the key.
        if (iso.isEmpty())
            return QDateTime();
        const QDateTime date = QDateTime::fromString(iso, Qt::ISODateWithMs);
        // ISO text that does not parse gives back the whole tagged string, so nothing is lost.
        if (!date.isValid())
            return text;
        // A time zone offset can carry a date written as 9999-12-31 into the year 10000.
        if (!SettingsFileFormat::isDateInRange(date)) {
            outOfRangeDateLog(QLatin1Char('"') + text + QLatin1Char('"'));
            // Returning an invalid QVariant makes decodeObject leave the key out.
            return {};
        }
        return date;
    }
    if (text.startsWith(kDataTag)) {
        // AbortOnBase64DecodingErrors makes malformed base64 fail instead of decoding part of it,
        // so the original string is kept.
        const auto decoded = QByteArray::fromBase64Encoding(text.mid(kDataTag.size()).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? QVariant(decoded.decoded) : QVariant(text);
    }
    if (text.startsWith(kDoubleTag)) {
        const QString name = text.mid(kDoubleTag.size());
        if (name == QLatin1String("nan"))
            return std::numeric_limits<double>::quiet_NaN();
        if (name == QLatin1String("inf"))
            return std::numeric_limits<double>::infinity();
        if (name == QLatin1String("-inf"))
            return -std::numeric_limits<double>::infinity();
    }
    // An unknown tag, or a double tag followed by any other name, ends here as the plain text.
    return text;
}

QVariant decode(const Json& json);

QVariantMap decodeObject(const Json& object)
{
    QVariantMap map;
    for (auto it = object.cbegin(); it != object.cend(); ++it) {
        QVariant value = decode(it.value());
        // Members whose values decode to nothing, such as null members and out-of-range dates, are
        // skipped, so they read as absent keys.
        if (value.isValid())
            map.insert(QString::fromStdString(it.key()), std::move(value));
    }
    return map;
}

QVariant decode(const Json& json)
{
    switch (json.type()) {
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer: {
        const auto number = json.get<std::int64_t>();
        // A value that fits an int becomes Int, otherwise LongLong. For example, 42 gives Int and
        // 3000000000 gives LongLong; the store's typed getters look at these type ids.
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            return static_cast<int>(number);
        return static_cast<qlonglong>(number);
    }
    case Json::value_t::number_unsigned: {
        const auto number = json.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return static_cast<int>(number);
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<qlonglong>::max()))
            return static_cast<qlonglong>(number);
        return static_cast<qulonglong>(number);
    }
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return decodeString(QString::fromStdString(json.get<std::string>()));
    case Json::value_t::array: {
        QVariantList list;
        // An empty array stays a QVariantList. Only a non-empty array whose every item decoded to
        // a QString becomes a QStringList, so ["a", 1] stays a list, and so does ["@date:…"],
        // whose item decodes to a date.
        bool allStrings = !json.empty();
        for (const Json& item : json) {
            list.append(decode(item));
            allStrings = allStrings && list.constLast().typeId() == QMetaType::QString;
        }
        if (allStrings) {
            QStringList strings;
            for (const QVariant& item : std::as_const(list))
                strings.append(item.toString());
            return strings;
        }
        return list;
    }
    case Json::value_t::object:
        return decodeObject(json);
    default:
        // JSON null, and any other kind not listed, gives an invalid QVariant.
        return {};
    }
}

// Leaves out the dates that lie outside the years the file can hold, in lists and maps too.
QVariant withoutOutOfRangeDates(const QVariant& value, const QString& where)
{
    // Only lists and maps are walked; every other type, hashes and string lists included, is
    // returned as it is.
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        // An invalid date is kept; only a valid date whose UTC year lies outside 0–9999 is
        // dropped.
        if (value.toDateTime().isValid() && !SettingsFileFormat::isDateInRange(value.toDateTime())) {
            outOfRangeDateLog(QStringLiteral("of \"%1\"").arg(where));
            return {};
        }
        return value;
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& item : value.toList()) {
            QVariant kept = withoutOutOfRangeDates(item, where);
            if (kept.isValid())
                list.append(std::move(kept));
        }
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap original = value.toMap();
        for (auto it = original.cbegin(); it != original.cend(); ++it) {
            // `where` grows as a slash-separated path of keys, so the log line names the nested
            // entry that held the date.
            QVariant kept = withoutOutOfRangeDates(it.value(), where + QLatin1Char('/') + it.key());
            if (kept.isValid())
                map.insert(it.key(), std::move(kept));
        }
        return map;
    }
    default:
        return value;
    }
}

QString tooDeepReason()
{
    return QStringLiteral("its values are nested more than %1 levels deep").arg(SettingsFileFormat::kMaxNesting);
}

// Whether JSON text opens more than `limit` arrays and objects inside one another, found by
// counting brackets outside strings, without building anything.
bool jsonNestsDeeperThan(const QByteArray& text, int limit)
{
    // depth counts the open brackets; a stray closing bracket never takes it below zero.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // Inside a string, a backslash escapes the next byte, so \" does not end the string,
            // and brackets inside strings are not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // Stops at the first bracket past the limit. With a limit of 64, the top-level object
            // is depth 1, and the 65th nested "[" or "{" returns true.
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

// Steps over one value of the earlier version's stream the way `QDataStream >> QVariant` reads
// it, entering at most `levelsLeft` lists and maps. False when the value nests deeper, has a type
// no settings file holds, or cannot be read. The recursion is bounded by the level count.
bool skipLegacyValue(QDataStream& in, int levelsLeft)
{
    // Each value in the stream starts with a 32-bit type id and a one-byte null flag.
    quint32 typeId = 0;
    qint8 isNull = 0;
    in >> typeId >> isNull;
    if (in.status() != QDataStream::Ok)
        return false;
    switch (typeId) {
    case QMetaType::QVariantList: {
        // Entering a list uses up one level; with no levels left, the value counts as too deep.
        if (levelsLeft <= 0)
            return false;
        quint32 count = 0;
        in >> count;
        // The loop also ends once the stream fails, so a huge count read from truncated bytes
        // stops as soon as the reads fail.
        for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            if (!skipLegacyValue(in, levelsLeft - 1))
                return false;
        }
        return in.status() == QDataStream::Ok;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        if (levelsLeft <= 0)
            return false;
        quint32 count = 0;
        in >> count;
        // Each map entry is a key string followed by a value that is one level deeper.
        for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            QString key;
            in >> key;
            if (!skipLegacyValue(in, levelsLeft - 1))
                return false;
        }
        return in.status() == QDataStream::Ok;
    }
    case QMetaType::QVariantPair:
        // A pair holds two values, each checked one level deeper.
        return levelsLeft > 0 && skipLegacyValue(in, levelsLeft - 1) && skipLegacyValue(in, levelsLeft - 1);
    case QMetaType::User:
        // Types of the writer's own; settings never held one.
        in.setStatus(QDataStream::ReadCorruptData);
        return false;
    default:
        break;
    }
    // Every other id is a leaf type. Loading it through its QMetaType consumes exactly the bytes
    // the full read would consume.
    const QMetaType type(static_cast<int>(typeId));
    if (!type.isValid())
        return true; // read as an empty value, with nothing after its header
    QVariant holder(type);
    // load returns false for a type that cannot be streamed, and that counts as unreadable.
    return type.load(in, holder.data()) && in.status() == QDataStream::Ok;
}

// Whether the earlier version's map, read from `in` just behind its header, can be read by
// `QDataStream >> QVariantMap` without nesting deeper than `limit` (the map itself counting as one).
bool legacyMapNestsWithin(QDataStream& in, int limit)
{
    // The map itself takes one level, so each value gets limit - 1. With a limit of 64, a value
    // may open 63 more containers.
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString key;
        in >> key;
        if (!skipLegacyValue(in, limit - 1))
            return false;
    }
    // If the stream fails mid-loop, the loop ends and true is returned; the full read that follows
    // in fromLegacy then reports the damage.
    return true;
}

} // namespace

bool SettingsFileFormat::isDateInRange(const QDateTime& date)
{
    if (!date.isValid())
        return false;
    // The year is taken in UTC, as the JSON text stores it. So 9999-12-31T23:00 at an offset of
    // -02:00 becomes year 10000 and is out of range.
    const int year = date.toUTC().date().year();
    return year >= 0 && year <= 9999;
}

QByteArray SettingsFileFormat::toJson(const QVariantMap& values)
{
    // Indents by four spaces. error_handler_t::replace writes invalid UTF-8 inside strings as
    // U+FFFD instead of throwing, and a trailing newline ends the file.
    const std::string text = encodeMap(values).dump(4, ' ', false, Json::error_handler_t::replace);
    return QByteArray::fromStdString(text) + '\n';
}

std::optional<QVariantMap> SettingsFileFormat::fromJson(const QByteArray& text, QString* error)
{
    // This check runs first, so nlohmann's recursive parser never sees text that nests deeper than
    // kMaxNesting.
    if (jsonNestsDeeperThan(text, kMaxNesting)) {
        if (error)
            *error = tooDeepReason();
        return std::nullopt;
    }
    Json json;
    try {
        json = Json::parse(text.cbegin(), text.cend());
    } catch (const Json::exception& e) {
        if (error) {
            // "[json.exception.parse_error.101] parse error at line 3, column 1: ...; last read: '...'"
            // without its code and its echo of the bytes read.
            QString message = QString::fromUtf8(e.what());
            const qsizetype end = message.startsWith(QLatin1Char('[')) ? message.indexOf(QLatin1String("] ")) : -1;
            if (end >= 0)
                message = message.mid(end + 2);
            const qsizetype echo = message.indexOf(QLatin1String("; last read:"));
            *error = echo >= 0 ? message.left(echo) : message;
        }
        return std::nullopt;
    }
    // A top-level array, number or string is valid JSON, but it is rejected.
    if (!json.is_object()) {
        if (error)
            *error = QStringLiteral("the file holds JSON, but not an object of settings");
        return std::nullopt;
    }
    return decodeObject(json);
}

std::optional<QVariantMap> SettingsFileFormat::fromLegacy(const QByteArray& bytes, QString* error)
{
    QDataStream in(bytes);
    // The stream version is fixed to match toLegacy, so both sides use the same encoding.
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint32 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kLegacyMagic || version != kLegacyFormatVersion) {
        if (error)
            *error = QStringLiteral("not a settings file of an earlier version");
        return std::nullopt;
    }
    // The map's start is remembered so that, after the depth scan, the real read can begin from
    // the same byte.
    const qint64 mapStart = in.device()->pos();
    if (!legacyMapNestsWithin(in, kMaxNesting)) {
        if (error)
            *error = in.status() == QDataStream::Ok ? tooDeepReason()
                                                     : QStringLiteral("the settings file of an earlier version is damaged");
        return std::nullopt;
    }
    // The scan can end with true while the stream is in a failed state, so the status is cleared
    // before the real read.
    in.resetStatus();
    in.device()->seek(mapStart);
    QVariantMap values;
    in >> values;
    if (in.status() != QDataStream::Ok) {
        if (error)
            *error = QStringLiteral("the settings file of an earlier version is damaged");
        return std::nullopt;
    }
    QVariantMap kept;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Each top-level value is filtered with its key as the log path; a value that comes back
        // invalid leaves its key out.
        QVariant value = withoutOutOfRangeDates(it.value(), it.key());
        if (value.isValid())
            kept.insert(it.key(), std::move(value));
    }
    return kept;
}

QByteArray SettingsFileFormat::toLegacy(const QVariantMap& values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Uses the same stream version as fromLegacy, so the bytes can be read back.
    out.setVersion(QDataStream::Qt_6_4);
    out << kLegacyMagic << kLegacyFormatVersion << values;
    return bytes;
}

} // namespace zelvora
