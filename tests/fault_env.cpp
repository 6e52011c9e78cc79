/*
 * Runs the vorel binary under resource limits, makes folders refuse writes or fill up, and
 * compares what is left on disk. The limits are closures for the child process to call before
 * exec. The mount and folder classes attempt their change in the constructor and record either
 * success or a reason, and their destructors undo only a change that succeeded, so a test has to
 * ask ok() first. The round trip finds each run folder through OnlyEntry, as its name is not known
 * beforehand.
 */
#include "tests/fault_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "raster/picture_file.h"
#include "tests/testing/picture_helpers.h"

namespace vorel::testing {

namespace fs = std::filesystem;

ProcessResult Vorel(std::vector<std::string> args, ProcessOptions options) {
  args.insert(args.begin(), VOREL_CLI_PATH);
  // Zero counts as not set, so a caller cannot use it to ask for a run without a timeout.
  if (options.timeout_seconds == 0) options.timeout_seconds = 600;
  return RunProcess(args, options);
}

std::function<void()> FileSizeLimit(rlim_t bytes) {
  return [bytes] {
    // An ignored signal stays ignored across exec. With the default action the first write past
    // the limit would kill vorel before it could report EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    // _exit skips the exit handlers and stdio buffers copied from the test process.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  };
}

std::function<void()> DescriptorLimit(rlim_t count) {
  return [count] {
    // The limit bounds descriptor numbers, so inherited ones count: with count 10 and just 0 to 2
    // open, seven more can be opened.
    const rlimit limit{count, count};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
  };
}

// dir_ is declared before path_, so it exists when path_ is built and is destroyed only after the
// destructor has detached the mount.
TmpfsMount::TmpfsMount(uint64_t bytes) : path_(dir_ / "fs") {
  fs::create_directory(path_);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
}

TmpfsMount::~TmpfsMount() {
  // Detached, so a file a test left open cannot keep the mount alive.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

UnwritableFolder::UnwritableFolder(const std::string& path, Method method)
    : path_(path), method_(method) {
  if (method_ == Method::kImmutable) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    // The present flags are read first so that setting one bit keeps the others.
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      done_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // Covers a failure of the open or of either ioctl, and comes before close, which could
    // overwrite errno.
    if (!done_) why_ = std::string("cannot set the immutable flag: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
  } else if (method_ == Method::kModeBits) {
    done_ = ::chmod(path_.c_str(), 0555) == 0;
    // Root writes whatever the mode says.
    const std::string probe = path_ + "/.probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // A file that could be created proves the bits have no effect. The mode is put back here
    // because the destructor does nothing while done_ is false.
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      ::chmod(path_.c_str(), 0755);
      done_ = false;
      why_ = "mode bits do not stop this user";
    }
  } else {
    if (::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      why_ = std::string("cannot bind-mount: ") + std::strerror(errno);
      return;
    }
    // Linux ignores MS_RDONLY on the call that creates a bind mount, so it takes this second
    // remount. If that fails, the first mount is undone here.
    if (::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      why_ = std::string("cannot make the bind mount read-only: ") + std::strerror(errno);
      ::umount2(path_.c_str(), MNT_DETACH);
      return;
    }
    done_ = true;
  }
}

// Must run before the folder is deleted, since an immutable or read-only folder keeps its entries:
// declare this object after the TempDir that holds the folder.
UnwritableFolder::~UnwritableFolder() {
  if (!done_) return;
  if (method_ == Method::kImmutable) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
  } else if (method_ == Method::kModeBits) {
    ::chmod(path_.c_str(), 0755);
  } else {
    ::umount2(path_.c_str(), MNT_DETACH);
  }
}

TBitmap Noise(int32_t w, int32_t h, uint32_t seed) { return RandomPicture(w, h, seed); }

TBitmap Plain(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r) {
  TBitmap out;
  out.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = out.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      row[3 * x] = b;
      row[3 * x + 1] = g;
      row[3 * x + 2] = r;
    }
  }
  return out;
}

void ExpectRoundTrip(const std::string& folder, const std::vector<std::string>& names,
                     const ProcessOptions& options) {
  TempDir out, decoded;
  ProcessResult r =
      Vorel({"encode", "--progress", "none", "-q", "-o", out.path(), folder}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string run = OnlyEntry(out.path());
  ASSERT_NE(run, "");
  r = Vorel({"decode", "--progress", "none", "-o", decoded.path(), run + "/_.vrldef"}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string back = OnlyEntry(decoded.path());
  ASSERT_NE(back, "");
  // A trailing slash in folder would make this name empty and fail the comparison below.
  const std::string last = fs::path(folder).filename().string();
  EXPECT_EQ(ListDir(back), std::vector<std::string>{last});
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(ListDir(back + "/" + last), sorted);
  for (const std::string& name : names) {
    ASSERT_TRUE(SamePixels(Load(back + "/" + last + "/" + name), Load(folder + "/" + name)))
        << name;
  }
}

std::string OnlyEntry(const std::string& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return "";
  const std::vector<std::string> names = ListDir(folder);
  return names.size() == 1 ? folder + "/" + names[0] : "";
}

std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& name : ListDir(folder, true)) {
    const std::string path = folder + "/" + name;
    std::error_code ec;
    // symlink_status does not follow links, so links are recorded like folders, by name and a
    // fixed text; a new empty folder still changes the snapshot.
    out.emplace_back(name, fs::is_regular_file(fs::symlink_status(path, ec))
                               ? ReadFileText(path)
                               : std::string("<not a file>"));
  }
  return out;
}

}  // namespace vorel::testing
