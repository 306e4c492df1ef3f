#pragma once

#include <QList>
#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/capture_sample_stream.h"
#include "station/rig_control.h"

class AudioCapture;
class QLabel;
class QLineEdit;
class QPushButton;
class QResizeEvent;
class QScrollArea;
class QVBoxLayout;
class RigWorker;
class SpectrumAnalyzer;
class SpectrumWidget;
class TransmitAudio;
class VarqDecoder;

// The chat window: a waterfall of the receive band, the conversation as
// bubbles, and an input bar. The window only wires widgets to the parts that
// do the work (message builder, decoder, rig control); those parts can be
// driven without it.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kCaptureSampleRate = 12000;  // Hz, the decoder's input rate
  // The spectrum strip's band, around the 1500 Hz working frequency.
  static constexpr int kWaterfallLowHz = 1400;   // Hz
  static constexpr int kWaterfallHighHz = 1700;  // Hz

  explicit MainWindow(QWidget *parent = nullptr);
  ~MainWindow() override;

 public slots:
  // Appends a bubble below the newest one and keeps the newest in view.
  void addMessage(const QString &text, bool isSent);
  // Sends the typed line (Send button, return key).
  void sendMessage();
  void openSettingsDialog();
  // A message the decoder completed; its audio frequency is not shown.
  void onVarqMessageDecoded(const QString &text, float frequencyHz);

 public:
  // Limits every bubble to 70 % of the chat view's width (at least 100 px).
  void updateBubbleWidths();
  // Moves the view to the newest bubble, now and whenever the view grows.
  void scrollToBottom();
  // Tunes the rig to a dial frequency (the Frequency menu); errors in a warning box.
  void tuneRigToFrequency(double frequencyMHz);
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

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  // Plays the encoded audio of one message and keys the transmitter around it.
  void transmitVarq(const QList<int16_t> &samples);
  // The playback and end-of-transmission steps of transmitVarq.
  void playTransmitAudio(const QList<int16_t> &samples);
  void endTransmission(const RigConfig &rig);
  // Closing the window: stop the playback and, during a transmission, unkey
  // the transmitter before the window goes.
  void endTransmissionOnClose();
  void createFrequencyMenu();
  // Says, once for each stored value, that the stored rig model is not one
  // hamlib knows and the transmitter is therefore not keyed.
  void reportUnknownRigModel(const RigConfig &rig);

  QScrollArea *chatScrollArea = nullptr;
  QWidget *chatContainer = nullptr;
  QVBoxLayout *chatLayout = nullptr;
  QLineEdit *messageEdit = nullptr;
  QPushButton *sendButton = nullptr;
  VarqDecoder *decoder = nullptr;
  AudioCapture *audioCapture = nullptr;    // the capture; null while stopped
  QLabel *captureStatus = nullptr;         // what is wrong with the capture; hidden while it runs
  TransmitAudio *transmitAudio = nullptr;  // plays each transmission's audio
  SpectrumWidget *spectrum = nullptr;
  std::unique_ptr<SpectrumAnalyzer> spectrumAnalyzer;
  bool followNewest = false;
  RigWorker *rigWorker = nullptr;     // runs every rig operation, in order
  std::optional<RigConfig> keyedRig;  // the rig keyed by the transmission under way
  int unkeysInFlight = 0;             // unkeying requests not yet answered
  CaptureSampleStream captureStream;  // capture bytes to whole samples

  // The unknown stored rig model already reported to the user.
  std::optional<QString> reportedRigModel;
};
