#include "decoder/set_archive.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/text.h"
#include "common/zip_archive.h"
#include "definition/output_names.h"
#include "definition/vorel_info.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

// What Describe reads of a member, as the folder source reads of a file.
constexpr size_t kPartHeadBytes = size_t{1} << 20;

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The usable members by their cleaned path, as written and ASCII
// lower-cased; the first member of a name wins.
class TMemberIndex {
 public:
  explicit TMemberIndex(const TZipReader& reader) {
    const std::vector<TZipMember>& members = reader.Members();
    for (size_t i = 0; i < members.size(); ++i) {
      const TZipMember& m = members[i];
      if (m.Directory) continue;
      std::string path = SafeMemberPath(m.Name);
      if (path.empty() || path.starts_with("__MACOSX/")) continue;
      exact_.emplace(path, i);
      folded_.emplace(AsciiLower(path), i);
      paths_.push_back(std::move(path));
    }
  }

  // The member at path: the exact name first, then ignoring ASCII case.
  std::optional<size_t> Find(const std::string& path) const {
    if (auto it = exact_.find(path); it != exact_.end()) return it->second;
    if (auto it = folded_.find(AsciiLower(path)); it != folded_.end()) return it->second;
    return std::nullopt;
  }
  const std::vector<std::string>& Paths() const { return paths_; }

 private:
  std::unordered_map<std::string, size_t> exact_;
  std::unordered_map<std::string, size_t> folded_;
  std::vector<std::string> paths_;
};

class TArchivePartSource : public TPartSource {
 public:
  TArchivePartSource(std::shared_ptr<const TZipReader> reader,
                     std::shared_ptr<const TMemberIndex> index, std::string folder)
      : reader_(std::move(reader)), index_(std::move(index)), folder_(std::move(folder)) {}

  bool Load(const std::string& name, TBitmap& part) const override {
    std::string path;
    const std::optional<size_t> member = Find(name, path);
    if (!member) return false;
    try {
      // The head first: a member that is no picture of its type, or more
      // than its picture can hold, is refused before the rest is inflated.
      const std::string shown = reader_->ShownName() + "/" + path;
      const std::vector<uint8_t> head = reader_->ReadHead(*member, kPartHeadBytes);
      const uint64_t most = CheckPictureHead(shown, head.data(), head.size());
      const std::vector<uint8_t> bytes =
          reader_->Read(*member, std::min(kMaxPartMemberBytes, most));
      LoadPictureBytes(part, shown, bytes.data(), bytes.size());
    } catch (const VorelError& e) {
      if (EndsTheRun(e)) throw;
      return false;
    }
    return true;
  }

  // The member's position: names differing in case or separators that find
  // the same member share it.
  std::string Identity(const std::string& name) const override {
    std::string path;
    const std::optional<size_t> member = Find(name, path);
    return member ? std::to_string(*member) : std::string();
  }

  std::optional<TFacts> Describe(const std::string& name) const override {
    std::string path;
    const std::optional<size_t> member = Find(name, path);
    if (!member) return std::nullopt;
    TFacts facts;
    facts.Bytes = reader_->Members()[*member].Size;
    try {
      // The header is at the start: only the head is inflated, as much as a
      // part file on disk gives for it.
      const std::vector<uint8_t> bytes = reader_->ReadHead(*member, kPartHeadBytes);
      facts.Size = PictureSizeOf(bytes.data(), bytes.size());
      facts.NoAlpha = HeadRulesOutAlpha(bytes.data(), bytes.size());
      facts.Cost = ReadCostOf(path, bytes.data(), bytes.size());
    } catch (const VorelError& e) {
      // Encrypted, too large or damaged: the claim is all there is to tell.
      if (EndsTheRun(e)) throw;
    }
    return facts;
  }

 private:
  // The member of the part recorded as name, and its path in the archive.
  // The recorded name is cleaned as an output name is: no "..", no absolute
  // path or drive prefix, a file name at the end.
  std::optional<size_t> Find(const std::string& name, std::string& path) const {
    const std::string relative = SafeRelativeName(ToDiskSeparators(name));
    if (relative.empty()) return std::nullopt;
    path = folder_ + relative;
    return index_->Find(path);
  }

  const std::shared_ptr<const TZipReader> reader_;
  const std::shared_ptr<const TMemberIndex> index_;
  const std::string folder_;  // the definition's folder in the archive, with its "/"
};

std::string FindDefinition(const TZipReader& reader, const TMemberIndex& index) {
  for (const std::string& path : index.Paths()) {
    if (AsciiLower(path) == kDefinitionFileName) return path;
  }
  std::vector<std::string> found;
  for (const std::string& path : index.Paths()) {
    if (EndsWith(AsciiLower(path), kDefinitionExtension)) found.push_back(path);
  }
  if (found.empty()) {
    throw VorelError(TErrorKind::kBadInput,
                     "アーカイブ " + reader.ShownName() + " に定義ファイル (" +
                         std::string(kDefinitionExtension) + ") がありません");
  }
  if (found.size() > 1) {
    throw VorelError(TErrorKind::kBadInput,
                     "アーカイブ " + reader.ShownName() + " に定義ファイルが " +
                         std::to_string(found.size()) + " 個あります (" + found[0] + ", " +
                         found[1] + (found.size() > 2 ? ", …" : "") + ")");
  }
  return found.front();
}

TOpenedSet OpenFrom(std::shared_ptr<const TZipReader> reader) {
  auto index = std::make_shared<const TMemberIndex>(*reader);
  const std::string definition = FindDefinition(*reader, *index);
  const std::vector<uint8_t> bytes = reader->Read(*index->Find(definition), kMaxDefinitionBytes);
  TOpenedSet set;
  set.Info.ReadDefinitionText(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const size_t slash = definition.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : definition.substr(0, slash + 1);
  set.Parts =
      std::make_unique<TArchivePartSource>(std::move(reader), std::move(index), std::move(folder));
  return set;
}

}  // namespace

TOpenedSet OpenArchiveSet(const std::string& path) {
  return OpenFrom(std::make_shared<const TZipReader>(path));
}

TOpenedSet OpenArchiveSet(std::string bytes, const std::string& shown_name) {
  return OpenFrom(std::make_shared<const TZipReader>(std::move(bytes), shown_name));
}

}  // namespace vorel
