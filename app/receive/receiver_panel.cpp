// The handler runs on the window's thread inside the capture notification;
// the decoder runs on a thread of its own and sends its messages back to it.

#include "app/receive/receiver_panel.h"

#include <QByteArray>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <span>

#include "app/receive/audio_capture.h"
#include "app/receive/frequency_scale.h"
#include "app/receive/level_meter.h"
#include "app/receive/spectrum_analyzer.h"
#include "app/receive/spectrum_widget.h"
#include "app/receive/varq_decoder.h"
#include "app/transmit/transmit_offset.h"
#include "station/settings.h"

static_assert(AudioCapture::kSampleRate == ReceiverPanel::kCaptureSampleRate,
              "the capture delivers the decoder's input rate");

namespace {

constexpr int kSpectrumFftSize = 4096;  // points, 2.93 Hz bins at 12 kHz
constexpr double kSpectrumBinHz = double{ReceiverPanel::kCaptureSampleRate} / kSpectrumFftSize;
// The analyser's lines start at the bin at or under the band's low edge.
constexpr BandBins kWaterfallBins{
    .firstBinHz =
        static_cast<int>(ReceiverPanel::kWaterfallLowHz / kSpectrumBinHz) * kSpectrumBinHz,
    .binHz = kSpectrumBinHz};

const QString kCaptureStatusStyle =
    QStringLiteral("background-color: #fdecea; color: #c0392b; padding: 4px 8px;");

}  // namespace

ReceiverPanel::ReceiverPanel(VarqDecoder &decoder, OpenCapture openCapture, QWidget *parent)
    : QWidget(parent),
      decoder(decoder),
      openCapture(std::move(openCapture)),
      spectrumAnalyzer(std::make_unique<SpectrumAnalyzer>(kSpectrumFftSize, kCaptureSampleRate)) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto *column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  spectrum = new SpectrumWidget(kWaterfallLowHz, kWaterfallHighHz, this);
  column->addWidget(spectrum, 1);
  connect(spectrum, &SpectrumWidget::offsetPicked, this, &ReceiverPanel::offsetPicked);
  frequencyScale = new FrequencyScale(kWaterfallLowHz, kWaterfallHighHz, this);
  column->addWidget(frequencyScale, 0);
  // Under the waterfall, shown only while the capture delivers no audio.
  captureStatus = new QLabel(this);
  captureStatus->setObjectName(QStringLiteral("captureStatus"));
  captureStatus->setStyleSheet(kCaptureStatusStyle);
  captureStatus->setWordWrap(true);
  captureStatus->hide();
  column->addWidget(captureStatus, 0);
  row->addLayout(column, 1);
  levelMeter = new LevelMeter(this);
  row->addWidget(levelMeter, 0);
}

ReceiverPanel::~ReceiverPanel() { stopAudioInput(); }

void ReceiverPanel::stopAudioInput() {
  delete audioCapture;
  audioCapture = nullptr;
  captureStatus->hide();
}

void ReceiverPanel::startAudioInput() {
  stopAudioInput();
  // A new stream starts on a sample boundary; half a sample of the old one is dropped.
  captureStream.clear();
  if (!openCapture) return;
  audioCapture = openCapture(storedAudioInputDeviceId(), this);
  if (!audioCapture) return;
  connect(audioCapture, &AudioCapture::streamStarted, this, [this] { captureStream.clear(); });
  connect(audioCapture, &AudioCapture::bytesCaptured, this,
          [this](const QByteArray &bytes) { processCaptureBytes(bytes); });
  connect(audioCapture, &AudioCapture::statusChanged, this, [this](const QString &text) {
    captureStatus->setText(text);
    captureStatus->setVisible(!text.isEmpty());
  });
}

void ReceiverPanel::processCaptureBytes(QByteArrayView bytes) {
  const std::size_t count = captureStream.samplesFor(static_cast<std::size_t>(bytes.size()));
  QList<int16_t> samples(static_cast<qsizetype>(count));
  captureStream.take(std::span<const char>(bytes.data(), static_cast<std::size_t>(bytes.size())),
                     std::span<int16_t>(samples.data(), count));
  if (samples.isEmpty()) return;

  // Spectrum first, then buffering, then decoding: a slow decode must not hold
  // back the picture of the audio it is working on.
  levelMeter->setLevel(measureInputLevel(
      std::span<const int16_t>(samples.constData(), static_cast<std::size_t>(samples.size()))));
  QList<float> magnitudesDb;
  if (spectrumAnalyzer->processSamples(samples, kWaterfallLowHz, kWaterfallHighHz, magnitudesDb)) {
    bandHistory.add(magnitudesDb);
    spectrum->setMagnitudesDb(waterfallLevels.display(magnitudesDb));
  }
  decoder.addSamples(samples);
  decoder.poll();  // the decoder thread works on it; messages come back as queued calls
}

void ReceiverPanel::showTransmitOffset(int hz) {
  spectrum->setMarker(hz, transmit_offset::kSignalSpanHz);
  frequencyScale->setMarker(hz, transmit_offset::kSignalSpanHz);
}

int ReceiverPanel::clearOffsetHz(int preferredHz) const {
  const std::vector<std::vector<float>> lastMinute = bandHistory.lastMinute();
  return quietestOffsetHz(lastMinute, kWaterfallBins, transmit_offset::kLowestHz,
                          transmit_offset::kHighestHz, transmit_offset::kSignalSpanHz,
                          transmit_offset::kToneSpacingHz / 2, preferredHz);
}
