/*
 * Keeps a flat list of rows built from QueueViewModel. refresh runs on each of the view model's
 * three change signals and rebuilds the rows. When the slot layout differs it resets the model;
 * otherwise it emits dataChanged only for rows whose shown status or age text changed. Each row
 * keeps copies of the status and age as read at build time, and data answers from those copies, so
 * a view sees a change only after refresh has run.
 */
#include "queue/QueueJobListModel.h"

#include "queue/QueueViewModel.h"

namespace zelvora {

QueueJobListModel::QueueJobListModel(QueueViewModel& viewModel, QObject* parent)
    : QAbstractListModel(parent)
    , m_viewModel(viewModel)
{
    connect(&m_viewModel, &QueueViewModel::refreshed, this, &QueueJobListModel::refresh);
    connect(&m_viewModel, &QueueViewModel::allJobsChanged, this, &QueueJobListModel::refresh);
    connect(&m_viewModel, &QueueViewModel::activeJobsChanged, this, &QueueJobListModel::refresh);
    // Built once here so a view attached before any signal fires already sees the current rows.
    m_rows = buildRows();
}

QString QueueJobListModel::sectionTitle(Section section)
{
    switch (section) {
    case Section::active:
        return QStringLiteral("Active Jobs");
    case Section::completed:
        return QStringLiteral("Completed Jobs");
    case Section::failed:
        return QStringLiteral("Failed Jobs");
    }
    return {};
}

// Two rows share a slot when their kind, section and job id all match. Title rows have no job and
// compare as null ids, so the title rows of one section always match.
bool QueueJobListModel::Row::sameSlot(const Row& other) const
{
    return kind == other.kind && section == other.section && (job ? job->id : QUuid()) == (other.job ? other.job->id : QUuid());
}

std::vector<QueueJobListModel::Row> QueueJobListModel::buildRows() const
{
    // Read once per build, so every age text in one refresh is measured from the same instant.
    const QDateTime now = m_viewModel.now();
    std::vector<Row> rows;
    auto addSection = [&](Section section, const QList<QueuedJobPtr>& jobs) {
        // An empty section gets no title row at all.
        if (jobs.isEmpty())
            return;
        rows.push_back(Row{RowKind::sectionTitle, section, nullptr, {}, {}});
        for (const QueuedJobPtr& job : jobs)
            rows.push_back(Row{RowKind::job, section, job, job->status(), QueueViewModel::ageText(job->createdAt, now)});
    };
    // Only completed and failed jobs are sorted out of allJobs here, in its order; the active
    // section is taken from the view model's activeJobs list instead.
    QList<QueuedJobPtr> completed;
    QList<QueuedJobPtr> failed;
    for (const QueuedJobPtr& job : m_viewModel.allJobs()) {
        if (job->status().isCompleted())
            completed.append(job);
        else if (job->status().isFailed())
            failed.append(job);
    }
    addSection(Section::active, m_viewModel.activeJobs());
    addSection(Section::completed, completed);
    addSection(Section::failed, failed);
    return rows;
}

void QueueJobListModel::refresh()
{
    std::vector<Row> rows = buildRows();
    // Same layout means the same count with every row in the same slot. For example, a job moving
    // from Active to Completed changes its section, so the model is reset.
    const bool sameLayout = rows.size() == m_rows.size() &&
                            std::equal(rows.begin(), rows.end(), m_rows.begin(),
                                       [](const Row& a, const Row& b) { return a.sameSlot(b); });
    // Any added, removed or moved row resets the whole model; no insert or remove signals are
    // used.
    if (!sameLayout) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows whose shown status and age text compare equal emit nothing, so a view redraws only
        // the rows that changed.
        if (rows[i].shown == m_rows[i].shown && rows[i].age == m_rows[i].age)
            continue;
        m_rows[i] = rows[i];
        const QModelIndex changed = index(static_cast<int>(i));
        emit dataChanged(changed, changed);
    }
}

int QueueJobListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QueuedJobPtr QueueJobListModel::jobAt(int row) const
{
    // Out-of-range rows give nullptr, and so do title rows, whose job is null.
    if (row < 0 || row >= rowCount())
        return nullptr;
    return m_rows[static_cast<std::size_t>(row)].job;
}

// Linear scan over the job rows; returns -1 when no row holds the id.
int QueueJobListModel::rowOf(const QUuid& id) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].job && m_rows[i].job->id == id)
            return static_cast<int>(i);
    }
    return -1;
}

QVariant QueueJobListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index or a row past the end gives an empty QVariant.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case RowKindRole:
        return static_cast<int>(row.kind);
    case SectionRole:
        return static_cast<int>(row.section);
    default:
        break;
    }
    // Besides the kind and section roles, title rows answer only DisplayRole, with the section's
    // title.
    if (row.kind == RowKind::sectionTitle)
        return role == Qt::DisplayRole ? QVariant(sectionTitle(row.section)) : QVariant();
    // The row shows the state read at the last refresh, so a view redraws only when told.
    switch (role) {
    case Qt::DisplayRole:
        return QueueViewModel::jobTitle(*row.job);
    case StatusTextRole:
        return QueueViewModel::statusText(row.shown);
    case StatusKindRole:
        return static_cast<int>(row.shown.kind());
    case ProgressRole:
        return row.shown.clampedProgress();
    case AgeTextRole:
        return row.age;
    case JobIdRole:
        return row.job->id;
    default:
        return {};
    }
}

} // namespace zelvora
