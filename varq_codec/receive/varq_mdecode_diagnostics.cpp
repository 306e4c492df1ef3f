// The decoder's diagnostic settings, profile and candidate trace.
#include "varq_codec/receive/varq_mdecode_diagnostics.h"

#include <ctime>

namespace varq {

DecoderDiagnostics &decoder_diagnostics() {
  // Built on the first call and shared by every later one, so what is set through the returned
  // reference stays until it is changed or reset.
  static DecoderDiagnostics diagnostics;
  return diagnostics;
}

double thread_cpu_seconds() {
  timespec t{};
  // The clock counts one thread's CPU time, so only differences taken on the same thread mean
  // anything.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

DecoderProfile &decoder_profile() {
  static DecoderProfile profile;
  return profile;
}

CandidateTrace &candidate_trace() {
  static CandidateTrace trace;
  return trace;
}

}  // namespace varq
