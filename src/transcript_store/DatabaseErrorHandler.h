#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace zelvora {

// Namespace of the transcript store's error vocabulary; never instantiated.
class DatabaseErrorHandler {
public:
    class DatabaseError;
    DatabaseErrorHandler() = delete;
};

// A database failure ready to show to the user: a description, a recovery suggestion and a
// help anchor ("database_error_" + the case name).
class DatabaseErrorHandler::DatabaseError : public std::exception {
public:
    enum class Kind {
        connectionFailed,
        connectionTimeout,
        filePermissionDenied,
        fileNotFound,
        directoryCreationFailed,
        invalidPath,
        queryFailed,
        invalidParameters,
        transactionFailed,
        corruptDatabase,
        integrityCheckFailed,
        schemaError,
        resourceBusy,
        unknown,
        connectionInterrupted,
        outOfMemory,
        diskFull,
        operationCancelled,
    };

    static DatabaseError connectionFailed(const QString& reason);
    static DatabaseError connectionTimeout(int seconds);
    static DatabaseError filePermissionDenied(const QString& path);
    static DatabaseError fileNotFound(const QString& path);
    static DatabaseError directoryCreationFailed(const QString& path);
    static DatabaseError invalidPath(const QString& path);
    static DatabaseError queryFailed(const QString& reason);
    static DatabaseError invalidParameters(const QString& details);
    static DatabaseError transactionFailed(const QString& operation, const QString& reason);
    static DatabaseError corruptDatabase(const QString& path);
    static DatabaseError integrityCheckFailed(const QString& details);
    static DatabaseError schemaError(const QString& details);
    static DatabaseError resourceBusy(const QString& resource);
    // Wraps any other error; its what() text is shown.
    static DatabaseError unknown(std::exception_ptr error);
    static DatabaseError connectionInterrupted();
    static DatabaseError outOfMemory();
    static DatabaseError diskFull();
    static DatabaseError operationCancelled();

    Kind kind() const { return m_kind; }
    // The case name, e.g. "diskFull".
    static QString caseName(Kind kind);

    QString errorDescription() const;
    QString recoverySuggestion() const;
    QString helpAnchor() const;

    // The payload: reason, path, details, resource or operation (first) and, for
    // transactionFailed, the reason (second).
    const QString& text() const { return m_text; }
    const QString& secondText() const { return m_secondText; }
    int seconds() const { return m_seconds; }
    std::exception_ptr underlyingError() const { return m_underlying; }

    // The description, UTF-8.
    const char* what() const noexcept override;

private:
    DatabaseError(Kind kind, QString text = {}, QString secondText = {}, int seconds = 0,
                  std::exception_ptr underlying = nullptr);

    Kind m_kind;
    QString m_text;
    QString m_secondText;
    int m_seconds = 0;
    std::exception_ptr m_underlying;
    QByteArray m_what;
};

} // namespace zelvora
