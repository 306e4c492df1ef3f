#pragma once
// FFT plan cache of the receiver, single-precision FFTW.
//
// Two mechanisms, both process-wide:
//  - four2a: an in-place transform that keys each plan on (size, direction,
//    form, array address), plans on first request and reuses the plan after.
//    A plan is tied to one array, so the arrays four2a works on must live as
//    long as the process: resetting decoder state clears their contents and
//    never reallocates them, or every reset would add fresh table entries.
//  - three transform slots for 2048, 4096 and 8192 points, each with an
//    out-of-place forward plan (A -> B), an optional backward plan (B -> C)
//    and the three aligned buffers, planned with FFTW_MEASURE because the sync
//    search executes them hundreds of times per window. The chirp tables the
//    sync search builds on a slot live beside the slots and are released with
//    them.
// Transforms are unnormalised: forward then backward scales by the size.
//
// Locks: the planner mutex guards every FFTW plan creation and destruction
// (FFTW's planner is not thread-safe); other FFTW users in the program lock it
// too. The plan-table mutex guards the four2a table and is held across the
// planner mutex while a plan is made: table first, then planner.

#include <fftw3.h>

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace varq {

using Complex = std::complex<float>;

// ---- constants ------------------------------------------------------------

inline constexpr int kMaxFour2aPlans = 2099;  // table capacity; the 2,100th request is fatal
inline constexpr int kFour2aSaveLimit =
    16385;                                 // points; larger arrays are not saved around planning
inline constexpr int kTransformSlots = 3;  // 2048, 4096 and 8192 points
inline constexpr int kFirstSlotLog2 = 11;  // slot index = log2(n) - 11

/// Sign of the exponent of a four2a transform.
enum class FftDirection { forward = -1, backward = +1 };
/// What a four2a transform reads and writes.
enum class FftForm {
  complex = 1,           ///< n complex in, n complex out
  real_to_complex = 0,   ///< n reals in, n/2 + 1 complex out
  complex_to_real = -1,  ///< n/2 + 1 complex in, n reals out
};

// ---- RAII owners ------------------------------------------------------------

/// The mutex every FFTW plan creation and destruction in the process holds.
std::mutex& fftw_planner_mutex();

/// One FFTW plan. Created and destroyed under the planner mutex.
class FftwPlan {
 public:
  FftwPlan() = default;
  ~FftwPlan() { reset(); }
  FftwPlan(const FftwPlan&) = delete;
  FftwPlan& operator=(const FftwPlan&) = delete;
  FftwPlan(FftwPlan&& other) noexcept : plan_(std::exchange(other.plan_, nullptr)) {}
  FftwPlan& operator=(FftwPlan&& other) noexcept {
    if (this != &other) {
      reset();
      plan_ = std::exchange(other.plan_, nullptr);
    }
    return *this;
  }

  /// Runs `make` (which returns an fftwf_plan, possibly null) under the
  /// planner mutex and adopts its result.
  template <class Make>
  static FftwPlan create(Make&& make) {
    const std::lock_guard lock(fftw_planner_mutex());
    return FftwPlan(std::forward<Make>(make)());
  }
  /// As `create`, for a caller that already holds the planner mutex.
  static FftwPlan adopt_locked(fftwf_plan plan) { return FftwPlan(plan); }

  explicit operator bool() const { return plan_ != nullptr; }
  fftwf_plan get() const { return plan_; }
  void execute() const { fftwf_execute(plan_); }
  /// Executes on other arrays of the same size, alignment and layout.
  void execute(Complex* in, Complex* out) const {
    fftwf_execute_dft(plan_, reinterpret_cast<fftwf_complex*>(in),
                      reinterpret_cast<fftwf_complex*>(out));
  }
  /// Destroys the plan under the planner mutex.
  void reset();

 private:
  explicit FftwPlan(fftwf_plan plan) : plan_(plan) {}
  fftwf_plan plan_ = nullptr;
};

/// An array from FFTW's aligned allocator.
template <class T>
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  /// Allocates n zeroed elements; an allocation failure stops the program.
  explicit AlignedBuffer(std::size_t n);
  ~AlignedBuffer() { release(); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  AlignedBuffer(AlignedBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }

  /// Replaces the contents by n zeroed elements; false (and empty) when the
  /// allocation fails.
  bool try_allocate(std::size_t n);
  void release();

  explicit operator bool() const { return data_ != nullptr; }
  T* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<T> span() const { return {data_, size_}; }
  T& operator[](std::size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

extern template class AlignedBuffer<Complex>;
extern template class AlignedBuffer<float>;

// ---- four2a -----------------------------------------------------------------

/// In-place transform of `a`, size n: complex forward or backward, real to
/// complex forward, or complex to real backward. For the real forms `a`
/// holds n/2 + 1 complex values' worth of storage (n reals, padded). Any other
/// pair stops the program. The first request for an array plans (FFTW_ESTIMATE)
/// and leaves the data as given; later requests reuse that plan.
void four2a(Complex* a, int n, FftDirection direction, FftForm form);

/// Number of plans in the four2a table.
int four2a_plan_count();

// ---- transform slots --------------------------------------------------------

struct TransformSlot {
  FftwPlan forward;          ///< A -> B, FFTW_MEASURE | FFTW_PRESERVE_INPUT
  FftwPlan backward;         ///< B -> C, FFTW_MEASURE, made only on request
  AlignedBuffer<Complex> a;  ///< n values, forward input
  AlignedBuffer<Complex> b;  ///< n values, forward output and backward input
  AlignedBuffer<Complex> c;  ///< n values, backward output
  void release();
};

/// Tables of the sync search's chirp path, built on a transform slot and keyed
/// on the sync length, the bin count and the first bin.
struct ChirpTables {
  std::vector<Complex> premultiplied_sync;  ///< sync length values
  std::vector<Complex> filter_transform;    ///< chirp filter transform, slot size values
  int sync_length = 0;                      ///< samples at 6 kHz; 0 = not built
  int bin_count = 0;
  int first_bin = -1;
  void release();
};

/// The plans a transform slot is prepared with.
enum class SlotPlans {
  forward,               ///< the forward plan alone (a -> b)
  forward_and_backward,  ///< and the backward plan (b -> c)
};

/// Prepares the slot for n points (2048, 4096 or 8192) with `plans`. log2n
/// is set to log2(n) on success, 0 on failure. False for any other size and
/// when allocation or planning fails (the caller then takes another path).
bool prepare_transform_slot(int n, SlotPlans plans, int& log2n);

/// The slot for 2^log2n points (log2n 11, 12 or 13).
TransformSlot& transform_slot(int log2n);

/// The chirp tables of the sync search.
ChirpTables& chirp_tables();

/// Destroys every slot plan and buffer and the chirp tables; the next search
/// prepares them afresh.
void release_transform_slots();

// ---- module state -----------------------------------------------------------

struct Four2aEntry {
  int size = 0;
  FftDirection direction = FftDirection::forward;
  FftForm form = FftForm::complex;
  const void* array = nullptr;
  FftwPlan plan;
};

/// Process-wide state of the plan cache.
struct FourierPlans {
  std::mutex table_mutex;            ///< guards `entries`
  std::vector<Four2aEntry> entries;  ///< never shrinks while the program runs
  std::array<TransformSlot, kTransformSlots> transform_slots;
  ChirpTables chirp;
  /// Counts slot plan creations and releases: results kept from one plan are
  /// exact for another plan only when this has not changed.
  std::uint64_t slot_plan_generation = 0;

  /// For tests only: destroys all plans, the table included. The program
  /// never removes four2a entries while it runs.
  void reset();
};

FourierPlans& fourier_plans();

}  // namespace varq
