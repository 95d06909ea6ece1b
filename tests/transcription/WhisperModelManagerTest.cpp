/*
 * Tests WhisperModelManager against a loopback FakeHttpServer that stands in for the model
 * repository, each test in a fresh temporary folder. ModelRepository answers only known file names
 * under one path, with a status, body and delay the test can change between requests, and it
 * records the paths asked for. The fixture builds one manager per test over a StorageUtilities
 * whose free-space function returns a fixed number. waitForEnd polls a progress stream until it
 * reports completion or an error. The tests cover the folder layout, stream sharing, error
 * replies, the disk-space check, cancelling and deleting.
 */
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
    // The handler lambda captures this, so the server must not outlive the repository; declaring
    // server last makes it destroyed first, before the fields the handler reads.
    ModelRepository()
        : server([this](const FakeHttpRequest& request) { return answer(request); })
    {
    }

    FakeHttpResponse answer(const FakeHttpRequest& request)
    {
        // The repository serves only its own file names.
        static const QList<QByteArray> files{"ggml-tiny.bin", "ggml-small.bin", "ggml-medium.bin", "ggml-large-v3.bin"};
        // The name is whatever follows the last slash, e.g. "/repo/resolve/main/ggml-small.bin"
        // gives "ggml-small.bin"; a path with no slash gives itself, since lastIndexOf returns -1
        // and -1 + 1 is 0.
        const QByteArray name = request.path().mid(request.path().lastIndexOf('/') + 1);
        // Both the prefix and a known name are needed, so "/other/ggml-tiny.bin" or
        // "/repo/resolve/main/model.bin" gets 404 whatever modelStatus holds.
        if (!request.path().startsWith("/repo/resolve/main/") || !files.contains(name))
            return FakeHttpResponse::text("Entry not found", 404);
        // The chosen status goes out with the full model body, so a 404 or 500 still carries 3 MiB
        // of bytes and the manager has to refuse it by its status, not by an empty or short body.
        FakeHttpResponse response = FakeHttpResponse::text(modelBody, modelStatus.load());
        response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
        // A nonzero delay holds the reply back, which gives the cancel test a request still in
        // flight.
        response.delayMs = modelDelayMs;
        return response;
    }

    // Resolving an absolute path replaces the server URL's path; the trailing slash lets a file
    // name appended later land beneath main/.
    QUrl base() const { return server.baseUrl().resolved(QUrl(QStringLiteral("/repo/resolve/main/"))); }
    QList<QByteArray> paths() const
    {
        QList<QByteArray> result;
        for (const auto& request : server.requests())
            result << request.path();
        return result;
    }

    // 3 * 1024 * 1024 = 3145728 bytes, the size the stored model.bin is checked against.
    QByteArray modelBody = QByteArray(3 * 1024 * 1024, 'm');
    // Atomic, so a test can set it with plain assignment while answer() reads it with load().
    std::atomic_int modelStatus{200};
    int modelDelayMs = 0;
    FakeHttpServer server;
};

class WhisperModelManagerTest : public ::testing::Test {
protected:
    // Every path in a test hangs off m_dir, so a temporary folder that could not be made stops the
    // test here.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // The default 100ULL << 30 is 100 GiB, enough for every model; pass less to trigger the
    // disk-space refusal. The fixture owns the storage, so it lives on after the manager held in
    // the test body is destroyed.
    std::unique_ptr<WhisperModelManager> makeManager(quint64 freeBytes = 100ULL << 30)
    {
        // The free-space function ignores the path it is given and always reports freeBytes.
        m_storage = std::make_unique<StorageUtilities>(m_dir.path(), [freeBytes](const QString&) { return std::optional<quint64>(freeBytes); });
        return std::make_unique<WhisperModelManager>(m_dir.filePath(QStringLiteral("WhisperModels")), m_repo.base(), *m_storage,
                                                     HttpClient::shared());
    }

    // Follows a stream and waits until it reports an end (complete or an error).
    static std::optional<Progress> waitForEnd(const WhisperModelManager::ProgressStreamPtr& stream)
    {
        std::optional<Progress> last;
        // A value that is neither complete nor an error keeps the wait going; if waitUntil gives
        // up, nullopt tells the caller no end was seen.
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

TEST_F(WhisperModelManagerTest, DownloadsTheRepositoryFileWithProgressAndReusesTheStream)
{
    auto manager = makeManager();
    // The file path is known before any download: WhisperModels/whisper-small/model.bin under the
    // manager's root.
    EXPECT_FALSE(manager->isModelDownloaded(ModelSize::small));
    EXPECT_EQ(manager->modelFilePath(ModelSize::small),
              QDir(m_dir.filePath(QStringLiteral("WhisperModels/whisper-small"))).filePath(QStringLiteral("model.bin")));

    QList<Progress> seen;
    auto stream = manager->downloadModel(ModelSize::small);
    // Subscribing right after the call still records a 0% first value, as checked below.
    stream->subscribe([&](const Progress& p) { seen << p; });
    EXPECT_EQ(manager->downloadModel(ModelSize::small), stream) << "a running download is shared";
    const auto end = waitForEnd(stream);
    ASSERT_TRUE(end);
    // The end is 100% and complete, with no error.
    EXPECT_EQ(*end, (Progress{ModelSize::small, 100, true, std::nullopt}));
    EXPECT_TRUE(manager->isModelDownloaded(ModelSize::small));

    // At least the 0% start and the 100% end must arrive; values in between may repeat but never
    // fall.
    ASSERT_GE(seen.size(), 2);
    EXPECT_EQ(seen.first(), (Progress{ModelSize::small, 0, false, std::nullopt}));
    for (int i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].progress, seen[i - 1].progress);

    QFile model(manager->modelFilePath(ModelSize::small));
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    EXPECT_EQ(model.size(), m_repo.modelBody.size());
    // Exactly one request was made, for the repository's ggml-small.bin.
    EXPECT_EQ(m_repo.paths(), (QList<QByteArray>{"/repo/resolve/main/ggml-small.bin"}));
    EXPECT_FALSE(QFileInfo::exists(QDir(manager->modelDirectory(ModelSize::small)).filePath(QStringLiteral("vocab.json"))))
        << "a ggml model carries its vocabulary";

    // A finished download is not fetched again.
    EXPECT_EQ(manager->downloadModel(ModelSize::small), stream);
    // Asking again after completion returned the finished stream and sent no second request.
    EXPECT_EQ(m_repo.server.requestCount(), 1);
}

TEST_F(WhisperModelManagerTest, EachModelComesUnderTheRepositorysOwnFileName)
{
    auto manager = makeManager();
    // Each size pairs a local folder name with the repository's file name; all four store their
    // model as model.bin.
    const struct {
        ModelSize size;
        const char* folder;
        const char* remote;
    } cases[] = {
        {ModelSize::tiny, "whisper-tiny", "ggml-tiny.bin"},
        {ModelSize::small, "whisper-small", "ggml-small.bin"},
        {ModelSize::medium, "whisper-medium", "ggml-medium.bin"},
        {ModelSize::largeV3, "whisper-large-v3", "ggml-large-v3.bin"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WhisperModelManager::remoteFileName(c.size), QLatin1String(c.remote));
        // The same manager downloads the sizes one after another, so paths().last() is the request
        // made for this size.
        const auto end = waitForEnd(manager->downloadModel(c.size));
        ASSERT_TRUE(end) << c.remote;
        EXPECT_TRUE(end->isComplete) << c.remote << ": " << end->error.value_or(QString()).toStdString();
        EXPECT_EQ(manager->modelFilePath(c.size), QDir(m_dir.filePath(QStringLiteral("WhisperModels"))).filePath(QLatin1String(c.folder) + QStringLiteral("/model.bin")));
        EXPECT_TRUE(manager->isModelDownloaded(c.size)) << c.remote;
        EXPECT_EQ(m_repo.paths().last(), QByteArray("/repo/resolve/main/") + c.remote);
    }

    // The default repository is a setting's default; it serves these names at its main revision.
    EXPECT_EQ(WhisperModelManager::remoteBaseURLSettingKey(), QStringLiteral("Zelvora.whisperModelBaseURL"));
    // Only the path ending is fixed here; the host part is left unchecked.
    EXPECT_TRUE(WhisperModelManager::defaultRemoteBaseURL().endsWith(QLatin1String("/whisper.cpp/resolve/main/")));
}

TEST_F(WhisperModelManagerTest, ErrorRepliesAreRefusedWithNothingStoredAndCanBeRetried)
{
    auto manager = makeManager();
    // A client error and a server error go through the same refusal; modelStatus is changed before
    // each request.
    for (const int status : {404, 500}) {
        m_repo.modelStatus = status;
        const auto end = waitForEnd(manager->downloadModel(ModelSize::tiny));
        ASSERT_TRUE(end);
        // The status appears in the message, e.g. 404 gives "...HTTP status 404".
        EXPECT_EQ(end->error, std::optional<QString>(QStringLiteral("Model download failed: The server answered with HTTP status %1").arg(status)));
        EXPECT_FALSE(end->isComplete);
        EXPECT_FALSE(manager->isModelDownloaded(ModelSize::tiny));
        EXPECT_FALSE(QFileInfo::exists(manager->modelFilePath(ModelSize::tiny))) << "an error page is never stored";
        // QDir::Hidden also lists dot-prefixed partial files, so no *.download* leftover escapes
        // the check.
        const QStringList leftovers = QDir(manager->modelDirectory(ModelSize::tiny)).entryList({QStringLiteral("*.download*")}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(QLatin1Char(' ')).toStdString();
    }

    // Once the repository answers, asking again downloads the model.
    m_repo.modelStatus = 200;
    // A failed stream does not block a new request for the same size: once the status is 200
    // again, the download runs and completes.
    const auto retried = waitForEnd(manager->downloadModel(ModelSize::tiny));
    ASSERT_TRUE(retried);
    EXPECT_TRUE(retried->isComplete);
    EXPECT_TRUE(manager->isModelDownloaded(ModelSize::tiny));
}

TEST_F(WhisperModelManagerTest, TooLittleSpaceRefusesBeforeAnythingHappens)
{
    // 3599ULL * 1024 * 1024 is 3599 MiB, one short of the 3600 MB the expected message asks for.
    auto manager = makeManager(3599ULL * 1024 * 1024);
    const auto stream = manager->downloadModel(ModelSize::largeV3);
    // The refusal is already in the stream when downloadModel returns, with no waiting and
    // progress left at 0.
    EXPECT_EQ(stream->value(),
              (Progress{ModelSize::largeV3, 0, false, QStringLiteral("Not enough disk space. Need at least 3600 MB free.")}));
    // Nothing was created on disk and no request was sent.
    EXPECT_FALSE(QFileInfo::exists(manager->modelDirectory(ModelSize::largeV3)));
    EXPECT_EQ(m_repo.server.requestCount(), 0);
    // downloadProgress keeps returning the refused stream afterwards.
    EXPECT_EQ(manager->downloadProgress(ModelSize::largeV3), stream);
}

TEST_F(WhisperModelManagerTest, CancelStopsTheDownloadAndRemovesTheFolder)
{
    auto manager = makeManager();
    // The 5000 ms delay keeps the reply pending long enough for the cancel to reach a request in
    // flight.
    m_repo.modelDelayMs = 5000;
    auto stream = manager->downloadModel(ModelSize::medium);
    // Cancelling only after the server has seen the request makes the cancel hit a running
    // download rather than one not yet started.
    ASSERT_TRUE(waitUntil([&] { return m_repo.server.requestCount() == 1; }));
    manager->cancelDownload(ModelSize::medium);
    // The cancel is reported at once with progress 0, and the size no longer has a stream.
    EXPECT_EQ(stream->value(), (Progress{ModelSize::medium, 0, false, QStringLiteral("Download cancelled")}));
    EXPECT_EQ(manager->downloadProgress(ModelSize::medium), nullptr);

    // After the download is waited for, the error must still read as cancelled, so nothing it does
    // on finishing may overwrite it, and the folder must be gone.
    manager->waitForDownloads();
    waitUntil([] { return true; });
    EXPECT_EQ(stream->value()->error, std::optional<QString>(QStringLiteral("Download cancelled"))) << "nothing follows the cancel";
    EXPECT_FALSE(QFileInfo::exists(manager->modelDirectory(ModelSize::medium)));
    EXPECT_EQ(m_repo.server.requestCount(), 1);
}

TEST_F(WhisperModelManagerTest, DeleteRemovesTheModelAndOnlyTheModelFileCounts)
{
    auto manager = makeManager();
    ASSERT_TRUE(waitForEnd(manager->downloadModel(ModelSize::tiny)));
    ASSERT_TRUE(manager->isModelDownloaded(ModelSize::tiny));
    // Deleting removes the whole model folder and forgets its progress stream.
    manager->deleteModel(ModelSize::tiny);
    EXPECT_FALSE(QFileInfo::exists(manager->modelDirectory(ModelSize::tiny)));
    EXPECT_EQ(manager->downloadProgress(ModelSize::tiny), nullptr);

    // The model file alone makes a model downloaded; a folder stored earlier with a vocabulary
    // file beside it counts too, and a folder without the model file does not.
    QDir().mkpath(manager->modelDirectory(ModelSize::tiny));
    const QString vocabulary = QDir(manager->modelDirectory(ModelSize::tiny)).filePath(QStringLiteral("vocab.json"));
    QFile earlier(vocabulary);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    EXPECT_FALSE(manager->isModelDownloaded(ModelSize::tiny));
    QFile model(manager->modelFilePath(ModelSize::tiny));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    // A 4-byte file counts as downloaded, so the check does not compare against the repository's 3
    // MiB size.
    model.write("ggml");
    model.close();
    EXPECT_TRUE(manager->isModelDownloaded(ModelSize::tiny));
    QFile::remove(vocabulary);
    EXPECT_TRUE(manager->isModelDownloaded(ModelSize::tiny));
    manager->deleteModel(ModelSize::tiny);
    EXPECT_FALSE(manager->isModelDownloaded(ModelSize::tiny));

    // Downloading again after a delete fetches the model anew.
    const auto again = waitForEnd(manager->downloadModel(ModelSize::tiny));
    ASSERT_TRUE(again && again->isComplete);
    // The first download and this one each sent one request, so the deleted model was fetched
    // anew.
    EXPECT_EQ(m_repo.server.requestCount(), 2);
}
