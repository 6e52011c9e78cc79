// The definition model (a picture set: object pictures with their operations,
// and part pictures), its file writer and reader, and the text helpers that
// only the writer and the reader use.
//
// On disk a definition is CP932 text with CR LF line ends, or UTF-8 when a
// value has no CP932 form; in memory every text is UTF-8.
#ifndef VOREL_DEFINITION_VOREL_INFO_H_
#define VOREL_DEFINITION_VOREL_INFO_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/int_list.h"
#include "common/owning_list.h"

namespace vorel {

// Operation codes.
enum : uint8_t { kOpNone = 0, kOpCopy = 1, kOpAnd = 2, kOpOr = 3, kOpXor = 4, kOpAdd = 5 };

struct TTableData {
  std::string Key;
  std::string Value;
};
using TTableDataList = TOwningList<TTableData>;

struct TVorelRect {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};
struct TVorelPoint {
  int32_t X = 0, Y = 0;
};
struct TVorelSize {
  int32_t Width = 0, Height = 0;
};

struct TVorelOpInfo {
  uint8_t Op = kOpNone;
  int32_t PicID = -1;
  TVorelRect SrcRect;
  TVorelPoint DstPos;
  TTableDataList Params;
};
using TVorelOpInfoList = TOwningList<TVorelOpInfo>;

struct TVorelProcInfo {
  int32_t Index = 0;
  std::string FileName;
  TVorelSize EntireSize;
  int32_t NumOfOp = 0;
  TVorelOpInfoList Ops;
};
using TVorelProcInfoList = TOwningList<TVorelProcInfo>;

struct TVorelDataInfo {
  int32_t ID = 0;
  std::string FileName;
  std::string PicType;
};

class TVorelDataInfoList : public TOwningList<TVorelDataInfo> {
 public:
  // Position of the last part picture with this ID, or -1.
  int32_t FindDivPic(int32_t id) const;
  // Ascending ID with the list quicksort; equal IDs in no set order.
  void SortByID();
};

// The name of the definition file in a run folder and at the root of an
// archive, and the extension that marks a definition file.
inline constexpr std::string_view kDefinitionFileName = "_.vrldef";
inline constexpr std::string_view kDefinitionExtension = ".vrldef";

// The positions of a part list by ID, taken once, so that finding the part
// of each of a definition's operations costs a hash look-up rather than a
// scan of every record. Find gives what FindDivPic gives: the position of
// the last entry with the ID, or -1. The list must not change meanwhile.
class TDivPicIndex {
 public:
  explicit TDivPicIndex(const TVorelDataInfoList& list);
  int32_t Find(int32_t id) const;

 private:
  std::unordered_map<int32_t, int32_t> positions_;
};

// The reader refuses a definition file larger than this many bytes. The
// encoder writes at least about 200 bytes per picture, so this leaves room
// for some 160,000 pictures. A hostile file can make the reader use up to
// about 60 bytes of memory per byte of file (one empty record "#" is a whole
// object picture), so the bound also caps that at about 2 GB.
inline constexpr uint64_t kMaxDefinitionBytes = UINT64_C(1) << 25;

// True when bytes begin as a definition does: a first line that reads
// "VOREL" in any letter case, nothing before it (a byte-order mark or a blank
// makes a file something else). The reader takes anything else for a file
// that is no definition at all and reads an empty model from it.
bool HasDefinitionMagic(std::string_view bytes);
// Whether the file at path begins as a definition (HasDefinitionMagic on its
// first bytes); a file that cannot be read does not.
bool FileHoldsDefinition(const std::string& path);

class TVorelInfo {
 public:
  int32_t NumOfObjPics = 0;
  int32_t NumOfDivPics = 0;
  TVorelProcInfoList ObjPics;
  TVorelDataInfoList DivPics;

  // Writes the model to path (replacing a file there). Raises VorelError.
  void WriteDefinition(const std::string& path) const;
  // The bytes WriteDefinition writes: CP932 with CR LF line ends, or UTF-8
  // without a byte-order mark when some text has no CP932 form.
  std::string DefinitionText() const;

  // Replaces the model by the file's content. A file that is not a
  // definition leaves the model empty without an error. A file that cannot
  // be opened, or is larger than kMaxDefinitionBytes, raises VorelError.
  //
  // A header count larger than the number of "#" records of its section
  // raises ListIndexError with the position of the first missing record.
  // Only the records present are created and read first; for a missing
  // object-picture record the part pictures are not read. A record whose
  // NumOfOp values add up to more operations than the record has lines
  // raises VorelError: an operation that draws needs its own "Op." line, so
  // such a count cannot be real, and it would otherwise allocate without
  // bound.
  void ReadDefinition(const std::string& path);
  // The same on the file's bytes.
  void ReadDefinitionText(std::string_view bytes);
};

// Text helpers.
struct TSplitResult {
  bool Found = false;
  std::string Left;
  std::string Right;
};
TSplitResult SplitAt(std::string_view text, std::string_view delimiter);
// Trims every line, drops empty lines and lines starting with marker.
void StripComments(std::vector<std::string>& lines, std::string_view marker);
// One integer per maximal run of ASCII digits, in order, in wrapping 32-bit arithmetic.
void ParseIntRuns(std::string_view text, TIntegerList& out);
std::string OpName(uint8_t code);       // "Copy" .. "Add", "ERROR!" otherwise
uint8_t OpCode(std::string_view name);  // lower-cased exact match, 0 otherwise

}  // namespace vorel

#endif  // VOREL_DEFINITION_VOREL_INFO_H_
