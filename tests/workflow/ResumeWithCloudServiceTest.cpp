/*
 * Drives the resume check of an interrupted cloud job through TranscriptionViewModel, with the
 * real AssemblyAIService talking to a local fake server. Each test first scripts the server. It
 * then builds a view model whose status check creates that service, stores a resume record in
 * settings and calls partialReset. Finally it checks the resulting status, the resumed list,
 * whether work is still in progress and whether the record survived. A pending job or a dropped
 * connection keeps the record, while an error status or an unknown transcript removes it.
 */
#include "ViewModelFixture.h"

#include "support/FakeAssemblyAIServer.h"
#include "support/WaitUntil.h"
#include "transcription/AssemblyAIService.h"

namespace zelvora::testing {
namespace {

const QString kKey = QStringLiteral("resume-test-key");

// The resume check of an interrupted cloud job, asked of a fake AssemblyAI service on loopback
// through the real client.
class ResumeWithCloudServiceTest : public ViewModelFixture {
protected:
    TranscriptionViewModel& makeWithService()
    {
        TranscriptionViewModel::Dependencies deps = dependencies();
        // The factory builds a new service for each check, aimed at the fake server's base URL,
        // with a key loader that returns the same key the server was constructed with.
        deps.checkTranscriptStatus = TranscriptionViewModel::assemblyAIStatusCheck([this] {
            AssemblyAIKeyAccess access;
            access.loadKey = []() -> std::optional<QString> { return kKey; };
            return std::make_unique<AssemblyAIService>(server.baseUrl(), access);
        });
        // Project "P" and track 0 given here are what the settings key written by resume must
        // match.
        models.push_back(std::make_unique<TranscriptionViewModel>(deps, QString(), QStringLiteral("P"), 0));
        settle();
        return *models.back();
    }

    // Partial reset with a resume record, then waits for the check's answer to be handled.
    void resume(TranscriptionViewModel& model, const QString& transcriptID)
    {
        // The key combines the project name and track passed to the view model in makeWithService,
        // so partialReset finds this record.
        settings.setValue(QStringLiteral("active_transcription_P_0"), transcriptID);
        model.partialReset();
        // The wait needs at least one more status request than this count, and a status that has
        // left the resuming message, within 10000 ms.
        const int before = server.statusCheckCount();
        ASSERT_TRUE(waitUntil([&] {
            return server.statusCheckCount() > before
                   && model.status() != Status::transcribing(QStringLiteral("Transcribing audio (status: resuming)..."));
        }, 10000));
    }

    bool recordKept() const { return settings.value(QStringLiteral("active_transcription_P_0")).isValid(); }

    FakeAssemblyAIServer server{kKey};
};

TEST_F(ResumeWithCloudServiceTest, AJobStillProcessingIsPolledAgain)
{
    FakeAssemblyAIServer::Script script;
    script.pendingStatuses = {QStringLiteral("processing")};
    server.setScript(script);
    server.registerTranscript(QStringLiteral("abc123"));
    TranscriptionViewModel& model = makeWithService();
    resume(model, QStringLiteral("abc123"));
    EXPECT_EQ(model.status(), Status::transcribing(QStringLiteral("Transcribing audio (status: processing)...")));
    EXPECT_EQ(resumed, QStringList{QStringLiteral("abc123")});
    EXPECT_TRUE(model.transcriptionInProgress());
    EXPECT_TRUE(recordKept());
}

TEST_F(ResumeWithCloudServiceTest, AJobTheServiceReportsFailedEndsAndForgetsItsRecord)
{
    FakeAssemblyAIServer::Script script;
    script.finalStatus = QStringLiteral("error");
    server.setScript(script);
    server.registerTranscript(QStringLiteral("abc123"));
    TranscriptionViewModel& model = makeWithService();
    resume(model, QStringLiteral("abc123"));
    EXPECT_EQ(model.status(), Status::failed(QStringLiteral("Error in transcription")));
    EXPECT_FALSE(model.transcriptionInProgress());
    EXPECT_FALSE(recordKept());
}

TEST_F(ResumeWithCloudServiceTest, ATranscriptTheServiceDoesNotKnowIsForgotten)
{
    TranscriptionViewModel& model = makeWithService();
    resume(model, QStringLiteral("unknown1"));
    EXPECT_FALSE(recordKept());
    EXPECT_FALSE(model.transcriptionInProgress());
}

TEST_F(ResumeWithCloudServiceTest, ALostConnectionKeepsTheRecordForALaterTry)
{
    // Every request is answered by dropping the connection, so the check never gets a reply.
    server.setOverride([](const FakeHttpRequest&) -> std::optional<FakeHttpResponse> {
        FakeHttpResponse dropped;
        dropped.dropConnection = true;
        return dropped;
    });
    TranscriptionViewModel& model = makeWithService();
    resume(model, QStringLiteral("abc123"));
    EXPECT_TRUE(recordKept());
    EXPECT_FALSE(model.transcriptionInProgress());
    EXPECT_TRUE(resumed.isEmpty());
}

} // namespace
} // namespace zelvora::testing
