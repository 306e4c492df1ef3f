// Signal side of a decoder run: sub-mode tables, the 6 kHz analytic baseband,
// the search bands and the sync map.
#include "varq_codec/receive/varq_mdecode_sync.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "varq_codec/common/fatal.h"
#include "varq_codec/common/four2a.h"
#include "varq_codec/receive/varq_mdecode.h"
#include "varq_codec/receive/varq_mdecode_diagnostics.h"
#include "varq_codec/receive/varq_mdecode_state.h"
#include "varq_codec/transmit/gen_varqwave.h"

namespace varq {

namespace {

constexpr int kBinWeights[2 * kSmoothingReach + 1] = {1, 2, 3, 2, 1};

std::size_t as_size(int n) { return static_cast<std::size_t>(n); }

// Plain complex products: the library's operator* also recovers infinities
// from NaN results, through a call per product, which the per-lag loops
// cannot afford. The baseband holds finite values.
Complex times(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
Complex times_conj(Complex a, Complex b) {
  return {a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag()};
}

// exp(-i pi r / M) for an integer phase numerator r, reduced exactly first so
// that large n*n keep their precision.
Complex chirp_phasor(std::int64_t r, double sign) {
  const std::int64_t period = 2 * std::int64_t{kSyncMapLength};
  const double angle = sign * std::numbers::pi *
                       static_cast<double>(((r % period) + period) % period) /
                       double{kSyncMapLength};
  return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

// Tone references W_t(n) = exp(+i 2 pi t n / N) from an accumulated phase.
void make_tone_references(std::array<std::vector<Complex>, kTones>& refs, int symbol_samples) {
  for (int t = 0; t < kTones; ++t) {
    std::vector<Complex>& w = refs[as_size(t)];
    w.assign(as_size(symbol_samples), Complex{});
    const float step = kTwoPi * static_cast<float>(t) / static_cast<float>(symbol_samples);
    float phase = 0.0f;
    for (Complex& value : w) {
      value = {std::cos(phase), std::sin(phase)};
      phase += step;
    }
  }
}

// ---- reuse of earlier columns ---------------------------------------------------

bool same_bits(Complex a, Complex b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The columns of an earlier map that the new one takes as they are: those of
// the lags that read no sample differing from the samples that map read.
struct ColumnReuse {
  const StoredSyncMap* source = nullptr;
  int first_changed = 0;  // first differing sample
  int last_changed = -1;  // last differing sample
  int sync_samples = 0;

  bool covers(int lag) const {
    if (source == nullptr) return false;
    const int begin = kLagStep * lag;
    return begin + sync_samples <= first_changed || begin > last_changed;
  }
  int lags_covered(int last_lag) const {
    int n = 0;
    for (int lag = 0; lag <= last_lag; ++lag) n += covers(lag) ? 1 : 0;
    return n;
  }
};

int read_samples(const SubModeGeometry& geometry) {
  return kLagStep * map_last_lag(geometry) + geometry.sync_samples;
}

bool same_keys(const StoredSyncMap& stored, const DecoderRunState& state, SyncMapPath path,
               std::uint64_t generation) {
  return stored.valid && stored.nsps == state.tables.geometry.nsps &&
         stored.ia_all == state.ia_all && stored.ib_all == state.ib_all && stored.path == path &&
         stored.plan_generation == generation;
}

ColumnReuse reuse_from(const StoredSyncMap& stored, const DecoderRunState& state, SyncMapPath path,
                       std::uint64_t generation) {
  if (!same_keys(stored, state, path, generation)) return {};
  const Complex* x = state.tables.window_baseband.data();
  const int n = read_samples(state.tables.geometry);
  ColumnReuse reuse{&stored, n, -1, state.tables.geometry.sync_samples};
  int first = 0;
  while (first < n && same_bits(x[first], stored.baseband[as_size(first)])) ++first;
  if (first == n) return reuse;
  int last = n - 1;
  while (same_bits(x[last], stored.baseband[as_size(last)])) --last;
  reuse.first_changed = first;
  reuse.last_changed = last;
  return reuse;
}

// The stored map (the window's first one, or the latest) that spares the most transforms.
ColumnReuse best_reuse(const DecoderRunState& state, SyncMapPath path, std::uint64_t generation) {
  const int last_lag = map_last_lag(state.tables.geometry);
  ColumnReuse best = reuse_from(state.map_store.latest, state, path, generation);
  int best_count = best.lags_covered(last_lag);
  for (const StoredSyncMap& stored : state.map_store.first_of_window) {
    if (stored.window_start != state.window_start || best_count == last_lag + 1) continue;
    const ColumnReuse reuse = reuse_from(stored, state, path, generation);
    const int count = reuse.lags_covered(last_lag);
    if (count > best_count) {
      best = reuse;
      best_count = count;
    }
  }
  return best;
}

void copy_column(DecoderRunState& state, const ColumnReuse& reuse, int lag) {
  ++decoder_profile().sync_map_lags_reused;
  const MapBins bins = map_bins(state);
  const float* column = reuse.source->columns.data() + as_size(lag * bins.width());
  std::copy_n(column, bins.width(), &state.tables.sync_map.at(bins.first, lag));
}

void keep_map(StoredSyncMap& stored, const DecoderRunState& state, SyncMapPath path,
              std::uint64_t generation) {
  const SubModeGeometry& geometry = state.tables.geometry;
  const MapBins bins = map_bins(state);
  const int width = bins.width();
  const Complex* x = state.tables.window_baseband.data();
  stored.valid = true;
  stored.window_start = state.window_start;
  stored.nsps = geometry.nsps;
  stored.ia_all = state.ia_all;
  stored.ib_all = state.ib_all;
  stored.path = path;
  stored.plan_generation = generation;
  stored.baseband.assign(x, x + read_samples(geometry));
  stored.columns.resize(as_size(width * (map_last_lag(geometry) + 1)));
  for (int lag = 0; lag <= map_last_lag(geometry); ++lag)
    std::copy_n(&state.tables.sync_map.at(bins.first, lag), width,
                stored.columns.data() + as_size(lag * width));
}

// The latest map always; the first map of a window that is not a look-back,
// whose baseband the look-back runs of the next windows start from.
void keep_for_reuse(DecoderRunState& state, SyncMapPath path, std::uint64_t generation) {
  SyncMapStore& store = state.map_store;
  keep_map(store.latest, state, path, generation);
  if (state.run_maps != 0 || state.look_back.set) return;
  StoredSyncMap* slot = &store.first_of_window[as_size(store.next_slot)];
  for (StoredSyncMap& stored : store.first_of_window)
    if (stored.valid && stored.window_start == state.window_start) slot = &stored;
  if (slot == &store.first_of_window[as_size(store.next_slot)])
    store.next_slot = (store.next_slot + 1) % kStoredWindowMaps;
  *slot = store.latest;
}

// Smoothed map column for lag j from the powers of bins k0..k0+K-1.
void store_lag(DecoderRunState& state, int lag, std::span<const float> power, int first_bin) {
  const MapBins bins = map_bins(state);
  for (int k = bins.first; k <= bins.last; ++k) {
    const int m = k - first_bin;
    float sum = 0.0f;
    for (int d = -kSmoothingReach; d <= kSmoothingReach; ++d)
      sum += static_cast<float>(kBinWeights[d + kSmoothingReach]) * power[as_size(m + d)];
    state.tables.sync_map.at(k, lag) = sum;
  }
}

// Chirp filter tables on the slot of Lc points, rebuilt when the sync length,
// the bin count or the first bin change.
void prepare_chirp_tables(const SubModeTables& tables, TransformSlot& slot, int lc, int bins,
                          int first_bin) {
  ChirpTables& chirp = chirp_tables();
  const int ns = tables.geometry.sync_samples;
  if (chirp.sync_length == ns && chirp.bin_count == bins && chirp.first_bin == first_bin &&
      std::ssize(chirp.filter_transform) == lc)
    return;
  chirp.premultiplied_sync.resize(as_size(ns));
  for (int n = 0; n < ns; ++n) {
    const std::int64_t nn = n;
    chirp.premultiplied_sync[as_size(n)] = std::conj(tables.sync_waveform[as_size(n)]) *
                                           chirp_phasor(nn * nn + 2 * nn * first_bin, -1.0);
  }
  std::fill_n(slot.a.data(), lc, Complex{});
  for (int n = 0; n < bins; ++n) slot.a[as_size(n)] = chirp_phasor(std::int64_t{n} * n, +1.0);
  for (int n = 1; n < ns; ++n) slot.a[as_size(lc - n)] = chirp_phasor(std::int64_t{n} * n, +1.0);
  slot.forward.execute();
  chirp.filter_transform.assign(slot.b.data(), slot.b.data() + lc);
  chirp.sync_length = ns;
  chirp.bin_count = bins;
  chirp.first_bin = first_bin;
}

// Runs `power_of_lag(xo, power)` for every lag of the map whose column cannot
// be taken from a kept map (xo: the baseband from that lag's first sample),
// and stores each result; the other columns are copied.
template <typename PowerOfLag>
void for_each_lag(DecoderRunState& state, const ColumnReuse& reuse, int first_bin,
                  std::span<float> power, PowerOfLag power_of_lag) {
  const Complex* x = state.tables.window_baseband.data();
  for (int lag = 0; lag <= map_last_lag(state.tables.geometry); ++lag) {
    if (reuse.covers(lag)) {
      copy_column(state, reuse, lag);
      continue;
    }
    ++decoder_profile().sync_map_lags;
    power_of_lag(x + kLagStep * lag, power);
    store_lag(state, lag, power, first_bin);
  }
}

// Each lag: y = x[o..] * a, convolved with the chirp filter by a forward and a
// backward Lc-point transform; output m is bin k0 + m of the 8192-point DFT of
// y times a unit-magnitude factor.
void chirp_map(DecoderRunState& state, const ColumnReuse& reuse, int lc, int bins, int first_bin,
               std::span<float> power) {
  TransformSlot& slot = transform_slot(std::countr_zero(static_cast<unsigned>(lc)));
  const int ns = state.tables.geometry.sync_samples;
  prepare_chirp_tables(state.tables, slot, lc, bins, first_bin);
  const ChirpTables& chirp = chirp_tables();
  std::fill(slot.a.data() + ns, slot.a.data() + lc, Complex{});
  const float scale = 1.0f / static_cast<float>(lc);
  for_each_lag(state, reuse, first_bin, power, [&](const Complex* xo, std::span<float> out) {
    for (int n = 0; n < ns; ++n)
      slot.a[as_size(n)] = times(xo[n], chirp.premultiplied_sync[as_size(n)]);
    slot.forward.execute();
    for (int i = 0; i < lc; ++i)
      slot.b[as_size(i)] = times(slot.b[as_size(i)], chirp.filter_transform[as_size(i)]);
    slot.backward.execute();
    for (int m = 0; m < bins; ++m) out[as_size(m)] = std::norm(slot.c[as_size(m)] * scale);
  });
}

// Each lag: y = x[o..] * conj(sync), zero-padded to 8192 points, transformed
// forward on the 8192-point slot.
void direct_slot_map(DecoderRunState& state, const ColumnReuse& reuse, int bins, int first_bin,
                     std::span<float> power) {
  TransformSlot& slot = transform_slot(std::countr_zero(unsigned{kSyncMapLength}));
  const int ns = state.tables.geometry.sync_samples;
  const std::vector<Complex>& sync = state.tables.sync_waveform;
  std::fill(slot.a.data() + ns, slot.a.data() + kSyncMapLength, Complex{});
  for_each_lag(state, reuse, first_bin, power, [&](const Complex* xo, std::span<float> out) {
    for (int n = 0; n < ns; ++n) slot.a[as_size(n)] = times_conj(xo[n], sync[as_size(n)]);
    slot.forward.execute();
    for (int m = 0; m < bins; ++m) out[as_size(m)] = std::norm(slot.b[as_size(first_bin + m)]);
  });
}

// As direct_slot_map, in place through four2a on the direct buffer; the
// transform overwrites the zero padding, so each lag writes it again.
void direct_four2a_map(DecoderRunState& state, const ColumnReuse& reuse, int bins, int first_bin,
                       std::span<float> power) {
  const int ns = state.tables.geometry.sync_samples;
  const std::vector<Complex>& sync = state.tables.sync_waveform;
  Complex* y = state.tables.direct_buffer.data();
  for_each_lag(state, reuse, first_bin, power, [&](const Complex* xo, std::span<float> out) {
    for (int n = 0; n < ns; ++n) y[n] = times_conj(xo[n], sync[as_size(n)]);
    std::fill(y + ns, y + kSyncMapLength, Complex{});
    four2a(y, kSyncMapLength, FftDirection::forward, FftForm::complex);
    for (int m = 0; m < bins; ++m) out[as_size(m)] = std::norm(y[first_bin + m]);
  });
}

}  // namespace

// ---- tables and run state ---------------------------------------------------

MapBins map_bins(const DecoderRunState& state) {
  return {std::max(kLowestBandBin, state.ia_all - kSkirtBins),
          std::min(kHighestBandBin, state.ib_all + kSkirtBins)};
}

int window_fft_length(int window_length) {
  const float exponent = std::log(static_cast<float>(window_length)) / std::log(2.0f) + 0.5f;
  return 1 << std::lround(exponent);
}

DecoderRunState& decoder_run_state() {
  static DecoderRunState state;
  return state;
}

void DecoderRunState::reset() {
  // Keep the arrays FFT plans were made on; everything else starts afresh.
  AlignedBuffer<Complex> baseband = std::move(tables.window_baseband);
  AlignedBuffer<Complex> direct = std::move(tables.direct_buffer);
  std::vector<Complex> candidate = std::move(tables.candidate_baseband);
  *this = DecoderRunState{};
  std::fill(baseband.span().begin(), baseband.span().end(), Complex{});
  std::fill(direct.span().begin(), direct.span().end(), Complex{});
  std::fill(candidate.begin(), candidate.end(), Complex{});
  tables.window_baseband = std::move(baseband);
  tables.direct_buffer = std::move(direct);
  tables.candidate_baseband = std::move(candidate);
}

void DecoderRunState::shift_times(float seconds) {
  for (KnownFrame& known : known_frames) known.time -= seconds;
  for (StoredSyncMap& stored : map_store.first_of_window) stored.valid = false;
  map_store.latest.valid = false;
}

bool prepare_sub_mode(DecoderRunState& state, int nsps) {
  SubModeTables& tables = state.tables;
  if (!tables.window_baseband)
    tables.window_baseband = AlignedBuffer<Complex>(as_size(kMaxBasebandLength));
  if (!tables.direct_buffer) tables.direct_buffer = AlignedBuffer<Complex>(as_size(kSyncMapLength));
  if (tables.candidate_baseband.empty())
    tables.candidate_baseband.assign(as_size(kMaxBasebandLength / 2), {});
  if (nsps == tables.geometry.nsps) return false;

  const SubModeGeometry geometry = sub_mode_geometry(nsps);
  if (geometry.symbol_samples < 1 || geometry.sync_samples > kSyncMapLength)
    fatal("unsupported VARQ samples per symbol");
  tables.geometry = geometry;
  tables.sync_waveform.assign(as_size(geometry.sync_samples), Complex{});
  make_sync_waveform(tables.sync_waveform, geometry.symbol_samples);
  make_tone_references(tables.tone_references, geometry.symbol_samples);
  tables.sync_map.resize(map_last_lag(geometry) + 1);
  tables.exclusion_mask.resize(map_last_lag(geometry) + 1);
  return true;
}

void set_window(DecoderRunState& state, std::int64_t window_start, int window_length) {
  state.window_start = window_start;
  state.window_length = window_length;
  state.npts = window_length > 0 ? baseband_points(window_length) : 0;
  state.nfft = window_length > 0 ? window_fft_length(window_length) : 0;
  if (state.nfft > kMaxBasebandLength) fatal("VARQ analysis window too long");
}

// ---- signal -----------------------------------------------------------------

void make_sync_waveform(std::span<Complex> out, int symbol_samples) {
  if (symbol_samples < 1 || std::ssize(out) < kSyncSymbols * symbol_samples)
    fatal("invalid VARQ sync waveform length");
  std::fill(out.begin(), out.end(), Complex{});
  const float spacing = kWorkingRate / static_cast<float>(symbol_samples);  // Hz between tones
  float phase = 0.0f;  // runs on across symbols, never reduced
  for (int i = 0; i < kSyncSymbols; ++i) {
    const float step =
        spacing * kTwoPi * static_cast<float>(varq_sync_tones[as_size(i)]) * kSamplePeriod;
    for (int n = 0; n < symbol_samples; ++n) {
      out[as_size(i * symbol_samples + n)] = {std::cos(phase), std::sin(phase)};
      phase += step;
    }
  }
}

void analytic_downsample(std::span<const std::int16_t> samples, int window_length, Complex* x,
                         int nfft) {
  if (window_length < 1 || window_length > nfft || nfft % 4 != 0 ||
      std::ssize(samples) < window_length)
    fatal("invalid VARQ window length");
  // 2 / (nfft * 32767): the transform's gain and the one-sided spectrum's loss
  // cancel, leaving a full-scale sine at magnitude 1.
  const float scale = 2.0f / (static_cast<float>(nfft) * 32767.0f);
  for (int k = 0; k < window_length; ++k)
    x[k] = {static_cast<float>(samples[as_size(k)]) * scale, 0.0f};
  std::fill(x + window_length, x + nfft, Complex{});
  four2a(x, nfft, FftDirection::forward, FftForm::complex);
  // Keep 0..3000 Hz (bins up to nfft/4), drop the rest of the positive half;
  // the negative half is never read by the half-length inverse.
  std::fill(x + nfft / 4 + 1, x + nfft / 2, Complex{});
  x[0] *= 0.5f;
  four2a(x, nfft / 2, FftDirection::backward, FftForm::complex);
  std::fill(x + window_length, x + nfft, Complex{});
}

// ---- bands ------------------------------------------------------------------

void band_limits(DecoderRunState& state) {
  const SearchParameters& search = state.search;
  PassBand band;
  band.centre_hz = state.pass == 0 ? search.centre_hz : kWidePassCentreHz[as_size(state.pass)];
  band.half_width_hz = state.pass == 0 ? search.half_width_hz : kWidePassHalfWidthHz;
  const auto bin_below = [](float hz) { return static_cast<int>(std::trunc(hz / kBinHz)); };
  if (!(kBinHz > 0.0f) || band.half_width_hz < 0.0f || kHighestBandBin <= 2) {
    state.band = band;
    return;
  }
  if (state.pass == 0) {
    band.ia = std::max(kLowestBandBin, bin_below(band.centre_hz - band.half_width_hz));
    band.ib = std::min(kHighestBandBin, bin_below(band.centre_hz + band.half_width_hz));
  } else {
    if (search.lowest_hz > search.highest_hz) {
      state.band = band;
      return;
    }
    band.centre_hz = std::clamp(band.centre_hz, search.lowest_hz, search.highest_hz);
    const int lo = std::max(kLowestBandBin, bin_below(band.centre_hz - band.half_width_hz));
    const int hi = std::min(kHighestBandBin, bin_below(band.centre_hz + band.half_width_hz));
    band.ia = std::max(lo, static_cast<int>(std::ceil(search.lowest_hz / kBinHz)));
    band.ib = std::min(hi, static_cast<int>(std::floor(search.highest_hz / kBinHz)));
  }
  band.non_empty = band.ia <= band.ib;
  state.band = band;
}

void union_band(DecoderRunState& state) {
  const int pass = state.pass;
  const PassBand band = state.band;
  state.ia_all = kHighestBandBin;
  state.ib_all = kLowestBandBin;
  for (int p = 0; p < kPasses; ++p) {
    state.pass = p;
    band_limits(state);
    if (!state.band.non_empty) continue;
    state.ia_all = std::min(state.ia_all, state.band.ia);
    state.ib_all = std::max(state.ib_all, state.band.ib);
  }
  state.pass = pass;
  state.band = band;
}

// ---- sync map ---------------------------------------------------------------

SyncMapPath compute_sync_map(DecoderRunState& state, SyncMapPath first_choice) {
  const SubModeGeometry& geometry = state.tables.geometry;
  if (geometry.symbol_samples < 1 || !state.tables.window_baseband)
    fatal("VARQ sync map before its tables");
  if (read_samples(geometry) > state.nfft)
    fatal("VARQ analysis window shorter than the sync search");
  state.last_lag = geometry.last_lag;
  SyncMapPath path = first_choice;
  if (state.ia_all <= state.ib_all) {
    const MapBins map = map_bins(state);
    const int bins = map.width() + 2 * kSmoothingReach;
    const int first_bin = map.first - kSmoothingReach;
    const int lc =
        static_cast<int>(std::bit_ceil(static_cast<unsigned>(geometry.sync_samples + bins - 1)));
    std::vector<float> power(as_size(bins));
    int log2n = 0;
    const std::uint64_t& generation = fourier_plans().slot_plan_generation;
    if (first_choice == SyncMapPath::chirp && lc <= kChirpLimit &&
        prepare_transform_slot(lc, SlotPlans::forward_and_backward, log2n)) {
      path = SyncMapPath::chirp;
      chirp_map(state, best_reuse(state, path, generation), lc, bins, first_bin, power);
    } else if (first_choice != SyncMapPath::direct_four2a &&
               prepare_transform_slot(kSyncMapLength, SlotPlans::forward, log2n)) {
      path = SyncMapPath::direct_slot;
      direct_slot_map(state, best_reuse(state, path, generation), bins, first_bin, power);
    } else {
      path = SyncMapPath::direct_four2a;
      direct_four2a_map(state, best_reuse(state, path, generation), bins, first_bin, power);
    }
    keep_for_reuse(state, path, generation);
    ++state.run_maps;
  }
  state.map_valid = true;
  return path;
}

}  // namespace varq
