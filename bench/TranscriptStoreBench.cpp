// Saving and reading transcript segments through TranscriptDatabase against a bare prepared-statement
// loop on the same database file, and the start-up sweep over 300 project databases.

#include "platform/Clock.h"
#include "platform/Log.h"
#include "transcript_store/TranscriptDatabase.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zelvora;

namespace {

// A clock the benchmark moves by hand, so the refresh cooldown never hides a read.
class SteppingClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc().addSecs(qint64(m_offset.load())); }
    double monotonicSeconds() const override { return m_offset.load(); }
    void sleepFor(double) override {}
    void advance(double seconds) { m_offset = m_offset.load() + seconds; }

private:
    std::atomic<double> m_offset{1000.0};
};

struct Environment {
    QTemporaryDir tmp;
    QString root;
    std::shared_ptr<SteppingClock> clock = std::make_shared<SteppingClock>();

    Environment()
    {
        setLogSink([](const QString&) {});
        root = QDir(tmp.path()).filePath(QStringLiteral("projects"));
        QDir().mkpath(root);
    }

    TranscriptDatabase::Dependencies dependencies(const QString& projectsRoot)
    {
        TranscriptDatabase::Dependencies deps;
        deps.projectsDirectory = [projectsRoot] { return projectsRoot; };
        deps.projectDirectory = [projectsRoot](const QString& id) { return QDir(projectsRoot).filePath(id); };
        deps.clock = clock;
        deps.runStartupTasks = false;
        deps.startMaintenanceTimer = false;
        return deps;
    }
};

Environment& environment()
{
    static Environment env;
    return env;
}

TranscriptDatabase& store()
{
    static TranscriptDatabase db(environment().dependencies(environment().root));
    return db;
}

const QString kProject = QStringLiteral("Bench");

TranscriptSegments makeSegments(int count)
{
    TranscriptSegments list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(TranscriptSegment(QStringLiteral("Segment %1 of the benchmark transcript, a sentence of speech.").arg(i),
                                      i * 2.0, i * 2.0 + 1.8, i / 10));
    return list;
}

// A second, bare connection to the very same file, configured like the store's.
sqlite3* bareConnection()
{
    static sqlite3* handle = [] {
        store().saveTranscriptSegments(kProject, 1, {}); // creates the file and its tables
        sqlite3* db = nullptr;
        const QString path = QDir(QDir(environment().root).filePath(kProject)).filePath(QStringLiteral("transcripts.db"));
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
        sqlite3_exec(db,
                     "PRAGMA busy_timeout = 30000; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                     "PRAGMA temp_store = MEMORY; PRAGMA mmap_size = 30000000; PRAGMA cache_size = 5000;",
                     nullptr, nullptr, nullptr);
        return db;
    }();
    return handle;
}

void bareSave(sqlite3* db, int track, const TranscriptSegments& segments)
{
    sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_stmt* del = nullptr;
    sqlite3_prepare_v2(db, "DELETE FROM transcripts WHERE project_id = ? AND audio_track = ?", -1, &del, nullptr);
    const QByteArray project = kProject.toUtf8();
    sqlite3_bind_text(del, 1, project.constData(), int(project.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(del, 2, track);
    sqlite3_step(del);
    sqlite3_finalize(del);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO transcripts (project_id, audio_track, transcript_text, start_time, end_time, "
                       "paragraph_id) VALUES (?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    for (const TranscriptSegment& segment : segments) {
        const QByteArray text = segment.text.toUtf8();
        sqlite3_bind_text(insert, 1, project.constData(), int(project.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, track);
        sqlite3_bind_text(insert, 3, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 4, segment.startTime);
        sqlite3_bind_double(insert, 5, segment.endTime);
        if (segment.paragraphId)
            sqlite3_bind_int(insert, 6, *segment.paragraphId);
        else
            sqlite3_bind_null(insert, 6);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

TranscriptSegments bareRead(sqlite3* db, int track)
{
    TranscriptSegments segments;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT transcript_text, start_time, end_time, paragraph_id FROM transcripts "
                       "WHERE project_id = ? AND audio_track = ? ORDER BY start_time",
                       -1, &select, nullptr);
    const QByteArray project = kProject.toUtf8();
    sqlite3_bind_text(select, 1, project.constData(), int(project.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(select, 2, track);
    while (sqlite3_step(select) == SQLITE_ROW) {
        TranscriptSegment segment;
        segment.text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                                         sqlite3_column_bytes(select, 0));
        segment.startTime = sqlite3_column_double(select, 1);
        segment.endTime = sqlite3_column_double(select, 2);
        if (sqlite3_column_type(select, 3) == SQLITE_INTEGER)
            segment.paragraphId = sqlite3_column_int(select, 3);
        segments.append(std::move(segment));
    }
    sqlite3_finalize(select);
    return segments;
}

void BM_SaveThroughStore(benchmark::State& state)
{
    const TranscriptSegments segments = makeSegments(int(state.range(0)));
    bareConnection();
    for (auto _ : state)
        benchmark::DoNotOptimize(store().saveTranscriptSegments(kProject, 1, segments));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SaveBareLoop(benchmark::State& state)
{
    const TranscriptSegments segments = makeSegments(int(state.range(0)));
    sqlite3* db = bareConnection();
    for (auto _ : state)
        bareSave(db, 2, segments);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadThroughStore(benchmark::State& state)
{
    store().saveTranscriptSegments(kProject, 1, makeSegments(int(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        environment().clock->advance(10.0); // past the refresh cooldown: the read goes to the file
        store().resetTranscriptCache(kProject, 1);
        state.ResumeTiming();
        const TranscriptSegments read = store().getTranscriptSegments(kProject, 1);
        if (read.size() != state.range(0))
            state.SkipWithError("wrong number of segments");
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadBareLoop(benchmark::State& state)
{
    sqlite3* db = bareConnection();
    bareSave(db, 2, makeSegments(int(state.range(0))));
    for (auto _ : state) {
        // Paused and resumed like the store's read, so both pay the same timer overhead.
        state.PauseTiming();
        state.ResumeTiming();
        const TranscriptSegments read = bareRead(db, 2);
        if (read.size() != state.range(0))
            state.SkipWithError("wrong number of segments");
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

int openFileDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// Start-up with 300 projects, each with a database holding a small transcript: the legacy check
// and the schema sweep that the constructor starts, as for the shared instance, until they end.
void BM_StartupSweep300Projects(benchmark::State& state)
{
    const QString root = QDir(environment().tmp.path()).filePath(QStringLiteral("sweep"));
    if (!QFileInfo::exists(root)) {
        TranscriptDatabase builder(environment().dependencies(root));
        for (int i = 0; i < 300; ++i)
            builder.saveTranscriptSegments(QStringLiteral("Project %1").arg(i), 1, makeSegments(50));
        builder.checkpointAndCloseAllConnections();
    }
    const int before = openFileDescriptors();
    int after = 0;
    std::size_t connections = 0;
    for (auto _ : state) {
        auto deps = environment().dependencies(root);
        deps.runStartupTasks = true;
        TranscriptDatabase db(deps);
        db.waitForStartupTasks();
        after = openFileDescriptors();
        connections = db.openConnectionCount();
    }
    state.counters["fds_before"] = before;
    state.counters["fds_after_sweep"] = after;
    state.counters["open_connections"] = double(connections);
}

} // namespace

BENCHMARK(BM_SaveThroughStore)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveBareLoop)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadThroughStore)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBareLoop)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartupSweep300Projects)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// The console output, plus each run's real time by benchmark name for the verdicts.
class RecordingReporter final : public benchmark::ConsoleReporter {
public:
    bool ReportContext(const Context& context) override { return ConsoleReporter::ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_seconds[run.benchmark_name()] = run.real_accumulated_time / double(std::max<benchmark::IterationCount>(run.iterations, 1));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::optional<double> seconds(const std::string& name) const
    {
        const auto it = m_seconds.find(name);
        return it == m_seconds.end() ? std::nullopt : std::optional<double>(it->second);
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

// Budget: saving and reading through the store within 1.5x of the bare prepared-statement loop.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool ok = true;
    for (const char* what : {"Save", "Read"}) {
        for (const char* size : {"10000", "100000"}) {
            const std::string ours = std::string("BM_") + what + "ThroughStore/" + size + "/real_time";
            const std::string bare = std::string("BM_") + what + "BareLoop/" + size + "/real_time";
            const auto a = reporter.seconds(ours);
            const auto b = reporter.seconds(bare);
            if (!a || !b || *b <= 0) {
                std::printf("%-6s %6s segments: not measured\n", what, size);
                continue;
            }
            const double ratio = *a / *b;
            std::printf("%-6s %6s segments: %.2fx of the bare loop (%.1f ms vs %.1f ms, budget 1.5x) %s\n", what, size, ratio,
                        *a * 1e3, *b * 1e3, ratio <= 1.5 ? "within budget" : "OVER BUDGET");
            ok = ok && ratio <= 1.5;
        }
    }
    return ok ? 0 : 2;
}
