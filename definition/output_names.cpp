#include "definition/output_names.h"

#include <vector>

#include "common/file_system.h"
#include "common/text.h"
#include "raster/picture_file.h"

namespace vorel {

std::string ToDiskSeparators(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string DefinitionFolder(const std::string& definition_path) {
  const size_t slash = definition_path.rfind('/');
  if (slash == std::string::npos) return "./";
  return definition_path.substr(0, slash + 1);
}

size_t ExtensionPos(std::string_view name) { return ExtensionStart(name, "/\\:"); }

std::string ExtensionOf(std::string_view name) {
  const size_t dot = ExtensionPos(name);
  return dot == std::string_view::npos ? std::string() : AsciiLower(name.substr(dot));
}

std::string SafeRelativeName(const std::string& disk_name) {
  if (disk_name.empty() || disk_name.front() == '/') return "";
  // A control character (a line break, an escape) has no place in a file
  // name: the encoder never records one, and a terminal listing the folder
  // would obey it.
  for (const char c : disk_name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "";
  }
  std::vector<std::string_view> parts;
  std::string_view rest(disk_name);
  bool first = true;
  while (true) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") return "";
    if (first && part.find(':') != std::string_view::npos) return "";  // drive prefix
    first = false;
    if (slash == std::string_view::npos) {
      // Ends in a separator or in ".": no file name. "." would otherwise
      // become the hidden "..png" once an extension is added.
      if (part.empty() || part == ".") return "";
      parts.push_back(part);
      break;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

uint8_t ChooseOutputType(std::string& name, uint8_t output_type) {
  const TPictureType* named = PictureTypeForExtension(ExtensionOf(name));
  if (output_type != kPicNone) {
    if (named == nullptr || named->Code != output_type) {
      name += "." + AsciiLower(PicTypeName(output_type));
    }
    return output_type;
  }
  if (named != nullptr) return named->Code;
  name += ".png";
  return kPicPng;
}

}  // namespace vorel
