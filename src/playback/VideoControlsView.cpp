/*
 * Builds one control row: the time label on the left, the transport buttons centred between two
 * stretches, and the volume, Tracks and full-screen buttons on the right. Button presses only
 * re-emit signals, and the volume button asks the host to flip the slider rather than flipping it
 * itself; the host answers by calling setShowVolumeSlider, setPlaying, setVolume, setTimes and the
 * other setters. Every button icon is a standard style pixmap chosen from a symbol name and
 * recoloured white. The volume slider lives in the bar's parent and is placed again over the
 * volume button on every show, move and resize while it is visible.
 */
#include "playback/VideoControlsView.h"

#include "playback/VolumeSlider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

#include <cmath>

namespace zelvora {

namespace {

// Every button gets the same look: flat until hovered, white text, no border and a square icon of
// the given size.
QToolButton* makeButton(QWidget* parent, const QString& toolTip, int iconSize)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; }"));
    return button;
}

// Turns a symbol name into the closest style pixmap; every name starting with "speaker.wave"
// shares one volume icon, and any name not listed, such as the full-screen arrows, falls back to
// the title-bar maximise icon.
QStyle::StandardPixmap pixmapFor(const QString& symbol)
{
    if (symbol == QLatin1String("play.fill")) return QStyle::SP_MediaPlay;
    if (symbol == QLatin1String("pause.fill")) return QStyle::SP_MediaPause;
    if (symbol == QLatin1String("backward.fill")) return QStyle::SP_MediaSeekBackward;
    if (symbol == QLatin1String("forward.fill")) return QStyle::SP_MediaSeekForward;
    if (symbol == QLatin1String("speaker.slash.fill")) return QStyle::SP_MediaVolumeMuted;
    if (symbol.startsWith(QLatin1String("speaker.wave"))) return QStyle::SP_MediaVolume;
    if (symbol == QLatin1String("chevron.down")) return QStyle::SP_ArrowDown;
    return QStyle::SP_TitleBarMaxButton;
}

} // namespace

VideoControlsView::VideoControlsView(QWidget* parent)
    : QWidget(parent)
{
    // The dark translucent ground comes from paintEvent rather than from a style sheet background.
    setAttribute(Qt::WA_StyledBackground, false);
    m_time = new QLabel(this);
    m_time->setTextFormat(Qt::PlainText);
    QFont font = m_time->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    m_time->setFont(font);
    m_time->setStyleSheet(QStringLiteral("color: white;"));

    m_skipBackward = makeButton(this, tr("Skip backward"), 16);
    m_playPause = makeButton(this, tr("Play or pause"), 20);
    m_skipForward = makeButton(this, tr("Skip forward"), 16);
    m_volumeButton = makeButton(this, tr("Volume"), 16);
    m_tracksButton = makeButton(this, tr("Choose the audio track"), 10);
    m_tracksButton->setText(tr("Tracks"));
    m_tracksButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_tracksButton->setLayoutDirection(Qt::RightToLeft); // the chevron after the word
    m_fullScreen = makeButton(this, tr("Full screen"), 16);
    setSymbol(m_skipBackward, QStringLiteral("backward.fill"));
    setSymbol(m_skipForward, QStringLiteral("forward.fill"));
    setSymbol(m_fullScreen, QStringLiteral("arrow.up.left.and.arrow.down.right"));
    setSymbol(m_tracksButton, QStringLiteral("chevron.down"));

    auto* transport = new QHBoxLayout;
    transport->setSpacing(20);
    transport->addWidget(m_skipBackward);
    transport->addWidget(m_playPause);
    transport->addWidget(m_skipForward);

    auto* right = new QHBoxLayout;
    right->setSpacing(16);
    right->addWidget(m_volumeButton);
    right->addWidget(m_tracksButton);
    right->addWidget(m_fullScreen);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(16);
    row->addWidget(m_time);
    row->addStretch(1);
    row->addLayout(transport);
    row->addStretch(1);
    row->addLayout(right);

    // The slider floats above the volume button, in the bar's parent when there is one.
    m_volumeSlider = new VolumeSlider(parent ? parent : this);

    connect(m_skipBackward, &QToolButton::clicked, this, &VideoControlsView::skipBackwardClicked);
    connect(m_playPause, &QToolButton::clicked, this, &VideoControlsView::playPauseClicked);
    connect(m_skipForward, &QToolButton::clicked, this, &VideoControlsView::skipForwardClicked);
    connect(m_tracksButton, &QToolButton::clicked, this, &VideoControlsView::audioTrackButtonClicked);
    // The request carries the opposite of the current flag; m_showVolumeSlider itself changes only
    // when the host calls setShowVolumeSlider.
    connect(m_volumeButton, &QToolButton::clicked, this, [this] { emit showVolumeSliderRequested(!m_showVolumeSlider); });
    connect(m_volumeSlider, &VolumeSlider::volumeEdited, this, &VideoControlsView::volumeEdited);

    // Puts the bar into a known first state before the host has said anything: the play symbol,
    // the full-volume symbol, an unhighlighted Tracks button and "00:00 / 00:00".
    setPlaying(false);
    setVolume(1.0);
    setShowAudioTrackMenu(false);
    setTimes(0.0, 0.0);
}

QString VideoControlsView::formatTime(double seconds)
{
    // Times outside what a player shows (not finite, negative, beyond a hundred years) read as zero.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 3.2e9)
        return QStringLiteral("00:00");
    // Truncation drops the fraction, so 59.9 reads "00:59"; 3725 gives hours 1, minutes 2, seconds
    // 5 and reads "1:02:05", with the hours unpadded.
    const qint64 t = static_cast<qint64>(std::trunc(seconds));
    const qint64 hours = t / 3600, minutes = (t % 3600) / 60, secs = t % 60;
    if (t >= 3600)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secs, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(secs, 2, 10, QLatin1Char('0'));
}

QString VideoControlsView::volumeIconName(double volume)
{
    // Only an exact zero shows the muted symbol; 0.39 gives wave.1, 0.4 gives wave.2, and 0.7 and
    // anything above it give wave.3.
    if (volume == 0.0)
        return QStringLiteral("speaker.slash.fill");
    if (volume < 0.4)
        return QStringLiteral("speaker.wave.1.fill");
    if (volume < 0.7)
        return QStringLiteral("speaker.wave.2.fill");
    return QStringLiteral("speaker.wave.3.fill");
}

void VideoControlsView::setSymbol(QToolButton* button, const QString& symbol)
{
    button->setProperty("symbolName", symbol);
    // The style's symbols are drawn for a light window; on the bar's dark ground they are white.
    const QSize size = button->iconSize();
    // Asking for the pixmap at the button's device pixel ratio keeps the icon sharp on
    // high-density screens.
    const qreal scale = button->devicePixelRatioF();
    QPixmap pixmap = button->style()->standardIcon(pixmapFor(symbol)).pixmap(size, scale);
    QPainter painter(&pixmap);
    // SourceIn keeps the symbol's own alpha and replaces only its colour, so filling the whole
    // rect paints the shape white and leaves the transparent area transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), Qt::white);
    painter.end();
    button->setIcon(QIcon(pixmap));
}

void VideoControlsView::setPlaying(bool playing)
{
    setSymbol(m_playPause, playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
}

void VideoControlsView::setVolume(double volume)
{
    setSymbol(m_volumeButton, volumeIconName(volume));
    m_volumeSlider->setVolume(volume);
}

void VideoControlsView::setShowVolumeSlider(bool show, bool animated)
{
    m_showVolumeSlider = show;
    // The slider is positioned before it is shown, so it appears in the right place instead of
    // jumping there.
    placeVolumeSlider();
    m_volumeSlider->setSliderVisible(show, animated);
}

void VideoControlsView::setShowAudioTrackMenu(bool show)
{
    m_tracksButton->setProperty("highlighted", show);
    // A new style sheet replaces the one makeButton set, so both variants repeat the white text
    // and the missing border.
    m_tracksButton->setStyleSheet(show ? QStringLiteral("QToolButton { color: white; border: none; border-radius: 4px; "
                                                         "background: rgba(0, 122, 255, 128); }")
                                       : QStringLiteral("QToolButton { color: white; border: none; background: transparent; }"));
}

void VideoControlsView::setTimes(double currentTime, double duration)
{
    // Both times go through formatTime, so the two halves can differ in form, as in "01:05 /
    // 1:02:05".
    m_time->setText(formatTime(currentTime) + QStringLiteral(" / ") + formatTime(duration));
}

QString VideoControlsView::timeText() const
{
    return m_time->text();
}

void VideoControlsView::placeVolumeSlider()
{
    QWidget* host = m_volumeSlider->parentWidget();
    // adjustSize runs first so the width and height used for the placement below are the slider's
    // current ones.
    m_volumeSlider->adjustSize();
    // Centred over the button and opening upwards, clear of the button itself.
    const QPoint buttonTop = m_volumeButton->mapTo(host, QPoint(m_volumeButton->width() / 2, 0));
    // With the button's centre at x 300 in the host, its top at y 500, and a slider 40 wide and
    // 120 tall, the slider lands at (280, 364): centred and with a 16 px gap above the button.
    m_volumeSlider->move(buttonTop.x() - m_volumeSlider->width() / 2, buttonTop.y() - 16 - m_volumeSlider->height());
}

void VideoControlsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // An alpha of 153 is 60 % black, so the video shows dimly through the bar.
    painter.fillRect(rect(), QColor(0, 0, 0, 153));
}

void VideoControlsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // While the slider shows, it follows the bar when the bar is resized; while hidden, placement
    // waits until the next setShowVolumeSlider.
    if (m_showVolumeSlider)
        placeVolumeSlider();
}

void VideoControlsView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The same applies when the bar moves inside its parent, because the slider lives in that
    // parent and does not move with the bar on its own.
    if (m_showVolumeSlider)
        placeVolumeSlider();
}

} // namespace zelvora
