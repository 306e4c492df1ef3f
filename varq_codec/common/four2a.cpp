/*
 * Keeps FFTW plans and their buffers for reuse, since planning costs far more than looking a plan
 * up. In-place requests go through a locked table searched by size, direction, form and array
 * address; the power-of-two slots are prepared once and then used directly through their plans and
 * buffers. Both live in one process-wide object. Where the two mutexes are nested, the table's is
 * taken before the planner's. The slot functions lock only around planner calls, so they must not
 * run concurrently on the same slot or counter.
 */
#include "varq_codec/common/four2a.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "varq_codec/common/fatal.h"

namespace varq {

namespace {

// Constant-initialised so that it outlives every plan, including those
// destroyed when the process exits.
constinit std::mutex planner_mutex;

// std::complex<float> and fftwf_complex share one layout, two consecutive floats, which is what
// makes the cast valid.
fftwf_complex* as_fftw(Complex* p) { return reinterpret_cast<fftwf_complex*>(p); }

// Called with the planner mutex held.
fftwf_plan plan_in_place(Complex* a, int n, FftDirection direction, FftForm form) {
  if (direction == FftDirection::forward && form == FftForm::complex)
    return fftwf_plan_dft_1d(n, as_fftw(a), as_fftw(a), FFTW_FORWARD, FFTW_ESTIMATE);
  if (direction == FftDirection::forward && form == FftForm::real_to_complex)
    return fftwf_plan_dft_r2c_1d(n, reinterpret_cast<float*>(a), as_fftw(a), FFTW_ESTIMATE);
  if (direction == FftDirection::backward && form == FftForm::complex)
    return fftwf_plan_dft_1d(n, as_fftw(a), as_fftw(a), FFTW_BACKWARD, FFTW_ESTIMATE);
  if (direction == FftDirection::backward && form == FftForm::complex_to_real)
    return fftwf_plan_dft_c2r_1d(n, as_fftw(a), reinterpret_cast<float*>(a), FFTW_ESTIMATE);
  fatal("Unsupported request in four2a");
}

// Complex values a request reads: the whole array for the complex form, the
// half spectrum for the real forms.
std::size_t request_values(int n, FftForm form) {
  // With n = 8 the real forms cover 5 complex values, or 10 floats, enough for the 8 reals plus
  // padding.
  return static_cast<std::size_t>(form == FftForm::complex ? n : n / 2 + 1);
}

bool is_supported(FftDirection direction, FftForm form) {
  return (direction == FftDirection::forward &&
          (form == FftForm::complex || form == FftForm::real_to_complex)) ||
         (direction == FftDirection::backward &&
          (form == FftForm::complex || form == FftForm::complex_to_real));
}

}  // namespace

std::mutex& fftw_planner_mutex() { return planner_mutex; }

void FftwPlan::reset() {
  // Returning before the lock matters beyond speed: four2a assigns to an empty plan while it holds
  // the planner mutex, and the moved-from temporary is destroyed there too. Locking for a null
  // plan would deadlock, as the mutex is not recursive.
  if (plan_ == nullptr) return;
  const std::lock_guard lock(planner_mutex);
  fftwf_destroy_plan(plan_);
  plan_ = nullptr;
}

template <class T>
AlignedBuffer<T>::AlignedBuffer(std::size_t n) {
  if (!try_allocate(n)) fatal("FFTW buffer allocation failed.");
}

template <class T>
bool AlignedBuffer<T>::try_allocate(std::size_t n) {
  // The old contents go first, so they are lost even when the new allocation fails.
  release();
  if (n == 0) return true;
  data_ = static_cast<T*>(fftwf_malloc(n * sizeof(T)));
  if (data_ == nullptr) return false;
  size_ = n;
  std::fill_n(data_, n, T{});
  return true;
}

template <class T>
void AlignedBuffer<T>::release() {
  if (data_ != nullptr) fftwf_free(data_);
  data_ = nullptr;
  size_ = 0;
}

// The member definitions are visible only here, so another element type needs its own
// instantiation line, or it will not link.
template class AlignedBuffer<Complex>;
template class AlignedBuffer<float>;

FourierPlans& fourier_plans() {
  static FourierPlans plans;
  return plans;
}

void FourierPlans::reset() {
  // Releasing the slots already advances the generation, so it moves by two here. Clearing the
  // table then destroys each plan under the planner mutex, with the table mutex taken first.
  release_transform_slots();
  ++slot_plan_generation;
  const std::lock_guard lock(table_mutex);
  entries.clear();
}

// ---- four2a -----------------------------------------------------------------

void four2a(Complex* a, int n, FftDirection direction, FftForm form) {
  FourierPlans& plans = fourier_plans();
  std::unique_lock table_lock(plans.table_mutex);
  const auto found =
      std::find_if(plans.entries.begin(), plans.entries.end(), [&](const Four2aEntry& e) {
        return e.size == n && e.direction == direction && e.form == form && e.array == a;
      });
  if (found != plans.entries.end()) {
    // The handle is copied while the table is locked, because another thread's push_back may move
    // the entries. The plan itself stays put, so the transform can run unlocked.
    const fftwf_plan plan = found->plan.get();
    table_lock.unlock();
    fftwf_execute(plan);  // the plan was made on this very array
    return;
  }

  if (std::ssize(plans.entries) >= kMaxFour2aPlans) fatal("Too many FFTW plans requested.");
  if (!is_supported(direction, form)) fatal("Unsupported request in four2a");

  // Planning may write to the array; keep what the caller put there.
  std::vector<Complex> saved;
  if (n <= kFour2aSaveLimit) saved.assign(a, a + request_values(n, form));

  Four2aEntry entry{n, direction, form, a, {}};
  {
    const std::lock_guard planner_lock(planner_mutex);
    entry.plan = FftwPlan::adopt_locked(plan_in_place(a, n, direction, form));
  }
  if (!entry.plan) fatal("FFTW could not plan a four2a transform.");
  // For arrays above kFour2aSaveLimit nothing was saved, and this copy does nothing.
  std::copy(saved.begin(), saved.end(), a);
  const fftwf_plan plan = entry.plan.get();
  plans.entries.push_back(std::move(entry));
  table_lock.unlock();
  fftwf_execute(plan);
}

int four2a_plan_count() {
  FourierPlans& plans = fourier_plans();
  const std::lock_guard lock(plans.table_mutex);
  return static_cast<int>(plans.entries.size());
}

// ---- transform slots --------------------------------------------------------

void TransformSlot::release() {
  // Plans go before the buffers they point into.
  forward.reset();
  backward.reset();
  a.release();
  b.release();
  c.release();
}

void ChirpTables::release() {
  premultiplied_sync = {};
  filter_transform = {};
  sync_length = 0;
  bin_count = 0;
  first_bin = -1;
}

TransformSlot& transform_slot(int log2n) {
  // at() throws for a log2n outside 11..13; a negative difference wraps to a huge index and is
  // caught as well.
  return fourier_plans().transform_slots.at(static_cast<std::size_t>(log2n - kFirstSlotLog2));
}

ChirpTables& chirp_tables() { return fourier_plans().chirp; }

bool prepare_transform_slot(int n, SlotPlans plans, int& log2n) {
  log2n = 0;
  if (n < 1) return false;
  // 4096 gives k = 12 and passes. 6144 is 3 * 2048, so k = 11 is in range, but the comparison with
  // 1 << k refuses it.
  const int k = std::countr_zero(static_cast<unsigned>(n));
  if (k < kFirstSlotLog2 || k >= kFirstSlotLog2 + kTransformSlots || n != (1 << k)) return false;
  TransformSlot& slot = transform_slot(k);
  const auto size = static_cast<std::size_t>(n);

  if (!slot.forward) {
    ++fourier_plans().slot_plan_generation;
    if (!slot.a.try_allocate(size) || !slot.b.try_allocate(size)) {
      slot.release();
      return false;
    }
    // FFTW_MEASURE overwrites the arrays while planning, so the input must be written to the slot
    // only after this function returns.
    slot.forward = FftwPlan::create([&] {
      return fftwf_plan_dft_1d(n, as_fftw(slot.a.data()), as_fftw(slot.b.data()), FFTW_FORWARD,
                               FFTW_MEASURE | FFTW_PRESERVE_INPUT);
    });
    if (!slot.forward) {
      slot.release();
      return false;
    }
  }
  if (plans == SlotPlans::forward_and_backward && !slot.backward) {
    ++fourier_plans().slot_plan_generation;
    if (!slot.c.try_allocate(size)) return false;
    // Planning here overwrites b as well as c. Adding the backward plan to a slot already in use
    // therefore destroys a forward result still held in b.
    slot.backward = FftwPlan::create([&] {
      return fftwf_plan_dft_1d(n, as_fftw(slot.b.data()), as_fftw(slot.c.data()), FFTW_BACKWARD,
                               FFTW_MEASURE);
    });
    if (!slot.backward) {
      // Only c is given up; the forward plan and its buffers stay ready for a later forward-only
      // request.
      slot.c.release();
      return false;
    }
  }
  log2n = k;
  return true;
}

void release_transform_slots() {
  FourierPlans& plans = fourier_plans();
  for (TransformSlot& slot : plans.transform_slots) slot.release();
  plans.chirp.release();
  ++plans.slot_plan_generation;
}

}  // namespace varq
