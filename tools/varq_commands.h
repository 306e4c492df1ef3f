#pragma once
// The subcommands of the varq tool. Each takes the arguments after its own
// name (argv[0] is the subcommand name) and returns the process exit status:
// 0 success, 1 nothing to do or a failed output, 2 a usage error.
// A new subcommand is one declaration here and one row in varq_main.cpp.

int run_encode(int argc, char **argv);
int run_decode(int argc, char **argv);
