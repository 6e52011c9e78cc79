// A file descriptor that closes itself.
#ifndef VOREL_COMMON_UNIQUE_FD_H_
#define VOREL_COMMON_UNIQUE_FD_H_

#include <unistd.h>

#include <utility>

namespace vorel {

// Sole owner of a descriptor: it can be moved but not copied, so no two objects close the same
// one. Any negative value counts as holding nothing.
class TUniqueFd {
 public:
  TUniqueFd() = default;
  explicit TUniqueFd(int fd) : fd_(fd) {}
  ~TUniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TUniqueFd(TUniqueFd&& other) noexcept : fd_(other.release()) {}
  TUniqueFd& operator=(TUniqueFd&& other) noexcept {
    // Without this test, assigning an object to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace vorel

#endif  // VOREL_COMMON_UNIQUE_FD_H_
