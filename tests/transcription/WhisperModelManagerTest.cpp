#include "transcription/WhisperModelManager.h"

#include "platform/HttpClient.h"
#include "transcription/StorageUtilities.h"

#include "support/FakeHttpServer.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace zelvora;
using namespace zelvora::testing;
using ModelSize = WhisperModelSelector::ModelSize;
using Progress = WhisperModelManager::DownloadProgress;

namespace {

// A model repository on loopback whose replies each test can change.
class ModelRepository {
public:
    ModelRepository()
        : server([this](const FakeHttpRequest& request) { return answer(request); })
    {
    }

    FakeHttpResponse answer(const FakeHttpRequest& request)
    {
        const QByteArray path = request.path();
        if (path.endsWith("vocab.json"))
            return vocabStatus == 200 ? FakeHttpResponse::json("{\"a\":1}") : FakeHttpResponse::text("nope", vocabStatus);
        FakeHttpResponse response = FakeHttpResponse::text(modelBody, modelStatus.load());
        response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
        response.delayMs = modelDelayMs;
        return response;
    }

    QUrl base() const { return server.baseUrl().resolved(QUrl(QStringLiteral("/repo/resolve/main/"))); }
    QList<QByteArray> paths() const
    {
        QList<QByteArray> result;
        for (const auto& request : server.requests())
            result << request.path();
        return result;
    }

    QByteArray modelBody = QByteArray(3 * 1024 * 1024, 'm');
    std::atomic_int modelStatus{200};
    int vocabStatus = 200;
    int modelDelayMs = 0;
    FakeHttpServer server;
};

class WhisperModelManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    std::unique_ptr<WhisperModelManager> makeManager(quint64 freeBytes = 100ULL << 30)
    {
        m_storage = std::make_unique<StorageUtilities>(m_dir.path(), [freeBytes](const QString&) { return std::optional<quint64>(freeBytes); });
        return std::make_unique<WhisperModelManager>(m_dir.filePath(QStringLiteral("WhisperModels")), m_repo.base(), *m_storage,
                                                     HttpClient::shared());
    }

    // Follows a stream and waits until it reports an end (complete or an error).
    static std::optional<Progress> waitForEnd(const WhisperModelManager::ProgressStreamPtr& stream)
    {
        std::optional<Progress> last;
        if (!waitUntil([&] {
                last = stream->value();
                return last && (last->isComplete || last->error);
            }))
            return std::nullopt;
        return last;
    }

    QTemporaryDir m_dir;
    ModelRepository m_repo;
    std::unique_ptr<StorageUtilities> m_storage;
};

} // namespace

TEST_F(WhisperModelManagerTest, DownloadsBothFilesWithProgressAndReusesTheStream)
{
    auto manager = makeManager();
    EXPECT_FALSE(manager->isModelDownloaded(ModelSize::small));
    EXPECT_EQ(manager->modelFilePath(ModelSize::small),
              QDir(m_dir.filePath(QStringLiteral("WhisperModels/whisper-small"))).filePath(QStringLiteral("model.bin")));

    QList<Progress> seen;
    auto stream = manager->downloadModel(ModelSize::small);
    stream->subscribe([&](const Progress& p) { seen << p; });
    EXPECT_EQ(manager->downloadModel(ModelSize::small), stream) << "a running download is shared";
    const auto end = waitForEnd(stream);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, (Progress{ModelSize::small, 100, true, std::nullopt}));
    EXPECT_TRUE(manager->isModelDownloaded(ModelSize::small));

    ASSERT_GE(seen.size(), 2);
    EXPECT_EQ(seen.first(), (Progress{ModelSize::small, 0, false, std::nullopt}));
    for (int i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].progress, seen[i - 1].progress);

    QFile model(manager->modelFilePath(ModelSize::small));
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    EXPECT_EQ(model.size(), m_repo.modelBody.size());
    EXPECT_EQ(m_repo.paths(), (QList<QByteArray>{"/repo/resolve/main/ggml-whisper-small.bin", "/repo/resolve/main/vocab.json"}));

    // A finished download is not fetched again.
    EXPECT_EQ(manager->downloadModel(ModelSize::small), stream);
    EXPECT_EQ(m_repo.server.requestCount(), 2);
}

TEST_F(WhisperModelManagerTest, ErrorRepliesAreRefusedWithNothingStoredAndCanBeRetried)
{
    auto manager = makeManager();
    struct Case {
        int modelStatus;
        int vocabStatus;
        QString error;
    } cases[] = {
        {404, 200, QStringLiteral("Model download failed: The server answered with HTTP status 404")},
        {200, 500, QStringLiteral("Vocab download failed: The server answered with HTTP status 500")},
    };
    for (const Case& c : cases) {
        m_repo.modelStatus = c.modelStatus;
        m_repo.vocabStatus = c.vocabStatus;
        const auto end = waitForEnd(manager->downloadModel(ModelSize::tiny));
        ASSERT_TRUE(end);
        EXPECT_EQ(end->error, std::optional<QString>(c.error));
        EXPECT_FALSE(end->isComplete);
        EXPECT_FALSE(manager->isModelDownloaded(ModelSize::tiny));
        EXPECT_FALSE(QFileInfo::exists(manager->vocabFilePath(ModelSize::tiny)));
        if (c.modelStatus != 200) {
            EXPECT_FALSE(QFileInfo::exists(manager->modelFilePath(ModelSize::tiny))) << "an error page is never stored";
        }
        const QStringList leftovers = QDir(manager->modelDirectory(ModelSize::tiny)).entryList({QStringLiteral("*.download*")}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(QLatin1Char(' ')).toStdString();
    }

    // Once the repository answers, asking again downloads the model.
    m_repo.modelStatus = 200;
    m_repo.vocabStatus = 200;
    const auto retried = waitForEnd(manager->downloadModel(ModelSize::tiny));
    ASSERT_TRUE(retried);
    EXPECT_TRUE(retried->isComplete);
    EXPECT_TRUE(manager->isModelDownloaded(ModelSize::tiny));
}

TEST_F(WhisperModelManagerTest, TooLittleSpaceRefusesBeforeAnythingHappens)
{
    auto manager = makeManager(3599ULL * 1024 * 1024);
    const auto stream = manager->downloadModel(ModelSize::largeV3);
    EXPECT_EQ(stream->value(),
              (Progress{ModelSize::largeV3, 0, false, QStringLiteral("Not enough disk space. Need at least 3600 MB free.")}));
    EXPECT_FALSE(QFileInfo::exists(manager->modelDirectory(ModelSize::largeV3)));
    EXPECT_EQ(m_repo.server.requestCount(), 0);
    EXPECT_EQ(manager->downloadProgress(ModelSize::largeV3), stream);
}

TEST_F(WhisperModelManagerTest, CancelStopsTheDownloadAndRemovesTheFolder)
{
    auto manager = makeManager();
    m_repo.modelDelayMs = 5000;
    auto stream = manager->downloadModel(ModelSize::medium);
    ASSERT_TRUE(waitUntil([&] { return m_repo.server.requestCount() == 1; }));
    manager->cancelDownload(ModelSize::medium);
    EXPECT_EQ(stream->value(), (Progress{ModelSize::medium, 0, false, QStringLiteral("Download cancelled")}));
    EXPECT_EQ(manager->downloadProgress(ModelSize::medium), nullptr);

    manager->waitForDownloads();
    waitUntil([] { return true; });
    EXPECT_EQ(stream->value()->error, std::optional<QString>(QStringLiteral("Download cancelled"))) << "nothing follows the cancel";
    EXPECT_FALSE(QFileInfo::exists(manager->modelDirectory(ModelSize::medium)));
    EXPECT_EQ(m_repo.server.requestCount(), 1);
}

TEST_F(WhisperModelManagerTest, DeleteRemovesTheModelAndAHalfModelIsNotDownloaded)
{
    auto manager = makeManager();
    ASSERT_TRUE(waitForEnd(manager->downloadModel(ModelSize::tiny)));
    ASSERT_TRUE(manager->isModelDownloaded(ModelSize::tiny));
    manager->deleteModel(ModelSize::tiny);
    EXPECT_FALSE(QFileInfo::exists(manager->modelDirectory(ModelSize::tiny)));
    EXPECT_EQ(manager->downloadProgress(ModelSize::tiny), nullptr);

    // A model file without its vocabulary does not count.
    QDir().mkpath(manager->modelDirectory(ModelSize::tiny));
    QFile half(manager->modelFilePath(ModelSize::tiny));
    ASSERT_TRUE(half.open(QIODevice::WriteOnly));
    half.close();
    EXPECT_FALSE(manager->isModelDownloaded(ModelSize::tiny));

    // Downloading again after a delete fetches both files anew.
    const auto again = waitForEnd(manager->downloadModel(ModelSize::tiny));
    ASSERT_TRUE(again && again->isComplete);
    EXPECT_EQ(m_repo.server.requestCount(), 4);
}
