#pragma once

namespace zelvora {

class AlertPresenter;
class Updater;

// The outcome of a check for updates the user asked for, told in an alert: a newer version (with a
// button to its release page when the feed names one), the running version being the newest, or
// the error that ended the check.
void wireUpdates(Updater& updater, AlertPresenter& alerts);

} // namespace zelvora
