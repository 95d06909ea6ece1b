#pragma once

#include <QString>

#include <exception>
#include <string>

namespace zelvora {

// A failed SQLite call: SQLite's own message with its primary and extended result codes.
class SqliteError : public std::exception {
public:
    SqliteError(int code, int extendedCode, QString message);

    int code() const { return m_code; }
    int extendedCode() const { return m_extendedCode; }
    const QString& message() const { return m_message; }
    // "message (code N, extended M)", for the detail lines of the log.
    QString details() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    // True only for damage SQLite has confirmed (SQLITE_CORRUPT, SQLITE_NOTADB): the cases a
    // rebuild may answer. Busy, I/O and open failures are not.
    bool isConfirmedCorruption() const;

private:
    int m_code;
    int m_extendedCode;
    QString m_message;
    std::string m_what;
};

} // namespace zelvora
