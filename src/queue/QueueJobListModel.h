#pragma once

#include "queue/QueuedJob.h"

#include <QAbstractListModel>

#include <vector>

namespace zelvora {

class QueueViewModel;

// The rows of the queue panel: for each non-empty section ("Active Jobs", "Completed Jobs",
// "Failed Jobs") a title row and one row per job. Rebuilt at each refresh of the view model; when
// the rows stay the same jobs in the same places, only rows whose shown state changed are
// announced.
class QueueJobListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class RowKind { sectionTitle, job };
    enum class Section { active, completed, failed };
    enum Role {
        RowKindRole = Qt::UserRole + 1,
        SectionRole,
        StatusTextRole,
        StatusKindRole, // int of JobStatus::Kind
        ProgressRole,   // 0...1, clamped
        AgeTextRole,
        JobIdRole,
    };

    QueueJobListModel(QueueViewModel& viewModel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    QueuedJobPtr jobAt(int row) const;
    int rowOf(const QUuid& id) const;
    // Reads the view model's lists and the jobs' states again.
    void refresh();

    static QString sectionTitle(Section section);

private:
    struct Row {
        RowKind kind = RowKind::sectionTitle;
        Section section = Section::active;
        QueuedJobPtr job;
        JobStatus shown; // the status drawn last
        QString age;

        bool sameSlot(const Row& other) const;
    };

    std::vector<Row> buildRows() const;

    QueueViewModel& m_viewModel;
    std::vector<Row> m_rows;
};

} // namespace zelvora
