// FFT plan cache: the four transform forms, plans keyed on the array, the
// table limit, and the transform slots.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "varq_codec/common/four2a.h"

namespace {

using varq::Complex;

// Unnormalised DFT with FFTW's sign convention, in double precision.
std::vector<std::complex<double>> naive_dft(const std::vector<Complex>& x, int sign) {
  // The double precision sum is the reference for the single precision transforms. Reducing k * m
  // modulo n keeps the angle within one turn: with n = 48 and k = m = 47, 2209 becomes 1.
  const auto n = x.size();
  std::vector<std::complex<double>> out(n);
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t m = 0; m < n; ++m)
      out[k] += std::complex<double>(x[m]) *
                std::polar(1.0, sign * 2.0 * std::numbers::pi * double(k * m % n) / double(n));
  return out;
}

// The offset sine and the cosine of i squared are not symmetric about index 0, so forward and
// backward spectra differ and a swapped sign cannot pass.
std::vector<Complex> test_signal(int n) {
  std::vector<Complex> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    x[i] = Complex(std::sin(0.7f * float(i)) + 0.25f, std::cos(1.3f * float(i * i)));
  return x;
}

TEST(Four2a, ComplexFormsMatchTheDftAndKeepTheDataThroughPlanning) {
  for (const varq::FftDirection direction :
       {varq::FftDirection::forward, varq::FftDirection::backward}) {
    SCOPED_TRACE(static_cast<int>(direction));
    const int n = 48;
    const std::vector<Complex> input = test_signal(n);
    // The enumerator's integer value is used as the exponent sign, so forward has to be -1 and
    // backward 1.
    const auto expected = naive_dft(input, static_cast<int>(direction));
    std::vector<Complex> a(n);
    for (int repeat = 0; repeat < 2; ++repeat) {  // planning call, then the cached plan
      // The transform overwrites its input, so each round reloads it. Loading before the planning
      // call matters too: FFTW planning may overwrite the array, and the result is right only if
      // four2a preserves the data around it.
      a = input;
      varq::four2a(a.data(), n, direction, varq::FftForm::complex);
      for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(a[k].real(), expected[k].real(), 1e-4) << k;
        EXPECT_NEAR(a[k].imag(), expected[k].imag(), 1e-4) << k;
      }
    }
  }
}

TEST(Four2a, RealFormsRoundTripThroughTheHalfSpectrum) {
  const int n = 64;
  // An in-place real transform needs room for n / 2 + 1 complex bins: 33 here, or 66 floats, of
  // which the signal fills the first 64.
  std::vector<Complex> a(n / 2 + 1);
  float* reals = reinterpret_cast<float*>(a.data());
  std::vector<Complex> as_complex(n);
  for (int i = 0; i < n; ++i) {
    reals[i] = std::sin(0.3f * float(i)) + 0.1f * float(i % 5);
    as_complex[i] = reals[i];
  }
  const auto expected = naive_dft(as_complex, -1);
  varq::four2a(a.data(), n, varq::FftDirection::forward, varq::FftForm::real_to_complex);
  for (int k = 0; k <= n / 2; ++k) {
    EXPECT_NEAR(a[k].real(), expected[k].real(), 1e-4) << k;
    EXPECT_NEAR(a[k].imag(), expected[k].imag(), 1e-4) << k;
  }
  // The backward call consumes the half spectrum that the forward call left in the same array.
  // Neither direction normalises, so the samples come back multiplied by 64.
  varq::four2a(a.data(), n, varq::FftDirection::backward, varq::FftForm::complex_to_real);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(reals[i] / float(n), as_complex[i].real(), 1e-5) << i;
}

TEST(Four2a, PlansAreKeyedOnTheArray) {
  // Both arrays stay alive throughout, so their addresses differ. Counts are taken relative to
  // `before` because earlier tests may have left plans in the shared table.
  std::vector<Complex> first(256), second(256);
  const int before = varq::four2a_plan_count();
  varq::four2a(first.data(), 256, varq::FftDirection::forward, varq::FftForm::complex);
  varq::four2a(second.data(), 256, varq::FftDirection::forward, varq::FftForm::complex);
  EXPECT_EQ(varq::four2a_plan_count(), before + 2);
  for (int i = 0; i < 5; ++i) {
    varq::four2a(first.data(), 256, varq::FftDirection::forward, varq::FftForm::complex);
    varq::four2a(second.data(), 256, varq::FftDirection::forward, varq::FftForm::complex);
  }
  EXPECT_EQ(varq::four2a_plan_count(), before + 2);
  // Direction and length belong to the key as well, so these two calls on a known array each add a
  // plan.
  varq::four2a(first.data(), 256, varq::FftDirection::backward, varq::FftForm::complex);
  varq::four2a(first.data(), 128, varq::FftDirection::forward, varq::FftForm::complex);
  EXPECT_EQ(varq::four2a_plan_count(), before + 4);
}

TEST(TransformSlots, PrepareOnlyTheThreePowersOfTwoAndReuseTheirPlans) {
  varq::release_transform_slots();
  struct Case {
    int n;
    bool ok;
    int log2n;
  };
  // 1024 and 16384 are powers of two outside the accepted range, while 6144 lies inside it but is
  // not a power of two.
  for (const Case c :
       {Case{1024, false, 0}, Case{6144, false, 0}, Case{0, false, 0}, Case{-4096, false, 0},
        Case{16384, false, 0}, Case{2048, true, 11}, Case{8192, true, 13}}) {
    // The odd starting value shows that a refused request sets log2n to 0 rather than leaving it
    // alone.
    int log2n = -7;
    EXPECT_EQ(varq::prepare_transform_slot(c.n, varq::SlotPlans::forward, log2n), c.ok) << c.n;
    EXPECT_EQ(log2n, c.log2n) << c.n;
  }

  int log2n = 0;
  ASSERT_TRUE(varq::prepare_transform_slot(4096, varq::SlotPlans::forward_and_backward, log2n));
  EXPECT_EQ(log2n, 12);
  varq::TransformSlot& slot = varq::transform_slot(12);
  // The raw handles are kept so that the second prepare call can be shown to reuse the plans
  // instead of replacing them.
  const fftwf_plan forward = slot.forward.get();
  const fftwf_plan backward = slot.backward.get();
  ASSERT_NE(forward, nullptr);
  ASSERT_NE(backward, nullptr);
  ASSERT_TRUE(varq::prepare_transform_slot(4096, varq::SlotPlans::forward_and_backward, log2n));
  EXPECT_EQ(slot.forward.get(), forward);
  EXPECT_EQ(slot.backward.get(), backward);

  // Forward A -> B then backward B -> C scales by n and keeps A.
  for (int i = 0; i < 4096; ++i) slot.a[i] = Complex(float(i % 7) - 3.0f, float(i % 3));
  slot.forward.execute();
  slot.backward.execute();
  // 97 shares no factor with 7 or 3, so the 43 probes meet all 21 combinations of the two
  // remainders.
  for (int i = 0; i < 4096; i += 97) {
    EXPECT_NEAR(slot.c[i].real() / 4096.0f, float(i % 7) - 3.0f, 1e-4) << i;
    EXPECT_NEAR(slot.c[i].imag() / 4096.0f, float(i % 3), 1e-4) << i;
    EXPECT_EQ(slot.a[i], Complex(float(i % 7) - 3.0f, float(i % 3))) << i;
  }

  // A non-zero length is planted so that the check after the release can see the chirp tables
  // being reset along with the slots.
  varq::chirp_tables().sync_length = 2496;
  varq::release_transform_slots();
  // This reference predates the release, so the slot must be emptied in place.
  EXPECT_FALSE(slot.forward);
  EXPECT_FALSE(varq::transform_slot(13).forward);
  EXPECT_FALSE(varq::transform_slot(13).a);
  EXPECT_EQ(varq::chirp_tables().sync_length, 0);
  EXPECT_EQ(varq::chirp_tables().first_bin, -1);
  ASSERT_TRUE(varq::prepare_transform_slot(8192, varq::SlotPlans::forward, log2n));
  EXPECT_TRUE(varq::transform_slot(13).forward);
  EXPECT_FALSE(varq::transform_slot(13).backward);
}

void fill_plan_table() {
  // Small transforms on distinct addresses until the table is full; one more is fatal.
  std::vector<Complex> pool(4 * (varq::kMaxFour2aPlans + 1));
  // Starting at the current count takes existing plans into account. From an empty table, i runs
  // from 0 to the limit inclusive, and the last call is the one too many.
  for (int i = varq::four2a_plan_count(); i <= varq::kMaxFour2aPlans; ++i)
    varq::four2a(pool.data() + 4 * i, 4, varq::FftDirection::forward, varq::FftForm::complex);
}

void request_then(varq::FftDirection direction, varq::FftForm form) {
  std::vector<Complex> a(8);
  varq::four2a(a.data(), 8, direction, form);
}

TEST(Four2aDeathTest, FatalRequestsStopWithTheirMessages) {
  // This style runs the test binary again for each death check, so the child does not depend on a
  // fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(fill_plan_table(), "^Too many FFTW plans requested\\.\n$");
  // The real forms each work in one direction only, and a direction of 0 is neither sign. The
  // anchored patterns also require that nothing else is printed to stderr.
  EXPECT_DEATH(request_then(varq::FftDirection::forward, varq::FftForm::complex_to_real),
               "^Unsupported request in four2a\n$");
  EXPECT_DEATH(request_then(varq::FftDirection::backward, varq::FftForm::real_to_complex),
               "^Unsupported request in four2a\n$");
  EXPECT_DEATH(request_then(static_cast<varq::FftDirection>(0), varq::FftForm::complex),
               "^Unsupported request in four2a\n$");
}

TEST(Four2a, TheTableHoldsExactlyTheLimit) {
  // 2,099 plans fit: filling the table up to the limit is not fatal.
  std::vector<Complex> pool(4 * varq::kMaxFour2aPlans);
  for (int i = varq::four2a_plan_count(); i < varq::kMaxFour2aPlans; ++i)
    varq::four2a(pool.data() + 4 * i, 4, varq::FftDirection::forward, varq::FftForm::complex);
  EXPECT_EQ(varq::four2a_plan_count(), varq::kMaxFour2aPlans);
  // Resetting while the pool is alive drops the plans tied to its addresses before that memory is
  // freed, and leaves later tests an empty table.
  varq::fourier_plans().reset();
  EXPECT_EQ(varq::four2a_plan_count(), 0);
}

}  // namespace
