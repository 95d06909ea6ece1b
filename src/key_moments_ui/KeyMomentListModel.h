#pragma once

#include "key_moments_ui/VideoKeyMoment.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

namespace zelvora {

class KeyMomentsViewModel;

// The key-moments list as one flat list: a header row per shown section (a section whose moments
// the tag filter removes is left out) and, under an open section, one row per moment. Rebuilt
// from the view model whenever its moments, sections, open sections or tag filter change.
class KeyMomentListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IsHeaderRole = Qt::UserRole + 1,
        SectionRole,
        CountRole,
        ExpandedRole,
        TimeTextRole,
        StartTimeRole,
        SummaryRole,
        QuoteRole,
        FirstTagRole,
        MomentIdRole,
    };

    explicit KeyMomentListModel(KeyMomentsViewModel* viewModel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The row of a moment id, or -1.
    int rowOfMoment(qint64 id) const;
    // The first moment of the first open section that shows one (the row to return to).
    std::optional<qint64> firstDisplayedMoment() const;

public slots:
    void rebuild();

private:
    struct Row {
        bool header = false;
        QString section;
        int count = 0;
        bool expanded = false;
        VideoKeyMoment moment;
    };
    QPointer<KeyMomentsViewModel> m_viewModel;
    QList<Row> m_rows;
};

} // namespace zelvora
