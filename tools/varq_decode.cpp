// varq decode [--json] [--verbose N] FILE.wav...
//
// Decodes Varq messages from sound files through the same receiver as the
// program: samples go in 1,024 at a time with a poll after each, as from the
// capture device, then one analysis window of silence so that a frame ending
// with the file is decoded. Each file starts from a fresh decoder state.

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/varq_commands.h"
#include "varq_codec/receive/receiver.h"
#include "varq_codec/receive/rvarq_sub.h"
#include "varq_codec/receive/varq_mdecode_diagnostics.h"

namespace {

constexpr char kMarkSeparator = '\t';  // never in a message's text

constexpr std::size_t kChunkSamples = 1024;  // samples per capture-like chunk
constexpr std::size_t kReadFrames = 4096;    // frames read from the file at a time
constexpr int kDecoderRate = varq::kInputRate;
constexpr float kSampleScale = 32768.0f;  // libsndfile's float scale of 16-bit PCM
// Sample rates a file may have: the common sound-card rates. Below 8 kHz the
// band around 1500 Hz is cut short; the resampler works up to a ratio of 256.
constexpr int kLowestFileRate = 8000;     // Hz
constexpr int kHighestFileRate = 192000;  // Hz

constexpr std::string_view kUsage =
    "usage: varq decode [--json] [--verbose N] FILE.wav...\n"
    "Decodes the Varq messages in each sound file and prints one line per message:\n"
    "the start time of its first frame (s), its frequency (Hz), its SNR (dB in\n"
    "2500 Hz, mean over its frames) and its text; a message with frames lost\n"
    "inside it or at its start has, after a tab, \"incomplete\" or \"start lost\".\n"
    "  --json       one JSON object per line: time, frequency, snr, text,\n"
    "               incomplete, start_lost, file\n"
    "  --verbose N  the decoder's diagnostic lines at level N (0 or more), on standard error\n"
    "  --help       this text\n"
    "With several files each line begins with the file's name.\n"
    "Files may have any format libsndfile reads (WAV, FLAC, ...), any number of\n"
    "channels (the first is decoded) and a sample rate from 8000 to 192000 Hz.\n";

struct Options {
  bool json = false;
  int verbosity = -1;
  std::vector<std::string> files;
};

struct SndfileCloser {
  void operator()(SNDFILE *file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

struct ResamplerDeleter {
  void operator()(SRC_STATE *state) const { src_delete(state); }
};
using Resampler = std::unique_ptr<SRC_STATE, ResamplerDeleter>;

std::string latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

double roundTo(double value, double scale) { return std::round(value * scale) / scale; }

// What the window's caption says of a message's lost frames, after a tab;
// nothing for a message heard whole.
std::string marks(const varq::ReceivedMessage &message) {
  std::string out;
  if (message.startLost) out += "start lost";
  if (message.framesMissing) out += out.empty() ? "incomplete" : ", incomplete";
  return out.empty() ? out : kMarkSeparator + out;
}

// Feeds 12 kHz samples to the receiver in capture-sized chunks, polling
// after each and printing what each poll finished.
class FileDecoder {
 public:
  FileDecoder(const Options &options, const std::string &name, bool prefix, varq::Receiver &path)
      : options(options), name(name), prefix(prefix), path(path) {}

  void feed(std::span<const int16_t> samples) {
    for (const int16_t s : samples) {
      pending.push_back(s);
      if (pending.size() == kChunkSamples) flushChunk();
    }
  }

  void finish() {
    if (!pending.empty()) flushChunk();
    const std::vector<int16_t> silence(
        static_cast<std::size_t>(varq::window_length(varq::kInputSamplesPerSymbol)), 0);
    feed(silence);
    if (!pending.empty()) flushChunk();
  }

 private:
  void flushChunk() {
    path.addSamples(pending);
    pending.clear();
    for (const varq::ReceivedMessage &message : path.poll()) print(message);
  }

  void print(const varq::ReceivedMessage &message) const {
    if (options.json) {
      const nlohmann::json line = {{"time", roundTo(message.timeSeconds, 100.0)},
                                   {"frequency", roundTo(message.frequencyHz, 10.0)},
                                   {"snr", roundTo(message.snrDb, 10.0)},
                                   {"text", latin1ToUtf8(message.text)},
                                   {"incomplete", message.framesMissing},
                                   {"start_lost", message.startLost},
                                   {"file", name}};
      std::printf("%s\n", line.dump().c_str());
    } else {
      std::printf("%s%s%.2f %.1f %ld %s%s\n", prefix ? name.c_str() : "", prefix ? ": " : "",
                  message.timeSeconds, static_cast<double>(message.frequencyHz),
                  std::lround(message.snrDb), message.text.c_str(), marks(message).c_str());
    }
    std::fflush(stdout);
  }

  const Options &options;
  const std::string &name;
  const bool prefix;
  varq::Receiver &path;
  std::vector<int16_t> pending;
};

int16_t toSample(float value) {
  const float scaled = std::nearbyint(value * kSampleScale);
  if (!(scaled > -kSampleScale))  // NaN counts as the lowest value
    return -32768;
  return static_cast<int16_t>(std::min(scaled, kSampleScale - 1.0f));
}

std::uint32_t littleEndian32(const unsigned char *bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// A sound file opened once: its descriptor and libsndfile's handle on a
// duplicate of it. The path is never opened a second time, since a FIFO or a
// device would wait for a writer that is not coming again.
struct InputFile {
  int fd = -1;
  SndfileHandle sound;  // released before the descriptor is closed

  InputFile() = default;
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
  ~InputFile() {
    sound.reset();
    if (fd >= 0) ::close(fd);
  }
};

// Reads `size` bytes at `offset` of a regular file, without moving its offset.
bool readAt(int fd, std::uint64_t offset, unsigned char *bytes, std::size_t size) {
  return ::pread(fd, bytes, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// The sample rate a RIFF WAVE header states, read without libsndfile, which
// refuses a header with a rate of 0 without saying why. Only a regular file
// can be read again from its start.
std::optional<std::uint32_t> wavHeaderRate(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  unsigned char riff[12];
  if (!readAt(fd, 0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    return std::nullopt;
  std::uint64_t offset = sizeof riff;
  unsigned char chunk[8];
  while (readAt(fd, offset, chunk, sizeof chunk)) {
    const std::uint32_t size = littleEndian32(chunk + 4);
    offset += sizeof chunk;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char format[8];  // format tag, channels, sample rate
      if (size < sizeof format || !readAt(fd, offset, format, sizeof format)) return std::nullopt;
      return littleEndian32(format + 4);
    }
    offset += size + (size & 1);  // chunks are padded to even sizes
  }
  return std::nullopt;
}

void reportRate(const std::string &name, long long rate) {
  std::fprintf(stderr,
               "varq decode: cannot decode %s: its sample rate is %lld Hz; varq decode reads "
               "files at %d to %d Hz\n",
               name.c_str(), rate, kLowestFileRate, kHighestFileRate);
}

// Opens a sound file the decoder can take, or says on standard error, in one
// line, what is wrong with it.
bool openInput(const std::string &name, InputFile &input, SF_INFO &info) {
  std::error_code error;
  if (std::filesystem::is_directory(name, error)) {
    std::fprintf(stderr, "varq decode: %s is a directory, not a sound file\n", name.c_str());
    return false;
  }
  input.fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (input.fd < 0) {
    if (errno == ENOENT)
      std::fprintf(stderr, "varq decode: cannot read %s: there is no such file\n", name.c_str());
    else
      std::fprintf(stderr, "varq decode: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  // libsndfile gets a duplicate of its own to close: it closes the
  // descriptor it was given when it fails, whatever it was asked to do.
  const int soundFd = ::fcntl(input.fd, F_DUPFD_CLOEXEC, 0);
  if (soundFd >= 0) input.sound.reset(sf_open_fd(soundFd, SFM_READ, &info, SF_TRUE));
  if (!input.sound) {
    if (const std::optional<std::uint32_t> rate = wavHeaderRate(input.fd);
        rate && (*rate < kLowestFileRate || *rate > kHighestFileRate)) {
      reportRate(name, *rate);
    } else {
      std::fprintf(stderr,
                   "varq decode: cannot read %s: not a sound file libsndfile can read "
                   "(%s)\n",
                   name.c_str(), sf_strerror(nullptr));
    }
    return false;
  }
  if (info.samplerate < kLowestFileRate || info.samplerate > kHighestFileRate) {
    reportRate(name, info.samplerate);
    return false;
  }
  if (info.channels < 1) {
    std::fprintf(stderr, "varq decode: cannot read %s: it has no audio channels\n", name.c_str());
    return false;
  }
  return true;
}

// Reads, converts to 12 kHz mono 16-bit and decodes one file. False, with a
// message on standard error, when the file cannot be read.
bool decodeFile(const Options &options, const std::string &name, bool prefix,
                varq::Receiver &receiver) {
  SF_INFO info{};
  InputFile input;
  if (!openInput(name, input, info)) return false;
  SNDFILE *const file = input.sound.get();

  Resampler resampler;
  const double ratio = static_cast<double>(kDecoderRate) / info.samplerate;
  if (info.samplerate != kDecoderRate) {
    int error = 0;
    resampler.reset(src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error));
    if (!resampler) {
      std::fprintf(stderr, "varq decode: cannot resample %s: %s\n", name.c_str(),
                   src_strerror(error));
      return false;
    }
  }

  receiver.reset();
  FileDecoder decoder(options, name, prefix, receiver);
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<float> frames(kReadFrames * channels);
  std::vector<float> mono(kReadFrames);
  std::vector<float> converted(static_cast<std::size_t>(std::ceil(kReadFrames * ratio)) + 64);
  std::vector<int16_t> samples;

  // libsamplerate keeps its filter delay to itself: the first output sample
  // lies at the time of the first input sample, so times stay on the
  // file's own timeline.
  auto emit = [&](std::span<const float> values) {
    samples.resize(values.size());
    std::transform(values.begin(), values.end(), samples.begin(), toSample);
    decoder.feed(samples);
  };
  auto resample = [&](std::span<const float> input, bool last) {
    std::size_t used = 0;
    for (;;) {
      SRC_DATA data{};
      data.data_in = input.data() + used;
      data.input_frames = static_cast<long>(input.size() - used);
      data.data_out = converted.data();
      data.output_frames = static_cast<long>(converted.size());
      data.src_ratio = ratio;
      data.end_of_input = last ? 1 : 0;
      if (const int error = src_process(resampler.get(), &data); error != 0) {
        std::fprintf(stderr, "varq decode: cannot resample %s: %s\n", name.c_str(),
                     src_strerror(error));
        return false;
      }
      used += static_cast<std::size_t>(data.input_frames_used);
      emit(std::span<const float>(converted.data(),
                                  static_cast<std::size_t>(data.output_frames_gen)));
      if (used >= input.size() && (!last || data.output_frames_gen == 0)) return true;
    }
  };

  for (;;) {
    const sf_count_t got =
        sf_readf_float(file, frames.data(), static_cast<sf_count_t>(kReadFrames));
    if (got <= 0) break;
    const auto n = static_cast<std::size_t>(got);
    for (std::size_t i = 0; i < n; ++i) mono[i] = frames[i * channels];  // the first channel
    const std::span<const float> block(mono.data(), n);
    if (resampler) {
      if (!resample(block, false)) return false;
    } else {
      emit(block);
    }
  }
  if (sf_error(file) != SF_ERR_NO_ERROR) {
    std::fprintf(stderr, "varq decode: cannot read %s: %s\n", name.c_str(), sf_strerror(file));
    return false;
  }
  if (resampler && !resample({}, true)) return false;
  decoder.finish();
  return true;
}

bool parseLevel(std::string_view text, int &level) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
  return error == std::errc() && end == text.data() + text.size() && level >= 0;
}

}  // namespace

int run_decode(int argc, char **argv) {
  Options options;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      options.files.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage.data(), stdout);
      return 0;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--verbose" || arg.starts_with("--verbose=")) {
      std::string_view value;
      if (arg == "--verbose") {
        if (i + 1 >= argc) {
          std::fprintf(stderr, "varq decode: --verbose needs a level\n%s", kUsage.data());
          return 2;
        }
        value = argv[++i];
      } else {
        value = arg.substr(std::string_view("--verbose=").size());
      }
      if (!parseLevel(value, options.verbosity)) {
        std::fprintf(stderr, "varq decode: bad verbosity level '%.*s'\n%s",
                     static_cast<int>(value.size()), value.data(), kUsage.data());
        return 2;
      }
    } else {
      std::fprintf(stderr, "varq decode: unknown option '%.*s'\n%s", static_cast<int>(arg.size()),
                   arg.data(), kUsage.data());
      return 2;
    }
  }
  if (options.files.empty()) {
    std::fprintf(stderr, "varq decode: no file given\n%s", kUsage.data());
    return 2;
  }

  varq::decoder_diagnostics() = varq::DecoderDiagnostics{options.verbosity, stderr};
  const bool prefix = options.files.size() > 1;
  int status = 0;
  varq::Receiver receiver;  // reset for every file; its FFT plans serve them all
  for (const std::string &name : options.files)
    if (!decodeFile(options, name, prefix, receiver)) status = 1;
  return status;
}
