#include "decoder/part_source.h"

#include <fcntl.h>

#include <utility>

#include "common/beneath_root.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "decoder/output_names.h"
#include "decoder/set_archive.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

// The definition's folder, held open so that every part is resolved beneath
// it (links in the folder's own path are the user's choice and followed).
class TFolderPartSource : public TPartSource {
 public:
  explicit TFolderPartSource(std::string folder)
      : folder_(std::move(folder)), fd_(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

  // The name follows the rule of picture names (SafeRelativeName): no "..",
  // no absolute path or drive prefix, not empty; sub-folders are fine. It is
  // then opened beneath the folder without following any link, so no part is
  // ever read from outside it. Any failure, a refused name included, only
  // tells that the part is not there.
  bool Load(const std::string& name, TBitmap& part) const override {
    const std::string relative = SafeRelativeName(ToDiskSeparators(name));
    if (relative.empty() || !fd_.valid()) return false;
    try {
      // The reader lower-cases names; the part files may be 0.PNG and so on.
      LoadPicture(part, JoinPath(folder_, relative),
                  [&] { return OpenFileBeneathAnyCase(fd_.get(), relative); });
    } catch (const VorelError&) {
      return false;
    }
    return true;
  }

 private:
  const std::string folder_;
  const UniqueFd fd_;
};

}  // namespace

std::unique_ptr<TPartSource> FolderPartSource(std::string folder) {
  return std::make_unique<TFolderPartSource>(std::move(folder));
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
