// The gate the encoder's part-writing stages pass their writers through,
// so that the writes in flight follow the memory budget.
#ifndef VOREL_ENCODER_WRITE_GATE_H_
#define VOREL_ENCODER_WRITE_GATE_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vorel {

// The part writers' working memory in use at once (their files and what
// libjxl, libpng or the BMP writer takes beside the part: PartWriteBytes),
// within the room a stage leaves them: a writer waits until its bytes fit
// beside the others'. One writes whenever no other holds any, so that a
// part larger than the whole room is still written, and a writer holds no
// ticket while it waits for anything else, so the waits end. Parts are
// written on several workers at once, each up to some 90 bytes a pixel for
// JPEG XL: uncounted, they took several times the budget. The room is what
// the stage last set (SetRoom); workers need not read the cache.
class TWriteGate {
 public:
  class TTicket {
   public:
    TTicket(TWriteGate& gate, uint64_t bytes) : gate_(gate), bytes_(bytes) {}
    ~TTicket() { gate_.Leave(bytes_); }
    TTicket(const TTicket&) = delete;
    TTicket& operator=(const TTicket&) = delete;

   private:
    TWriteGate& gate_;
    uint64_t bytes_;
  };

  // Waits until bytes fit; the ticket gives them back.
  [[nodiscard]] std::unique_ptr<TTicket> Enter(uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return used_ == 0 || used_ + bytes <= room_; });
    used_ += bytes;
    return std::make_unique<TTicket>(*this, bytes);
  }
  // What the writers may use now; waiting writers look again.
  void SetRoom(uint64_t room) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      room_ = room;
    }
    changed_.notify_all();
  }
  uint64_t Used() {
    std::lock_guard<std::mutex> lock(mutex_);
    return used_;
  }

 private:
  void Leave(uint64_t bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      used_ -= bytes;
    }
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t room_ = 0;
  uint64_t used_ = 0;
};

}  // namespace vorel

#endif  // VOREL_ENCODER_WRITE_GATE_H_
