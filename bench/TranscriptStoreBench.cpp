// Saving and reading transcript segments through TranscriptDatabase against a bare prepared-statement
// loop on the same database file, and the start-up sweep over 300 project databases.
//
// Budget: saving and reading 10k and 100k segments within 1.5x of the bare loop. Each iteration runs
// both contenders, in alternating order, so that a busy machine slows both alike; the verdict compares
// their median times. The program prints one ratio and verdict ("PASS"/"MISS") per case and exits
// non-zero when a measured case misses.

#include "BestTime.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "transcript_store/TranscriptDatabase.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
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

// Per-iteration seconds of each contender, by case name ("read 100000"): the store and the bare
// loop run alternately in the same iteration, so a busy machine slows both alike.
struct Timings {
    std::vector<double> store;
    std::vector<double> bare;
};

std::map<std::string, Timings>& results()
{
    static std::map<std::string, Timings> r;
    return r;
}

double secondsSince(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string caseName(const char* operation, benchmark::State& state)
{
    return std::string(operation) + " " + std::to_string(state.range(0));
}

// Saving the same segments through the store (track 1) and with the bare loop (track 2), in
// turns whose order alternates. The reported time is the store's.
void BM_Save(benchmark::State& state)
{
    const TranscriptSegments segments = makeSegments(int(state.range(0)));
    sqlite3* db = bareConnection();
    Timings& timings = results()[caseName("save", state)];
    bool storeFirst = true;
    for (auto _ : state) {
        double storeSeconds = 0.0;
        auto throughStore = [&] {
            const auto start = std::chrono::steady_clock::now();
            const bool saved = store().saveTranscriptSegments(kProject, 1, segments);
            storeSeconds = secondsSince(start);
            if (!saved)
                state.SkipWithError("the store did not save");
        };
        auto bare = [&] {
            const auto start = std::chrono::steady_clock::now();
            bareSave(db, 2, segments);
            timings.bare.push_back(secondsSince(start));
        };
        if (storeFirst) {
            throughStore();
            bare();
        } else {
            bare();
            throughStore();
        }
        storeFirst = !storeFirst;
        timings.store.push_back(storeSeconds);
        state.SetIterationTime(storeSeconds);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Reading the segments back: through the store with its cache dropped first (so the read goes to
// the file), and with the bare loop. Only the calls are timed; each result is released untimed.
void BM_Read(benchmark::State& state)
{
    const int count = int(state.range(0));
    sqlite3* db = bareConnection();
    store().saveTranscriptSegments(kProject, 1, makeSegments(count));
    bareSave(db, 2, makeSegments(count));
    Timings& timings = results()[caseName("read", state)];
    bool storeFirst = true;
    for (auto _ : state) {
        double storeSeconds = 0.0;
        auto throughStore = [&] {
            environment().clock->advance(10.0); // past the refresh cooldown
            store().resetTranscriptCache(kProject, 1);
            const auto start = std::chrono::steady_clock::now();
            const TranscriptSegments read = store().getTranscriptSegments(kProject, 1);
            storeSeconds = secondsSince(start);
            if (read.size() != count)
                state.SkipWithError("the store read the wrong number of segments");
        };
        auto bare = [&] {
            const auto start = std::chrono::steady_clock::now();
            const TranscriptSegments read = bareRead(db, 2);
            timings.bare.push_back(secondsSince(start));
            if (read.size() != count)
                state.SkipWithError("the bare loop read the wrong number of segments");
        };
        if (storeFirst) {
            throughStore();
            bare();
        } else {
            bare();
            throughStore();
        }
        storeFirst = !storeFirst;
        timings.store.push_back(storeSeconds);
        state.SetIterationTime(storeSeconds);
    }
    state.SetItemsProcessed(state.iterations() * count);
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

BENCHMARK(BM_Save)->Arg(10000)->Iterations(21)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Save)->Arg(100000)->Iterations(7)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Read)->Arg(10000)->Iterations(41)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Read)->Arg(100000)->Iterations(15)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_StartupSweep300Projects)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Budget: the store within 1.5x of the bare loop, compared on the median iteration.
    constexpr double kBudget = 1.5;
    bool ok = true;
    for (const char* name : {"save 10000", "save 100000", "read 10000", "read 100000"}) {
        const auto found = results().find(name);
        if (found == results().end() || found->second.store.empty() || found->second.bare.empty()) {
            std::printf("%-12s: not measured\n", name);
            continue;
        }
        const double store = bench::median(found->second.store);
        const double bare = bench::median(found->second.bare);
        const double ratio = bare > 0.0 ? store / bare : std::numeric_limits<double>::infinity();
        const bool pass = ratio <= kBudget;
        std::printf("%-12s: store %.2fx the bare loop (median %.2f ms vs %.2f ms over %zu runs) %s vs budget %.1fx\n", name,
                    ratio, store * 1000.0, bare * 1000.0, found->second.store.size(), pass ? "PASS" : "MISS", kBudget);
        ok = ok && pass;
    }
    return ok ? 0 : 2;
}
