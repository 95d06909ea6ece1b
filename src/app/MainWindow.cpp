#include "app/MainWindow.h"

#include "app/AlertPresenter.h"
#include "app/DarkAppearance.h"
#include "app/MenuCommands.h"
#include "app/SheetViews.h"
#include "app/ZelvoraApp.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace zelvora {

namespace {
QWidget* placeholderContent()
{
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    auto* title = new QLabel(QStringLiteral("Zelvora"), widget);
    QFont font = title->font();
    font.setPointSize(font.pointSize() * 2);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    auto* subtitle = new QLabel(QStringLiteral("Your projects will appear here."), widget);
    subtitle->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(subtitle);
    layout->addStretch();
    return widget;
}
} // namespace

MainWindow::MainWindow(ZelvoraApp& app, Sheets sheets, QWidget* content, QWidget* parent)
    : QMainWindow(parent)
    , m_app(app)
    , m_sheets(std::move(sheets))
{
    setWindowTitle(QStringLiteral("Zelvora"));
    resize(1200, 800);
    setCentralWidget(content ? content : placeholderContent());
    DarkAppearance::apply(this);
    auto* fullScreen = new QAction(QStringLiteral("Toggle Full Screen"), this);
    fullScreen->setShortcuts(fullScreenKeys(QKeySequence::keyBindings(QKeySequence::FullScreen)));
    fullScreen->setShortcutContext(Qt::WindowShortcut);
    connect(fullScreen, &QAction::triggered, this, &MainWindow::toggleFullScreen);
    addAction(fullScreen);
    connect(&m_app, &ZelvoraApp::showAPIKeyInputChanged, this, [this] { presentSheets(); });
    connect(&m_app, &ZelvoraApp::showWelcomePopupChanged, this, [this] { presentSheets(); });
    connect(&m_app, &ZelvoraApp::showCrashReportingConsentChanged, this, [this] { presentSheets(); });
    connect(&m_app, &ZelvoraApp::settingsResetNoticeChanged, this, [this] { presentSheets(); });
    auto* quitAction = new QAction(QStringLiteral("Quit"), this);
    quitAction->setShortcut(QKeySequence::Quit);
    connect(quitAction, &QAction::triggered, this, [this] { quit(); });
    addAction(quitAction);
}

void MainWindow::setQuitConfirmation(QuitConfirmation confirmation)
{
    m_quitConfirmation = std::move(confirmation);
}

bool MainWindow::isLastMainWindow() const
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != this && widget->isVisible() && qobject_cast<MainWindow*>(widget))
            return false;
    }
    return true;
}

bool MainWindow::confirmQuit()
{
    if (*m_quitChosen || !m_quitConfirmation.wouldLoseWork || !m_quitConfirmation.alerts
        || !m_quitConfirmation.wouldLoseWork())
        return true;
    AlertSpec alert;
    alert.style = AlertSpec::Style::warning;
    alert.messageText = quitAlertTitle();
    alert.informativeText = quitAlertText();
    alert.buttons = {QStringLiteral("Quit"), QStringLiteral("Cancel")};
    // Cancel, and an alert closed without an answer, leave everything as it is.
    if (m_quitConfirmation.alerts->runModal(alert) != 0)
        return false;
    *m_quitChosen = true;
    return true;
}

void MainWindow::endApplication()
{
    if (m_quitConfirmation.quit)
        m_quitConfirmation.quit();
    else
        QCoreApplication::quit();
}

void MainWindow::quit()
{
    if (confirmQuit())
        endApplication();
}

void MainWindow::quitWithoutAsking()
{
    *m_quitChosen = true;
    endApplication();
    // A window that refuses to close (a sheet that keeps its close) must not keep the
    // application: its event loops end all the same a moment later.
    QTimer::singleShot(1000, qApp, [] { QCoreApplication::exit(0); });
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!*m_quitChosen && isLastMainWindow()) {
        if (!confirmQuit()) {
            event->ignore();
            return;
        }
        // The user chose to stop the work: the application ends even if another of its windows
        // (settings) is still open. Asked on a later turn, once this window has closed.
        if (*m_quitChosen) {
            const std::function<void()> quit = m_quitConfirmation.quit;
            QTimer::singleShot(0, qApp, [quit] { quit ? quit() : QCoreApplication::quit(); });
        }
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::installMenus(MenuCommands& commands)
{
    commands.install(menuBar());
}

MainWindow* MainWindow::openAnotherWindow(MenuCommands& commands)
{
    auto* another = new MainWindow(m_app, m_sheets);
    another->setAttribute(Qt::WA_DeleteOnClose);
    another->m_quitConfirmation = m_quitConfirmation;
    another->m_quitChosen = m_quitChosen;
    another->installMenus(commands);
    another->show();
    return another;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_checksRun) {
        m_checksRun = true;
        m_app.performStartupChecks();
        QTimer::singleShot(0, this, [this] { presentSheets(); });
    }
}

void MainWindow::toggleFullScreen()
{
    if (isFullScreen())
        m_wasMaximized ? showMaximized() : showNormal();
    else {
        m_wasMaximized = isMaximized();
        showFullScreen();
    }
}

QList<QKeySequence> MainWindow::fullScreenKeys(const QList<QKeySequence>& platformKeys)
{
    QList<QKeySequence> keys{QKeySequence(Qt::Key_F11)};
    for (const QKeySequence& key : platformKeys) {
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    }
    return keys;
}

// What reaches the window itself is a click that nothing inside it took: one on an empty part of
// the window, not on a control or a list.
void MainWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_lastEmptyAreaPress = {childAt(event->position().toPoint()), event->timestamp()};
    QMainWindow::mousePressEvent(event);
}

// Both clicks must have landed on the same empty area: the first click of a double click on a
// row opens a page (the click was the row's) and its second lands on that page.
void MainWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QMainWindow::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    // The second press of a double click reaches widgets as the double click itself, so the last
    // press that reached the window is the first click's, if that landed on an empty area.
    const EmptyAreaPress first = m_lastEmptyAreaPress;
    m_lastEmptyAreaPress = {};
    const bool sameArea = first.area && first.area == childAt(event->position().toPoint());
    const bool inTime = first.timestamp <= event->timestamp()
        && event->timestamp() - first.timestamp <= quint64(QApplication::doubleClickInterval());
    if (sameArea && inTime)
        toggleFullScreen();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isFullScreen()) {
        event->accept();
        toggleFullScreen();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// One sheet at a time, in the order the scene attaches them.
void MainWindow::presentSheets()
{
    if (m_sheet || !isVisible())
        return;
    // Said first: it explains why the start-up questions are asked again.
    if (!m_app.settingsResetNotice().isEmpty())
        presentSettingsReset();
    else if (m_app.showAPIKeyInput())
        presentAPIKeyInput();
    else if (m_app.showWelcomePopup())
        presentWelcome();
    else if (m_app.showCrashReportingConsent())
        presentConsent();
}

void MainWindow::presentAPIKeyInput()
{
    auto* sheet = new APIKeyInputView(m_sheets.storeAssemblyAIKey, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    connect(sheet, &QDialog::finished, this, [this] {
        m_sheet = nullptr;
        m_app.setShowAPIKeyInput(false);
        QTimer::singleShot(0, this, [this] { presentSheets(); });
    });
    sheet->open();
}

void MainWindow::presentWelcome()
{
    auto* sheet = new WelcomePopupView(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    connect(sheet, &QDialog::finished, this, [this] {
        m_sheet = nullptr;
        m_app.setShowWelcomePopup(false);
        QTimer::singleShot(0, this, [this] { presentSheets(); });
    });
    sheet->open();
}

void MainWindow::presentConsent()
{
    QDialog* sheet = m_sheets.makeConsentSheet ? m_sheets.makeConsentSheet(this) : makeFallbackConsentSheet();
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_sheet = sheet;
    connect(sheet, &QDialog::finished, this, [this] {
        m_sheet = nullptr;
        m_app.setShowCrashReportingConsent(false);
        m_app.consentSheetClosed();
        QTimer::singleShot(0, this, [this] { presentSheets(); });
    });
    sheet->open();
}

void MainWindow::presentSettingsReset()
{
    auto* box = new QMessageBox(QMessageBox::Warning, ZelvoraApp::settingsResetTitle, ZelvoraApp::settingsResetTitle,
                                QMessageBox::Ok, this);
    box->setInformativeText(m_app.settingsResetNotice());
    // The notice carries a file path and an error text: shown as they are, and the path can be copied.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    m_sheet = box;
    connect(box, &QDialog::finished, this, [this] {
        m_sheet = nullptr;
        m_app.setSettingsResetNotice(QString());
        QTimer::singleShot(0, this, [this] { presentSheets(); });
    });
    box->open();
}

QDialog* MainWindow::makeFallbackConsentSheet()
{
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("Crash Reporting"));
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QLabel(QStringLiteral("Zelvora can send an anonymous report when it crashes. Reports name no "
                                           "files and no computer, and nothing is sent without your consent."),
                            dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* box = new QCheckBox(QStringLiteral("Send crash reports"), dialog);
    box->setChecked(m_sheets.hasConsent && m_sheets.hasConsent());
    layout->addWidget(box);
    auto* row = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    auto* save = new QPushButton(QStringLiteral("Save Preference"), dialog);
    save->setDefault(true);
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(save);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto setConsent = m_sheets.setConsent;
    connect(save, &QPushButton::clicked, dialog, [dialog, box, setConsent] {
        if (setConsent)
            setConsent(box->isChecked());
        dialog->accept();
    });
    return dialog;
}

} // namespace zelvora
