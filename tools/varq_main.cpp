// varq: the Varq mode from the command line, built on the program's own code.
//   varq encode [options] TEXT...   typed text to tones and audio
//   varq decode [options] FILE...   sound files to messages

#include <cstdio>
#include <string_view>

#include "tools/varq_commands.h"

namespace {

struct Subcommand {
  std::string_view name;
  int (*run)(int argc, char **argv);
  std::string_view summary;
};

constexpr Subcommand kSubcommands[] = {
    {"encode", run_encode, "typed text to its normalised form, tones and a WAV file"},
    {"decode", run_decode, "the Varq messages in sound files"},
};

void printUsage(std::FILE *to) {
  std::fputs(
      "Usage: varq COMMAND [OPTIONS] [ARGUMENTS]\n       varq --help | --version\n\nCommands:\n",
      to);
  for (const Subcommand &s : kSubcommands)
    std::fprintf(to, "  %-8.*s %.*s\n", static_cast<int>(s.name.size()), s.name.data(),
                 static_cast<int>(s.summary.size()), s.summary.data());
  std::fputs("\nRun 'varq COMMAND --help' for the options of a command.\n", to);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    printUsage(stdout);
    return 0;
  }
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h") {
    printUsage(stdout);
    return 0;
  }
  if (command == "--version") {
    std::puts("varq " TALLIVO_VERSION);
    return 0;
  }
  for (const Subcommand &s : kSubcommands) {
    if (s.name == command) return s.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "varq: unknown command '%s'\n\n", argv[1]);
  printUsage(stderr);
  return 2;
}
