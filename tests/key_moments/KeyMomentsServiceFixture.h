/*
 * Gives each service test a KeyMomentsService over the store from KeyMomentsTestStore, built
 * lazily by service() from dependencies() and kept in m_service. It also supplies helpers: write
 * project metadata, run raw SQL on a project database, and catch the KeyMomentsError a call
 * throws. The key lives in m_key behind m_keyMutex: each lookup the service makes is counted in
 * m_keyLookups, and each key it stores overwrites m_key. TearDown drops the service before the
 * database, and prints the captured log for a failed test when ZELVORA_DUMP_LOG is set.
 */
#pragma once

#include "key_moments/KeyMomentsService.h"
#include "key_moments/KeyMomentsTestStore.h"
#include "key_moments/QStringPrinter.h"
#include "platform/ProjectPath.h"
#include "platform/SettingsStore.h"
#include "support/FakeClock.h"
#include "support/FakeOpenRouterServer.h"
#include "support/LogCapture.h"
#include "transcript_store/TranscriptDatabase.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <mutex>

namespace zelvora::testing {

// A key-moments service on a temporary projects root, with its own settings, an in-memory key,
// a fake clock and the OpenRouter fake on loopback.
class KeyMomentsServiceFixture : public ::testing::Test, protected KeyMomentsTestStore {
protected:
    void SetUp() override { openStore(m_clock); }

    void TearDown() override
    {
        // The service goes before m_db, and the log is printed only after both are gone.
        m_service.reset();
        m_db.reset();
        if (HasFailure() && qEnvironmentVariableIsSet("ZELVORA_DUMP_LOG")) {
            for (const QString& line : m_log.lines())
                std::printf("%s\n", qPrintable(line));
        }
    }

    KeyMomentsService::Dependencies dependencies()
    {
        // Same store wiring as the engine job test, but here the service points at the fake
        // server's base address.
        KeyMomentsService::Dependencies deps = storeDependencies(&m_settings, m_clock, m_server.baseAddress());
        // Each lookup is counted under the same mutex that guards m_key, so the count and the
        // value stay consistent across threads.
        deps.openRouterKey = [this]() -> std::optional<QString> {
            std::lock_guard lock(m_keyMutex);
            ++m_keyLookups;
            return m_key;
        };
        // A stored key becomes the value of later lookups, and the store always reports success.
        deps.storeOpenRouterKey = [this](const QString& key) {
            std::lock_guard lock(m_keyMutex);
            m_key = key;
            return true;
        };
        return deps;
    }

    // Built on first use and then reused. A test that resets m_service gets a new service, which
    // reads the settings again.
    KeyMomentsService& service()
    {
        if (!m_service)
            m_service = std::make_unique<KeyMomentsService>(dependencies());
        return *m_service;
    }

    // Writes metadata.json with the name and, if given, the duration formatted with 'g' and 17
    // digits so the double reads back exactly; for example 7200.0 is written as 7200. Without a
    // duration, only the name is written.
    void makeProject(const QString& name, std::optional<double> duration = std::nullopt)
    {
        QDir().mkpath(folder(name));
        QFile file(QDir(folder(name)).filePath(QStringLiteral("metadata.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(duration ? QStringLiteral("{\"name\":\"%1\",\"duration\":%2}").arg(name).arg(*duration, 0, 'g', 17).toUtf8()
                            : QStringLiteral("{\"name\":\"%1\"}").arg(name).toUtf8());
    }

    QString folder(const QString& name) const { return QDir(m_root).filePath(name); }
    QStringList filesIn(const QString& dir) const { return QDir(dir).entryList(QDir::Files, QDir::Name); }

    // Opens a separate sqlite connection next to TranscriptDatabase's own. The message is copied
    // and the handle closed before the final ASSERT_EQ, so a failed statement still frees the
    // error text and closes the handle before the assertion returns.
    static void rawExec(const QString& path, const QString& sql)
    {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &handle), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &error);
        const QString message = error ? QString::fromUtf8(error) : QString();
        sqlite3_free(error);
        sqlite3_close(handle);
        ASSERT_EQ(rc, SQLITE_OK) << message.toStdString();
    }

    void setKey(std::optional<QString> key)
    {
        std::lock_guard lock(m_keyMutex);
        m_key = std::move(key);
    }

    // Returns the KeyMomentsError that call throws. Any other exception type propagates to the
    // test.
    template <typename F>
    KeyMomentsError expectError(F&& call)
    {
        try {
            call();
        } catch (const KeyMomentsError& error) {
            return error;
        }
        // When nothing is thrown, a non-fatal failure is recorded and an invalidResponse
        // placeholder is returned, so the caller's checks still run.
        ADD_FAILURE() << "no KeyMomentsError";
        return KeyMomentsError(KeyMomentsError::Kind::invalidResponse, QStringLiteral("none thrown"));
    }

    // Returns the body unchanged.
    static QString answer(const QString& body) { return body; }

    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    SettingsStore m_settings;
    FakeOpenRouterServer m_server;
    std::mutex m_keyMutex;
    std::optional<QString> m_key = QStringLiteral("sk-or-test");
    // Read and written only under m_keyMutex.
    int m_keyLookups = 0;
    std::unique_ptr<KeyMomentsService> m_service;
    LogCapture m_log;
};

} // namespace zelvora::testing
