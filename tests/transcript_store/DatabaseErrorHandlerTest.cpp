/*
 * Checks the user-facing text that `DatabaseError` builds for each of its cases: the description
 * (also returned by `what()`), the recovery suggestion and the help anchor. The `unknown` case
 * wraps another exception and shows that exception's text. The tests are table driven. Each row
 * pairs a factory call with its exact expected string, and a scoped trace names the failing row.
 */
#include "transcript_store/DatabaseErrorHandler.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zelvora;
using DatabaseError = DatabaseErrorHandler::DatabaseError;

namespace {

// A full path whose descriptions are expected to show only the last component, 'transcripts.db';
// `invalidPath` is the one case expected to echo the whole path.
const QString kPath = QStringLiteral("/home/a/Projects/Trip/transcripts.db");

} // namespace

// Pins exact output for edge inputs: an empty reason leaves the trailing space after the sentence,
// a lowercase or non-ASCII first letter is capitalised ("é broken" becomes "É broken"), and a
// trailing slash still yields the last folder name ("/home/a/Projects/Trip/" gives 'Trip').
TEST(DatabaseErrorTest, DescriptionsShowFileNamesAndCleanedReasons)
{
    // Each row holds the error and the full description expected from it.
    struct Case {
        DatabaseError error;
        QString description;
    } cases[] = {
        {DatabaseError::queryFailed("SQLite error code 19: constraint failed"),
         "Database operation failed. Error : constraint failed"},
        {DatabaseError::connectionFailed("disk I/O error"), "Unable to connect to the database. Disk I/O error"},
        {DatabaseError::connectionFailed(""), "Unable to connect to the database. "},
        {DatabaseError::connectionFailed("  sqlite error code 5"), "Unable to connect to the database.   sqlite error "},
        {DatabaseError::connectionFailed(QString::fromUtf8("é broken")), QString::fromUtf8("Unable to connect to the database. É broken")},
        {DatabaseError::fileNotFound(kPath), "Database file 'transcripts.db' not found. It may have been moved or deleted."},
        {DatabaseError::filePermissionDenied(kPath),
         "Permission denied when accessing database file 'transcripts.db'. Please check file permissions."},
        {DatabaseError::directoryCreationFailed("/home/a/Projects/Trip/"),
         "Failed to create directory 'Trip'. Please check permissions and disk space."},
        {DatabaseError::corruptDatabase("transcripts.db"),
         "Database file 'transcripts.db' appears to be corrupted. Zelvora will attempt to recover your data."},
        {DatabaseError::invalidPath(kPath), "Invalid file path: " + kPath},
        {DatabaseError::connectionTimeout(30), "Database connection timed out after 30 seconds. Please try again."},
        {DatabaseError::transactionFailed("save", "SQLite error: busy"), "Database save failed: Error: busy"},
        {DatabaseError::invalidParameters("track -1"), "Invalid parameters for database operation: track -1"},
        {DatabaseError::integrityCheckFailed("page 4"), "Database integrity check failed: page 4"},
        {DatabaseError::schemaError("no column"), "Database schema error: no column"},
        {DatabaseError::resourceBusy("transcripts.db"), "transcripts.db is currently busy. Please try again in a moment."},
        {DatabaseError::connectionInterrupted(), "The database connection was interrupted. Please try again."},
        {DatabaseError::outOfMemory(), "Not enough memory to complete database operation. Try closing other applications."},
        {DatabaseError::diskFull(), "Not enough disk space to complete database operation. Please free up some disk space."},
        {DatabaseError::operationCancelled(), "Database operation was cancelled."},
    };
    for (const auto& c : cases) {
        // The case name of the error's kind labels any failure, so a mismatch points at its row
        // rather than at the loop.
        SCOPED_TRACE(DatabaseError::caseName(c.error.kind()).toStdString());
        EXPECT_EQ(c.error.errorDescription(), c.description);
        // `what()` must return the UTF-8 bytes of the same description, which the "É" row checks
        // for non-ASCII text; the `toUtf8()` temporary lives until the end of the full expression,
        // so `constData()` stays valid for the comparison.
        EXPECT_STREQ(c.error.what(), c.description.toUtf8().constData());
    }
}

// The wrapped exception's own text follows the fixed prefix: a standard exception gives its
// message, a nested `DatabaseError` gives its full description, and a null pointer gives "Unknown
// error".
TEST(DatabaseErrorTest, UnknownShowsTheWrappedErrorsOwnText)
{
    const auto wrapped = DatabaseError::unknown(std::make_exception_ptr(std::runtime_error("socket closed")));
    EXPECT_EQ(wrapped.errorDescription(), QStringLiteral("An unexpected database error occurred: socket closed"));

    const auto nested = DatabaseError::unknown(std::make_exception_ptr(DatabaseError::diskFull()));
    EXPECT_EQ(nested.errorDescription(),
              QStringLiteral("An unexpected database error occurred: Not enough disk space to complete database "
                             "operation. Please free up some disk space."));
    EXPECT_EQ(DatabaseError::unknown(nullptr).errorDescription(),
              QStringLiteral("An unexpected database error occurred: Unknown error"));
}

// The anchor is "database_error_" followed by the case name, and several cases share the fallback
// suggestion "Try the operation again".
TEST(DatabaseErrorTest, SuggestionsAndAnchorsFollowTheCase)
{
    struct Case {
        DatabaseError error;
        // Plain literals keep the table compact; they are turned into `QString` with `fromUtf8`
        // only at comparison time.
        const char* suggestion;
        const char* anchor;
    } cases[] = {
        {DatabaseError::connectionTimeout(5), "Try again in a few moments", "database_error_connectionTimeout"},
        {DatabaseError::connectionInterrupted(), "Try again in a few moments", "database_error_connectionInterrupted"},
        {DatabaseError::filePermissionDenied(kPath), "Check if the file is locked by another application",
         "database_error_filePermissionDenied"},
        {DatabaseError::fileNotFound(kPath), "Check if the file has been moved or deleted", "database_error_fileNotFound"},
        {DatabaseError::directoryCreationFailed(kPath), "Check if you have permission to create directories",
         "database_error_directoryCreationFailed"},
        {DatabaseError::corruptDatabase(kPath), "Zelvora will attempt to recover your data automatically",
         "database_error_corruptDatabase"},
        {DatabaseError::resourceBusy("queue (main)"), "Wait a moment and try again", "database_error_resourceBusy"},
        {DatabaseError::outOfMemory(), "Close other applications to free up memory", "database_error_outOfMemory"},
        {DatabaseError::diskFull(), "Free up disk space by removing unnecessary files", "database_error_diskFull"},
        {DatabaseError::transactionFailed("save", "x"), "Try the operation again", "database_error_transactionFailed"},
        {DatabaseError::unknown(nullptr), "Try the operation again", "database_error_unknown"},
        {DatabaseError::operationCancelled(), "Try the operation again", "database_error_operationCancelled"},
    };
    for (const auto& c : cases) {
        // The anchor is unique per row, so it doubles as the trace label.
        SCOPED_TRACE(c.anchor);
        EXPECT_EQ(c.error.recoverySuggestion(), QString::fromUtf8(c.suggestion));
        EXPECT_EQ(c.error.helpAnchor(), QString::fromUtf8(c.anchor));
    }
}
