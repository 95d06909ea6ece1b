/*
 * Carries SQLite's failure with its primary and extended codes, and classifies confirmed
 * corruption.
 */
#include "transcript_store/SqliteError.h"

#include <sqlite3.h>

namespace zelvora {

// Masking keeps the low byte, which is the primary code: an extended SQLITE_IOERR_READ (266)
// becomes SQLITE_IOERR (10). This lets isConfirmedCorruption match extended corruption variants as
// well.
SqliteError::SqliteError(int code, int extendedCode, QString message)
    : m_code(code & 0xff)
    , m_extendedCode(extendedCode)
    , m_message(std::move(message))
    , m_what(m_message.toStdString())
{
}

QString SqliteError::details() const
{
    return QStringLiteral("%1 (code %2, extended %3)").arg(m_message).arg(m_code).arg(m_extendedCode);
}

bool SqliteError::isConfirmedCorruption() const
{
    return m_code == SQLITE_CORRUPT || m_code == SQLITE_NOTADB;
}

} // namespace zelvora
