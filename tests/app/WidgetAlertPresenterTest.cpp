#include "app/WidgetAlertPresenter.h"

#include "app/DarkAppearance.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QPointer>
#include <QProgressBar>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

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

// A button marked destructive is drawn as a destructive action (its title red, on a light or a dark
// window alike, and readable); the first button stays the default, and the answers keep their
// indexes.
TEST(WidgetAlertPresenterTest, TheDestructiveButtonIsDrawnRedAndTheFirstStaysTheDefault)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark window" : "light window");
        QWidget window;
        if (dark)
            DarkAppearance::apply(&window);
        window.show();
        WidgetAlertPresenter alerts(&window);
        AlertSpec alert;
        alert.style = AlertSpec::Style::warning;
        alert.messageText = QStringLiteral("Oops...we can't find the video file.");
        alert.buttons = {QStringLiteral("Re-Link Video"), QStringLiteral("Delete Project")};
        alert.destructiveButton = 1;
        QColor relinkText, deleteText, deleteFace;
        bool relinkIsDefault = false;
        QMessageBox::ButtonRole deleteRole = QMessageBox::InvalidRole;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* button : box->buttons()) {
                auto* push = qobject_cast<QPushButton*>(button);
                if (button->text() == QStringLiteral("Re-Link Video")) {
                    relinkText = button->palette().color(QPalette::ButtonText);
                    relinkIsDefault = push && push->isDefault();
                } else {
                    deleteText = button->palette().color(QPalette::ButtonText);
                    deleteFace = button->palette().color(QPalette::Button);
                    deleteRole = box->buttonRole(button);
                }
            }
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QStringLiteral("Delete Project"))
                    button->click();
            }
        });
        EXPECT_EQ(alerts.runModal(alert), 1);
        EXPECT_TRUE(relinkIsDefault);
        EXPECT_EQ(deleteRole, QMessageBox::DestructiveRole);
        EXPECT_TRUE(deleteText.hslSaturation() > 150 && (deleteText.hslHue() < 15 || deleteText.hslHue() > 345))
            << deleteText.name().toStdString();
        EXPECT_FALSE(relinkText.hslSaturation() > 150) << "the other button is red too";
        auto luminance = [](const QColor& c) {
            auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
        };
        const double a = luminance(deleteText), b = luminance(deleteFace);
        EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 4.5) << deleteText.name().toStdString() << " on "
                                                                            << deleteFace.name().toStdString();
    }
}

// How an alert ends when the user presses Escape, closes its window or presses Return, for the
// button lists the application shows. Escape and the window's close button answer no button
// (-1) unless the alert has a "Cancel" button, which they press; Return presses the first button.
TEST(WidgetAlertPresenterTest, EscapeCloseAndReturnAnswerTable)
{
    enum class Gesture { escape, closeWindow, returnKey };
    struct Case {
        QStringList buttons;
        int escape, closeWindow, returnKey;
    };
    const Case cases[] = {
        {{"OK"}, -1, -1, 0},
        {{"Re-Link Video", "Delete Project"}, -1, -1, 0},
        {{"OK", "Try Again"}, -1, -1, 0},
        {{"OK", "Retry"}, -1, -1, 0},
        {{"Cancel Job", "Keep Running"}, -1, -1, 0},
        {{"Start Transcription", "Later"}, -1, -1, 0},
        {{"OK", "Show in Folder"}, -1, -1, 0},
        {{"Delete", "Cancel"}, 1, 1, 0},
        {{"Enter API Key", "Cancel"}, 1, 1, 0},
        {{"Keep", "Cancel", "Discard"}, 1, 1, 0},
    };

    QWidget window;
    window.show();
    WidgetAlertPresenter alerts(&window);

    for (const Case& c : cases) {
        for (Gesture gesture : {Gesture::escape, Gesture::closeWindow, Gesture::returnKey}) {
            const int expected = gesture == Gesture::escape        ? c.escape
                                 : gesture == Gesture::closeWindow ? c.closeWindow
                                                                   : c.returnKey;
            const char* name = gesture == Gesture::escape ? "Escape" : gesture == Gesture::closeWindow ? "close" : "Return";
            SCOPED_TRACE(testing::Message() << c.buttons.join(QStringLiteral(", ")).toStdString() << " / " << name);

            bool stayedOpen = false;
            QTimer::singleShot(0, [gesture, &stayedOpen] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                // Keys go where the user's keys go: to the focused button, and on to the box.
                QWidget* target = box->focusWidget() ? box->focusWidget() : box;
                switch (gesture) {
                case Gesture::escape:
                    QTest::keyClick(target, Qt::Key_Escape);
                    break;
                case Gesture::closeWindow:
                    // As the window's close button does: the platform window is asked to close.
                    box->winId();
                    box->windowHandle()->close();
                    break;
                case Gesture::returnKey:
                    QTest::keyClick(target, Qt::Key_Return);
                    break;
                }
                if (box->isVisible()) {
                    // The gesture did not end the alert: end it here so the test goes on.
                    stayedOpen = true;
                    box->done(-1);
                }
            });

            AlertSpec alert;
            alert.messageText = QStringLiteral("Question");
            alert.buttons = c.buttons;
            EXPECT_EQ(alerts.runModal(alert), expected);
            EXPECT_FALSE(stayedOpen) << "the alert stayed open";
        }
    }
}

// Raised while another window of the application is the active one (the settings window, where an
// update check was asked for), the alert stands over that window; with none active, over its own.
TEST(WidgetAlertPresenterTest, AnAlertStandsOverTheWindowTheUserWorksIn)
{
    QWidget mainWindow;
    mainWindow.show();
    WidgetAlertPresenter alerts(&mainWindow);
    QWidget settingsWindow;
    settingsWindow.show();
    settingsWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settingsWindow));

    QWidget* parent = nullptr;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        parent = box->parentWidget();
        static_cast<QMessageBox*>(box)->buttons().first()->click();
    });
    AlertSpec alert;
    alert.messageText = QStringLiteral("Update Error!");
    alerts.runModal(alert);
    EXPECT_EQ(parent, &settingsWindow) << "the alert went behind, over the main window";
}

// An alert stands over a window that may go away while it is up: the menu's progress box that
// closes when its work ends, or a sheet that accepts itself after a save. The alert goes with its
// window and answers no button; nothing is freed twice.
TEST(WidgetAlertPresenterTest, AnAlertWhoseWindowGoesAwayAnswersNoButton)
{
    enum class Host { selfClosingSheet, progressBox };
    enum class Goes { closesItself, deletedAtOnce };
    const Host hosts[] = {Host::selfClosingSheet, Host::progressBox};
    const Goes ways[] = {Goes::closesItself, Goes::deletedAtOnce};
    QWidget mainWindow;
    mainWindow.show();
    WidgetAlertPresenter alerts(&mainWindow);
    for (Host host : hosts) {
        for (Goes goes : ways) {
            SCOPED_TRACE(std::string(host == Host::selfClosingSheet ? "sheet" : "progress box") + ", "
                         + (goes == Goes::closesItself ? "closes itself" : "deleted at once"));
            QPointer<QWidget> window;
            std::function<void()> closeProgress;
            if (host == Host::selfClosingSheet) {
                auto* sheet = new QDialog(&mainWindow);
                sheet->setAttribute(Qt::WA_DeleteOnClose);
                sheet->open();
                window = sheet;
            } else {
                AlertSpec progress;
                progress.messageText = QStringLiteral("Clearing API Key…");
                closeProgress = alerts.showProgress(progress);
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (widget->isVisible() && widget->findChild<QProgressBar*>(QString(), Qt::FindDirectChildrenOnly))
                        window = widget;
                }
                ASSERT_NE(window, nullptr);
                window->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            }

            QWidget* const hostWindow = window.data();
            QWidget* alertParent = nullptr;
            QTimer::singleShot(0, [&] {
                QWidget* box = QApplication::activeModalWidget();
                ASSERT_NE(box, nullptr);
                alertParent = box->parentWidget();
                if (goes == Goes::deletedAtOnce)
                    delete window.data();
                else if (host == Host::selfClosingSheet)
                    static_cast<QDialog*>(window.data())->accept();
                else
                    closeProgress();
            });
            // Should the alert outlive its window, it is answered rather than left hanging.
            QTimer fallback;
            fallback.setSingleShot(true);
            QObject::connect(&fallback, &QTimer::timeout, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    box->buttons().first()->click();
            });
            fallback.start(3000);

            AlertSpec alert;
            alert.style = AlertSpec::Style::warning;
            alert.messageText = QStringLiteral("Keyring Locked");
            alert.buttons = {QStringLiteral("Try Again"), QStringLiteral("Cancel")};
            const int answer = alerts.runModal(alert);
            EXPECT_EQ(alertParent, hostWindow) << "the alert stood over the window that went";
            EXPECT_EQ(answer, -1);
            for (int waited = 0; !window.isNull() && waited < 2000; waited += 10)
                QTest::qWait(10);
            EXPECT_TRUE(window.isNull());
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        }
    }
}

// When the desktop opens nothing, the user is told so and given the address (or the folder's path)
// to copy; when it opens, nothing more is said.
TEST(WidgetAlertPresenterTest, WhatTheDesktopCannotOpenIsGivenToCopy)
{
    QWidget window;
    window.show();
    WidgetAlertPresenter alerts(&window);
    struct Case {
        QUrl url;
        QString copied;
        QString button;
    };
    const Case cases[] = {
        {QUrl(QStringLiteral("https://help.example.org/zelvora")), QStringLiteral("https://help.example.org/zelvora"), QStringLiteral("Copy Address")},
        {QUrl::fromLocalFile(QStringLiteral("/home/u/Documents/Zelvora_Projects/Talk")), QStringLiteral("/home/u/Documents/Zelvora_Projects/Talk"),
         QStringLiteral("Copy Path")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copied.toStdString());
        QApplication::clipboard()->clear();
        alerts.setOpener([](const QUrl&) { return false; });
        SeenAlert seen;
        answerNextAlert(c.button, seen);
        EXPECT_FALSE(alerts.openUrl(c.url));
        EXPECT_TRUE(std::any_of(seen.labelTexts.begin(), seen.labelTexts.end(), [&](const QString& text) { return text.contains(c.copied); }))
            << seen.labelTexts.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(QApplication::clipboard()->text(), c.copied);
    }

    QList<QUrl> opened;
    alerts.setOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    EXPECT_TRUE(alerts.openUrl(cases[0].url));
    EXPECT_EQ(opened, QList<QUrl>{cases[0].url});
}
