#include "decoder/part_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "common/beneath_root.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "decoder/set_archive.h"
#include "definition/output_names.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

// The definition's folder, held open so that every part is resolved beneath
// it (links in the folder's own path are the user's choice and followed).
class TFolderPartSource : public TPartSource {
 public:
  explicit TFolderPartSource(std::string folder)
      : shown_(std::move(folder)),
        fd_(::open(shown_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  TFolderPartSource(TUniqueFd folder, std::string shown)
      : shown_(std::move(shown)), fd_(std::move(folder)) {}

  // The name follows the rule of picture names (SafeRelativeName): no "..",
  // no absolute path or drive prefix, not empty; sub-folders are fine. It is
  // then opened beneath the folder without following any link, so no part is
  // ever read from outside it. A refused name, a file that is not there and
  // content that cannot be decoded tell that the part cannot be had; the
  // system's failures raise.
  bool Load(const std::string& name, TBitmap& part) const override {
    const std::string relative = SafeRelativeName(ToDiskSeparators(name));
    if (relative.empty() || !fd_.valid()) return false;
    try {
      // The reader lower-cases names; the part files may be 0.PNG and so on.
      LoadPicture(part, JoinPath(shown_, relative),
                  [&] { return OpenFileBeneathAnyCase(fd_.get(), relative); });
    } catch (const VorelError& e) {
      if (EndsTheRun(e)) throw;
      return false;
    }
    return true;
  }

  // The cleaned relative name: the exact name is what Load opens first.
  std::string Identity(const std::string& name) const override {
    return SafeRelativeName(ToDiskSeparators(name));
  }

  // The same name rule and lookup as Load; the size comes from the head of
  // the file (its first MiB), read through the descriptor Load would use.
  std::optional<TFacts> Describe(const std::string& name) const override {
    const std::string relative = SafeRelativeName(ToDiskSeparators(name));
    if (relative.empty() || !fd_.valid()) return std::nullopt;
    const TUniqueFd file = OpenFileBeneathAnyCase(fd_.get(), relative);
    if (!file.valid() && !IsMissingFileErrno(errno)) {
      throw ResourceError("ファイル " + PathForMessage(JoinPath(shown_, relative)) +
                          " は開けません: " + std::strerror(errno));
    }
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return std::nullopt;
    }
    TFacts facts;
    facts.Bytes = static_cast<uint64_t>(st.st_size);
    std::vector<uint8_t> head(static_cast<size_t>(std::min<off_t>(st.st_size, off_t{1} << 20)));
    size_t got = 0;
    while (got < head.size()) {
      const ssize_t n =
          ::pread(file.get(), head.data() + got, head.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        throw ResourceError("ファイル " + PathForMessage(JoinPath(shown_, relative)) +
                            " は開けません: " + std::strerror(errno));
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    facts.Size = PictureSizeOf(head.data(), got);
    facts.NoAlpha = HeadRulesOutAlpha(head.data(), got);
    facts.Cost = ReadCostOf(relative, head.data(), got);
    return facts;
  }

 private:
  const std::string shown_;
  const TUniqueFd fd_;
};

}  // namespace

std::unique_ptr<TPartSource> FolderPartSource(std::string folder) {
  return std::make_unique<TFolderPartSource>(std::move(folder));
}

std::unique_ptr<TPartSource> FolderPartSource(TUniqueFd folder, std::string shown) {
  return std::make_unique<TFolderPartSource>(std::move(folder), std::move(shown));
}

bool IsArchivePath(std::string_view path) {
  const size_t dot = ExtensionPos(path);
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = path.substr(dot);
  return ext == ".vorel" || ext == ".zip";
}

TOpenedSet OpenSet(const std::string& path) {
  if (IsArchivePath(path)) return OpenArchiveSet(path);
  TOpenedSet set;
  set.Info.ReadDefinition(path);
  set.Parts = FolderPartSource(DefinitionFolder(path));
  return set;
}

}  // namespace vorel
