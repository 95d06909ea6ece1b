// The key-moments pane's shaping on a large extraction: ordering 3,000 moments in 100 sections
// and shaping every section as the list draws it (with and without a tag filter), and mapping
// 10,000 shown moments back to export records.
//
// Budgets: shaping all sections for one draw takes under 50 ms; mapping 10,000 moments for an
// export takes under 50 ms.

#include "BestTime.h"
#include "key_moments_ui/KeyMomentShaping.h"
#include "platform/Log.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

using namespace zelvora;

namespace {

// Eight tags. Each row draws two of them independently, so a row can carry the same tag twice.
const QStringList tags{"funny", "technical", "insight", "rage", "milestone", "weird", "tip", "bug"};

// Ids run from 1 to `count`. Each row gets a section drawn uniformly from 0 to `sections` - 1, a
// start in [0, 7200) and a length of 5 s. The rows are returned sorted by start time. Because
// sections are drawn at random, a section may end up with no rows.
QList<KeyMomentRow> makeRows(int count, int sections, std::mt19937& random)
{
    QList<KeyMomentRow> rows;
    rows.reserve(count);
    std::uniform_int_distribution<int> section(0, sections - 1);
    std::uniform_int_distribution<int> tag(0, int(tags.size()) - 1);
    std::uniform_real_distribution<double> start(0.0, 7200.0);
    for (int i = 0; i < count; ++i) {
        KeyMomentRow row;
        row.id = i + 1;
        row.section = QStringLiteral("Section %1").arg(section(random));
        row.startTime = start(random);
        row.endTime = row.startTime + 5;
        row.summary = QStringLiteral("Speaker explains point %1 \"a quoted line number %1\" - with some detail").arg(i);
        // Two tags are joined with ", ". For example, "rage, tip".
        row.internalTags = tags.at(tag(random)) + QStringLiteral(", ") + tags.at(tag(random));
        rows.append(row);
    }
    std::sort(rows.begin(), rows.end(), [](const KeyMomentRow& a, const KeyMomentRow& b) { return a.startTime < b.startTime; });
    return rows;
}

} // namespace

using bench::milliseconds;

int main()
{
    setLogSink([](const QString&) {});
    // The fixed seed gives the same rows on every run. The same generator goes on to make the
    // 10,000-row set and the shuffle.
    std::mt19937 random(7);
    const QList<KeyMomentRow> rows = makeRows(3000, 100, random);
    constexpr double drawBudgetMs = 50.0;
    constexpr double exportBudgetMs = 50.0;

    QStringList sections;
    // Every timing here is the best of `milliseconds`' default five runs.
    const double orderMs = milliseconds([&] { sections = KeyMomentShaping::sectionOrder(rows); });
    QStringList available;
    const double tagsMs = milliseconds([&] { available = KeyMomentShaping::collectAvailableTags(rows); });
    // Shapes every section in `sections` the way one draw would, and returns the total number of
    // moments shown.
    auto drawAll = [&](const QSet<QString>& selected) {
        qsizetype shown = 0;
        for (const QString& title : sections)
            shown += KeyMomentShaping::momentsOfSection(rows, title, selected).size();
        return shown;
    };
    qsizetype allShown = 0;
    qsizetype filteredShown = 0;
    const double allMs = milliseconds([&] { allShown = drawAll({}); });
    const double filteredMs = milliseconds([&] { filteredShown = drawAll({QStringLiteral("funny"), QStringLiteral("bug")}); });

    std::printf("section order: 3000 moments into %lld sections: %.2f ms; tag list (%lld tags): %.2f ms\n",
                static_cast<long long>(sections.size()), orderMs, static_cast<long long>(available.size()), tagsMs);
    std::printf("shaping all sections, no filter: %lld moments: %.1f ms (budget %.0f ms)\n", static_cast<long long>(allShown), allMs, drawBudgetMs);
    std::printf("shaping all sections, tag filter: %lld moments: %.1f ms (budget %.0f ms)\n", static_cast<long long>(filteredShown), filteredMs,
                drawBudgetMs);

    // A fresh set of 10,000 rows is drawn. The moments made from it are shuffled, so their order
    // no longer follows the rows' start-time order.
    const QList<KeyMomentRow> many = makeRows(10000, 100, random);
    QList<VideoKeyMoment> moments;
    moments.reserve(many.size());
    for (const KeyMomentRow& row : many)
        moments.append(KeyMomentShaping::makeVideoKeyMoment(row, row.section));
    std::shuffle(moments.begin(), moments.end(), random);
    qsizetype mapped = 0;
    const double exportMs = milliseconds([&] { mapped = KeyMomentShaping::makeExportableMoments(moments, many).size(); });
    std::printf("export mapping: 10000 moments to %lld records: %.1f ms (budget %.0f ms)\n", static_cast<long long>(mapped), exportMs,
                exportBudgetMs);

    // Only the draw and export times count toward the verdict, and only with the expected counts.
    // There must be 10,000 mapped records and 3,000 moments shown without a filter, one per row.
    // The section-order and tag-list times are only reported.
    const bool ok = allMs < drawBudgetMs && filteredMs < drawBudgetMs && exportMs < exportBudgetMs && mapped == 10000 && allShown == 3000;
    std::printf("verdict: %s\n", ok ? "within budget" : "OVER BUDGET");
    return ok ? 0 : 2;
}
