// Receiving: the capture device's audio, chunk by chunk, into the waterfall and
// the decoder, and every message the decoder finishes into a received bubble.
// The handler runs on the window's thread inside the capture notification; the
// decoder runs on a thread of its own and sends its messages back to it.

#include <QByteArray>
#include <QLabel>
#include <span>

#include "app/receive/audio_capture.h"
#include "app/receive/level_meter.h"
#include "app/receive/spectrum_analyzer.h"
#include "app/receive/spectrum_widget.h"
#include "app/receive/varq_decoder.h"
#include "app/window/main_window.h"
#include "station/settings.h"

static_assert(AudioCapture::kSampleRate == MainWindow::kCaptureSampleRate,
              "the capture delivers the decoder's input rate");

void MainWindow::stopAudioInput() {
  delete audioCapture;
  audioCapture = nullptr;
  captureStatus->hide();
}

void MainWindow::startAudioInput() {
  stopAudioInput();
  // A new stream starts on a sample boundary; half a sample of the old one is dropped.
  captureStream.clear();
  audioCapture = new AudioCapture(storedAudioInputDeviceId(), this);
  connect(audioCapture, &AudioCapture::streamStarted, this, [this] { captureStream.clear(); });
  connect(audioCapture, &AudioCapture::bytesCaptured, this,
          [this](const QByteArray &bytes) { processCaptureBytes(bytes); });
  connect(audioCapture, &AudioCapture::statusChanged, this, [this](const QString &text) {
    captureStatus->setText(text);
    captureStatus->setVisible(!text.isEmpty());
  });
}

void MainWindow::processCaptureBytes(QByteArrayView bytes) {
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
  if (spectrumAnalyzer->processSamples(samples, kWaterfallLowHz, kWaterfallHighHz, magnitudesDb))
    spectrum->setMagnitudesDb(waterfallLevels.display(magnitudesDb));
  decoder->addSamples(samples);
  decoder->poll();  // the decoder thread works on it; messages come back as queued calls
}
