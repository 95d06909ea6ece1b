/*
 * Exposes a flat list of project items to views, with one role per display field. The list is
 * replaced as a whole through a model reset, and afterwards only durations change in place, each
 * through a dataChanged signal that names the duration role alone.
 */
#include "main_window/ProjectListModel.h"

namespace zelvora {

ProjectListModel::ProjectListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int ProjectListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: any valid parent, meaning a row asking for children, has none.
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant ProjectListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row −1, which itemAt turns into null, giving an empty QVariant.
    const ProjectItem* item = itemAt(index.row());
    if (!item || index.parent().isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return item->name;
    case Qt::ToolTipRole:
        // The tooltip is read from the stored project record rather than the item's name field.
        return item->project.name;
    case DurationRole:
        return item->duration;
    case OwnerRole:
        return item->owner;
    case CreatedRole:
        return item->created;
    case IdRole:
        return item->id;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProjectListModel::roleNames() const
{
    // Qt::DisplayRole and the tooltip role are left out, so views that go by these names see only
    // the five custom roles.
    return {{NameRole, "name"}, {DurationRole, "duration"}, {OwnerRole, "owner"}, {CreatedRole, "created"}, {IdRole, "id"}};
}

void ProjectListModel::setItems(QList<ProjectItem> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

void ProjectListModel::setDuration(int row, const QString& duration)
{
    // Out-of-range rows and unchanged text are ignored, so a repeated answer from the cache causes
    // no repaint.
    if (row < 0 || row >= m_items.size() || m_items[row].duration == duration)
        return;
    m_items[row].duration = duration;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {DurationRole});
}

const ProjectItem* ProjectListModel::itemAt(int row) const
{
    if (row < 0 || row >= m_items.size())
        return nullptr;
    return &m_items[row];
}

} // namespace zelvora
