/*
 * Picks a toned-down text colour by blending a palette's window text towards its background and
 * keeps labels on it. `apply` gives each label a filter object that reruns `follow` on palette,
 * parent and polish events, and `follow` writes the Active and Inactive window-text roles.
 */
#include "app/SecondaryText.h"

#include <QEvent>
#include <QLabel>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace zelvora {

namespace {

double luminance(const QColor& color)
{
    // Relative luminance: each sRGB channel in 0..1 is linearised, then weighted by the eye's
    // sensitivity.
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Ranges from 1 for equal colours to 21: white on black gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor mix(const QColor& from, const QColor& to, double share)
{
    // Share 0 gives `from` and 1 gives `to`; the result is opaque.
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * share),
                            float(from.greenF() + (to.greenF() - from.greenF()) * share),
                            float(from.blueF() + (to.blueF() - from.blueF()) * share));
}

} // namespace

QColor SecondaryText::color(const QPalette& palette)
{
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor background = palette.color(QPalette::Active, QPalette::Window);
    // Some way towards the background, with room to spare for panels a shade off the window's.
    for (double share = 0.45; share > 0.0; share -= 0.05) {
        const QColor candidate = mix(text, background, share);
        // The first passing share is kept, so the result is the blend nearest the background that
        // still reaches 5.5:1.
        if (contrast(candidate, background) >= 5.5)
            return candidate;
    }
    return text;
}

void SecondaryText::apply(QLabel* label)
{
    // Parented to the label, so the filter is deleted with it.
    auto* follower = new SecondaryText(label);
    label->installEventFilter(follower);
    follow(label);
}

void SecondaryText::follow(QLabel* label)
{
    // The parent's palette gives the inherited colours; the label's own palette already carries
    // the colour set here.
    const QPalette inherited = label->parentWidget() ? label->parentWidget()->palette() : label->palette();
    QPalette palette = label->palette();
    const QColor wanted = color(inherited);
    // Returning when nothing changes stops a loop: `setPalette` sends a PaletteChange, which the
    // filter feeds back into `follow`.
    if (palette.color(QPalette::Active, QPalette::WindowText) == wanted
        && palette.color(QPalette::Inactive, QPalette::WindowText) == wanted)
        return;
    palette.setColor(QPalette::Active, QPalette::WindowText, wanted);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, wanted);
    label->setPalette(palette);
}

bool SecondaryText::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange || event->type() == QEvent::Polish)
        follow(static_cast<QLabel*>(watched));
    return QObject::eventFilter(watched, event);
}

} // namespace zelvora
