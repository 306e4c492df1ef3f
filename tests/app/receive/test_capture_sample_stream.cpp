// Capture notifications cut the byte stream anywhere, also inside a sample:
// whatever the cut, the samples must come out as from the stream delivered whole.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "app/receive/capture_sample_stream.h"

namespace {

// A stream of samples whose two bytes differ, so a one-byte slip shows.
std::vector<int16_t> rampSamples(int count) {
  std::vector<int16_t> samples(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    samples[static_cast<std::size_t>(i)] = static_cast<int16_t>(i * 257 - 30000);
  return samples;
}

std::vector<char> bytesOf(const std::vector<int16_t> &samples) {
  std::vector<char> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Feeds `bytes` in pieces of the given sizes, cycling through them.
std::vector<int16_t> deliverInPieces(const std::vector<char> &bytes,
                                     const std::vector<std::size_t> &pieceSizes) {
  CaptureSampleStream stream;
  std::vector<int16_t> received;
  std::size_t at = 0;
  for (std::size_t k = 0; at < bytes.size(); ++k) {
    const std::size_t size = std::min(pieceSizes[k % pieceSizes.size()], bytes.size() - at);
    const std::span<const char> piece(bytes.data() + at, size);
    std::vector<int16_t> out(stream.samplesFor(size));
    stream.take(piece, out);
    received.insert(received.end(), out.begin(), out.end());
    at += size;
  }
  EXPECT_FALSE(stream.hasHeldByte());
  return received;
}

TEST(CaptureSampleStream, OddSizedNotificationsGiveTheSamplesOfTheWholeStream) {
  const std::vector<int16_t> sent = rampSamples(6001);
  const std::vector<char> bytes = bytesOf(sent);

  const std::vector<std::vector<std::size_t>> cuts = {
      {bytes.size()},   // all at once
      {1},              // byte by byte
      {1201},           // a typical capture notification plus one byte
      {3, 5, 1, 1200},  // odd and even sizes mixed
      {7, 0, 2},        // empty notifications in between
  };
  for (const auto &cut : cuts) {
    SCOPED_TRACE(testing::PrintToString(cut));
    EXPECT_EQ(deliverInPieces(bytes, cut), sent);
  }

  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> size(0, 2401);
  std::vector<std::size_t> randomCut(200);
  for (auto &s : randomCut) s = size(random);
  EXPECT_EQ(deliverInPieces(bytes, randomCut), sent);
}

TEST(CaptureSampleStream, SingleByteWaitsForItsPartner) {
  const std::vector<char> bytes = bytesOf({0x1234, -2});
  CaptureSampleStream stream;

  EXPECT_EQ(stream.samplesFor(1), 0u);
  stream.take(std::span(bytes).first(1), {});
  EXPECT_TRUE(stream.hasHeldByte());

  ASSERT_EQ(stream.samplesFor(3), 2u);
  std::vector<int16_t> out(2);
  stream.take(std::span(bytes).subspan(1), out);
  EXPECT_EQ(out, (std::vector<int16_t>{0x1234, -2}));
  EXPECT_FALSE(stream.hasHeldByte());
}

TEST(CaptureSampleStream, ClearStartsANewStreamOnASampleBoundary) {
  const std::vector<char> bytes = bytesOf({0x0102, 0x0304});
  CaptureSampleStream stream;
  stream.take(std::span(bytes).first(1), {});  // half a sample of the old capture
  stream.clear();

  std::vector<int16_t> out(stream.samplesFor(bytes.size()));
  stream.take(bytes, out);
  EXPECT_EQ(out, (std::vector<int16_t>{0x0102, 0x0304}));
}

}  // namespace
