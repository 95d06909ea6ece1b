#include "app/WidgetAlertPresenter.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zelvora;

namespace {

struct SeenAlert {
    QStringList labelTexts;
    QList<Qt::TextFormat> formats;
};

// Answers the next message box with the button of the given title, noting what it showed.
void answerNextAlert(const QString& button, SeenAlert& seen)
{
    QTimer::singleShot(0, [button, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            seen.labelTexts.append(label->text());
            seen.formats.append(label->textFormat());
        }
        for (QAbstractButton* candidate : box->buttons()) {
            if (candidate->text() == button)
                candidate->click();
        }
    });
}

} // namespace

TEST(WidgetAlertPresenterTest, ShowsOutsideTextPlainAndReportsTheChosenButton)
{
    QWidget window;
    window.show();
    WidgetAlertPresenter alerts(&window);

    AlertSpec alert;
    alert.style = AlertSpec::Style::warning;
    alert.messageText = QStringLiteral("Update Error!");
    alert.informativeText = QStringLiteral("An error occurred while checking for updates: <b>bad</b> <a href=\"x\">feed</a>");
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};

    SeenAlert seen;
    answerNextAlert(QStringLiteral("Cancel"), seen);
    EXPECT_EQ(alerts.runModal(alert), 1);
    ASSERT_TRUE(seen.labelTexts.contains(alert.informativeText));
    for (int i = 0; i < seen.labelTexts.size(); ++i)
        EXPECT_EQ(seen.formats.at(i), Qt::PlainText) << seen.labelTexts.at(i).toStdString();

    SeenAlert first;
    answerNextAlert(QStringLiteral("Delete"), first);
    EXPECT_EQ(alerts.runModal(alert), 0);
}
