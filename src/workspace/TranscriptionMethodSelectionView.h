#pragma once

#include "transcription/TranscriptionOption.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace zelvora {

// Chooses how a track is transcribed: two on-device methods and the cloud. Methods that cannot
// run yet are greyed out (a click on a local one asks for models), a warning names what the chosen
// method lacks, and an estimate is shown when the audio's length is known. Holds no state of its
// own beyond what its caller sets.
class TranscriptionMethodSelectionView : public QWidget {
    Q_OBJECT
public:
    explicit TranscriptionMethodSelectionView(QWidget* parent = nullptr);

    TranscriptionOption selectedOption() const { return m_selected; }
    void setSelectedOption(TranscriptionOption option);
    void setAvailability(bool localModelsAvailable, bool cloudApiKeyConfigured);
    // The duration wins over a file. A file's length is read once, by the media probe on a
    // worker; the estimate shows when the answer is back.
    void setAudioDuration(std::optional<double> seconds);
    void setAudioFile(const QString& path);
    void setOnRequestModelDownload(std::function<void()> callback) { m_onRequestModelDownload = std::move(callback); }

    // A click on a method's row (as the user makes it).
    void clickRow(TranscriptionOption option);
    bool isRowDisabled(TranscriptionOption option) const;
    bool rowHasDownloadButton(TranscriptionOption option) const;
    QString warningText() const;   // empty when none is shown
    QString estimateText() const;  // empty when none is shown

signals:
    void selectedOptionChanged(zelvora::TranscriptionOption option);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    std::optional<double> duration() const;

    TranscriptionOption m_selected = TranscriptionOption::fastLocal;
    bool m_localModelsAvailable = false;
    bool m_cloudApiKeyConfigured = false;
    std::optional<double> m_duration;
    QString m_audioFile;
    std::optional<double> m_fileDuration;
    std::function<void()> m_onRequestModelDownload;
    QVBoxLayout* m_rows;
    QLabel* m_warning;
    QLabel* m_estimate;
};

} // namespace zelvora
