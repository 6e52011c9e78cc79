// The ordered run that the encoder and the decoder share, and the encoder's
// picture cache.
#include "common/parallel_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "encoder/picture_cache.h"

namespace vorel {
namespace {

TEST(RunOrderedTest, ConsumesInOrderOnTheCallingThreadWhateverFinishesFirst) {
  TWorkers workers(4);
  const auto caller = std::this_thread::get_id();
  std::vector<int64_t> consumed;
  std::atomic<int> running{0}, most{0};
  RunOrdered<int64_t>(
      workers, 40,
      [&](int64_t i) {
        const int now = ++running;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        // Early items take longest, so later ones finish first.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (40 - i)));
        --running;
        return i * i;
      },
      [&](int64_t i, int64_t&& square) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_EQ(square, i * i);
        consumed.push_back(i);
        return true;
      },
      [](int64_t in_flight) { return in_flight < 6; }, [](int64_t) { return true; });
  ASSERT_EQ(consumed.size(), 40u);
  for (int64_t i = 0; i < 40; ++i) EXPECT_EQ(consumed[static_cast<size_t>(i)], i);
  EXPECT_LE(most.load(), 6);
  EXPECT_GT(most.load(), 1);
}

TEST(RunOrderedTest, AFailureSurfacesAtItsTurnAfterEverythingBefore) {
  TWorkers workers(3);
  std::vector<int64_t> consumed;
  std::atomic<int> started{0};
  try {
    RunOrdered<int64_t>(
        workers, 30,
        [&](int64_t i) -> int64_t {
          ++started;
          if (i == 7 || i == 12) throw std::runtime_error("item " + std::to_string(i));
          return i;
        },
        [&](int64_t i, int64_t&&) {
          consumed.push_back(i);
          return true;
        },
        [](int64_t in_flight) { return in_flight < 8; }, [](int64_t) { return true; });
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "item 7");
  }
  EXPECT_EQ(consumed, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_LT(started.load(), 30) << "items far beyond the failure never start";
}

TEST(RunOrderedTest, StopsWhenAskedAndWaitsForReadiness) {
  TWorkers workers(4);
  // Item i may start once item i / 2 has finished, as a child after its parent.
  std::vector<std::atomic<bool>> done(20);
  std::vector<int64_t> consumed;
  RunOrdered<int64_t>(
      workers, 20,
      [&](int64_t i) {
        if (i > 0) {
          EXPECT_TRUE(done[static_cast<size_t>(i / 2)].load()) << i;
        }
        done[static_cast<size_t>(i)] = true;
        return i;
      },
      [&](int64_t i, int64_t&&) {
        consumed.push_back(i);
        return i < 14;
      },
      [](int64_t) { return true; },
      [&](int64_t i) { return i == 0 || done[static_cast<size_t>(i / 2)].load(); });
  EXPECT_EQ(consumed.size(), 15u);
  EXPECT_EQ(consumed.back(), 14);
  // Nothing at all for no items.
  RunOrdered<int>(
      workers, -3, [](int64_t) { return 0; }, [](int64_t, int&&) { return true; },
      [](int64_t) { return true; }, [](int64_t) { return true; });
}

TEST(RunOrderedTest, ANudgeStartsAnItemMadeReadyBeforeTheItemBeforeItEnds) {
  TWorkers workers(4);
  // Item 0 makes item 1 ready, then waits for item 1 to have started: only
  // the nudge asks ready again while nothing has finished. Waiting is
  // bounded, so that a lost nudge fails the test instead of hanging it.
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;
  bool started = false;
  bool saw_start = false;
  TOrderedWake wake;
  RunOrdered<int64_t>(
      workers, 2,
      [&](int64_t i) {
        std::unique_lock<std::mutex> lock(mutex);
        if (i == 1) {
          started = true;
          changed.notify_all();
          return i;
        }
        ready = true;
        lock.unlock();
        wake.Nudge();
        lock.lock();
        saw_start = changed.wait_for(lock, std::chrono::seconds(60), [&] { return started; });
        return i;
      },
      [](int64_t, int64_t&&) { return true; }, [](int64_t) { return true; },
      [&](int64_t) {
        std::lock_guard<std::mutex> lock(mutex);
        return ready;
      },
      &wake);
  EXPECT_TRUE(saw_start);
  wake.Nudge();  // after the run: nothing to wake
}

// A picture in a source format other than 24-bit, its pixels told apart by
// seed.
std::unique_ptr<TBitmap> Picture(int32_t w, int32_t h, uint8_t seed) {
  auto b = std::make_unique<TBitmap>();
  b->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) b->ScanLine(y)[0] = seed;
  b->SetPixelFormat(TPixelFormat::pf8bit);
  return b;
}

// Items reserve their bytes before they start, and an item larger than the
// budget still runs alone. The item the run starts without asking (nothing
// on the way) reserved nothing: counted only by those that asked, the next
// item found the whole budget free beside it, and two items of 60 bytes
// each ran at once in a budget of 100.
TEST(RunOrderedTest, ReservationsCountTheItemStartedWithoutAsking) {
  TWorkers workers(4);
  const std::vector<uint64_t> bytes = {60, 60, 30, 30, 150, 10};
  TOrderedReservations reservations(static_cast<int64_t>(bytes.size()));
  constexpr uint64_t kBudget = 100;
  std::mutex mutex;
  uint64_t held = 0, most = 0;
  std::vector<int64_t> consumed;
  RunOrdered<int64_t>(
      workers, static_cast<int64_t>(bytes.size()),
      [&](int64_t i) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          held += bytes[static_cast<size_t>(i)];
          most = std::max(most, held);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> lock(mutex);
        held -= bytes[static_cast<size_t>(i)];
        return i;
      },
      [&](int64_t i, int64_t&&) {
        reservations.Release(i);
        consumed.push_back(i);
        return true;
      },
      [](int64_t) { return true; },
      [&](int64_t i) {
        return reservations.Reserve(i, kBudget, 0,
                                    [&](int64_t j) { return bytes[static_cast<size_t>(j)]; });
      });
  EXPECT_EQ(consumed.size(), bytes.size());
  // The 150 bytes ran alone; everything else within the budget.
  EXPECT_EQ(most, 150u);
  EXPECT_EQ(reservations.Total(), 0u);
  // Asked directly: with item 0 on the way unasked, item 1 does not fit.
  TOrderedReservations direct(3);
  const auto of = [&](int64_t j) { return bytes[static_cast<size_t>(j)]; };
  EXPECT_FALSE(direct.Reserve(1, kBudget, 0, of));
  EXPECT_EQ(direct.Total(), 60u);
  direct.Release(0);
  EXPECT_TRUE(direct.Reserve(1, kBudget, 0, of));
  // 60 and 30 on the way: 10 more held beside them fill the budget.
  EXPECT_FALSE(direct.Reserve(2, kBudget, 11, of));
  EXPECT_TRUE(direct.Reserve(2, kBudget, 10, of));
  EXPECT_EQ(direct.Total(), 90u);
}

TEST(PictureCacheTest, HoldsWhatFitsAndNeverLessThanThreePictures) {
  // What a 10 x 10 picture of its own tiles costs: one tile and its list.
  const uint64_t unit = TTileStore::MostBytes(10, 10);
  TPictureCache cache(6, 100);                      // less than one 10 x 10 picture
  EXPECT_TRUE(cache.Offer(0, Picture(10, 10, 0)));  // the floor of three pictures
  EXPECT_TRUE(cache.Offer(1, Picture(10, 10, 1)));
  EXPECT_TRUE(cache.Offer(2, Picture(10, 10, 2)));
  EXPECT_FALSE(cache.Offer(3, Picture(10, 10, 3)));
  EXPECT_TRUE(cache.KnowsSize(3));
  EXPECT_EQ(cache.Width(3), 10);
  EXPECT_EQ(cache.Budget(), 3 * unit);
  EXPECT_EQ(cache.Used(), 3 * unit);
  ASSERT_TRUE(cache.Holds(1));
  TBitmap rebuilt;
  cache.Rebuild(1, rebuilt);
  EXPECT_EQ(rebuilt.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(rebuilt.Height(), 10);
  EXPECT_EQ(rebuilt.ScanLine(4)[0], 1);
  EXPECT_FALSE(cache.Holds(3));

  // Room is made from the pictures not kept first, highest first.
  cache.MakeRoom(unit, [](int32_t id) { return id == 2; });
  EXPECT_TRUE(cache.Holds(0));
  EXPECT_FALSE(cache.Holds(1));
  EXPECT_TRUE(cache.Holds(2));
  cache.MakeRoom(3 * unit, [](int32_t id) { return id == 2; });
  EXPECT_EQ(cache.Used(), 0u);
  EXPECT_TRUE(cache.Offer(4, Picture(2, 1, 4)));
  EXPECT_EQ(cache.Free(), 3 * unit - TTileStore::MostBytes(2, 1));
}

}  // namespace
}  // namespace vorel
