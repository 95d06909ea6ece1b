/*
 * DatabaseError is an exception value holding a Kind, up to two texts, a number of seconds and an
 * optional underlying exception; one static factory per kind fills in only the fields that kind
 * reads. errorDescription turns these into user-facing text, passing SQLite reasons through
 * cleanedReason and file paths through fileName, and the constructor caches that text as UTF-8 so
 * what() can hand out a pointer into it. recoverySuggestion and helpAnchor depend on the kind
 * alone, the anchor being built from caseName.
 */
#include "transcript_store/DatabaseErrorHandler.h"

#include <QRegularExpression>

namespace zelvora {

using DatabaseError = DatabaseErrorHandler::DatabaseError;

namespace {

// The last component of a file-system path; trailing separators do not count.
QString fileName(const QString& path)
{
    // Trailing slashes are stripped but the loop stops at one character, so "/" and "///" both
    // come back as "/"; "/data/app.db/" gives "app.db", and a path without a slash, empty
    // included, is returned unchanged.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

// SQLite's wording made readable: "SQLite error" becomes "Error", error codes are dropped and
// the first character is capitalised. Nothing is trimmed.
QString cleanedReason(const QString& reason)
{
    // Static so the pattern is compiled once. Traced: "SQLite error code 5: database is locked"
    // becomes "Error code 5: database is locked", then "Error : database is locked" once "code 5"
    // is removed.
    static const QRegularExpression code(QStringLiteral("code \\d+"));
    QString cleaned = reason;
    cleaned.replace(QStringLiteral("SQLite error"), QStringLiteral("Error"));
    cleaned.remove(code);
    if (cleaned.isEmpty())
        return cleaned;
    // A first character outside the BMP is a surrogate pair, so both UTF-16 units are uppercased
    // together; "disk full" becomes "Disk full".
    const qsizetype firstLength = cleaned.front().isHighSurrogate() && cleaned.size() > 1 ? 2 : 1;
    return cleaned.left(firstLength).toUpper() + cleaned.mid(firstLength);
}

QString describe(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("Unknown error");
    // Rethrowing is how the stored exception's type is recovered: a DatabaseError is matched first
    // and reports through errorDescription, anything else derived from std::exception through
    // what(), and any other thrown type as "Unknown error".
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& databaseError) {
        return databaseError.errorDescription();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

DatabaseError::DatabaseError(Kind kind, QString text, QString secondText, int seconds,
                             std::exception_ptr underlying)
    : m_kind(kind)
    , m_text(std::move(text))
    , m_secondText(std::move(secondText))
    , m_seconds(seconds)
    , m_underlying(std::move(underlying))
{
    // Computed last, after every field is initialised, because errorDescription reads them; what()
    // then returns a pointer into this buffer while the error object lives.
    m_what = errorDescription().toUtf8();
}

// Most factories put their one argument in m_text; connectionTimeout fills only the seconds,
// unknown only the underlying exception, and the four kinds at the end carry no payload at all.
DatabaseError DatabaseError::connectionFailed(const QString& reason) { return {Kind::connectionFailed, reason}; }
DatabaseError DatabaseError::connectionTimeout(int seconds) { return {Kind::connectionTimeout, {}, {}, seconds}; }
DatabaseError DatabaseError::filePermissionDenied(const QString& path) { return {Kind::filePermissionDenied, path}; }
DatabaseError DatabaseError::fileNotFound(const QString& path) { return {Kind::fileNotFound, path}; }
DatabaseError DatabaseError::directoryCreationFailed(const QString& path) { return {Kind::directoryCreationFailed, path}; }
DatabaseError DatabaseError::invalidPath(const QString& path) { return {Kind::invalidPath, path}; }
DatabaseError DatabaseError::queryFailed(const QString& reason) { return {Kind::queryFailed, reason}; }
DatabaseError DatabaseError::invalidParameters(const QString& details) { return {Kind::invalidParameters, details}; }
// The operation goes into m_text and the reason into m_secondText; this is the only kind that sets
// or reads the second text.
DatabaseError DatabaseError::transactionFailed(const QString& operation, const QString& reason)
{
    return {Kind::transactionFailed, operation, reason};
}
DatabaseError DatabaseError::corruptDatabase(const QString& path) { return {Kind::corruptDatabase, path}; }
DatabaseError DatabaseError::integrityCheckFailed(const QString& details) { return {Kind::integrityCheckFailed, details}; }
DatabaseError DatabaseError::schemaError(const QString& details) { return {Kind::schemaError, details}; }
DatabaseError DatabaseError::resourceBusy(const QString& resource) { return {Kind::resourceBusy, resource}; }
DatabaseError DatabaseError::unknown(std::exception_ptr error) { return {Kind::unknown, {}, {}, 0, std::move(error)}; }
DatabaseError DatabaseError::connectionInterrupted() { return DatabaseError(Kind::connectionInterrupted); }
DatabaseError DatabaseError::outOfMemory() { return DatabaseError(Kind::outOfMemory); }
DatabaseError DatabaseError::diskFull() { return DatabaseError(Kind::diskFull); }
DatabaseError DatabaseError::operationCancelled() { return DatabaseError(Kind::operationCancelled); }

// Spells each kind exactly as its enumerator, which helpAnchor appends: diskFull gives
// "database_error_diskFull".
QString DatabaseError::caseName(Kind kind)
{
    switch (kind) {
    case Kind::connectionFailed: return QStringLiteral("connectionFailed");
    case Kind::connectionTimeout: return QStringLiteral("connectionTimeout");
    case Kind::filePermissionDenied: return QStringLiteral("filePermissionDenied");
    case Kind::fileNotFound: return QStringLiteral("fileNotFound");
    case Kind::directoryCreationFailed: return QStringLiteral("directoryCreationFailed");
    case Kind::invalidPath: return QStringLiteral("invalidPath");
    case Kind::queryFailed: return QStringLiteral("queryFailed");
    case Kind::invalidParameters: return QStringLiteral("invalidParameters");
    case Kind::transactionFailed: return QStringLiteral("transactionFailed");
    case Kind::corruptDatabase: return QStringLiteral("corruptDatabase");
    case Kind::integrityCheckFailed: return QStringLiteral("integrityCheckFailed");
    case Kind::schemaError: return QStringLiteral("schemaError");
    case Kind::resourceBusy: return QStringLiteral("resourceBusy");
    case Kind::unknown: return QStringLiteral("unknown");
    case Kind::connectionInterrupted: return QStringLiteral("connectionInterrupted");
    case Kind::outOfMemory: return QStringLiteral("outOfMemory");
    case Kind::diskFull: return QStringLiteral("diskFull");
    case Kind::operationCancelled: return QStringLiteral("operationCancelled");
    }
    // Reached only by a value outside the listed enumerators, such as one cast from a stray
    // integer.
    return QStringLiteral("unknown");
}

QString DatabaseError::errorDescription() const
{
    // SQLite reasons (connectionFailed, queryFailed and the second text of transactionFailed) go
    // through cleanedReason; the four file kinds show only the last path component; invalidPath,
    // invalidParameters, integrityCheckFailed, schemaError and resourceBusy insert their text
    // verbatim.
    switch (m_kind) {
    case Kind::connectionFailed:
        return QStringLiteral("Unable to connect to the database. ") + cleanedReason(m_text);
    case Kind::connectionTimeout:
        return QStringLiteral("Database connection timed out after %1 seconds. Please try again.").arg(m_seconds);
    case Kind::filePermissionDenied:
        return QStringLiteral("Permission denied when accessing database file '") + fileName(m_text)
            + QStringLiteral("'. Please check file permissions.");
    case Kind::fileNotFound:
        return QStringLiteral("Database file '") + fileName(m_text)
            + QStringLiteral("' not found. It may have been moved or deleted.");
    case Kind::directoryCreationFailed:
        return QStringLiteral("Failed to create directory '") + fileName(m_text)
            + QStringLiteral("'. Please check permissions and disk space.");
    case Kind::invalidPath:
        return QStringLiteral("Invalid file path: ") + m_text;
    case Kind::queryFailed:
        return QStringLiteral("Database operation failed. ") + cleanedReason(m_text);
    case Kind::invalidParameters:
        return QStringLiteral("Invalid parameters for database operation: ") + m_text;
    case Kind::transactionFailed:
        // For transactionFailed("commit", "SQLite error: disk I/O error") this yields "Database
        // commit failed: Error: disk I/O error".
        return QStringLiteral("Database ") + m_text + QStringLiteral(" failed: ") + cleanedReason(m_secondText);
    case Kind::corruptDatabase:
        return QStringLiteral("Database file '") + fileName(m_text)
            + QStringLiteral("' appears to be corrupted. Zelvora will attempt to recover your data.");
    case Kind::integrityCheckFailed:
        return QStringLiteral("Database integrity check failed: ") + m_text;
    case Kind::schemaError:
        return QStringLiteral("Database schema error: ") + m_text;
    case Kind::resourceBusy:
        return m_text + QStringLiteral(" is currently busy. Please try again in a moment.");
    case Kind::unknown:
        return QStringLiteral("An unexpected database error occurred: ") + describe(m_underlying);
    case Kind::connectionInterrupted:
        return QStringLiteral("The database connection was interrupted. Please try again.");
    case Kind::outOfMemory:
        return QStringLiteral("Not enough memory to complete database operation. Try closing other applications.");
    case Kind::diskFull:
        return QStringLiteral("Not enough disk space to complete database operation. Please free up some disk space.");
    case Kind::operationCancelled:
        return QStringLiteral("Database operation was cancelled.");
    }
    // Out-of-range kinds get an empty description, and so an empty what().
    return {};
}

QString DatabaseError::recoverySuggestion() const
{
    // Ten kinds get a specific hint, the three connection kinds sharing one; the default covers
    // the other eight: invalidPath, queryFailed, invalidParameters, transactionFailed,
    // integrityCheckFailed, schemaError, unknown and operationCancelled.
    switch (m_kind) {
    case Kind::connectionFailed:
    case Kind::connectionTimeout:
    case Kind::connectionInterrupted:
        return QStringLiteral("Try again in a few moments");
    case Kind::filePermissionDenied:
        return QStringLiteral("Check if the file is locked by another application");
    case Kind::fileNotFound:
        return QStringLiteral("Check if the file has been moved or deleted");
    case Kind::directoryCreationFailed:
        return QStringLiteral("Check if you have permission to create directories");
    case Kind::corruptDatabase:
        return QStringLiteral("Zelvora will attempt to recover your data automatically");
    case Kind::resourceBusy:
        return QStringLiteral("Wait a moment and try again");
    case Kind::outOfMemory:
        return QStringLiteral("Close other applications to free up memory");
    case Kind::diskFull:
        return QStringLiteral("Free up disk space by removing unnecessary files");
    default:
        return QStringLiteral("Try the operation again");
    }
}

QString DatabaseError::helpAnchor() const
{
    return QStringLiteral("database_error_") + caseName(m_kind);
}

const char* DatabaseError::what() const noexcept
{
    // No conversion happens here: the UTF-8 bytes were built once in the constructor, so each call
    // returns the same pointer while the object is unchanged.
    return m_what.constData();
}

} // namespace zelvora
