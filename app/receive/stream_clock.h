#pragma once
// Wall-clock time of the captured sample stream. The decoder counts time in
// samples from the first one it was given; the window wants the UTC time at
// which a message began. Each chunk's arrival pins the stream: the sample
// that just arrived was captured a little before now (the sound server's
// buffering), so the earliest start any chunk implies is the best estimate.
// A start that jumps well past it means samples were lost (a capture that
// stopped and started again, a stalled sound server) and is taken as the new
// start.

#include <chrono>
#include <cstdint>
#include <optional>

class StreamClock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  // Later starts than this are taken as lost samples rather than latency.
  static constexpr std::chrono::milliseconds kGapTolerance{1000};

  explicit StreamClock(int sampleRate) : sampleRate(sampleRate) {}

  // A chunk arrived at `arrival`, taking the stream to `totalSamples`.
  void noteChunk(TimePoint arrival, std::int64_t totalSamples) {
    const auto captured = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(totalSamples) / sampleRate));
    const TimePoint implied = arrival - captured;
    if (!started || implied < start || implied - start > kGapTolerance) start = implied;
    started = true;
  }

  // Wall-clock time of the point `seconds` into the stream; none before the
  // first chunk.
  std::optional<TimePoint> timeOf(double seconds) const {
    if (!started) return std::nullopt;
    return start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                       std::chrono::duration<double>(seconds));
  }

 private:
  int sampleRate;
  bool started = false;  // a chunk has arrived
  TimePoint start{};     // wall-clock time of the stream's first sample
};
