#pragma once

#include <QFrame>
#include <QList>
#include <QUrl>

#include <functional>

class QMimeData;

namespace zelvora {

// The key-moments pane's import zone: a framed panel that takes files dragged onto it. A drag is
// accepted only when `accepts` answers yes for its files (the same checks as "Browse Files"); the
// zone is outlined while an acceptable drag is over it, and a drop hands the files on.
class ImportDropZone : public QFrame {
    Q_OBJECT
public:
    using FileCheck = std::function<bool(const QList<QUrl>& files)>;

    explicit ImportDropZone(FileCheck accepts, QWidget* parent = nullptr);

    bool isDragOver() const { return m_dragOver; }

signals:
    void filesDropped(const QList<QUrl>& files);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool acceptable(const QMimeData* data) const;
    void setDragOver(bool over);

    FileCheck m_accepts;
    bool m_dragOver = false;
};

} // namespace zelvora
