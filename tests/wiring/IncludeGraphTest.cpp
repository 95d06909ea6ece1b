/*
 * Checks the include structure of the sources under src. Folders are ranked in the order
 * src/CMakeLists.txt adds them, and no file may include a file from a later-ranked folder or reach
 * itself through a chain of includes. buildOrder reads that order, includeGraph maps each file to
 * its includes into those folders, and the two tests walk that map.
 */
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

namespace {

// ZELVORA_SOURCE_DIR comes from the build as a string literal and is joined to "/src" at compile
// time.
const QString sourceDir = QStringLiteral(ZELVORA_SOURCE_DIR "/src");

// The library folders in the order the build links them: each may use the ones before it only.
QStringList buildOrder()
{
    // An unreadable CMakeLists.txt gives an empty order, which the first test's assertion turns
    // into a failure.
    QFile file(sourceDir + QStringLiteral("/CMakeLists.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList order;
    // Only single-word arguments match, so add_subdirectory(foo EXCLUDE_FROM_ALL) is not taken.
    static const QRegularExpression subdirectory(QStringLiteral(R"(^\s*add_subdirectory\((\w+)\))"),
                                                 QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch& match : subdirectory.globalMatch(QString::fromUtf8(file.readAll())))
        order.append(match.captured(1));
    return order;
}

// Every source file (by its path under src) and the files of ours it includes.
QHash<QString, QStringList> includeGraph(const QSet<QString>& folders)
{
    // Group 1 is the included path and group 2 its first folder, e.g. #include
    // "platform/HttpClient.h" gives "platform/HttpClient.h" and "platform"; includes without a
    // slash never match, and other libraries such as gtest/gtest.h are dropped by the folder
    // check.
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*["<](([\w]+)/[^">]+)[">])"),
                                            QRegularExpression::MultilineOption);
    QHash<QString, QStringList> graph;
    QDirIterator it(sourceDir, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Keys are relative to src, e.g. ".../src/wiring/A.h" becomes "wiring/A.h"; each file gets
        // an entry even with no includes.
        QStringList& targets = graph[path.mid(sourceDir.size() + 1)];
        for (const QRegularExpressionMatch& match : include.globalMatch(QString::fromUtf8(file.readAll()))) {
            if (folders.contains(match.captured(2)))
                targets.append(match.captured(1));
        }
    }
    return graph;
}

QString folderOf(const QString& path)
{
    // "wiring/A.h" gives "wiring"; a file directly in src, such as main.cpp, is its own folder.
    return path.contains(QLatin1Char('/')) ? path.section(QLatin1Char('/'), 0, 0) : path;
}

// A folder includes only from itself and the folders linked before it; the composition root
// (main.cpp) comes after them all, so no library includes its wiring.
TEST(IncludeGraphTest, NoLibraryIncludesOneLinkedAfterIt)
{
    const QStringList order = buildOrder();
    ASSERT_TRUE(order.contains(QStringLiteral("platform")) && order.contains(QStringLiteral("wiring")))
        << "the build order was not found in src/CMakeLists.txt";
    QHash<QString, int> rank;
    for (int i = 0; i < order.size(); ++i)
        rank.insert(order[i], i);
    // main.cpp ranks after every folder, so it may include any of them.
    rank.insert(QStringLiteral("main.cpp"), int(order.size()));

    const QHash<QString, QStringList> graph = includeGraph(QSet<QString>(order.cbegin(), order.cend()));
    ASSERT_TRUE(graph.contains(QStringLiteral("main.cpp")));
    QStringList upward;
    for (auto it = graph.cbegin(); it != graph.cend(); ++it) {
        const QString from = folderOf(it.key());
        // Files in folders not listed in the build are not checked.
        if (!rank.contains(from))
            continue;
        for (const QString& target : it.value()) {
            // With platform at rank 0 and wiring after it, a platform file including a wiring
            // header counts as upward.
            if (rank.value(folderOf(target)) > rank.value(from))
                upward.append(it.key() + QStringLiteral(" -> ") + target);
        }
    }
    EXPECT_TRUE(upward.isEmpty()) << upward.join(QLatin1Char('\n')).toStdString();
}

TEST(IncludeGraphTest, NoFileIncludesItselfThroughOthers)
{
    const QStringList order = buildOrder();
    const QHash<QString, QStringList> graph = includeGraph(QSet<QString>(order.cbegin(), order.cend()));
    // A depth-first walk: open marks files on the current path, and reaching an open file again
    // closes a cycle.
    enum class State { unseen, open, done };
    QHash<QString, State> state;
    QStringList path;
    QStringList cycles;
    std::function<void(const QString&)> visit = [&](const QString& file) {
        state[file] = State::open;
        path.append(file);
        for (const QString& target : graph.value(file)) {
            const State seen = state.value(target, State::unseen);
            // The cycle is the part of the path from the target's place onward, e.g. a -> b -> a.
            if (seen == State::open)
                cycles.append(path.mid(path.indexOf(target)).join(QStringLiteral(" -> ")) + QStringLiteral(" -> ") + target);
            else if (seen == State::unseen)
                visit(target);
        }
        // Popping and marking done keeps the path equal to the set of open files.
        path.removeLast();
        state[file] = State::done;
    };
    for (auto it = graph.cbegin(); it != graph.cend(); ++it) {
        if (state.value(it.key(), State::unseen) == State::unseen)
            visit(it.key());
    }
    EXPECT_TRUE(cycles.isEmpty()) << cycles.join(QLatin1Char('\n')).toStdString();
}

} // namespace
