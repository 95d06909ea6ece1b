#pragma once

#include <QColor>
#include <QObject>

class QLabel;
class QPalette;

namespace zelvora {

// The colour of secondary texts (captions, paths, hints): between the window's text and its
// background, toned down yet readable on any palette, light or dark (4.5:1 at least against the
// window). A label made secondary follows its window's palette when that changes.
class SecondaryText : public QObject {
    Q_OBJECT
public:
    static QColor color(const QPalette& palette);
    static void apply(QLabel* label);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    static void follow(QLabel* label);
};

} // namespace zelvora
