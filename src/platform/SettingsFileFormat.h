#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace zelvora {

// The settings file's text: one JSON object, a member per key, that a person can read and edit.
// Booleans, numbers, strings, lists and maps are written as themselves. A number with a decimal
// point or an exponent is a double, one without is an integer, so 86400.0 stays a double and 42
// stays an integer. The types JSON lacks are tagged strings:
//   "@date:2025-01-31T12:00:00.000Z"  a date and time (ISO 8601, UTC)
//   "@data:AAH/"                       bytes (base64)
//   "@double:nan", "@double:inf", "@double:-inf"
//   "@string:@home"                    a string that itself begins with "@"
// A string that begins with "@" but carries no known tag, or a tag whose text cannot be read, is
// read as the string it is. A null member is read as an absent key, and so is a date whose year (in
// UTC) lies outside 0–9999, which the file's text cannot hold (a line in the log says so).
class SettingsFileFormat {
public:
    // The deepest nesting of lists and maps, the file's own object counting as one, that either
    // file may hold. The application never writes deeper; a file that does is unreadable, found
    // before any reader recurses into it, so no hand-made file can exhaust the stack at start.
    static constexpr int kMaxNesting = 64;

    static QByteArray toJson(const QVariantMap& values);
    // None, with the reason in `error`, when the text is not JSON, its top level is not an object
    // or it nests deeper than kMaxNesting.
    static std::optional<QVariantMap> fromJson(const QByteArray& text, QString* error = nullptr);

    // The binary file of the earlier versions (a QDataStream of the whole map behind a magic
    // number). None, with the reason in `error`, when the bytes are not such a file or nest deeper
    // than kMaxNesting.
    // A date in it whose year lies outside 0–9999 is left out, with a line in the log.
    static std::optional<QVariantMap> fromLegacy(const QByteArray& bytes, QString* error = nullptr);
    // The same binary format, for rewriting a kept file of an earlier version.
    static QByteArray toLegacy(const QVariantMap& values);

    // Whether a date can be kept and read: valid, with its year in UTC from 0 to 9999.
    static bool isDateInRange(const QDateTime& date);
};

} // namespace zelvora
