#include "decoder/part_source.h"

#include <utility>

#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "decoder/output_names.h"
#include "decoder/set_archive.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

class TFolderPartSource : public TPartSource {
 public:
  explicit TFolderPartSource(std::string folder) : folder_(std::move(folder)) {}

  bool Load(const std::string& name, TBitmap& part) const override {
    if (name.empty()) return false;
    const std::string wanted = JoinPath(folder_, ToDiskSeparators(name));
    try {
      // The reader lower-cases names; the part files may be 0.PNG and so on.
      const auto found = ResolveCaseInsensitive(wanted);
      LoadPicture(part, found ? *found : wanted);
    } catch (const VorelError&) {
      return false;
    }
    return true;
  }

 private:
  const std::string folder_;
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
