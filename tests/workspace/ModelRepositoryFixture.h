/*
 * Builds a WhisperModelManager on a temporary folder, fed by a fake HTTP server, with a
 * StorageUtilities whose free-space figure the test sets. Each request gets a fixed body with the
 * current status and delay. Tests change these values between steps, and placeModel puts files on
 * disk as if they were downloaded.
 */
#pragma once

#include "platform/HttpClient.h"
#include "transcription/StorageUtilities.h"
#include "transcription/WhisperModelManager.h"

#include "support/FakeHttpServer.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace zelvora::testing {

// A model manager on a temporary folder, fed by a model repository on loopback, with a free-space
// figure the test sets.
class ModelRepositoryFixture : public ::testing::Test {
protected:
    using ModelSize = WhisperModelSelector::ModelSize;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The callback reads freeBytes on every query, so later changes reach the manager.
        storage = std::make_unique<StorageUtilities>(dir.path(), [this](const QString&) { return std::optional<quint64>(freeBytes.load()); });
        manager = std::make_unique<WhisperModelManager>(dir.filePath(QStringLiteral("WhisperModels")),
                                                        server.baseUrl().resolved(QUrl(QStringLiteral("/repo/"))), *storage,
                                                        HttpClient::shared());
    }

    void TearDown() override
    {
        // Waits for running downloads before the temporary folder and the manager are destroyed.
        if (manager)
            manager->waitForDownloads();
        waitUntil([] { return true; }, 10);
    }

    void placeModel(ModelSize size)
    {
        QDir().mkpath(manager->modelDirectory(size));
        QFile file(manager->modelFilePath(size));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A four-byte placeholder is enough for the manager to report the model as present.
        file.write("ggml");
    }

    FakeHttpServer server{[this](const FakeHttpRequest&) {
        // The body is 256 KiB of filler; status and delay are read per request.
        FakeHttpResponse response = FakeHttpResponse::text(QByteArray(256 * 1024, 'm'), status.load());
        response.delayMs = delayMs.load();
        return response;
    }};
    std::atomic_int status{200};
    std::atomic_int delayMs{0};
    std::atomic<quint64> freeBytes{100ULL << 30};
    QTemporaryDir dir;
    std::unique_ptr<StorageUtilities> storage;
    std::unique_ptr<WhisperModelManager> manager;
};

} // namespace zelvora::testing
