/*
 * Computes a short sine tone once, at construction, and plays it on the default output on request.
 * Each play replaces the sink and reopens the shared source, so a new request cuts off a sound
 * still running. The sink pulls the samples itself, and its state change marks the end.
 */
#include "app/window/alert_sound.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr int kFadeMs = 20;         // ms, in and out
constexpr double kAmplitude = 0.3;  // of full scale: a reminder, not an alarm

}  // namespace

AlertSound::AlertSound(QObject *parent) : QObject(parent), samples(tone()) {}

AlertSound::~AlertSound() {
  if (sink) sink->stop();
}

QByteArray AlertSound::tone() {
  const int count = kSampleRate * kLengthMs / 1000;
  const int fade = kSampleRate * kFadeMs / 1000;
  QByteArray bytes(count * 2, '\0');
  for (int i = 0; i < count; ++i) {
    // Rises from 0 at the first sample and falls back to 0 at the last, so the tone starts and
    // ends without a click.
    const double envelope = std::min({1.0, double(i) / fade, double(count - 1 - i) / fade});
    const double value =
        kAmplitude * envelope * std::sin(2 * std::numbers::pi * kToneHz * i / kSampleRate);
    const auto sample = static_cast<qint16>(std::lround(value * 32767));
    std::memcpy(bytes.data() + 2 * i, &sample, sizeof sample);
  }
  return bytes;
}

bool AlertSound::play() {
  const QAudioDevice output = QMediaDevices::defaultAudioOutput();
  if (output.isNull()) return false;
  // The old sink stops before the source it reads from is closed and refilled.
  if (sink) sink->stop();
  source.close();
  source.setData(samples);
  source.open(QIODevice::ReadOnly);
  QAudioFormat format;
  format.setSampleRate(kSampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  sink = std::make_unique<QAudioSink>(output, format);
  playedOn = output;
  done = false;
  connect(sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
    // Idle: every sample has been played out.
    if (state == QAudio::IdleState) {
      // stop() changes the state again, but to Stopped, which this handler ignores.
      done = true;
      sink->stop();
    }
  });
  sink->start(&source);
  return sink->error() == QAudio::NoError;
}
