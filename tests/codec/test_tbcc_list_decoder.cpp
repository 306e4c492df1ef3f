// The list decoder on measurements of the transmitter's own frames: tones from
// genvarq, turned into the coherent correlations (A) and half-symbol
// magnitudes (B) a receiver measures on an ideal channel, with seeded noise.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <string_view>

#include "varq_codec/receive/varq_tbcc_list_decoder.h"
#include "varq_codec/transmit/genvarq.h"

namespace varq {
namespace {

// ------------------------------------------------------------------ fixture

InformationBits bits_of(std::string_view text) {
  // The text must supply 34 characters; its length is not checked.
  InformationBits bits{};
  for (int i = 0; i < kInformationBits; ++i) bits[i] = text[i] == '1' ? 1 : 0;
  return bits;
}

InformationBits random_information(uint32_t seed) {
  std::mt19937 rng(seed);
  InformationBits bits{};
  for (auto &b : bits) b = rng() & 1;
  // The decoder can be told that this bit is zero, and a frame with it set would then be
  // unreachable, so random frames keep it clear.
  bits[kReservedBit] = 0;
  return bits;
}

PayloadSymbols payload_tones(const InformationBits &bits) {
  PayloadField payload;
  for (int i = 0; i < kInformationBits; ++i) payload[i] = bits[i] ? '1' : '0';
  ToneBuffer tones{};
  // EXPECT rather than ASSERT, because the fatal form can only be used in functions returning
  // void.
  EXPECT_EQ(genvarq(std::span<const PayloadField>(&payload, 1), tones), kFrameSymbols);
  PayloadSymbols payload_symbols{};
  // The frame opens with 13 sync symbols. The 46 payload symbols after them are all that the list
  // decoder works on.
  std::copy_n(tones.begin() + kSyncSymbols, kPayloadSymbols, payload_symbols.begin());
  return payload_symbols;
}

// Normal deviates from a portable generator (Box-Muller), so seeds give the
// same noise with every standard library.
class Gaussian {
 public:
  explicit Gaussian(uint32_t seed) : rng_(seed) {}
  double next() {
    // Adding 1 and dividing by 2^32 + 1 keeps u1 strictly between 0 and 1, so the logarithm never
    // sees zero. Each deviate uses up two generator outputs.
    const double u1 = (rng_() + 1.0) / 4294967297.0;
    const double u2 = rng_() / 4294967296.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
  }

 private:
  std::mt19937 rng_;
};

// The defaults describe an ideal channel: a constant phase and no noise. Tests fill the fields by
// position, as in {0.0, 0.10, seed}.
struct Channel {
  double phase_step = 0.0;  // rad added to the carrier phase from one symbol to the next
  double sigma = 0.0;       // noise deviation per sample and component (signal amplitude 1/L)
  uint32_t seed = 1;
};

struct Measurements {
  ListMetricArray a{};
  ListMetricArray b{};
};

// Synthesises each payload symbol at L samples (tone t at t cycles per symbol)
// and correlates it with the four tones: A over the whole symbol, B from the
// two half-symbol sums. A noiseless symbol gives A = 1 on its tone.
Measurements measure(const PayloadSymbols &tones, const Channel &channel = {}) {
  constexpr int kL = 32;
  Gaussian noise(channel.seed);
  Measurements m;
  for (int s = 0; s < kBlockBits; ++s) {
    std::array<std::complex<double>, kL> x{};
    // The carrier starts at 0.3 rad, so even noiseless correlations have both real and imaginary
    // parts.
    const double phase = 0.3 + s * channel.phase_step;
    for (int n = 0; n < kL; ++n) {
      const double w = phase + 2.0 * std::numbers::pi * tones[s] * n / kL;
      // An amplitude of 1/32 over 32 samples adds up to 1. Noise adds as a root of the sample
      // count: sigma 0.10 gives sqrt(32) * 0.10, about 0.57 per component of A, against that
      // signal of 1.
      x[n] = std::polar(1.0 / kL, w) +
             std::complex<double>(channel.sigma * noise.next(), channel.sigma * noise.next());
    }
    for (int t = 0; t < kTones; ++t) {
      std::complex<double> h0, h1;
      for (int n = 0; n < kL; ++n)
        (n < kL / 2 ? h0 : h1) += x[n] * std::polar(1.0, -2.0 * std::numbers::pi * t * n / kL);
      // The full sum keeps the carrier phase, which lets the decoder add neighbouring symbols
      // coherently.
      m.a[list_metric_index(t, s)] = std::complex<float>(h0 + h1);
      // Joining the halves by power drops their phases. A noiseless sent tone gives sqrt(0.25 +
      // 0.25) = 0.71 instead of 1, and a tone one step away about 0.45 instead of 0, so B
      // separates tones less sharply than A.
      m.b[list_metric_index(t, s)] = {static_cast<float>(std::sqrt(std::norm(h0) + std::norm(h1))),
                                      0.0f};
    }
  }
  return m;
}

// Tail-biting encoding of any 46-bit block, CRC-valid or not.
PayloadSymbols encode_block(const BlockBits &block) {
  uint32_t state = 0;
  // Loading the last nine bits first makes the encoder start in the state it will end in, which
  // closes the path into a circle.
  for (int i = kBlockBits - 9; i < kBlockBits; ++i) state = (state << 1) | block[i];
  PayloadSymbols tones{};
  for (int i = 0; i < kBlockBits; ++i) {
    // The register is the nine state bits with the new bit at the bottom, ten in all. Each code
    // bit is the parity of the register positions its generator selects.
    const uint32_t reg = ((state << 1) | block[i]) & 1023u;
    tones[i] = tone_for_code_bits(
        std::popcount(reg & static_cast<uint32_t>(kTbccProfile1.generator_a)) & 1,
        std::popcount(reg & static_cast<uint32_t>(kTbccProfile1.generator_b)) & 1);
    state = reg & 511u;
  }
  return tones;
}

// Puts block bit i at bit i of the word, the layout of the decoder's packed_bits, so that whole
// blocks compare as one number.
uint64_t packed(const BlockBits &block) {
  uint64_t v = 0;
  for (int i = 0; i < kBlockBits; ++i) v |= uint64_t{block[i]} << i;
  return v;
}

// The plan is built first because the workspace is laid out from it. The defaults are the full
// width and the full number of wraps, so most tests give only the coherent length.
struct PlanAndWorkspace {
  ListPlan plan;
  ListWorkspace workspace;
  explicit PlanAndWorkspace(int32_t d, int32_t w = kListWidth, int32_t wraps = kListWraps) {
    init_list_plan(plan, kTbccProfile1, d, w, wraps, kListHypotheses);
    init_list_workspace(workspace, plan);
  }
};

class ListDecoder : public ::testing::Test {
 protected:
  // tbcc_list_decode and decode_with_plan work in a state shared by the tests, which is reset here
  // so that no test sees what another left.
  void SetUp() override { list_decoder_state().reset(); }
};

// ------------------------------------------------------------------- plans

TEST_F(ListDecoder, PlansCutTheCircleIntoBlocksOfTheCoherentLength) {
  struct Case {
    int32_t d, blocks, last_length, metric_table_size;
  };
  // A block of k symbols has 4^k tone combinations. For d = 4 the 46 symbols make 11 blocks of
  // four and one of two: 11 * 256 + 16 = 2,832 entries. For d = 2 it is 23 * 16 = 368.
  for (const Case c : {Case{1, 46, 1, 184}, Case{2, 23, 2, 368}, Case{4, 12, 2, 2832}}) {
    ListPlan plan;
    init_list_plan(plan, kTbccProfile1, c.d, 4, 2, 4);
    EXPECT_EQ(plan.block_count, c.blocks) << "d=" << c.d;
    EXPECT_EQ(plan.blocks.back().length, c.last_length) << "d=" << c.d;
    EXPECT_EQ(plan.metric_table_size, c.metric_table_size) << "d=" << c.d;
    EXPECT_EQ(plan.hash_size, 4096);
  }
}

// ------------------------------------------------------------------ decoding

TEST_F(ListDecoder, NoiselessFramesDecodeWithTheFirstPlan) {
  const InformationBits frames[] = {
      bits_of("0000111010011111011110110010000001"),  // "CQ 0A1BC CQ", last frame
      bits_of("0100010011100101010101010110001101"),  // raw "HELLO", last frame
      random_information(17),
  };
  for (const InformationBits &info : frames) {
    const Measurements m = measure(payload_tones(info));
    const ListDecodeResult result = tbcc_list_decode(m.a, m.b);
    EXPECT_TRUE(result.ok);
    // Attempts count from 1, so this is the plan of coherent length 1, decode_with_plan's number
    // 0.
    EXPECT_EQ(result.attempt, 1);
    EXPECT_EQ(result.bits, info);

    // The winner is the transmitted block itself, scored once round the circle
    // (46 symbols of |A|^2 = 1) for its clean metric and twice for its path.
    PlanAndWorkspace p(1);
    ListResults out;
    const ListCounts counts = list_viterbi(p.workspace, p.plan, m.a, true, out.outputs());
    ASSERT_GE(counts.returned, 1);
    const BlockBits block = tbcc_append_crc(info);
    EXPECT_EQ(out.packed_bits[0], packed(block));
    EXPECT_EQ(out.crc_ok[0], 1);
    EXPECT_NEAR(out.clean_metrics[0], 46.0, 1e-3);
    EXPECT_NEAR(out.path_metrics[0], 92.0, 2e-3);
    int state = 0;
    // The closing state is the last nine block bits read as a binary number, the earliest of them
    // highest.
    for (int i = kBlockBits - 9; i < kBlockBits; ++i) state = 2 * state + block[i];
    EXPECT_EQ(out.states[0], state);
  }
}

// A block of zeros has a CRC of zero and is therefore a valid codeword, so only a separate rule
// can keep it from being reported as a frame.
TEST_F(ListDecoder, AllZeroInformationIsRefusedByEveryPlan) {
  const InformationBits zero{};
  const Measurements m = measure(payload_tones(zero));
  for (int plan = 0; plan < kListPlans; ++plan) EXPECT_FALSE(decode_with_plan(m.a, plan)) << plan;
  // The plan also accepts the half-symbol magnitudes as its metrics, and the refusal must hold
  // there as well.
  EXPECT_FALSE(decode_with_plan(m.b, 0));

  const ListDecodeResult result = tbcc_list_decode(m.a, m.b);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.attempt, 0);
  EXPECT_EQ(result.bits, zero);

  // It is found and passes the CRC: refused by rule, not missed.
  PlanAndWorkspace p(1);
  ListResults out;
  list_viterbi(p.workspace, p.plan, m.a, true, out.outputs());
  EXPECT_EQ(out.packed_bits[0], 0u);
  EXPECT_EQ(out.crc_ok[0], 1);
}

TEST_F(ListDecoder, QuarterTurnPerSymbolDecodesWithCoherentLengthOne) {
  const InformationBits info = random_information(3);
  // The carrier turns by 90 degrees from one symbol to the next, with no noise. Length 1 adds
  // powers symbol by symbol and does not notice the turn.
  const Measurements m = measure(payload_tones(info), {std::numbers::pi / 2, 0.0, 1});
  const ListDecodeResult result = tbcc_list_decode(m.a, m.b);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.attempt, 1);
  // Over four symbols the sent path adds up to 1 + i - 1 - i = 0.
  EXPECT_EQ(result.bits, info);
  // Four symbols a quarter turn apart cancel: length 4 cannot see this frame.
  EXPECT_NE(decode_with_plan(m.a, 2), std::optional(info));
}

TEST_F(ListDecoder, SteadyPhaseInNoiseGainsFromLongerCoherentLengths) {
  // At this noise level length 1 decodes few frames; 2 and 4 most of the rest.
  constexpr int kFrames = 12;
  int by_length_one = 0, by_longer = 0;
  for (uint32_t seed = 1; seed <= kFrames; ++seed) {
    // Information seeds run from 101 to 112 and noise seeds from 1 to 12, so each frame has its
    // own bits and its own noise.
    const InformationBits info = random_information(100 + seed);
    const Measurements m = measure(payload_tones(info), {0.0, 0.10, seed});
    const std::optional<InformationBits> one = decode_with_plan(m.a, 0);
    const ListDecodeResult result = tbcc_list_decode(m.a, m.b);
    // A frame may go undecoded at this noise level, but a decode that reports success must be the
    // right one.
    if (result.ok) {
      EXPECT_EQ(result.bits, info) << "seed " << seed;
    }
    if (one == std::optional(info)) ++by_length_one;
    // Counts only frames that length 1 missed and attempt 2 or 3 found. Attempt 4, which works on
    // B, does not count as a gain from coherence.
    if (!one && result.ok && (result.attempt == 2 || result.attempt == 3)) ++by_longer;
  }
  // Both limits are out of 12 frames and hold for these fixed seeds. Changing the noise generator
  // or the seeds means measuring them again.
  EXPECT_LE(by_length_one, 3);
  EXPECT_GE(by_longer, 6);
}

TEST_F(ListDecoder, NonFiniteMetricsDoNotStopTheDecoder) {
  const InformationBits info = random_information(5);
  const PayloadSymbols tones = payload_tones(info);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Stepping by one modulo 4 always lands on a tone other than the sent one, so the true path
  // itself stays finite.
  const int wrong7 = (tones[7] + 1) % 4;  // a tone not sent in symbol 7
  const int wrong30 = (tones[30] + 2) % 4;

  struct Case {
    const char *name;
    std::function<void(Measurements &)> spoil;
    bool ok;
    int attempt;
  };
  const Case cases[] = {
      // Paths through a NaN rank below every number, so the sent path still wins.
      {"NaN on unsent tones",
       [&](Measurements &m) {
         m.a[list_metric_index(wrong7, 7)] = {nan, nan};
         m.a[list_metric_index(wrong30, 30)] = {nan, 0.0f};
       },
       true, 1},
      // An infinite power outranks the sent path in every A plan; B is clean and decodes.
      {"+inf on an unsent tone of A",
       [&](Measurements &m) {
         m.a[list_metric_index(wrong7, 7)] = {inf, 0.0f};
       },
       true, 4},
      {"-inf on an unsent tone of A",
       [&](Measurements &m) {
         m.a[list_metric_index(wrong30, 30)] = {0.0f, -inf};
       },
       true, 4},
      {"A all NaN",
       [&](Measurements &m) {
         m.a.fill({nan, nan});
       },
       true, 4},
      {"A and B all NaN",
       [&](Measurements &m) {
         m.a.fill({nan, nan});
         m.b.fill({nan, 0.0f});
       },
       false, 0},
  };
  for (const Case &c : cases) {
    // Measured afresh for each case, so one case's damage does not carry over into the next.
    Measurements m = measure(tones);
    c.spoil(m);
    const ListDecodeResult result = tbcc_list_decode(m.a, m.b);
    EXPECT_EQ(result.ok, c.ok) << c.name;
    EXPECT_EQ(result.attempt, c.attempt) << c.name;
    // A failed decode must hand back all-zero bits, not the best candidate it refused.
    EXPECT_EQ(result.bits, c.ok ? info : InformationBits{}) << c.name;
  }
}

TEST_F(ListDecoder, ReservedBitOptionBlocksFramesWithBit33Set) {
  InformationBits info = random_information(9);
  info[kReservedBit] = 1;
  const Measurements m = measure(payload_tones(info));
  const ListDecodeResult result = tbcc_list_decode(m.a, m.b);
  // The decoder may fail or settle on another block; it must not return this one, since its
  // searches treat bit 33 as zero.
  EXPECT_FALSE(result.ok && result.bits == info);

  // Without the option the same frame is the best closed path.
  PlanAndWorkspace p(1);
  ListResults out;
  list_viterbi(p.workspace, p.plan, m.a, false, out.outputs());
  EXPECT_EQ(out.packed_bits[0], packed(tbcc_append_crc(info)));
  EXPECT_EQ(out.crc_ok[0], 1);

  // The same workspace is searched again without being set up anew. The sent block is now out of
  // reach, and whatever closed paths are returned must have bit 33 clear.
  const ListCounts counts = list_viterbi(p.workspace, p.plan, m.a, true, out.outputs());
  for (int h = 0; h < counts.returned; ++h) EXPECT_EQ(out.bit(h, kReservedBit), 0) << h;
}

TEST_F(ListDecoder, SurvivorListsAreSortedAndHoldEachPathOnce) {
  const InformationBits info = random_information(31);
  const Measurements m = measure(payload_tones(info), {0.0, 0.10, 8});
  for (const int32_t d : kListCoherentLengths) {
    PlanAndWorkspace p(d);
    ListResults out;
    list_viterbi(p.workspace, p.plan, m.a, true, out.outputs());
    for (int s = 0; s < p.plan.state_count; ++s) {
      // The survivors of state s are kListWidth neighbouring entries starting at s * kListWidth,
      // best first.
      const Survivor *list = &p.workspace.current[static_cast<size_t>(s * kListWidth)];
      for (int e = 1; e < kListWidth; ++e) {
        // Bit 57 of the word marks an entry in use.
        const bool valid = (list[e].word >> 57) & 1;
        if (!valid) continue;
        // An entry in use needs one in use before it, so empty places come only at the end of a
        // list.
        ASSERT_TRUE((list[e - 1].word >> 57) & 1) << "d=" << d << " state " << s;
        ASSERT_GE(list[e - 1].metric, list[e].metric) << "d=" << d << " state " << s;
        // Equal words within one state would be the same path held twice, taking the place of a
        // different one.
        for (int f = 0; f < e; ++f)
          ASSERT_NE(list[f].word, list[e].word) << "d=" << d << " state " << s;
      }
    }
  }
}

// The block step for finite metrics offers only each state's head in the
// first block of a trip and leaves a predecessor's sorted entries at the
// first that cannot enter; the general step offers every entry and merges
// equal paths. On the same finite metrics both must leave the same survivors
// and return the same hypotheses, for every plan shape.
struct SearchRun {
  ListCounts counts;
  ListResults results;
  std::vector<Survivor> survivors;
};

// Each run builds its own plan and workspace, so neither search can profit from what the other
// left behind.
SearchRun run_search(decltype(&list_viterbi) search, int32_t d, int32_t w, int32_t wraps,
                     const ListMetricArray &x, bool bit33_known_zero) {
  PlanAndWorkspace p(d, w, wraps);
  SearchRun run;
  run.counts = search(p.workspace, p.plan, x, bit33_known_zero, run.results.outputs());
  // Copied out because the workspace ends with this function.
  run.survivors = p.workspace.current;
  return run;
}

// Compares survivors first and results after. The assertions stop at the first entry that differs,
// which keeps a mismatch from flooding the output.
void expect_same_search(const ListMetricArray &x, int32_t d, int32_t w, int32_t wraps,
                        bool bit33_known_zero) {
  SCOPED_TRACE(testing::Message() << "d=" << d << " W=" << w << " wraps " << wraps << " bit 33 "
                                  << bit33_known_zero);
  const SearchRun fast = run_search(&list_viterbi, d, w, wraps, x, bit33_known_zero);
  const SearchRun full =
      run_search(&list_viterbi_examining_every_entry, d, w, wraps, x, bit33_known_zero);
  for (size_t e = 0; e < fast.survivors.size(); ++e) {
    // Words and metrics must match exactly, with no tolerance: a difference in the last bit could
    // reorder near-equal paths.
    ASSERT_EQ(fast.survivors[e].word, full.survivors[e].word) << "entry " << e;
    ASSERT_EQ(fast.survivors[e].metric, full.survivors[e].metric) << "entry " << e;
  }
  EXPECT_EQ(fast.counts.returned, full.counts.returned);
  EXPECT_EQ(fast.counts.closed_paths, full.counts.closed_paths);
  EXPECT_EQ(fast.results.packed_bits, full.results.packed_bits);
  EXPECT_EQ(fast.results.clean_metrics, full.results.clean_metrics);
  EXPECT_EQ(fast.results.path_metrics, full.results.path_metrics);
  EXPECT_EQ(fast.results.states, full.results.states);
  EXPECT_EQ(fast.results.crc_ok, full.results.crc_ok);
}

TEST_F(ListDecoder, FiniteMetricBlockStepMatchesTheGeneralOne) {
  struct Kind {
    const char *name;
    std::function<ListMetricArray(uint32_t)> metrics;
  };
  const Kind kinds[] = {
      {"noise",
       [](uint32_t seed) {
         Gaussian g(seed);
         ListMetricArray x{};
         for (auto &v : x) v = {static_cast<float>(g.next()), static_cast<float>(g.next())};
         return x;
       }},
      {"frame in noise",
       [](uint32_t seed) {
         return measure(payload_tones(random_information(seed)), {0.0, 0.10, seed}).a;
       }},
      // Values 0 or 1: many paths of equal metric, ordered by their words.
      {"coarse",
       [](uint32_t seed) {
         std::mt19937 rng(seed);
         ListMetricArray x{};
         for (auto &v : x) v = {static_cast<float>(rng() & 1), 0.0f};
         return x;
       }},
  };
  for (const Kind &kind : kinds) {
    for (uint32_t seed = 1; seed <= 2; ++seed) {
      SCOPED_TRACE(testing::Message() << kind.name << " seed " << seed);
      const ListMetricArray x = kind.metrics(seed);
      // Three lengths, four widths and two wrap counts make 24 plan shapes for each input, 144
      // comparisons in all. The bit 33 option alternates with the width and swaps with the seed,
      // so each shape meets both settings.
      for (const int32_t d : kListCoherentLengths)
        for (int32_t w = 1; w <= kListWidth; ++w)
          for (int32_t wraps = 1; wraps <= kListWraps; ++wraps)
            expect_same_search(x, d, w, wraps, (seed + static_cast<uint32_t>(w)) % 2 == 0);
    }
  }
}

// A CRC-valid frame Q of full strength beside a CRC-invalid block P of equal
// strength whose variants (P with information bits flipped) get slightly
// stronger tones where they differ from P. The variants and their
// combinations outrank Q; with two flips Q is fourth, with three it is
// further down but still a closed path.
struct RankingScene {
  ListMetricArray x{};
  InformationBits q_info{};
  uint64_t q_packed = 0;
};

RankingScene ranking_scene(int flips) {
  std::mt19937 rng(5);
  RankingScene scene;
  for (auto &b : scene.q_info) b = rng() & 1;
  scene.q_info[kReservedBit] = 0;
  const BlockBits q = tbcc_append_crc(scene.q_info);
  BlockBits p{};
  // A block whose CRC comes to zero would be a valid frame, so P is drawn again until it is not.
  do {
    for (auto &b : p) b = rng() & 1;
    p[kReservedBit] = 0;
  } while (tbcc_crc12(p) == 0);
  scene.q_packed = packed(q);

  // Only ever raises a value. Where paths share a tone in a symbol, the strongest request stands,
  // whatever the order of the calls.
  auto raise = [&scene](const PayloadSymbols &tones, int s, float value) {
    std::complex<float> &v = scene.x[static_cast<size_t>(list_metric_index(tones[s], s))];
    v = std::max(v.real(), value);
  };
  const PayloadSymbols p_tones = encode_block(p);
  const PayloadSymbols q_tones = encode_block(q);
  for (int s = 0; s < kBlockBits; ++s) {
    raise(p_tones, s, 1.0f);
    raise(q_tones, s, 1.0f);
  }
  // A flipped bit stays in the ten-bit register for ten symbols, so these reach symbols 3 to 12,
  // 15 to 24 and 25 to 34. The ranges do not overlap, so any combination of flips is itself a path
  // that collects all its gains.
  constexpr int kFlipBits[] = {3, 15, 25};
  for (int i = 0; i < flips; ++i) {
    BlockBits variant = p;
    variant[kFlipBits[i]] ^= 1;
    const PayloadSymbols v_tones = encode_block(variant);
    // Raises only where the variant leaves P, by 0.003, 0.002 and 0.001 for the first, second and
    // third flip. P's own tones stay at 1, and the variants differ in strength.
    for (int s = 0; s < kBlockBits; ++s)
      if (v_tones[s] != p_tones[s]) raise(v_tones, s, 1.0f + 0.001f * static_cast<float>(3 - i));
  }
  return scene;
}

TEST_F(ListDecoder, OnlyTheFourBestClosedPathsAreReturnedAndTheCrcChoosesAmongThem) {
  // Two flips give three combinations ahead of Q, which then takes the last returned place. Three
  // flips give seven and push it out.
  for (const int flips : {2, 3}) {
    SCOPED_TRACE("flips " + std::to_string(flips));
    const RankingScene scene = ranking_scene(flips);
    PlanAndWorkspace p(1);
    ListResults out;
    const ListCounts counts = list_viterbi(p.workspace, p.plan, scene.x, true, out.outputs());
    // With more than four closed paths the cut to four really drops some, which the comparison
    // below depends on.
    ASSERT_GT(counts.closed_paths, 4);
    ASSERT_EQ(counts.returned, 4);

    // The returned four are the four best of all closed paths, in rank order.
    std::vector<Hypothesis> all(p.workspace.hypotheses.begin(),
                                p.workspace.hypotheses.begin() + counts.closed_paths);
    // Equal metrics are ordered by the smaller packed word, the order the decoder must follow as
    // well for the comparison to be exact.
    std::sort(all.begin(), all.end(), [](const Hypothesis &a, const Hypothesis &b) {
      return a.clean_metric != b.clean_metric ? a.clean_metric > b.clean_metric
                                              : a.packed_bits < b.packed_bits;
    });
    for (int h = 0; h < 4; ++h) {
      EXPECT_EQ(out.packed_bits[h], all[h].packed_bits) << h;
      EXPECT_EQ(out.clean_metrics[h], all[h].clean_metric) << h;
    }
    const auto q_rank =
        std::find_if(all.begin(), all.end(),
                     [&](const Hypothesis &h) { return h.packed_bits == scene.q_packed; }) -
        all.begin();
    ASSERT_LT(q_rank, counts.closed_paths) << "Q is a closed path";
    EXPECT_TRUE(all[q_rank].crc_ok);
    // Each path ahead of Q fails the CRC, so Q is the first that the decoder may accept.
    for (int h = 0; h < q_rank; ++h) EXPECT_FALSE(all[h].crc_ok) << h;

    const std::optional<InformationBits> decoded = decode_with_plan(scene.x, 0);
    // Rank 3, counted from 0, is the last of the four returned, so the CRC still finds Q. From
    // rank 4 on the plan reports nothing, although a valid path exists.
    if (flips == 2) {
      EXPECT_EQ(q_rank, 3);
      EXPECT_EQ(decoded, std::optional(scene.q_info));
    } else {
      EXPECT_GE(q_rank, 4);
      EXPECT_FALSE(decoded);
    }
  }
}

// The second frame is decoded once after a reset and once straight after another frame. Both
// results must agree in full, whether or not the noise let it decode.
TEST_F(ListDecoder, DecodingOneFrameLeavesNothingForTheNext) {
  const InformationBits first = random_information(21), second = random_information(22);
  const Measurements m1 = measure(payload_tones(first), {0.0, 0.08, 3});
  const Measurements m2 = measure(payload_tones(second), {0.0, 0.08, 4});
  const ListDecodeResult alone = tbcc_list_decode(m2.a, m2.b);
  // Without this reset the first frame would be decoded in a state already used by the second.
  list_decoder_state().reset();
  tbcc_list_decode(m1.a, m1.b);
  const ListDecodeResult after = tbcc_list_decode(m2.a, m2.b);
  EXPECT_EQ(after.ok, alone.ok);
  EXPECT_EQ(after.attempt, alone.attempt);
  EXPECT_EQ(after.bits, alone.bits);
}

// ------------------------------------------------------------ fatal stops

struct FatalCase {
  const char *name;
  std::function<void()> run;
  const char *message;
};

void expect_fatal_cases(std::span<const FatalCase> cases) {
  // In this style each death test runs in a freshly started copy of the program, which reaches its
  // statement by running the test again from the beginning.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const FatalCase &c : cases) EXPECT_DEATH(c.run(), c.message) << c.name;
}

// Changes the memory alone and leaves the dependent fields as they were, which is enough for the
// profile to be refused.
tbcc_profile with_memory(int32_t memory) {
  tbcc_profile p = kTbccProfile1;
  p.memory = memory;
  return p;
}

TEST(ListDecoderFatal, InitListPlanChecksInOrder) {
  // Each row breaks its own condition and every later one, so the first
  // failing check must be the one that speaks.
  const FatalCase cases[] = {
      {"profile",
       [] {
         ListPlan p;
         init_list_plan(p, with_memory(12), 3, 5, 3, 0);
       },
       "TBCC list decoder requires a supported code profile"},
      {"coherent length",
       [] {
         ListPlan p;
         init_list_plan(p, kTbccProfile1, 3, 5, 3, 0);
       },
       "TBCC list decoder supports coherent lengths 1, 2, and 4"},
      {"width",
       [] {
         ListPlan p;
         init_list_plan(p, kTbccProfile1, 4, 5, 3, 0);
       },
       "TBCC list decoder per-state width must be between 1 and 4"},
      {"width zero",
       [] {
         // Only the width is wrong here, to test the lower limit; the row above tests the upper
         // one.
         ListPlan p;
         init_list_plan(p, kTbccProfile1, 1, 0, 2, 4);
       },
       "TBCC list decoder per-state width must be between 1 and 4"},
      {"wraps",
       [] {
         ListPlan p;
         init_list_plan(p, kTbccProfile1, 2, 4, 3, 0);
       },
       "TBCC list decoder supports one or two wraps"},
      {"hypotheses",
       [] {
         ListPlan p;
         init_list_plan(p, kTbccProfile1, 2, 4, 1, 0);
       },
       "TBCC list decoder hypothesis count must be between 1 and 4"},
      {"hypotheses five",
       [] {
         // Exceeds the upper limit of four, where the row before falls below the lower limit of
         // one.
         ListPlan p;
         init_list_plan(p, kTbccProfile1, 2, 4, 1, 5);
       },
       "TBCC list decoder hypothesis count must be between 1 and 4"},
  };
  expect_fatal_cases(cases);
}

TEST(ListDecoderFatal, WorkspaceAndSearchCheckInOrder) {
  const FatalCase cases[] = {
      {"workspace of an unbuilt plan",
       [] {
         // Neither object has been through its init function, so the plan must be refused before
         // anything is sized from it.
         ListPlan p;
         ListWorkspace w;
         init_list_workspace(w, p);
       },
       "TBCC list decoder plan is not initialized"},
      {"search with an unbuilt plan",
       [] {
         // The workspace is unbuilt as well, but the message must name the plan, which is checked
         // first.
         ListPlan p;
         ListWorkspace w;
         ListMetricArray x{};
         list_viterbi(w, p, x, true, ListOutputs{});
       },
       "TBCC list decoder plan is not initialized"},
      {"search with an unbuilt workspace",
       [] {
         PlanAndWorkspace pw(1);
         ListWorkspace w;
         ListMetricArray x{};
         list_viterbi(w, pw.plan, x, true, ListOutputs{});
       },
       "TBCC list decoder workspace is not initialized"},
      {"workspace of another plan",
       [] {
         // Both objects are properly built, but the workspace belongs to coherent length 1 and the
         // plan to length 4.
         PlanAndWorkspace one(1), four(4);
         ListMetricArray x{};
         list_viterbi(one.workspace, four.plan, x, true, ListOutputs{});
       },
       "TBCC list decoder workspace does not match plan"},
      {"45 bit rows",
       [] {
         PlanAndWorkspace pw(2);
         ListResults r;
         ListOutputs out = r.outputs();
         // A block has 46 bits, so 45 rows are one too few. Only the stated size changes; the
         // storage behind it stays whole.
         out.bit_rows = 45;
         ListMetricArray x{};
         list_viterbi(pw.workspace, pw.plan, x, true, out);
       },
       "TBCC list decoder output storage is too small"},
      {"three CRC flags for four hypotheses",
       [] {
         PlanAndWorkspace pw(2);
         ListResults r;
         ListOutputs out = r.outputs();
         // Narrows the view to three flags, while the plan may return four hypotheses.
         out.crc_ok = out.crc_ok.first(3);
         ListMetricArray x{};
         list_viterbi(pw.workspace, pw.plan, x, true, out);
       },
       "TBCC list decoder output storage is too small"},
      {"plan number past the three plans",
       [] {
         ListMetricArray x{};
         // Plans are numbered from 0, so kListPlans is the first number out of range.
         decode_with_plan(x, kListPlans);
       },
       "TBCC list decoder plan number out of range"},
  };
  expect_fatal_cases(cases);
}

}  // namespace
}  // namespace varq
