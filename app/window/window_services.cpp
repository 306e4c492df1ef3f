/*
 * Makes the real parts and hands them over as one movable set. Capture is the exception: only a
 * function that opens one is stored, so no AudioCapture exists until it is called.
 */
#include "app/window/window_services.h"

#include "app/chat/traffic_log.h"
#include "app/receive/audio_capture.h"
#include "app/receive/varq_decoder.h"
#include "app/transmit/transmit_audio.h"
#include "station/rig_worker.h"

// Defaulted here and not in the header, where the parts are only declared: unique_ptr needs their
// full types to destroy them.
WindowServices::WindowServices() = default;
WindowServices::WindowServices(WindowServices &&) noexcept = default;
WindowServices &WindowServices::operator=(WindowServices &&) noexcept = default;
WindowServices::~WindowServices() = default;

WindowServices WindowServices::standard(const QString &logPath) {
  WindowServices services;
  services.rigWorker = std::make_unique<RigWorker>();
  services.transmitAudio = std::make_unique<TransmitAudio>();
  services.decoder = std::make_unique<VarqDecoder>();
  services.openCapture = [](const QByteArray &deviceId, QObject *parent) {
    return new AudioCapture(deviceId, parent);
  };
  services.trafficLog =
      std::make_unique<TrafficLog>(logPath.isEmpty() ? TrafficLog::defaultPath() : logPath);
  return services;
}
