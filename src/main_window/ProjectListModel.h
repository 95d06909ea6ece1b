#pragma once

#include "main_window/ProjectItem.h"

#include <QAbstractListModel>
#include <QList>

namespace zelvora {

// The rows of the projects table, one ProjectItem each, in the project list's order.
class ProjectListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        DurationRole,
        OwnerRole,
        CreatedRole,
        IdRole,
    };

    explicit ProjectListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setItems(QList<ProjectItem> items);
    // A row's duration text changed: that row alone is redrawn.
    void setDuration(int row, const QString& duration);
    const QList<ProjectItem>& items() const { return m_items; }
    const ProjectItem* itemAt(int row) const;

private:
    QList<ProjectItem> m_items;
};

} // namespace zelvora
