#pragma once
// The receiver: the capture device's audio, chunk by chunk, into the
// waterfall and the decoder, shown as the waterfall above its frequency
// scale, with the input level beside it and, while the capture delivers no
// audio, a line under it that says why.

#include <QByteArrayView>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/receive/band_history.h"
#include "app/receive/capture_sample_stream.h"
#include "app/receive/waterfall_levels.h"
#include "varq_codec/common/varq_format.h"

class AudioCapture;
class FrequencyScale;
class LevelMeter;
class QLabel;
class SpectrumAnalyzer;
class SpectrumWidget;
class VarqDecoder;

class ReceiverPanel : public QWidget {
  Q_OBJECT

 public:
  // Opens the capture on a device, child of `parent`; null for no capture.
  using OpenCapture = std::function<AudioCapture *(const QByteArray &deviceId, QObject *parent)>;

  static constexpr int kCaptureSampleRate = varq::kInputRate;  // Hz, the decoder's input rate
  // The spectrum strip's band: the decoder's whole search range (its wide
  // passes; the narrow one lies inside them).
  static constexpr int kWaterfallLowHz = static_cast<int>(varq::kSearchLowHz);    // Hz
  static constexpr int kWaterfallHighHz = static_cast<int>(varq::kSearchHighHz);  // Hz

  // Feeds `decoder`, which must outlive the panel's capture; captures
  // through `openCapture`.
  ReceiverPanel(VarqDecoder &decoder, OpenCapture openCapture, QWidget *parent = nullptr);
  ~ReceiverPanel() override;

  // Opens the configured capture device (else the default) at 12 kHz mono
  // 16 bit, closing a running capture first. While no audio comes (no
  // device, a device that refuses or fails, a sound server that went away)
  // the capture keeps trying and a line under the waterfall says so.
  void startAudioInput();
  void stopAudioInput();
  // The capture handler: one notification's bytes into the waterfall and
  // the decoder, then a decoder poll. A byte left over from a sample cut in
  // two is kept for the next notification.
  void processCaptureBytes(QByteArrayView bytes);

  // Shows our transmit offset (tone 0) on the waterfall and its scale.
  void showTransmitOffset(int hz);
  // The quietest offset of the last minute of waterfall for our signal;
  // `preferredHz` when nothing was heard yet or places are equally quiet.
  int clearOffsetHz(int preferredHz) const;

 signals:
  // The operator Shift-clicked the waterfall at `hz`.
  void offsetPicked(int hz);

 private:
  VarqDecoder &decoder;
  OpenCapture openCapture;
  AudioCapture *audioCapture = nullptr;  // the capture; null while stopped
  CaptureSampleStream captureStream;     // capture bytes to whole samples
  std::unique_ptr<SpectrumAnalyzer> spectrumAnalyzer;
  WaterfallLevels waterfallLevels;  // floor and contrast of the waterfall
  BandHistory bandHistory;          // the last minute, for a clear spot
  SpectrumWidget *spectrum = nullptr;
  FrequencyScale *frequencyScale = nullptr;
  QLabel *captureStatus = nullptr;  // what is wrong with the capture; hidden while it runs
  LevelMeter *levelMeter = nullptr;
};
