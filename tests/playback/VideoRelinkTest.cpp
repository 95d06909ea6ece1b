/*
 * Tests relinking a project whose video has moved. VideoRelinkCheck reads fileSize and duration
 * from metadata.json and turns differences from a picked file into warning text. VideoRelinkModel
 * uses it when a file is picked, probing the file on a worker while holding security-scoped
 * access. On relinkVideo it re-reads the file, makes a bookmark, rewrites metadata.json and asks
 * for the project list to be reloaded. The fixture replaces every outside dependency with counters
 * and a gate, so tests can hold the probe, see its thread, and match access starts to stops.
 */
#include "playback/VideoRelinkCheck.h"
#include "playback/VideoRelinkModel.h"
#include "support/ProbeGate.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// The recorded size is the base, and a difference of up to 10% is allowed. 1100000 is exactly 10%
// and passes, while 1100001 is just over and fails. 1107000 is 10.7% yet shows as 10%, so the
// figure is cut down to a whole number rather than rounded.
TEST(VideoRelinkCheckTest, SizeIssueTable)
{
    struct Case { qint64 recorded, actual; std::optional<QString> issue; };
    const Case cases[] = {
        {1000000, 1100000, std::nullopt},
        {1000000, 900000, std::nullopt},
        {1000000, 1100001, QStringLiteral("File size differs by 10% from the original.")},
        {1000000, 850000, QStringLiteral("File size differs by 15% from the original.")},
        {1000000, 1107000, QStringLiteral("File size differs by 10% from the original.")},
        {1000000, 0, QStringLiteral("File size differs by 100% from the original.")},
        // A recorded size of 0 (or less) cannot be a base for a percentage: no comparison.
        {0, 5000, std::nullopt},
        {0, 0, std::nullopt},
        {-10, 5000, std::nullopt},
        // Extreme sizes still give a whole number, never an overflowed one.
        {1, std::numeric_limits<qint64>::max(), QStringLiteral("File size differs by 922337203685477580800% from the original.")},
    };
    // The huge case's digits are what a double gives for the difference times 100. The percentage
    // is therefore computed in floating point and does not wrap.
    for (const Case& c : cases)
        EXPECT_EQ(VideoRelinkCheck::sizeIssue(c.recorded, c.actual), c.issue) << c.recorded << " " << c.actual;
}

TEST(VideoRelinkCheckTest, DurationIssueTable)
{
    struct Case { double recorded, actual; std::optional<QString> issue; };
    // A difference of 5 s (also 5%) passes, while 5.1 s fails. Durations are written in hours,
    // minutes and seconds with zero parts left out: 3723 s is 1h 2m 3s and 60 s is 1m. A NaN
    // actual gives no issue, while infinity is reported as inf seconds.
    const Case cases[] = {
        {100.0, 105.0, std::nullopt},
        {100.0, 95.0, std::nullopt},
        {100.0, 105.1, QStringLiteral("Video duration (1m 45s) differs from the original (1m 40s).")},
        {3723.0, 60.0, QStringLiteral("Video duration (1m) differs from the original (1h 2m 3s).")},
        {100.0, std::nan(""), std::nullopt},
        {100.0, std::numeric_limits<double>::infinity(),
         QStringLiteral("Video duration (inf seconds) differs from the original (1m 40s).")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoRelinkCheck::durationIssue(c.recorded, c.actual), c.issue) << c.recorded << " " << c.actual;
}

TEST(VideoRelinkCheckTest, RecordedValuesOnlyFromNumbersOfTheRightShape)
{
    struct Case { QJsonObject object; std::optional<qint64> size; std::optional<double> duration; };
    // Only JSON numbers count: strings are ignored. fileSize must also be a whole number of usable
    // size, so 1000.5 and 1e30 give no size.
    const Case cases[] = {
        {{{"fileSize", 1000}, {"duration", 12.5}}, 1000, 12.5},
        {{{"fileSize", "1000"}, {"duration", "12.5"}}, std::nullopt, std::nullopt},
        {{{"fileSize", 1000.5}}, std::nullopt, std::nullopt},
        {{{"fileSize", 1e30}}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto recorded = VideoRelinkCheck::recordedValues(c.object);
        EXPECT_EQ(recorded.fileSize, c.size) << QJsonDocument(c.object).toJson().constData();
        EXPECT_EQ(recorded.duration, c.duration) << QJsonDocument(c.object).toJson().constData();
    }
}

TEST(VideoRelinkCheckTest, BothIssuesMakeOneWarningMessage)
{
    // Recorded 1000000 bytes and 100 s against 850000 bytes and 105.1 s: both issues become
    // bullets under one header, followed by the note on proceeding.
    const QStringList issues = VideoRelinkCheck::issues({1000000, 100.0}, 850000, {}, 105.1);
    EXPECT_EQ(VideoRelinkCheck::issuesMessage(issues),
              QStringLiteral("Potential issues detected:\n• File size differs by 15% from the original.\n• Video duration "
                             "(1m 45s) differs from the original (1m 40s).\n\nYou can still proceed, but this might not "
                             "be the same video as the original."));
    // When the size could not be read, its error text replaces the size comparison. With no
    // recorded duration, the duration is not compared.
    EXPECT_EQ(VideoRelinkCheck::issues({1000, std::nullopt}, std::nullopt, QStringLiteral("no size"), 1.0),
              QStringList{QStringLiteral("Could not compare file sizes: no size")});
}

class VideoRelinkModelTest : public ::testing::Test {
public:
    // Builds a Lecture folder without metadata.json, a 1000-byte file to pick, and a probe that
    // matches it exactly: 1000 bytes, 100 s, with video.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath(QStringLiteral("Lecture"));
        project.name = QStringLiteral("Lecture");
        // The recorded path points nowhere, as for a moved video.
        project.videoPath = QStringLiteral("/gone/lecture.mp4");
        newVideo = root.filePath(QStringLiteral("found.mp4"));
        QFile file(newVideo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'x'));
        probe.ok = true;
        probe.hasVideo = true;
        probe.fileSize = 1000;
        probe.duration = 100.0;
    }

    std::unique_ptr<VideoRelinkModel> makeModel()
    {
        VideoRelinkModel::Dependencies deps;
        deps.projectFolder = [this](const QString& name) { return root.filePath(name); };
        // Every probe passes through the gate, so a test can hold it on the worker and see which
        // thread called it.
        deps.probe = [this](const QString&) {
            gate.pass();
            return probe;
        };
        deps.createBookmark = [this](const QString& path, QString* error) -> std::optional<QByteArray> {
            // Latches true if any bookmark is made on the GUI thread. It is atomic because the
            // call can come from a worker.
            bookmarkOnGuiThread = bookmarkOnGuiThread || QThread::currentThread() == qApp->thread();
            if (!bookmarkWorks) {
                *error = QStringLiteral("no bookmark for you");
                return std::nullopt;
            }
            // The bookmark bytes carry the path, so the saved base64 can be checked exactly.
            return QByteArray("bookmark:") + path.toUtf8();
        };
        // Counted so tests can check that every start is matched by a stop.
        deps.startAccessing = [this](const QString&) { ++accessStarts; return true; };
        deps.stopAccessing = [this](const QString&) { ++accessStops; };
        deps.reloadProjects = [this] { ++reloads; };
        deps.runInBackground = runInBackground;
        return std::make_unique<VideoRelinkModel>(project, deps);
    }

    // Picks a file and waits for the check's verdict.
    void pick(VideoRelinkModel& model, const QString& path)
    {
        model.handleFileSelection({path});
        ASSERT_TRUE(waitUntil([&] { return !model.isChecking(); }));
    }

    void writeMetadata(const QByteArray& bytes)
    {
        QFile file(metadataPath());
        // Truncates, so a shorter write does not leave the tail of an earlier one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void writeMetadata(const QJsonObject& object) { writeMetadata(QJsonDocument(object).toJson()); }
    QString metadataPath() const { return root.filePath(QStringLiteral("Lecture/metadata.json")); }
    QByteArray metadataBytes() const
    {
        QFile file(metadataPath());
        // Returns an empty array when the file is missing, so before and after can be compared
        // even without a file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir root;
    ProjectManager::Project project;
    QString newVideo;
    MediaProbe::Result probe;
    bool bookmarkWorks = true;
    std::atomic_bool bookmarkOnGuiThread = false;
    int accessStarts = 0, accessStops = 0, reloads = 0;
    ProbeGate gate;
    std::function<void(std::function<void()>)> runInBackground; // the model's default when empty
};

using Status = VideoRelinkModel::ValidationStatus;

TEST_F(VideoRelinkModelTest, CheckVerdicts)
{
    struct Case {
        const char* name;
        std::function<void(VideoRelinkModelTest&)> arrange;
        QString path; // empty: the new video
        Status status;
        QString messageStart;
    };
    // Worked verdicts: recorded 1050 bytes and 103 s against 1000 bytes and 100 s are within 10%
    // and 5 s, so the file is valid. Recorded 2000 and 200 s give 50% and a duration issue, which
    // is a warning. A recorded size of 0 is not compared. Missing or unreadable metadata only
    // warns, while a missing file or one without video is invalid.
    const Case cases[] = {
        {"missing file", [](VideoRelinkModelTest&) {}, QStringLiteral("/nowhere/x.mp4"), Status::invalid,
         QStringLiteral("File does not exist or is not accessible.")},
        {"audio only", [](VideoRelinkModelTest& t) { t.probe.hasVideo = false; }, {}, Status::invalid,
         QStringLiteral("Selected file does not contain video tracks.")},
        {"no metadata", [](VideoRelinkModelTest&) {}, {}, Status::warning, QStringLiteral("Original video metadata not found.")},
        {"unparsable metadata", [](VideoRelinkModelTest& t) { t.writeMetadata(QByteArray("{oops")); }, {}, Status::warning,
         QStringLiteral("Could not compare with original video metadata.")},
        {"not an object", [](VideoRelinkModelTest& t) { t.writeMetadata(QByteArray("[1, 2]")); }, {}, Status::warning,
         QStringLiteral("Could not compare with original video metadata.")},
        {"empty object", [](VideoRelinkModelTest& t) { t.writeMetadata(QJsonObject{}); }, {}, Status::valid,
         QStringLiteral("File validation successful. This appears to be the correct video.")},
        {"matching", [](VideoRelinkModelTest& t) { t.writeMetadata(QJsonObject{{"fileSize", 1050}, {"duration", 103.0}}); },
         {}, Status::valid, QStringLiteral("File validation successful.")},
        {"recorded size 0", [](VideoRelinkModelTest& t) { t.writeMetadata(QJsonObject{{"fileSize", 0}}); }, {}, Status::valid,
         QStringLiteral("File validation successful.")},
        {"both differ", [](VideoRelinkModelTest& t) { t.writeMetadata(QJsonObject{{"fileSize", 2000}, {"duration", 200.0}}); },
         {}, Status::warning, QStringLiteral("Potential issues detected:\n• File size differs by 50% from the original.\n• Video duration (1m 40s)")},
    };
    for (const Case& c : cases) {
        // Each case starts from no metadata.json and a probe with video, since arrange may change
        // both.
        QFile::remove(metadataPath());
        probe.hasVideo = true;
        c.arrange(*this);
        auto model = makeModel();
        pick(*model, c.path.isEmpty() ? newVideo : c.path);
        EXPECT_EQ(model->validationStatus(), c.status) << c.name;
        EXPECT_TRUE(model->validationMessage().startsWith(c.messageStart)) << c.name << ": " << model->validationMessage().toStdString();
        // Warnings still allow relinking; only an invalid verdict blocks it.
        EXPECT_EQ(model->canRelink(), c.status != Status::invalid) << c.name;
    }
    // Each check had ended its access to the picked file by the time its verdict was in.
    EXPECT_EQ(accessStarts, accessStops);
}

TEST_F(VideoRelinkModelTest, PickerErrorsAndEmptyPicks)
{
    auto model = makeModel();
    // An empty pick with no error changes nothing.
    model->handleFileSelection({});
    EXPECT_FALSE(model->hasSelection());
    EXPECT_EQ(model->validationStatus(), Status::pending);

    writeMetadata(QJsonObject{});
    pick(*model, newVideo);
    ASSERT_TRUE(model->canRelink());
    // A picker error keeps the previously picked path but turns the verdict invalid and blocks
    // relinking.
    model->handleFileSelection({}, QStringLiteral("denied"));
    EXPECT_EQ(model->selectedPath(), newVideo);
    EXPECT_EQ(model->validationStatus(), Status::invalid);
    EXPECT_EQ(model->validationMessage(), QStringLiteral("Error selecting file: denied"));
    EXPECT_FALSE(model->canRelink());
    EXPECT_EQ(VideoRelinkModel::statusSymbol(model->validationStatus()), QStringLiteral("xmark.circle.fill"));
}

TEST_F(VideoRelinkModelTest, RelinkRecordsTheNewFileAndKeepsEveryOtherKey)
{
    const QJsonObject original{{"projectName", "Lecture"}, {"createdAt", "2026-01-01T00:00:00Z"}, {"selectedAudioTrack", 1},
                               {"someFutureKey", QJsonArray{1, 2}}, {"videoPath", "/gone/lecture.mp4"}, {"duration", 90.0}};
    writeMetadata(original);
    auto model = makeModel();
    QSignalSpy succeeded(model.get(), &VideoRelinkModel::succeeded);
    QSignalSpy cancelled(model.get(), &VideoRelinkModel::cancelled);
    pick(*model, newVideo);

    // Relinking is reported as in progress at once, before its worker is done.
    model->relinkVideo(newVideo);
    EXPECT_TRUE(model->isProcessing());
    ASSERT_TRUE(waitUntil([&] { return succeeded.count() == 1; }));

    // Only videoPath, bookmarkData, fileSize and duration change. fileSize and duration come from
    // the probe, replacing the recorded 90 s.
    QJsonObject expected = original;
    expected.insert(QStringLiteral("videoPath"), newVideo);
    expected.insert(QStringLiteral("bookmarkData"), QString::fromLatin1((QByteArray("bookmark:") + newVideo.toUtf8()).toBase64()));
    expected.insert(QStringLiteral("fileSize"), 1000);
    expected.insert(QStringLiteral("duration"), 100.0);
    EXPECT_EQ(QJsonDocument::fromJson(metadataBytes()).object(), expected);
    // Written indented, like the player's own saves.
    EXPECT_TRUE(metadataBytes().contains("\n    \""));
    EXPECT_FALSE(model->isProcessing());
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(cancelled.count(), 0);
    EXPECT_EQ(accessStarts, accessStops);
    QCoreApplication::processEvents();
    // Processing events after the wait must not bring a second succeeded signal.
    EXPECT_EQ(succeeded.count(), 1);
}

TEST_F(VideoRelinkModelTest, AnUnknownDurationKeepsTheRecordedOneAndAnUnreadableSizeIsZero)
{
    writeMetadata(QJsonObject{{"duration", 90.0}, {"fileSize", 5}});
    // No probed duration, and an unreadable size of -1.
    probe.duration.reset();
    probe.fileSize = -1;
    auto model = makeModel();
    QSignalSpy succeeded(model.get(), &VideoRelinkModel::succeeded);
    model->relinkVideo(newVideo);
    ASSERT_TRUE(waitUntil([&] { return succeeded.count() == 1; }));
    const QJsonObject after = QJsonDocument::fromJson(metadataBytes()).object();
    EXPECT_EQ(after.value(QStringLiteral("duration")).toDouble(), 90.0);
    // The recorded 90 s is kept, and the -1 size is saved as 0 rather than the recorded 5.
    EXPECT_EQ(after.value(QStringLiteral("fileSize")).toInteger(), 0);
}

TEST_F(VideoRelinkModelTest, FailuresLeaveTheFileAsItWasAndSaySo)
{
    struct Case {
        const char* name;
        std::function<void(VideoRelinkModelTest&)> arrange;
        QString message;
    };
    // The first two cases fail with the reason in the message. The last two are checked only for
    // the common prefix.
    const Case cases[] = {
        {"no metadata", [](VideoRelinkModelTest&) {},
         QStringLiteral("Error relinking file: Metadata file not found")},
        {"bookmark fails", [](VideoRelinkModelTest& t) { t.writeMetadata(QByteArray("{\"videoPath\": \"/gone\"}")); t.bookmarkWorks = false; },
         QStringLiteral("Error relinking file: no bookmark for you")},
        {"unparsable", [](VideoRelinkModelTest& t) { t.writeMetadata(QByteArray("{\"videoPath\": broken")); }, {}},
        {"not an object", [](VideoRelinkModelTest& t) { t.writeMetadata(QByteArray("[\"videoPath\"]")); }, {}},
    };
    for (const Case& c : cases) {
        QFile::remove(metadataPath());
        // Reset because the bookmark-failure case turns it off.
        bookmarkWorks = true;
        c.arrange(*this);
        const QByteArray before = metadataBytes();
        auto model = makeModel();
        QSignalSpy succeeded(model.get(), &VideoRelinkModel::succeeded);
        model->relinkVideo(newVideo);
        ASSERT_TRUE(waitUntil([&] { return !model->isProcessing(); })) << c.name;
        EXPECT_EQ(model->validationStatus(), Status::invalid) << c.name;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(model->validationMessage(), c.message) << c.name;
        }
        EXPECT_TRUE(model->validationMessage().startsWith(QStringLiteral("Error relinking file: "))) << c.name;
        // Whatever failed, metadata.json keeps its earlier bytes, and a missing file is not
        // created.
        EXPECT_EQ(metadataBytes(), before) << c.name;
        EXPECT_FALSE(QFile::exists(metadataPath()) && before.isEmpty()) << c.name << ": no file is created";
        EXPECT_EQ(succeeded.count(), 0) << c.name;
        EXPECT_EQ(reloads, 0) << c.name;
    }
}

// The picked file is read on a worker: while the probe waits on a slow disk, the sheet shows the
// check under way and relinking waits for its verdict; access to the file is held until then.
TEST_F(VideoRelinkModelTest, TheCheckReadsTheFileOffTheGuiThreadAndShowsItIsChecking)
{
    writeMetadata(QJsonObject{{"fileSize", 1000}, {"duration", 100.0}});
    auto model = makeModel();
    // Holds the probe on its worker so the in-between state can be checked.
    gate.hold();
    model->handleFileSelection({newVideo});
    EXPECT_TRUE(model->isChecking());
    EXPECT_EQ(model->validationStatus(), Status::pending);
    EXPECT_EQ(model->validationMessage(), QStringLiteral("Validating file..."));
    EXPECT_FALSE(model->canRelink());
    ASSERT_TRUE(gate.waitForWaiting(1));
    EXPECT_EQ(accessStops, 0) << "access ended before the file was read";

    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !model->isChecking(); }));
    // The probe ran on a worker, never on the GUI thread.
    EXPECT_FALSE(gate.calledOn(qApp->thread()));
    EXPECT_EQ(model->validationStatus(), Status::valid);
    EXPECT_TRUE(model->canRelink());
    EXPECT_EQ(accessStarts, 1);
    // One access for the one check, ended once the file had been read.
    EXPECT_EQ(accessStops, 1);
}

// A second pick while the first is still checked: the first answer, arriving last, is dropped.
TEST_F(VideoRelinkModelTest, ALaterPickReplacesTheCheckStillRunning)
{
    writeMetadata(QJsonObject{});
    auto model = makeModel();
    gate.hold();
    model->handleFileSelection({newVideo});
    ASSERT_TRUE(gate.waitForWaiting(1));
    model->handleFileSelection({QStringLiteral("/nowhere/else.mp4")}); // answered without a probe
    ASSERT_TRUE(waitUntil([&] { return !model->isChecking(); }));
    // The second pick's verdict arrives first, without waiting for the held probe.
    EXPECT_EQ(model->validationStatus(), Status::invalid);

    gate.release();
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 0; }));
    // Gives the released first check time to finish and its answer time to arrive. If that answer
    // were applied, the checks below would see it.
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->selectedPath(), QStringLiteral("/nowhere/else.mp4"));
    EXPECT_EQ(model->validationStatus(), Status::invalid);
    EXPECT_EQ(model->validationMessage(), QStringLiteral("File does not exist or is not accessible."));
    // The dropped check still ended its access to the file.
    EXPECT_EQ(accessStarts, accessStops);
}

TEST_F(VideoRelinkModelTest, RelinkReadsTheFileOffTheGuiThread)
{
    writeMetadata(QJsonObject{{"videoPath", "/gone/lecture.mp4"}});
    auto model = makeModel();
    QSignalSpy succeeded(model.get(), &VideoRelinkModel::succeeded);
    gate.hold();
    model->relinkVideo(newVideo);
    EXPECT_TRUE(model->isProcessing());
    ASSERT_TRUE(gate.waitForWaiting(1));
    // No reload happens while the file is still being read.
    EXPECT_EQ(reloads, 0);
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return succeeded.count() == 1; }));
    EXPECT_FALSE(gate.calledOn(qApp->thread()));
    // The bookmark was also made off the GUI thread.
    EXPECT_FALSE(bookmarkOnGuiThread);
    EXPECT_FALSE(model->isProcessing());
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(accessStarts, accessStops);
}

// "Cancel" stays enabled while the relink runs and answers at once. A cancel that comes before
// the new file is written stops the write: the file stays as it was and the sheet ends cancelled.
// One that comes after the write still reloads the list and ends relinked: the outcome the caller
// gets always matches metadata.json.
TEST_F(VideoRelinkModelTest, ACancelWhileProcessingEndsAsTheFileOnDiskSays)
{
    struct Case {
        const char* name;
        bool cancelBeforeWrite;
    };
    const Case cases[] = {{"cancel before the write", true}, {"cancel after the write", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeMetadata(QJsonObject{{"videoPath", "/gone/lecture.mp4"}, {"projectName", "Lecture"}});
        const QByteArray before = metadataBytes();
        // Reset per case, since both cases share the counter.
        reloads = 0;

        // The relink's worker runs on a thread of the test's own, so the test knows when it has ended.
        std::function<void()> work;
        // Keeps the work instead of running it, so the test decides when and on which thread it
        // runs.
        runInBackground = [&work](std::function<void()> handed) { work = std::move(handed); };
        auto model = makeModel();
        QSignalSpy succeeded(model.get(), &VideoRelinkModel::succeeded);
        QSignalSpy cancelled(model.get(), &VideoRelinkModel::cancelled);

        model->relinkVideo(newVideo);
        ASSERT_TRUE(work);
        ASSERT_TRUE(model->isProcessing());
        if (c.cancelBeforeWrite) {
            // The worker waits while reading the file; the user cancels meanwhile.
            gate.hold();
            std::thread worker(work);
            EXPECT_TRUE(gate.waitForWaiting(1));
            // Cancelled while the probe is held, before anything is written.
            model->cancel();
            EXPECT_EQ(cancelled.count(), 1) << "the cancel did not answer at once";
            EXPECT_FALSE(model->isProcessing());
            gate.release();
            // The worker, released after the cancel, must not write the file.
            worker.join();
        } else {
            // The worker has written the file; its answer has not reached the GUI thread yet.
            std::thread worker(work);
            worker.join();
            ASSERT_NE(metadataBytes(), before);
            // The file is already written, so the cancel cannot undo it and the outcome must be
            // relinked.
            model->cancel();
        }
        ASSERT_TRUE(waitUntil([&] { return succeeded.count() + cancelled.count() > 0 && !model->isProcessing(); }));
        // Delivers any answer still queued, so a late signal would show in the counts below.
        QCoreApplication::processEvents();

        const QJsonObject onDisk = QJsonDocument::fromJson(metadataBytes()).object();
        // The outcome is judged from what is on disk, and the signals must agree with it.
        const bool written = onDisk.value(QStringLiteral("videoPath")).toString() == newVideo;
        EXPECT_EQ(written, !c.cancelBeforeWrite);
        if (!written) {
            EXPECT_EQ(metadataBytes(), before);
        }
        EXPECT_EQ(succeeded.count(), written ? 1 : 0);
        EXPECT_EQ(cancelled.count(), written ? 0 : 1);
        // Either way the model ends with an outcome and has ended its access to the file.
        EXPECT_TRUE(model->hasOutcome());
        EXPECT_EQ(reloads, written ? 1 : 0);
        EXPECT_EQ(accessStarts, accessStops);
    }
}

} // namespace
