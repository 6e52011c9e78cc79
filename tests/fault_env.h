// Surroundings for the fault tests: the vorel binary run with resource
// limits, folders that cannot be written or that fill up, and small pictures.
// Every mount and flag is undone by its destructor, also when a test fails.
#ifndef VOREL_TESTS_FAULT_ENV_H_
#define VOREL_TESTS_FAULT_ENV_H_

#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"

namespace vorel::testing {

// Runs the built vorel binary with args. A run still going after
// options.timeout_seconds (default 600) is killed and shows as timed_out.
ProcessResult Vorel(std::vector<std::string> args, ProcessOptions options = {});

// before_exec actions. FileSizeLimit ignores SIGXFSZ, so a write beyond the
// limit fails with EFBIG ("File too large") as a full disk fails with ENOSPC.
std::function<void()> FileSizeLimit(rlim_t bytes);
std::function<void()> DescriptorLimit(rlim_t count);

// A tmpfs of the given size mounted on a fresh folder. ok() is false where
// the test may not mount (not root, no mount namespace); why() tells why.
class TmpfsMount {
 public:
  explicit TmpfsMount(uint64_t bytes);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool ok() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

// Makes an existing folder unwritable: with the immutable attribute (chattr
// +i) or a read-only bind mount, which hold for root too, or with its mode
// bits, which only hold for other users (ok() is false for root).
class UnwritableFolder {
 public:
  enum class Method { kImmutable, kReadOnlyBind, kModeBits };
  UnwritableFolder(const std::string& path, Method method);
  ~UnwritableFolder();
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  bool ok() const { return done_; }
  const std::string& why() const { return why_; }

 private:
  std::string path_;
  Method method_;
  bool done_ = false;
  std::string why_;
};

TBitmap Noise(int32_t w, int32_t h, uint32_t seed);
TBitmap Plain(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r);

// Encodes the pictures names in folder with the CLI, decodes the result, and
// checks with gtest that each comes back as <folder's last name>/<name> with
// its pixels, and that nothing else does.
void ExpectRoundTrip(const std::string& folder, const std::vector<std::string>& names,
                     const ProcessOptions& options = {});

// The one entry of a folder as a full path; "" when it holds none or several.
std::string OnlyEntry(const std::string& folder);
// Every file below folder with its bytes, so a test can tell that nothing changed.
std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& folder);

}  // namespace vorel::testing

#endif  // VOREL_TESTS_FAULT_ENV_H_
