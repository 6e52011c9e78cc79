// Worker threads and memory limits of one command, and the ordered run that
// lets the workers produce results while the calling thread consumes them in
// order. Progress reports, message boxes and beeps stay on the calling
// thread: only consumers send them.
//
// Header only, so that the core parts without workers need not link oneTBB.
#ifndef VOREL_COMMON_PARALLEL_WORK_H_
#define VOREL_COMMON_PARALLEL_WORK_H_

#include <malloc.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/error.h"

namespace vorel {

// What a command may use. 0 means the default.
struct TWorkLimits {
  uint64_t MemoryBytes = 0;  // pictures held at once; default half of physical memory
  int32_t Threads = 0;       // default every core
};

inline uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return UINT64_C(1) << 32;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

// Memory and swap together: what one job can use at all before the system
// kills the process.
inline uint64_t MachineMemoryBytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0 || info.mem_unit == 0) return PhysicalMemoryBytes();
  return (static_cast<uint64_t>(info.totalram) + static_cast<uint64_t>(info.totalswap)) *
         info.mem_unit;
}

inline uint64_t MemoryBudgetBytes(const TWorkLimits& limits) {
  return limits.MemoryBytes != 0 ? limits.MemoryBytes : PhysicalMemoryBytes() / 2;
}

inline int32_t ThreadCount(const TWorkLimits& limits) {
  if (limits.Threads > 0) return limits.Threads;
  return std::max(1, tbb::info::default_concurrency());
}

// Pictures freed by a worker would otherwise stay in that worker's heap,
// and the heaps of many workers add up; blocks above 1 MiB are mapped on
// their own instead and go back to the system when freed.
inline void ReturnLargeBlocksWhenFreed() {
#ifdef __GLIBC__
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
#endif
}

// Small blocks freed by the workers stay in their heaps as well; where
// memory is tight, the pages they free are handed back before the next
// picture is read.
inline void ReturnFreedPages() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// Hands the whole pages inside [begin, begin + bytes) back to the system
// at once, without freeing the block they belong to: they read as zeros
// when touched again. For memory whose content is no longer needed but
// whose block lives on (rows already copied, tiles on a free list).
// Returns how far from begin the last page given back ends (0 when none
// was): a caller giving back a block piece by piece goes on from there.
inline size_t DiscardPages(void* begin, size_t bytes) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGE_SIZE));
  const size_t lead = (page - reinterpret_cast<uintptr_t>(begin) % page) % page;
  if (bytes <= lead) return 0;
  const size_t whole = (bytes - lead) / page * page;
  if (whole == 0) return 0;
  madvise(static_cast<uint8_t*>(begin) + lead, whole, MADV_DONTNEED);
  return lead + whole;
}

// Starts count threads at once and ends them again. oneTBB starts its
// workers later, on threads of its own, where a failure to create one
// cannot be caught and ends the process; the same number of threads made
// here first turns a limit that is too low (ulimit -u, address space) into
// ResourceError "スレッドを作成できません (N 本): <reason>" for the command.
inline void CheckThreadsCanStart(int32_t count) {
  std::mutex mutex;
  std::condition_variable go;
  bool release = false;
  std::vector<std::thread> started;
  started.reserve(static_cast<size_t>(std::max(count, 0)));
  std::string failure;
  try {
    for (int32_t i = 0; i < count; ++i) {
      started.emplace_back([&] {
        std::unique_lock<std::mutex> lock(mutex);
        go.wait(lock, [&] { return release; });
      });
    }
  } catch (const std::system_error& e) {
    failure = e.code().message();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  go.notify_all();
  for (std::thread& t : started) t.join();
  if (!failure.empty()) {
    throw ResourceError("スレッドを作成できません (" + std::to_string(count) + " 本): " + failure);
  }
}

// The workers of one command. Execute runs a parallel algorithm with the
// calling thread taking part; Enqueue hands a task to the workers alone.
// Raises ResourceError when the threads cannot be had.
class TWorkers {
 public:
  explicit TWorkers(int32_t threads)
      : threads_((CheckThreadsCanStart(std::max(1, threads)), std::max(1, threads))),
        // One more than the arena's slots, since the caller of an ordered
        // run waits outside the arena while every slot works.
        control_(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads_) + 1),
        arena_(threads_, 0) {
    ReturnLargeBlocksWhenFreed();
  }
  TWorkers(const TWorkers&) = delete;
  TWorkers& operator=(const TWorkers&) = delete;

  int32_t Count() const { return threads_; }

  template <typename F>
  void Execute(F&& f) {
    arena_.execute(std::forward<F>(f));
  }
  template <typename F>
  void Enqueue(F&& f) {
    arena_.enqueue(std::forward<F>(f));
  }

 private:
  int32_t threads_;
  tbb::global_control control_;
  tbb::task_arena arena_;
};

// Lets a produce function of an ordered run have ready asked again before
// it returns, once it has made a later item ready (a picture kept in memory
// for the items that use it): otherwise ready is asked only when an item
// finishes. Nudge does nothing outside the run the wake is given to.
class TOrderedWake {
 public:
  void Nudge() const {
    if (nudge_) nudge_();
  }
  // Set by RunOrdered while the run lasts.
  void Attach(std::function<void()> nudge) { nudge_ = std::move(nudge); }

 private:
  std::function<void()> nudge_;
};

// Produces items 0 .. count-1 on the workers and consumes them on the
// calling thread in order.
//   produce(i) -> Result runs on a worker; what it throws is rethrown here
//     when item i's turn to be consumed comes, and nothing after i is consumed.
//   consume(i, Result&&) -> bool runs here in order; false stops the run.
//   admit(in_flight) -> bool is asked before an item is started while
//     in_flight (started, not yet consumed) is above 0; one item is always
//     in flight.
//   ready(i) -> bool is asked before item i is started, again after every
//     item finishes and every Nudge of wake; items start in order. ready
//     must hold for the next item once every earlier one has been consumed.
// Returns, or throws, only after every started item has finished, so the
// functions may refer to the caller's state.
// Not tbb::parallel_pipeline: its in-order stage runs on any thread, while
// consume sends the hooks and must run on the calling thread; and admit and
// ready bound the items in flight by memory, not by a fixed count of tokens.
template <typename Result, typename Produce, typename Consume, typename Admit, typename Ready>
void RunOrdered(TWorkers& workers, int64_t count, Produce&& produce, Consume&& consume,
                Admit&& admit, Ready&& ready, TOrderedWake* wake = nullptr) {
  if (count <= 0) return;
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<Result>> results;
    std::vector<std::exception_ptr> errors;
    std::vector<char> done;
    int64_t running = 0;
    uint64_t finished = 0;  // items finished, and nudges
  } state;
  state.results.resize(static_cast<size_t>(count));
  state.errors.resize(static_cast<size_t>(count));
  state.done.assign(static_cast<size_t>(count), 0);

  // The wake works while items may run: it is let go after the drain below.
  struct Unwake {
    TOrderedWake* wake;
    ~Unwake() {
      if (wake != nullptr) wake->Attach(nullptr);
    }
  } unwake{wake};
  if (wake != nullptr) {
    wake->Attach([&state] {
      std::lock_guard<std::mutex> lock(state.mutex);
      ++state.finished;
      state.changed.notify_all();
    });
  }

  // Waits for the started items however the run ends.
  struct Drain {
    State& s;
    ~Drain() {
      std::unique_lock<std::mutex> lock(s.mutex);
      s.changed.wait(lock, [this] { return s.running == 0; });
    }
  } drain{state};

  const auto start = [&](int64_t i) {
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      ++state.running;
    }
    workers.Enqueue([&state, &produce, i] {
      std::optional<Result> result;
      std::exception_ptr error;
      try {
        result.emplace(produce(i));
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(state.mutex);
      state.results[static_cast<size_t>(i)] = std::move(result);
      state.errors[static_cast<size_t>(i)] = error;
      state.done[static_cast<size_t>(i)] = 1;
      --state.running;
      ++state.finished;
      state.changed.notify_all();
    });
  };

  int64_t next_start = 0;
  int64_t next_consume = 0;
  while (next_consume < count) {
    while (next_start < count) {
      const int64_t in_flight = next_start - next_consume;
      if (in_flight > 0 && (!admit(in_flight) || !ready(next_start))) break;
      start(next_start++);
    }
    std::optional<Result> result;
    std::exception_ptr error;
    {
      std::unique_lock<std::mutex> lock(state.mutex);
      const uint64_t seen = state.finished;
      state.changed.wait(lock, [&] {
        return state.done[static_cast<size_t>(next_consume)] != 0 || state.finished != seen;
      });
      if (state.done[static_cast<size_t>(next_consume)] == 0) continue;
      result = std::move(state.results[static_cast<size_t>(next_consume)]);
      error = state.errors[static_cast<size_t>(next_consume)];
      state.results[static_cast<size_t>(next_consume)].reset();
    }
    if (error) std::rethrow_exception(error);
    if (!consume(next_consume, std::move(*result))) return;
    ++next_consume;
  }
}

// The bytes the items of an ordered run hold while they are on their way
// (started, not yet consumed), against a budget: the run's ready(i) asks
// Reserve(i, ...), its consume(i) calls Release(i) first. RunOrdered starts
// an item without asking when none is on the way, whatever it needs, so
// that one larger than the whole budget still runs; that item, the oldest
// on the way, is counted here once the next one asks, so that the next
// waits for it as for any other. For the calling thread of the run.
class TOrderedReservations {
 public:
  explicit TOrderedReservations(int64_t count)
      : bytes_(static_cast<size_t>(std::max<int64_t>(count, 0)), 0),
        counted_(static_cast<size_t>(std::max<int64_t>(count, 0)), 0) {}

  // True, with item i's bytes (bytes_of(i)) reserved, when they fit in what
  // held (what the run holds beside its items) and the items on the way
  // leave of budget.
  template <typename BytesOf>
  bool Reserve(int64_t i, uint64_t budget, uint64_t held, BytesOf&& bytes_of) {
    if (oldest_ < i && counted_[static_cast<size_t>(oldest_)] == 0)
      Count(oldest_, bytes_of(oldest_));
    const uint64_t used = held + total_;
    const uint64_t room = budget > used ? budget - used : 0;
    const uint64_t bytes = bytes_of(i);
    if (bytes > room) return false;
    Count(i, bytes);
    return true;
  }
  // Item i is consumed: what it reserved is free again.
  void Release(int64_t i) {
    total_ -= bytes_[static_cast<size_t>(i)];
    bytes_[static_cast<size_t>(i)] = 0;
    oldest_ = i + 1;
  }
  uint64_t Total() const { return total_; }

 private:
  void Count(int64_t i, uint64_t bytes) {
    counted_[static_cast<size_t>(i)] = 1;
    bytes_[static_cast<size_t>(i)] = bytes;
    total_ += bytes;
  }
  std::vector<uint64_t> bytes_;  // what each item on the way reserved
  std::vector<char> counted_;    // whether it was reserved
  int64_t oldest_ = 0;           // the first item not yet consumed
  uint64_t total_ = 0;
};

}  // namespace vorel

#endif  // VOREL_COMMON_PARALLEL_WORK_H_
