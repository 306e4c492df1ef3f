#pragma once
// The parts the window works with but does not build: main() hands it the
// real ones, a test may hand it others where a real part cannot run.

#include <QString>
#include <memory>

#include "app/receive/receiver_panel.h"

class RigWorker;
class TrafficLog;
class TransmitAudio;
class VarqDecoder;

struct WindowServices {
  std::unique_ptr<RigWorker> rigWorker;          // runs every rig operation, in order
  std::unique_ptr<TransmitAudio> transmitAudio;  // plays each transmission's audio
  std::unique_ptr<VarqDecoder> decoder;          // the decoder service
  ReceiverPanel::OpenCapture openCapture;        // empty: no capture
  std::unique_ptr<TrafficLog> trafficLog;

  WindowServices();
  WindowServices(WindowServices &&) noexcept;
  WindowServices &operator=(WindowServices &&) noexcept;
  ~WindowServices();

  // The real parts, with the traffic log at `logPath` (the user's data
  // folder when empty).
  static WindowServices standard(const QString &logPath = {});
};
