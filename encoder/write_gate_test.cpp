#include "encoder/write_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace vorel {
namespace {

// Writers of mixed sizes on many threads: the bytes inside never pass the
// room, except for one writer alone, as a writer larger than the whole room
// must still be let in once no other holds any.
TEST(WriteGateTest, WritersInsideStayWithinTheRoomOrAreAlone) {
  constexpr uint64_t kRoom = 100;
  const std::vector<uint64_t> sizes = {10, 40, 70, 100, 250, 30, 5, 60};
  TWriteGate gate;
  gate.SetRoom(kRoom);
  std::atomic<uint64_t> inside{0};
  std::atomic<int> writers_inside{0};
  std::atomic<bool> over{false};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < 40; ++i) {
        const uint64_t bytes = sizes[(t + i) % sizes.size()];
        const auto ticket = gate.Enter(bytes);
        const uint64_t now = inside.fetch_add(bytes) + bytes;
        const int writers = writers_inside.fetch_add(1) + 1;
        if (now > kRoom && writers > 1) over = true;
        std::this_thread::yield();
        writers_inside.fetch_sub(1);
        inside.fetch_sub(bytes);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(over);
  EXPECT_EQ(gate.Used(), 0u);
}

// A writer waiting for room goes in when the stage grants more, and when
// the writer inside leaves.
TEST(WriteGateTest, AWaitingWriterEntersWhenRoomGrowsOrFrees) {
  for (const bool grow : {true, false}) {
    SCOPED_TRACE(grow ? "room grows" : "writer leaves");
    TWriteGate gate;
    gate.SetRoom(50);
    auto first = gate.Enter(40);
    std::atomic<bool> entered{false};
    std::thread second([&] {
      const auto ticket = gate.Enter(20);
      entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered);
    if (grow) {
      gate.SetRoom(60);
    } else {
      first.reset();
    }
    second.join();
    EXPECT_TRUE(entered);
    first.reset();
    EXPECT_EQ(gate.Used(), 0u);
  }
}

}  // namespace
}  // namespace vorel
