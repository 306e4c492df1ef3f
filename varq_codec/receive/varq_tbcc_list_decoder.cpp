#include "varq_codec/receive/varq_tbcc_list_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "varq_codec/common/fatal.h"

namespace varq {

namespace {

constexpr int kStartShift = 46;                     // word bits 46..56: start state of the trip
constexpr uint64_t kStartMask = 0x7FF;              // 11 bits of start state
constexpr uint64_t kValidFlag = uint64_t{1} << 57;  // word bit 57: entry holds a path
constexpr uint64_t kDecidedMask = (uint64_t{1} << 46) - 1;  // word bits 0..45: bits of this trip
constexpr int32_t kMaxPackedMemory = 11;                    // start states must fit kStartMask
constexpr int kMaxCoherentLength = 4;                       // longest block: 16 bit patterns
constexpr int kMaxListWidth = 4;                            // most survivors a plan keeps per state

constexpr int parity(uint32_t value) { return std::popcount(value) & 1; }

// Word weight of frame index i: the first frame bit is the most significant.
constexpr uint64_t word_bit(int i) { return uint64_t{1} << (kBlockBits - 1 - i); }

constexpr Survivor kEmptySurvivor{};

// ---------------------------------------------------------------- plan tables

std::vector<ListBlock> block_table(int32_t d) {
  std::vector<ListBlock> blocks;
  int32_t offset = 0;
  for (int32_t first = 0; first < kBlockBits; first += d) {
    const int32_t length = std::min(d, kBlockBits - first);
    blocks.push_back({first, length, int32_t{1} << length, offset});
    offset += int32_t{1} << (2 * length);  // 4^length tone sequences
  }
  return blocks;
}

void fill_pattern_tables(ListPlan &plan) {
  const tbcc_profile &p = plan.profile;
  const auto reg_mask = static_cast<uint32_t>(p.register_mask);
  const auto state_mask = static_cast<uint32_t>(p.state_mask);
  const auto gen_a = static_cast<uint32_t>(p.generator_a);
  const auto gen_b = static_cast<uint32_t>(p.generator_b);
  const size_t rows =
      static_cast<size_t>(plan.block_count) * static_cast<size_t>(plan.max_patterns);
  plan.pattern_masks.assign(rows, 0);
  plan.next_states.assign(rows * static_cast<size_t>(plan.state_count), 0);
  plan.tone_indices.assign(rows * static_cast<size_t>(plan.state_count), 0);

  for (int l = 0; l < plan.block_count; ++l) {
    const ListBlock &block = plan.blocks[static_cast<size_t>(l)];
    for (int j = 0; j < block.pattern_count; ++j) {
      uint64_t mask = 0;
      for (int k = 0; k < block.length; ++k)
        if ((j >> (block.length - 1 - k)) & 1) mask |= word_bit(block.first_bit + k);
      plan.pattern_masks[static_cast<size_t>(l * plan.max_patterns + j)] = mask;

      for (int s = 0; s < plan.state_count; ++s) {
        auto state = static_cast<uint32_t>(s);
        int32_t sequence = 0;  // first tone is the most significant base-4 digit
        for (int k = 0; k < block.length; ++k) {
          const auto x = static_cast<uint32_t>((j >> (block.length - 1 - k)) & 1);
          const uint32_t reg = ((state << 1) | x) & reg_mask;
          sequence = 4 * sequence + tone_for_code_bits(parity(reg & gen_a), parity(reg & gen_b));
          state = reg & state_mask;
        }
        const size_t t = plan.transition(l, j, s);
        plan.next_states[t] = static_cast<uint16_t>(state);
        plan.tone_indices[t] = block.metric_offset + sequence;
      }
    }
  }
}

// ----------------------------------------------------------- branch metrics

// |sum of the block's values along each tone sequence|^2 / length. The sum
// and its squared magnitude are single precision like the measurements; the
// division and everything after are double. Returns whether all are finite.
bool fill_branch_metrics(const ListPlan &plan, ListMetrics x, std::vector<double> &metrics) {
  bool finite = true;
  for (const ListBlock &block : plan.blocks) {
    const int sequences = 1 << (2 * block.length);
    for (int q = 0; q < sequences; ++q) {
      std::complex<float> sum{};
      for (int k = 0; k < block.length; ++k) {
        const int tone = (q >> (2 * (block.length - 1 - k))) & 3;
        sum += x[static_cast<size_t>(list_metric_index(tone, block.first_bit + k))];
      }
      const float power = sum.real() * sum.real() + sum.imag() * sum.imag();
      const double metric = static_cast<double>(power) / block.length;
      metrics[static_cast<size_t>(block.metric_offset + q)] = metric;
      finite = finite && std::isfinite(metric);
    }
  }
  return finite;
}

// ------------------------------------------------------------ survivor lists

bool is_valid(const Survivor &e) { return (e.word & kValidFlag) != 0; }

// Rank order of a list: metric descending, then word ascending. A NaN ranks
// below every number so that the order stays total.
bool ranks_before(const Survivor &a, const Survivor &b) {
  const bool a_nan = std::isnan(a.metric);
  const bool b_nan = std::isnan(b.metric);
  if (a_nan || b_nan) return a_nan != b_nan ? b_nan : a.word < b.word;
  return a.metric > b.metric || (a.metric == b.metric && a.word < b.word);
}

// Puts `candidate` into its sorted place in a list of `count` of `width`
// entries; when the list is full the last entry drops out. With `merge`, a
// path already present (same decided bits and start state) is replaced only
// by a better metric. Equal words come from one predecessor's entries only,
// and those are distinct except in the first block of a trip, when every
// entry of a state has just been given the same word; the caller asks for the
// merge there. Elsewhere the test could never find a match.
void insert_survivor(Survivor *list, int &count, int width, const Survivor &candidate, bool merge) {
  if (merge) {
    for (int k = 0; k < count; ++k) {
      if (list[k].word != candidate.word) continue;
      if (!ranks_before(candidate, list[k])) return;
      for (; k + 1 < count; ++k) list[k] = list[k + 1];
      --count;
      break;
    }
  }
  int place = count;
  while (place > 0 && ranks_before(candidate, list[place - 1])) --place;
  if (place >= width) return;
  for (int k = std::min(count, width - 1); k > place; --k) list[k] = list[k - 1];
  list[place] = candidate;
  if (count < width) ++count;
}

// At the start of a trip every survivor forgets its decided bits and records
// the state it stands in as the trip's start.
void begin_trip(ListWorkspace &ws, const ListPlan &plan) {
  const int w = plan.list_width;
  for (int s = 0; s < plan.state_count; ++s) {
    Survivor *list = &ws.current[static_cast<size_t>(s * w)];
    for (int e = 0; e < w; ++e)
      if (is_valid(list[e])) list[e].word = (static_cast<uint64_t>(s) << kStartShift) | kValidFlag;
  }
}

// One block of the trellis with possibly non-finite metrics: every destination
// state collects the best W extensions of its predecessors' survivors by the
// block's bit pattern, every entry examined.
void advance_block_any(ListWorkspace &ws, const ListPlan &plan, int l, bool bit33_known_zero) {
  const ListBlock &block = plan.blocks[static_cast<size_t>(l)];
  const int w = plan.list_width;
  const int patterns = block.pattern_count;
  const int stride = plan.state_count >> block.length;
  const bool merge = l == 0;
  for (int dst = 0; dst < plan.state_count; ++dst) {
    Survivor *out = &ws.next[static_cast<size_t>(dst * w)];
    std::fill(out, out + w, kEmptySurvivor);
    int count = 0;
    const int pattern = dst & (patterns - 1);
    const uint64_t mask = plan.mask(l, pattern);
    if (bit33_known_zero && (mask & word_bit(kReservedBit)) != 0) continue;
    for (int i = 0; i < patterns; ++i) {
      const int pred = (dst >> block.length) + i * stride;
      const double branch =
          ws.metrics[static_cast<size_t>(plan.tone_indices[plan.transition(l, pattern, pred)])];
      const Survivor *in = &ws.current[static_cast<size_t>(pred * w)];
      for (int e = 0; e < w && is_valid(in[e]); ++e)
        insert_survivor(out, count, w, {in[e].metric + branch, in[e].word | mask}, merge);
    }
  }
  std::swap(ws.current, ws.next);
}

// A destination's list while it is being built: best first, kept in locals so
// the hot loop neither reloads through the survivor arrays nor branches on NaN.
struct FiniteList {
  std::array<double, kMaxListWidth> metric{};
  std::array<uint64_t, kMaxListWidth> word{};
  int count = 0;

  // Metric descending, then word ascending.
  bool ranks_below(int k, double m, uint64_t wd) const {
    return m > metric[k] || (m == metric[k] && wd < word[k]);
  }
  // Sorted insertion of a candidate known to enter: a full list drops its last entry.
  void insert(int width, double m, uint64_t wd) {
    if (count == width) --count;
    int place = count;
    for (; place > 0 && ranks_below(place - 1, m, wd); --place) {
      metric[place] = metric[place - 1];
      word[place] = word[place - 1];
    }
    metric[place] = m;
    word[place] = wd;
    ++count;
  }
};

// One block of the trellis with finite metrics. A predecessor's entries are
// sorted and adding one branch metric keeps them so, so once a candidate falls
// below a full list's last entry the rest of that predecessor's do too. The
// list keeps the best W whatever the order of insertion, so the predecessor
// with the best head goes first and the others then mostly stop at their
// first entry. In the first block of a trip every entry of a state carries the
// same word, and a later one can never beat its better twin, so only the
// heads are offered there.
void advance_block_finite(ListWorkspace &ws, const ListPlan &plan, int l, bool bit33_known_zero) {
  const ListBlock &block = plan.blocks[static_cast<size_t>(l)];
  const int w = plan.list_width;
  const int patterns = block.pattern_count;
  const int stride = plan.state_count >> block.length;
  const int entries = l == 0 ? 1 : w;
  const uint64_t *masks = &plan.pattern_masks[static_cast<size_t>(l * plan.max_patterns)];
  const int32_t *tones = &plan.tone_indices[plan.transition(l, 0, 0)];
  const double *metrics = ws.metrics.data();
  const Survivor *current = ws.current.data();
  Survivor *next = ws.next.data();
  std::array<const Survivor *, 1 << kMaxCoherentLength> in{};
  std::array<double, 1 << kMaxCoherentLength> branch{};
  for (int dst = 0; dst < plan.state_count; ++dst) {
    Survivor *out = next + static_cast<ptrdiff_t>(dst * w);
    const int pattern = dst & (patterns - 1);
    const uint64_t mask = masks[pattern];
    FiniteList list;
    if (!bit33_known_zero || (mask & word_bit(kReservedBit)) == 0) {
      const int32_t *row = tones + static_cast<ptrdiff_t>(pattern * plan.state_count);
      int first = -1;
      double best_head = 0.0;
      for (int i = 0; i < patterns; ++i) {
        const int pred = (dst >> block.length) + i * stride;
        branch[i] = metrics[row[pred]];
        in[i] = current + static_cast<ptrdiff_t>(pred * w);
        const double head = in[i][0].metric + branch[i];
        if (is_valid(in[i][0]) && (first < 0 || head > best_head)) {
          first = i;
          best_head = head;
        }
      }
      auto extend = [&](int i) {
        const Survivor *src = in[i];
        const double b = branch[i];
        for (int e = 0; e < entries && is_valid(src[e]); ++e) {
          const double m = src[e].metric + b;
          const uint64_t wd = src[e].word | mask;
          if (list.count == w) {
            if (m < list.metric[w - 1]) return;
            if (!list.ranks_below(w - 1, m, wd)) continue;
          }
          list.insert(w, m, wd);
        }
      };
      if (first >= 0) {
        extend(first);
        for (int i = 0; i < patterns; ++i)
          if (i != first) extend(i);
      }
    }
    for (int k = 0; k < list.count; ++k) out[k] = {list.metric[k], list.word[k]};
    for (int k = list.count; k < w; ++k) out[k] = kEmptySurvivor;
  }
  std::swap(ws.current, ws.next);
}

template <bool kFinite>
void run_trips(ListWorkspace &ws, const ListPlan &plan, bool bit33_known_zero) {
  for (int trip = 0; trip < plan.wraps; ++trip) {
    begin_trip(ws, plan);
    for (int l = 0; l < plan.block_count; ++l) {
      if constexpr (kFinite)
        advance_block_finite(ws, plan, l, bit33_known_zero);
      else
        advance_block_any(ws, plan, l, bit33_known_zero);
    }
  }
}

// ------------------------------------------------------------- closed paths

uint64_t packed_from_word(uint64_t word) {
  uint64_t packed = 0;
  for (int i = 0; i < kBlockBits; ++i)
    if (word & word_bit(i)) packed |= uint64_t{1} << i;
  return packed;
}

// Metric of the path over exactly one trip, from the tail-biting start state
// its last `memory` bits define. A closed path must come back to that state.
double clean_metric(const ListWorkspace &ws, const ListPlan &plan, const BlockBits &bits) {
  int state = 0;
  for (int i = kBlockBits - plan.profile.memory; i < kBlockBits; ++i)
    state = (state << 1) | bits[i];
  const int start = state;
  double metric = 0.0;
  for (int l = 0; l < plan.block_count; ++l) {
    const ListBlock &block = plan.blocks[static_cast<size_t>(l)];
    int pattern = 0;
    for (int k = 0; k < block.length; ++k) pattern = (pattern << 1) | bits[block.first_bit + k];
    const size_t t = plan.transition(l, pattern, state);
    metric += ws.metrics[static_cast<size_t>(plan.tone_indices[t])];
    state = plan.next_states[t];
  }
  if (state != start) fatal("closed TBCC survivor failed clean scoring closure");
  return metric;
}

// The CRC register run over all 46 bits ends at 0 exactly when the last 12
// bits are the CRC of the first 34.
bool crc_ok(const BlockBits &bits) { return tbcc_crc12(bits) == 0; }

void add_hypothesis(ListWorkspace &ws, const ListPlan &plan, uint64_t packed, int32_t state,
                    double path_metric) {
  const auto size = static_cast<uint64_t>(plan.hash_size);
  uint64_t slot = packed % size;
  while (ws.hash[slot].used && ws.hash[slot].key != packed) slot = (slot + 1) % size;

  ListHashSlot &entry = ws.hash[slot];
  if (entry.used) {
    Hypothesis &known = ws.hypotheses[static_cast<size_t>(entry.record)];
    if (path_metric > known.path_metric) {
      known.path_metric = path_metric;
      known.state = state;
    } else if (path_metric == known.path_metric && state < known.state) {
      known.state = state;
    }
    return;
  }
  entry = {packed, ws.hypothesis_count, true};
  Hypothesis &h = ws.hypotheses[static_cast<size_t>(ws.hypothesis_count++)];
  for (int i = 0; i < kBlockBits; ++i) h.bits[i] = static_cast<uint8_t>((packed >> i) & 1);
  h.state = state;
  h.packed_bits = packed;
  h.path_metric = path_metric;
  h.clean_metric = clean_metric(ws, plan, h.bits);
  h.crc_ok = crc_ok(h.bits);
}

// Every survivor that ends in the state its last trip began in is a closed
// path; equal bit vectors are merged through the hash table.
void collect_closed_paths(ListWorkspace &ws, const ListPlan &plan) {
  std::fill(ws.hash.begin(), ws.hash.end(), ListHashSlot{});
  ws.hypothesis_count = 0;
  const int w = plan.list_width;
  for (int s = 0; s < plan.state_count; ++s) {
    const Survivor *list = &ws.current[static_cast<size_t>(s * w)];
    for (int e = 0; e < w && is_valid(list[e]); ++e) {
      if (((list[e].word >> kStartShift) & kStartMask) != static_cast<uint64_t>(s)) continue;
      add_hypothesis(ws, plan, packed_from_word(list[e].word & kDecidedMask), s, list[e].metric);
    }
  }
}

// Clean metric descending (a NaN last), then packed bits ascending.
void rank_hypotheses(ListWorkspace &ws) {
  const auto count = static_cast<size_t>(ws.hypothesis_count);
  for (size_t i = 0; i < count; ++i) ws.order[i] = static_cast<int32_t>(i);
  std::sort(ws.order.begin(), ws.order.begin() + static_cast<std::ptrdiff_t>(count),
            [&ws](int32_t a, int32_t b) {
              const Hypothesis &x = ws.hypotheses[static_cast<size_t>(a)];
              const Hypothesis &y = ws.hypotheses[static_cast<size_t>(b)];
              const bool x_nan = std::isnan(x.clean_metric);
              const bool y_nan = std::isnan(y.clean_metric);
              if (x_nan != y_nan) return y_nan;
              if (!x_nan && x.clean_metric != y.clean_metric)
                return x.clean_metric > y.clean_metric;
              return x.packed_bits < y.packed_bits;
            });
}

void write_outputs(const ListWorkspace &ws, const ListPlan &plan, const ListOutputs &out,
                   int32_t returned) {
  for (int h = 0; h < plan.hypotheses; ++h) {
    const auto hh = static_cast<size_t>(h);
    uint8_t *bits = &out.bits[hh * static_cast<size_t>(out.bit_rows)];
    if (h < returned) {
      const Hypothesis &src = ws.hypotheses[static_cast<size_t>(ws.order[hh])];
      std::copy(src.bits.begin(), src.bits.end(), bits);
      out.packed_bits[hh] = src.packed_bits;
      out.clean_metrics[hh] = src.clean_metric;
      out.path_metrics[hh] = src.path_metric;
      out.states[hh] = src.state;
      out.crc_ok[hh] = src.crc_ok ? 1 : 0;
    } else {
      std::fill(bits, bits + kBlockBits, uint8_t{0});
      out.packed_bits[hh] = 0;
      out.clean_metrics[hh] = kEmptyMetric;
      out.path_metrics[hh] = kEmptyMetric;
      out.states[hh] = -1;
      out.crc_ok[hh] = 0;
    }
  }
}

void check_list_inputs(const ListWorkspace &ws, const ListPlan &plan, const ListOutputs &out) {
  if (!plan.ready) fatal("TBCC list decoder plan is not initialized");
  if (!ws.ready) fatal("TBCC list decoder workspace is not initialized");
  if (ws.state_count != plan.state_count || ws.list_width != plan.list_width ||
      ws.metric_table_size != plan.metric_table_size)
    fatal("TBCC list decoder workspace does not match plan");
  const auto h = static_cast<size_t>(plan.hypotheses);
  if (out.bit_rows != kBlockBits || out.bits.size() < h * kBlockBits ||
      out.packed_bits.size() < h || out.clean_metrics.size() < h || out.path_metrics.size() < h ||
      out.states.size() < h || out.crc_ok.size() < h)
    fatal("TBCC list decoder output storage is too small");
}

// ------------------------------------------------------------------ decoding

void ensure_initialised(ListDecoderState &state) {
  if (state.initialised) return;
  for (size_t k = 0; k < kListPlans; ++k) {
    init_list_plan(state.plans[k], kTbccProfile1, kListCoherentLengths[k], kListWidth, kListWraps,
                   kListHypotheses);
    init_list_workspace(state.workspaces[k], state.plans[k]);
  }
  state.initialised = true;
}

// Caller holds the mutex and has built the plans.
std::optional<PlanDecode> decode_with_plan_locked(ListDecoderState &state, ListMetrics x,
                                                  int plan) {
  if (plan < 0 || plan >= kListPlans) fatal("TBCC list decoder plan number out of range");
  const auto k = static_cast<size_t>(plan);
  ListResults results;
  const ListCounts counts =
      list_viterbi(state.workspaces[k], state.plans[k], x, true, results.outputs());
  for (int h = 0; h < counts.returned; ++h) {
    if (!results.crc_ok[static_cast<size_t>(h)]) continue;
    // The best CRC-valid path decides; all-zero information is never a frame,
    // and the paths ranked behind it are not tried.
    InformationBits bits{};
    bool any = false;
    for (int i = 0; i < kInformationBits; ++i) {
      bits[static_cast<size_t>(i)] = results.bit(h, i);
      any = any || bits[static_cast<size_t>(i)] != 0;
    }
    if (!any) return std::nullopt;
    return PlanDecode{bits, h + 1};
  }
  return std::nullopt;
}

}  // namespace

void ListDecoderState::reset() {
  const std::lock_guard lock(mutex);
  initialised = false;
  plans = {};
  workspaces = {};
}

ListDecoderState &list_decoder_state() {
  static ListDecoderState state;
  return state;
}

void init_list_plan(ListPlan &plan, const tbcc_profile &profile, int32_t d, int32_t w,
                    int32_t wraps, int32_t h) {
  plan = ListPlan{};
  if (!tbcc_check_profile(profile)) fatal("TBCC list decoder requires a supported code profile");
  if (d != 1 && d != 2 && d != 4) fatal("TBCC list decoder supports coherent lengths 1, 2, and 4");
  if (w < 1 || w > 4) fatal("TBCC list decoder per-state width must be between 1 and 4");
  if (wraps != 1 && wraps != 2) fatal("TBCC list decoder supports one or two wraps");
  if (h < 1 || h > 4) fatal("TBCC list decoder hypothesis count must be between 1 and 4");
  if (profile.memory > kMaxPackedMemory) fatal("TBCC state does not fit packed survivor");

  plan.profile = profile;
  plan.coherent_length = d;
  plan.list_width = w;
  plan.wraps = wraps;
  plan.hypotheses = h;
  plan.state_count = profile.state_count;
  plan.blocks = block_table(d);
  plan.block_count = static_cast<int32_t>(plan.blocks.size());
  plan.metric_table_size =
      plan.blocks.back().metric_offset + (1 << (2 * plan.blocks.back().length));
  plan.max_patterns = int32_t{1} << d;
  plan.hash_size =
      2 * static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(w * plan.state_count)));
  fill_pattern_tables(plan);
  plan.ready = true;
}

void init_list_workspace(ListWorkspace &workspace, const ListPlan &plan) {
  workspace = ListWorkspace{};
  if (!plan.ready) fatal("TBCC list decoder plan is not initialized");
  const auto entries = static_cast<size_t>(plan.state_count) * static_cast<size_t>(plan.list_width);
  workspace.state_count = plan.state_count;
  workspace.list_width = plan.list_width;
  workspace.metric_table_size = plan.metric_table_size;
  workspace.current.assign(entries, kEmptySurvivor);
  workspace.next.assign(entries, kEmptySurvivor);
  workspace.hypotheses.assign(entries, Hypothesis{});
  workspace.order.assign(entries, 0);
  workspace.hash.assign(static_cast<size_t>(plan.hash_size), ListHashSlot{});
  workspace.metrics.assign(static_cast<size_t>(plan.metric_table_size), 0.0);
  workspace.ready = true;
}

namespace {

// All-finite metrics may take the block step with shortcuts when `finite_step`
// allows it; the result is the same either way.
ListCounts search(ListWorkspace &workspace, const ListPlan &plan, ListMetrics x,
                  bool bit33_known_zero, const ListOutputs &out, bool finite_step) {
  check_list_inputs(workspace, plan, out);
  const bool finite = fill_branch_metrics(plan, x, workspace.metrics) && finite_step;

  // Every state may begin the circle, with an empty path.
  std::fill(workspace.current.begin(), workspace.current.end(), kEmptySurvivor);
  for (int s = 0; s < plan.state_count; ++s)
    workspace.current[static_cast<size_t>(s * plan.list_width)] = {0.0, kValidFlag};

  if (finite)
    run_trips<true>(workspace, plan, bit33_known_zero);
  else
    run_trips<false>(workspace, plan, bit33_known_zero);

  collect_closed_paths(workspace, plan);
  rank_hypotheses(workspace);
  const int32_t returned = std::min(plan.hypotheses, workspace.hypothesis_count);
  write_outputs(workspace, plan, out, returned);
  return {returned, workspace.hypothesis_count};
}

}  // namespace

ListCounts list_viterbi(ListWorkspace &workspace, const ListPlan &plan, ListMetrics x,
                        bool bit33_known_zero, const ListOutputs &out) {
  return search(workspace, plan, x, bit33_known_zero, out, true);
}

ListCounts list_viterbi_examining_every_entry(ListWorkspace &workspace, const ListPlan &plan,
                                              ListMetrics x, bool bit33_known_zero,
                                              const ListOutputs &out) {
  return search(workspace, plan, x, bit33_known_zero, out, false);
}

std::optional<InformationBits> decode_with_plan(ListMetrics x, int plan) {
  ListDecoderState &state = list_decoder_state();
  const std::lock_guard lock(state.mutex);
  ensure_initialised(state);
  const std::optional<PlanDecode> decoded = decode_with_plan_locked(state, x, plan);
  if (!decoded) return std::nullopt;
  return decoded->bits;
}

ListDecodeResult tbcc_list_decode(ListMetrics a, ListMetrics b, bool phase_free_too) {
  struct Attempt {
    ListMetrics metrics;
    int plan;
  };
  const std::array<Attempt, 4> attempts{{{a, 0}, {a, 1}, {a, 2}, {b, 0}}};

  ListDecoderState &state = list_decoder_state();
  const std::lock_guard lock(state.mutex);
  ensure_initialised(state);
  ListDecodeResult result;
  const size_t tried = phase_free_too ? attempts.size() : attempts.size() - 1;
  for (size_t i = 0; i < tried; ++i) {
    if (auto decoded = decode_with_plan_locked(state, attempts[i].metrics, attempts[i].plan)) {
      result = {decoded->bits, true, static_cast<int32_t>(i + 1), decoded->rank};
      break;
    }
  }
  return result;
}

}  // namespace varq
