/*
 * Flattens the view model's sections into a single list of rows. For each section that has
 * filtered moments, it adds a header row, followed by the moments when the section is expanded.
 * Any of four view-model signals rebuilds the whole list under a model reset, so views query every
 * row again and persistent indexes become invalid. data() answers the roles that KeyMomentDelegate
 * paints from.
 */
#include "key_moments_ui/KeyMomentListModel.h"

#include "key_moments_ui/KeyMomentsViewModel.h"

namespace zelvora {

KeyMomentListModel::KeyMomentListModel(KeyMomentsViewModel* viewModel, QObject* parent)
    : QAbstractListModel(parent)
    , m_viewModel(viewModel)
{
    for (auto signal : {&KeyMomentsViewModel::keyMomentsChanged, &KeyMomentsViewModel::sectionsChanged,
                        &KeyMomentsViewModel::expandedSectionsChanged, &KeyMomentsViewModel::selectedTagsChanged})
        connect(viewModel, signal, this, &KeyMomentListModel::rebuild);
    // Fills the rows now so the model is complete before any signal fires.
    rebuild();
}

void KeyMomentListModel::rebuild()
{
    beginResetModel();
    m_rows.clear();
    if (m_viewModel) {
        const QSet<QString> expanded = m_viewModel->expandedSections();
        for (const QString& title : m_viewModel->sections()) {
            const QList<VideoKeyMoment> moments = m_viewModel->filteredMoments(title);
            // A section whose filter leaves nothing gets no header at all.
            if (moments.isEmpty())
                continue;
            Row header;
            header.header = true;
            header.section = title;
            // The filtered count, which the header shows even when the section is collapsed.
            header.count = int(moments.size());
            header.expanded = expanded.contains(title);
            m_rows.append(header);
            if (!header.expanded)
                continue;
            for (const VideoKeyMoment& moment : moments) {
                Row row;
                row.section = title;
                row.moment = moment;
                m_rows.append(row);
            }
        }
    }
    endResetModel();
}

int KeyMomentListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant KeyMomentListModel::data(const QModelIndex& index, int role) const
{
    // A stale row past the end yields an empty variant.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case IsHeaderRole:
        return row.header;
    case SectionRole:
        return row.section;
    case CountRole:
        return row.count;
    case ExpandedRole:
        return row.expanded;
    case Qt::DisplayRole:
        return row.header ? row.section : row.moment.summary;
    case Qt::ToolTipRole:
        // Header rows have no tooltip.
        return row.header ? QVariant() : QVariant(row.moment.formattedTime());
    case TimeTextRole:
        return row.moment.formattedTime();
    case StartTimeRole:
        return row.moment.startTime;
    case SummaryRole:
        return row.moment.summary;
    case QuoteRole:
        return row.moment.quote.value_or(QString());
    case FirstTagRole:
        // Only the first tag is returned, and an empty string when there is none, which the
        // delegate treats as no pill.
        return row.moment.tags.isEmpty() ? QString() : row.moment.tags.first();
    case MomentIdRole:
        return row.moment.id;
    default:
        return {};
    }
}

int KeyMomentListModel::rowOfMoment(qint64 id) const
{
    // Linear scan; the result is -1 when the moment has no row, because it is filtered out or its
    // section is collapsed.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!m_rows.at(i).header && m_rows.at(i).moment.id == id)
            return i;
    }
    return -1;
}

std::optional<qint64> KeyMomentListModel::firstDisplayedMoment() const
{
    // The first moment row in display order; nullopt when every section is collapsed or the list
    // is empty.
    for (const Row& row : m_rows) {
        if (!row.header)
            return row.moment.id;
    }
    return std::nullopt;
}

} // namespace zelvora
