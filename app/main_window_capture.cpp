// Receiving: the capture device's audio, chunk by chunk, into the waterfall and
// the decoder, and every message the decoder finishes into a received bubble.
// The handler runs on the window's thread inside the capture notification; the
// decoder runs on a thread of its own and sends its messages back to it.

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QByteArray>
#include <QIODevice>
#include <span>

#include "app/level_meter.h"
#include "app/main_window.h"
#include "app/spectrum_analyzer.h"
#include "app/spectrum_widget.h"
#include "app/varq_decoder.h"
#include "station/settings.h"

namespace {

// Mono, signed 16 bit at the decoder's input rate.
QAudioFormat captureFormat() {
  QAudioFormat format;
  format.setSampleRate(MainWindow::kCaptureSampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  return format;
}

}  // namespace

void MainWindow::stopAudioInput() {
  if (audioSource) {
    audioSource->stop();
    delete audioSource;
  }
  audioSource = nullptr;
  audioInput = nullptr;
}

void MainWindow::startAudioInput() {
  stopAudioInput();
  // A new stream starts on a sample boundary; half a sample of the old one is dropped.
  captureStream.clear();

  const QAudioDevice device = configuredAudioInput();
  if (device.isNull()) return;  // no capture device: capture stays off

  audioSource = new QAudioSource(device, captureFormat(), this);
  audioInput = audioSource->start();
  if (!audioInput) {  // the device refused to start
    delete audioSource;
    audioSource = nullptr;
    return;
  }
  connect(audioInput, &QIODevice::readyRead, this, &MainWindow::readAudioInput);
}

void MainWindow::readAudioInput() {
  if (!audioInput) return;
  processCaptureBytes(audioInput->readAll());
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
