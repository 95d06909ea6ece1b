/*
 * Checks which windows AppDelegate adopts as their delegate and the exact log lines it writes.
 * Windows shown before launch are adopted at launch; later windows are adopted when they appear.
 * Non-window objects and null are ignored without logging, and popup menus are never adopted. Each
 * test opens a LogCapture around the calls it checks and compares the lines it collected.
 */
#include "app/AppDelegate.h"

#include "support/LogCapture.h"

#include <QMenu>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace zelvora;
using zelvora::testing::LogCapture;

TEST(AppDelegateTest, TakesOnTheWindowsOpenAtLaunch)
{
    QWidget main;
    main.setWindowTitle("Zelvora");
    main.show();
    // Adoption works on the native window, which exists only once the widget is shown.
    ASSERT_NE(main.windowHandle(), nullptr);

    // The capture starts before launch so the launch line can be checked as the very first one.
    LogCapture capture;
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();

    EXPECT_TRUE(delegate.isDelegateOf(main.windowHandle()));
    const QStringList lines = capture.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("🚀 App launched"));
    EXPECT_TRUE(lines.contains(QStringLiteral("🚀 Setting up window delegate: ") + AppDelegate::describeWindow(main.windowHandle())));
}

TEST(AppDelegateTest, AWindowOpenedLaterIsTakenOnWhenItBecomesActive)
{
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();

    QWidget settings;
    settings.setWindowTitle("Settings");
    settings.show();
    QWindow* window = settings.windowHandle();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(delegate.isDelegateOf(window));

    LogCapture capture;
    // A window not yet adopted that becomes main is neither adopted nor logged; the expected lines
    // below have no entry for this call.
    delegate.windowDidBecomeMain(window); // not yet its delegate: nothing happens
    delegate.windowDidAppear(window);
    // Appearing twice logs twice, as the two identical expected lines show.
    delegate.windowDidAppear(window);
    delegate.windowDidBecomeMain(window);
    EXPECT_TRUE(delegate.isDelegateOf(window));
    const QString description = AppDelegate::describeWindow(window);
    EXPECT_EQ(capture.lines(), (QStringList{QStringLiteral("🚀 Window appeared: ") + description,
                                            QStringLiteral("🚀 Window appeared: ") + description,
                                            QStringLiteral("🚀 Window became main: ") + description}));
}

TEST(AppDelegateTest, IgnoresObjectsThatAreNotWindows)
{
    AppDelegate delegate;
    QObject notAWindow;
    LogCapture capture;
    delegate.windowDidAppear(&notAWindow);
    delegate.windowDidBecomeMain(&notAWindow);
    delegate.windowDidAppear(nullptr);
    // Neither a plain object nor null may produce any log line.
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST(AppDelegateTest, PopUpMenusAreNotTakenOnAsWindows)
{
    QWidget main;
    main.show();
    QMenu menu;
    menu.addAction("Enter AssemblyAI API Key");
    menu.popup(QPoint(10, 10));
    ASSERT_NE(menu.windowHandle(), nullptr);
    // Confirms the menu really is a popup window, so the checks below cover the popup case.
    ASSERT_EQ(menu.windowHandle()->type(), Qt::Popup);

    LogCapture capture;
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    delegate.windowDidAppear(menu.windowHandle());
    delegate.windowDidBecomeMain(menu.windowHandle());
    EXPECT_FALSE(delegate.isDelegateOf(menu.windowHandle()));
    EXPECT_TRUE(delegate.isDelegateOf(main.windowHandle()));
    // No log line may name the menu, not even from launch.
    for (const QString& line : capture.lines())
        EXPECT_FALSE(line.contains("QMenu")) << line.toStdString();
    // Closes the popup so it does not outlive the test.
    menu.close();
}
