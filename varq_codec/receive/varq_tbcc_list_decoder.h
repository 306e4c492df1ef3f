#pragma once
// List decoder of the frame code (rate 1/2, K = 10, tail-biting, CRC-12).
//
// Input: the symbol measurements of one frame's 46 payload symbols, a complex
// value per tone and symbol. The decoder scores groups of d = 1, 2 or 4
// consecutive symbols coherently (|sum of the group's values|^2 / d), runs a
// Viterbi search round the 512-state circular trellis twice keeping up to four
// survivors per state, collects the paths that end in the state they started
// the last trip in, re-scores those over exactly one trip, ranks them and lets
// the CRC pick. Length 1 ignores the phase between symbols; 2 and 4 gain from a
// steady phase. The coherent correlations (A) are tried with d = 1, 2, 4, then
// the phase-free half-symbol magnitudes (B) with d = 1.
//
// Bit numbering: frame bit b (1..46 on air) is index b - 1 here; bit b drives
// the transition that emits payload symbol b. Bits 1..34 are information, 35..46
// the CRC. Payload bit 33 is reserved and always sent as 0.

#include <array>
#include <complex>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "varq_codec/common/tbcc.h"
#include "varq_codec/common/varq_format.h"

namespace varq {

inline constexpr int kListMetricValues = kTones * kBlockBits;  // 184 values per metric array
inline constexpr int kListPlans = 3;                           // coherent lengths 1, 2 and 4
inline constexpr std::array<int32_t, kListPlans> kListCoherentLengths{1, 2, 4};
inline constexpr int32_t kListWidth = 4;       // survivors kept per state
inline constexpr int32_t kListWraps = 2;       // trips round the trellis
inline constexpr int32_t kListHypotheses = 4;  // closed paths handed to the CRC
inline constexpr int kReservedBit = 32;        // 0-based index of payload bit 33, always 0
inline constexpr double kEmptyMetric = -1.7976931348623157e308;  // lowest double: no path

/// One frame's measurements for the decoder: value (tone t, symbol s) at index
/// t + 4 * s, tone varying fastest, s = 0..45 the payload symbols in order.
using ListMetrics = std::span<const std::complex<float>, kListMetricValues>;
using ListMetricArray = std::array<std::complex<float>, kListMetricValues>;

constexpr int list_metric_index(int tone, int symbol) { return tone + kTones * symbol; }

/// A group of consecutive frame bits scored together.
struct ListBlock {
  int32_t first_bit;      ///< 0-based index of the block's first frame bit
  int32_t length;         ///< bits (= symbols) in the block, 1..d
  int32_t pattern_count;  ///< 2^length bit patterns
  int32_t metric_offset;  ///< 0-based start of the block's 4^length entries in the metric table
};

/// The read-only tables of one coherent length. Built by init_list_plan.
struct ListPlan {
  bool ready = false;
  tbcc_profile profile{};
  int32_t coherent_length = 0;  ///< d: symbols scored together, 1, 2 or 4
  int32_t list_width = 0;       ///< W: survivors per state
  int32_t wraps = 0;            ///< trips round the trellis
  int32_t hypotheses = 0;       ///< H: closed paths returned
  int32_t state_count = 0;      ///< S = 2^memory
  int32_t block_count = 0;      ///< ceil(46 / d)
  std::vector<ListBlock> blocks;
  int32_t metric_table_size = 0;  ///< sum of 4^length over the blocks: 184, 368 or 2832
  int32_t max_patterns = 0;       ///< 2^d, the row width of the per-pattern tables
  int32_t hash_size = 0;          ///< twice the smallest power of two >= W * S
  /// Per (block, pattern): the pattern's bits at their frame positions, frame
  /// index i having weight 2^(45 - i); the pattern's most significant bit is the
  /// block's first bit.
  std::vector<uint64_t> pattern_masks;
  /// Per (block, pattern, state): the state after feeding the pattern's bits, most significant
  /// first.
  std::vector<uint16_t> next_states;
  /// Per (block, pattern, state): metric-table index of the tones emitted on the way.
  std::vector<int32_t> tone_indices;

  uint64_t mask(int block, int pattern) const {
    return pattern_masks[static_cast<size_t>(block * max_patterns + pattern)];
  }
  size_t transition(int block, int pattern, int state) const {
    return static_cast<size_t>((block * max_patterns + pattern) * state_count + state);
  }
};

/// A survivor: path metric and a packed word. Word bits 0..45 hold the bits
/// decided in the current trip (frame index i at weight 2^(45 - i)), bits 46..56
/// the state the trip began in, bit 57 the valid flag.
struct Survivor {
  double metric = kEmptyMetric;
  uint64_t word = 0;
};

/// A closed path: one that ends its last trip in the state it began it in.
struct Hypothesis {
  BlockBits bits{};                    ///< frame bits in order
  int32_t state = -1;                  ///< start and end state
  uint64_t packed_bits = 0;            ///< frame index i at weight 2^i
  double clean_metric = kEmptyMetric;  ///< metric of exactly one trip; ranks the paths
  double path_metric = kEmptyMetric;   ///< metric accumulated over all trips
  bool crc_ok = false;                 ///< CRC over all 46 bits leaves a zero register
};

struct ListHashSlot {
  uint64_t key = 0;
  int32_t record = 0;
  bool used = false;
};

/// Working storage of one plan, rewritten by every list_viterbi call.
struct ListWorkspace {
  bool ready = false;
  int32_t state_count = 0;        ///< S of the plan it was sized for
  int32_t list_width = 0;         ///< W of that plan
  int32_t metric_table_size = 0;  ///< metric-table size of that plan
  std::vector<Survivor> current;  ///< S lists of W entries, sorted best first
  std::vector<Survivor> next;
  std::vector<Hypothesis> hypotheses;  ///< up to W * S closed paths
  int32_t hypothesis_count = 0;
  std::vector<int32_t> order;  ///< hypothesis indices in rank order
  std::vector<ListHashSlot> hash;
  std::vector<double> metrics;  ///< branch metric of every block and tone sequence
};

/// Caller-owned storage list_viterbi writes its ranked hypotheses into; every
/// span holds at least H entries, entry h being the hypothesis of rank h.
struct ListOutputs {
  std::span<uint8_t> bits;  ///< hypothesis h's frame bit i at [h * bit_rows + i]
  int32_t bit_rows = 0;     ///< must be 46
  std::span<uint64_t> packed_bits;
  std::span<double> clean_metrics;
  std::span<double> path_metrics;
  std::span<int32_t> states;
  std::span<uint8_t> crc_ok;  ///< 1 when the hypothesis passes the CRC
};

/// Storage for kListHypotheses hypotheses, the count the decoder uses.
struct ListResults {
  std::array<uint8_t, kBlockBits * kListHypotheses> bits{};
  std::array<uint64_t, kListHypotheses> packed_bits{};
  std::array<double, kListHypotheses> clean_metrics{};
  std::array<double, kListHypotheses> path_metrics{};
  std::array<int32_t, kListHypotheses> states{};
  std::array<uint8_t, kListHypotheses> crc_ok{};

  ListOutputs outputs() {
    return {bits, kBlockBits, packed_bits, clean_metrics, path_metrics, states, crc_ok};
  }
  /// Frame bit i of the hypothesis of rank h.
  uint8_t bit(int h, int i) const { return bits[static_cast<size_t>(h * kBlockBits + i)]; }
};

struct ListCounts {
  int32_t returned = 0;      ///< hypotheses written, at most H
  int32_t closed_paths = 0;  ///< distinct closed paths found
};

struct ListDecodeResult {
  InformationBits bits{};  ///< all 0 when not ok
  bool ok = false;
  int32_t attempt = 0;  ///< 1..4 for A with d = 1, 2, 4 and B with d = 1; 0 when all failed
  int32_t rank = 0;  ///< 1..4: rank of the chosen hypothesis in its attempt's list; 0 when failed
};

/// The module's process-wide state: one plan and one workspace per coherent
/// length, built on first use and then kept.
struct ListDecoderState {
  std::mutex mutex;  ///< held for a whole decode, the first-time construction included
  bool initialised = false;
  std::array<ListPlan, kListPlans> plans;
  std::array<ListWorkspace, kListPlans> workspaces;

  /// Drops the plans and workspaces; the next decode builds them again.
  void reset();
};

ListDecoderState &list_decoder_state();

/// Builds `plan` for coherent length d, list width W, `wraps` trips and H
/// hypotheses. Stops the program on an unsupported profile or parameter.
void init_list_plan(ListPlan &plan, const tbcc_profile &profile, int32_t d, int32_t w,
                    int32_t wraps, int32_t h);

/// Sizes `workspace` for `plan`. Stops the program when the plan is not built.
void init_list_workspace(ListWorkspace &workspace, const ListPlan &plan);

/// One list Viterbi search over the metrics `x`. With `bit33_known_zero` no
/// path may set payload bit 33. Writes the best min(H, closed paths) hypotheses
/// in rank order into `out` and clears its remaining entries.
ListCounts list_viterbi(ListWorkspace &workspace, const ListPlan &plan, ListMetrics x,
                        bool bit33_known_zero, const ListOutputs &out);

/// list_viterbi taking the block step that non-finite metrics need, which
/// examines every survivor, whatever the metrics. Only for tests that hold the
/// finite-metric step, with its shortcuts, to the same result.
ListCounts list_viterbi_examining_every_entry(ListWorkspace &workspace, const ListPlan &plan,
                                              ListMetrics x, bool bit33_known_zero,
                                              const ListOutputs &out);

/// Decodes `x` with plan `plan` (0, 1, 2 for d = 1, 2, 4): the information bits
/// of the best CRC-valid returned hypothesis, unless they are all 0.
std::optional<InformationBits> decode_with_plan(ListMetrics x, int plan);

/// What one plan's decode chose: the information bits and the rank (1..H) of
/// their hypothesis among the returned ones.
struct PlanDecode {
  InformationBits bits{};
  int32_t rank = 0;
};

/// Decodes one frame from its coherent correlations `a` and half-symbol
/// magnitudes `b`, trying A with d = 1, 2, 4 and then, unless
/// `phase_free_too` is false, B with d = 1.
ListDecodeResult tbcc_list_decode(ListMetrics a, ListMetrics b, bool phase_free_too = true);

}  // namespace varq
