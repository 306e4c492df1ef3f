// varq encode: a typed line to its normalised text, its tones and its audio,
// through the same builder the Send button uses.

#include <sndfile.h>

#include <QString>
#include <QStringList>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/transmit/transmit_message.h"
#include "tools/varq_commands.h"

namespace {

constexpr int kExitNothing = 1;  // nothing to encode, or the WAV could not be written
constexpr int kExitUsage = 2;
constexpr float kDefaultBaseHz = varq::kBaseFrequencyHz;
constexpr float kLowestBaseHz = 100.0f;    // keeps tone 0 above the audio band's bottom
constexpr float kNyquistGuardHz = 150.0f;  // keeps the top tone clear of half the sample rate
// Tones are numbered from 0, so the highest one lies three tone spacings above the base frequency;
// checkBand relies on this.
constexpr int kTopTone = 3;

constexpr const char *kUsage =
    "Usage: varq encode [--tones] [--rate 48000|12000] [--f0 HZ] [-o FILE.wav] TEXT...\n"
    "\n"
    "Prints the text as it will be received (upper case, characters Varq cannot\n"
    "carry shown as '#'). Options may stand before or after the text; every word\n"
    "after '--' is text. Within the text a word such as -15 is text, not an option.\n"
    "\n"
    "  --tones        also print the tones (0-3, 59 per frame) on a second line\n"
    "  --rate HZ      sample rate of the WAV file: 48000 (default) or 12000\n"
    "  --f0 HZ        audio frequency of tone 0 (default 1500)\n"
    "  -o FILE.wav    write the audio as a 16-bit mono WAV file\n"
    "  -h, --help     show this help\n";

// The initial values are what a run uses for options that are not given. An empty outputPath means
// that no audio is made at all.
struct EncodeOptions {
  bool tones = false;
  // parseArguments lets only kTransmitRate or kInputRate in here, and run_encode depends on that
  // when it picks the audio format with a single comparison.
  int rate = varq::kTransmitRate;
  float baseHz = kDefaultBaseHz;
  std::string outputPath;
  QString text;
};

// Returns the status so that a caller can report and leave in one statement.
int usageError(const std::string &message) {
  std::fprintf(stderr, "varq encode: %s\n(run 'varq encode --help' for usage)\n", message.c_str());
  return kExitUsage;
}

// The whole argument must be a number: "48000Hz" stops at the H and is refused, as are an empty
// string, a leading '+' and a value too large for int.
std::optional<int> parseInt(std::string_view s) {
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<float> parseFloat(std::string_view s) {
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars also accepts "inf" and "nan", so a parse that succeeds can still yield a value that
  // is no frequency.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

/// Splits "--name=value" or takes the value from the next argument.
std::optional<std::string_view> optionValue(std::string_view arg, std::string_view name, int &i,
                                            int argc, char **argv) {
  // For "--rate=12000" the name is 6 characters long, so the value starts at index 7. "--rate="
  // gives an empty value, not a missing one; callers have to deal with that.
  if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
  if (i + 1 >= argc) return std::nullopt;
  // Advancing the caller's index keeps its loop from reading the value again as a word or an
  // option. The next argument is taken whatever it looks like, so "-o --tones" names a file
  // "--tones".
  return std::string_view(argv[++i]);
}

// The character after the name must be '=', so "--rates" does not pass for "--rate" and ends up as
// an unknown option.
bool matches(std::string_view arg, std::string_view name) {
  return arg == name ||
         (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=');
}

// An option, unless it is a number such as a signal report ("-15") in the
// middle of the text.
bool isOption(std::string_view arg, bool inText) {
  // An empty argument and a lone "-" count as text.
  if (arg.size() < 2 || arg[0] != '-') return false;
  // In "CQ -15" the second word is text because a word came before it; "-15" as the very first
  // word is treated as an option and refused unless "--" precedes it.
  return !inText || !(arg[1] >= '0' && arg[1] <= '9');
}

/// Returns the exit status on a usage error or --help, nothing when the
/// options were read into `options`.
std::optional<int> parseArguments(int argc, char **argv, EncodeOptions &options) {
  QStringList words;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || !isOption(arg, !words.isEmpty())) {
      words << QString::fromUtf8(argv[i]);
    } else if (arg == "--") {
      // The first "--" is dropped from the text; a later one is kept as a word.
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      // A returned 0 still ends the run, since run_encode tests whether there is a status, not its
      // value.
      return 0;
    } else if (arg == "--tones") {
      options.tones = true;
    } else if (matches(arg, "--rate")) {
      const auto value = optionValue(arg, "--rate", i, argc, argv);
      if (!value) return usageError("--rate needs a value");
      const auto rate = parseInt(*value);
      if (!rate || (*rate != varq::kTransmitRate && *rate != varq::kInputRate))
        return usageError("the rate must be 48000 or 12000, not '" + std::string(*value) + "'");
      options.rate = *rate;
    } else if (matches(arg, "--f0")) {
      const auto value = optionValue(arg, "--f0", i, argc, argv);
      if (!value) return usageError("--f0 needs a value");
      const auto hz = parseFloat(*value);
      if (!hz) return usageError("--f0 needs a frequency in Hz, not '" + std::string(*value) + "'");
      options.baseHz = *hz;
    } else if (matches(arg, "-o")) {
      const auto value = optionValue(arg, "-o", i, argc, argv);
      // "-o=" is refused here because an empty path would otherwise read as no output file wanted.
      if (!value || value->empty()) return usageError("-o needs a file name");
      options.outputPath = std::string(*value);
    } else {
      return usageError("unknown option '" + std::string(arg) +
                        "' (put '--' before a text that starts with '-')");
    }
  }
  // Words are joined by single spaces however they were spaced on the command line. Arguments that
  // are all blank end up as an empty text, which run_encode reports after preparing the tones.
  options.text = words.join(QLatin1Char(' ')).trimmed();
  return std::nullopt;
}

// Tone 0 must lie in the audio band and the top tone stay kNyquistGuardHz
// below half the sample rate.
std::optional<int> checkBand(const EncodeOptions &options, const TransmitAudioFormat &format) {
  // Samples per second over samples per symbol: the tone spacing equals the symbol rate. At 12000
  // Hz the limit below is then 6000 - 150 = 5850 Hz less three spacings.
  const float spacing = format.sampleRate / static_cast<float>(format.samplesPerSymbol);
  const float highestBaseHz =
      format.sampleRate / 2.0f - kNyquistGuardHz - static_cast<float>(kTopTone) * spacing;
  // Both limits are themselves allowed.
  if (options.baseHz >= kLowestBaseHz && options.baseHz <= highestBaseHz) return std::nullopt;
  char message[240];
  // The upper limit is printed with %.10g because plain %g keeps six significant digits and could
  // show a rounded limit that is itself refused. snprintf cuts the text to fit the buffer.
  std::snprintf(message, sizeof message,
                "--f0 %g Hz is out of range: at the %d Hz rate tone 0 must lie from %g to %.10g Hz "
                "(the top tone, %g Hz higher, stays %g Hz below half the rate)",
                static_cast<double>(options.baseHz), options.rate,
                static_cast<double>(kLowestBaseHz), static_cast<double>(highestBaseHz),
                static_cast<double>(static_cast<float>(kTopTone) * spacing),
                static_cast<double>(kNyquistGuardHz));
  return usageError(message);
}

// unique_ptr does not call this for a null handle, so a failed open needs no special case. Closing
// also completes the WAV header's lengths.
struct SndfileCloser {
  void operator()(SNDFILE *file) const { sf_close(file); }
};

bool writeWav(const std::string &path, const QList<int16_t> &samples, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  const std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file) {
    // With no handle to ask, libsndfile gives the error of the failed open through a null pointer.
    std::fprintf(stderr, "varq encode: cannot write '%s': %s\n", path.c_str(),
                 sf_strerror(nullptr));
    return false;
  }
  const auto count = static_cast<sf_count_t>(samples.size());
  // The count is in single samples, which for one channel equals frames. A short write counts as
  // failure, and the partial file stays on disk.
  if (sf_write_short(file.get(), samples.constData(), count) != count) {
    std::fprintf(stderr, "varq encode: writing '%s' failed: %s\n", path.c_str(),
                 sf_strerror(file.get()));
    return false;
  }
  return true;
}

// Each tone becomes one character, so tones 2, 0, 3 give "203"; this holds only for values from 0
// to 9.
std::string toneDigits(const TransmitTones &prepared) {
  std::string digits;
  digits.reserve(static_cast<std::size_t>(prepared.nsym));
  for (int i = 0; i < prepared.nsym; ++i)
    digits.push_back(static_cast<char>('0' + prepared.tones[i]));
  return digits;
}

}  // namespace

int run_encode(int argc, char **argv) {
  EncodeOptions options;
  if (const auto status = parseArguments(argc, argv, options)) return *status;
  const TransmitAudioFormat format =
      options.rate == varq::kInputRate ? kTransmitAudio12k : kTransmitAudio48k;
  // The band is checked before any tones are made, so a bad --f0 is a usage error even when the
  // text is blank.
  if (const auto status = checkBand(options, format)) return *status;

  const TransmitTones prepared = prepareTransmitTones(options.text);
  if (!prepared.ok) {
    std::fputs("varq encode: nothing to encode (the text is empty or blank)\n", stderr);
    return kExitNothing;
  }
  if (!options.outputPath.empty()) {
    const QList<int16_t> samples =
        synthesizeTransmitAudio(prepared.tones, prepared.nsym, options.baseHz, format);
    // The file is written before anything goes to standard output, so a failed write leaves that
    // output empty.
    if (!writeWav(options.outputPath, samples, options.rate)) return kExitNothing;
  }
  // Prints the prepared text, not the typed one, so the line shows what the tones carry.
  std::printf("%s\n", prepared.text.toUtf8().constData());
  if (options.tones) std::printf("%s\n", toneDigits(prepared).c_str());
  return 0;
}
