// libvorel: the C API of include/vorel/vorel.h over the core's set reader
// and encode command. Every entry point catches what the core raises and
// turns it into a status and the calling thread's message.
#include "vorel/vorel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/encode_check.h"
#include "commands/encode_command.h"
#include "commands/verify.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/hooks.h"
#include "common/parallel_work.h"
#include "common/text.h"
#include "decoder/set_reader.h"
#include "definition/info_json.h"
#include "definition/output_names.h"
#include "raster/bitmap.h"
#include "raster/encoded_picture.h"
#include "raster/file_collect.h"
#include "raster/picture_file.h"

// Opens sets, decodes their pictures into caller-owned or malloc'd pixels, and encodes files or
// in-memory pictures into new sets. Reading calls check their arguments, run their work inside
// Guard, and pass through DecodeWhole and then CopyOut when pixels are wanted. Encoding calls
// gather their inputs first and meet in EncodePaths, where a process-wide lock covers the input
// check, the encode and the optional verify. Failures leave their text in a per-thread string, so
// a message made on a worker thread has to be carried back by hand. Strings and pixels handed out
// come from malloc, to match the freeing calls.
struct vorel_set {
  std::unique_ptr<vorel::TSetReader> reader;
};

namespace {

using vorel::TBitmap;
using vorel::TSetReader;

// One message per thread, so calls running side by side on one set cannot overwrite each other's
// text. vorel_last_error hands out a pointer into this string, which the next Fail or Succeed on
// the same thread may invalidate.
thread_local std::string t_last_error;

// Returns the status it was given, so a caller can record the message and leave in one return
// statement.
vorel_status Fail(vorel_status status, std::string message) {
  t_last_error = std::move(message);
  return status;
}

// Clears the message as well, so that the text of an earlier failure does not outlive a later
// successful call.
vorel_status Succeed() {
  t_last_error.clear();
  return VOREL_OK;
}

// Runs body, turning what it raises into a status: the core's errors are
// about the set or a file (kind tells which), anything else is unexpected.
template <typename Body>
vorel_status Guard(vorel_status kind, Body&& body) {
  // The order of the handlers matters: std::bad_alloc is itself a std::exception, so the specific
  // types must come before the general one or their statuses would be lost. The last handler takes
  // whatever is left, because an exception must not unwind into a C caller.
  try {
    // A body may also return a failure of its own through Fail; that status passes through
    // unchanged, and kind applies only to a raised VorelError.
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(VOREL_ERROR_MEMORY, "out of memory");
  } catch (const vorel::VorelError& e) {
    return Fail(kind, e.what());
  } catch (const std::exception& e) {
    return Fail(VOREL_ERROR_INTERNAL, e.what());
  } catch (...) {
    return Fail(VOREL_ERROR_INTERNAL, "unknown failure");
  }
}

// Counts anything but VOREL_RGBA as 3 channels, so the format must have passed ValidFormat before
// the result is used to size a buffer.
size_t Channels(vorel_format format) { return format == VOREL_RGBA ? 4 : 3; }

// A C caller can pass any integer as the enum, so the value is compared with both known formats.
bool ValidFormat(vorel_format format) { return format == VOREL_RGB || format == VOREL_RGBA; }

// Checks set and index; "" when both are fine.
vorel_status CheckPicture(const vorel_set* set, size_t index) {
  if (set == nullptr) return Fail(VOREL_ERROR_ARGUMENT, "no set");
  // The comparison is made in size_t, before any narrowing. Callers cast index to int32_t only
  // after this check, so a huge index is refused here and does not wrap to a valid one.
  if (index >= static_cast<size_t>(set->reader->Count())) {
    return Fail(VOREL_ERROR_ARGUMENT, "picture index " + std::to_string(index) +
                                          " is out of range (the set has " +
                                          std::to_string(set->reader->Count()) + ")");
  }
  // Leaves the thread's message alone: the entry point that called still has work to do and ends
  // in Succeed or Fail itself.
  return VOREL_OK;
}

// Picture index rebuilt whole, or the status why not.
vorel_status DecodeWhole(const TSetReader& reader, int32_t index, TBitmap& picture) {
  vorel::TComposeStats stats;
  // Parts that cannot be drawn are counted in stats while the decode goes on, so a returned
  // picture may have holes. The counts must be looked at before its pixels are used.
  picture = reader.Decode(index, &stats);
  // One skipped operation is enough to refuse the picture, and so is a route that loaded no part
  // at all. The zero-size test also gives callers a guarantee: after VOREL_OK both sides are
  // nonzero, so row sizes and height - 1 need no further check.
  if (stats.SkippedOps > 0 || stats.LoadedParts == 0 || picture.Width() == 0 ||
      picture.Height() == 0) {
    return Fail(VOREL_ERROR_INCOMPLETE,
                reader.Name(index) + ": " + std::to_string(stats.SkippedOps) +
                    " operation(s) of its route could not be drawn: a part is missing or "
                    "unreadable");
  }
  return VOREL_OK;
}

// Writes the picture's rows (blue, green, red) as RGB or RGBA rows of stride bytes.
// RGBA carries the picture's alpha (255 where it has none); RGB gives the
// colour channels alone, whatever the alpha.
void CopyOut(const TBitmap& picture, vorel_format format, uint8_t* pixels, size_t stride) {
  const size_t width = static_cast<size_t>(picture.Width());
  for (int32_t y = 0; y < picture.Height(); ++y) {
    const uint8_t* s = picture.ScanLine(y);
    // The offset is computed in size_t, since y * stride can exceed 32 bits. Bytes between the end
    // of a row's pixels and the next stride are not written.
    uint8_t* d = pixels + static_cast<size_t>(y) * stride;
    if (format == VOREL_RGBA) {
      for (size_t x = 0; x < width; ++x, s += 3, d += 4) {
        // Source samples are stored blue first, so the outer two swap: the bytes 10, 20, 30 come
        // out as 30, 20, 10.
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = picture.AlphaAt(static_cast<int32_t>(x), y);
      }
    } else {
      for (size_t x = 0; x < width; ++x, s += 3, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      }
    }
  }
}

// A packed image of picture in format, allocated with malloc.
vorel_status ToImage(const TBitmap& picture, vorel_format format, vorel_image* image) {
  const size_t stride = static_cast<size_t>(picture.Width()) * Channels(format);
  // Taken from malloc because vorel_image_free releases it with std::free. Pictures from
  // DecodeWhole have nonzero sides, so this does not ask for zero bytes.
  auto* pixels = static_cast<uint8_t*>(std::malloc(stride * static_cast<size_t>(picture.Height())));
  if (pixels == nullptr) return Fail(VOREL_ERROR_MEMORY, "out of memory");
  CopyOut(picture, format, pixels, stride);
  // The fields are set only once the pixels exist, so a failed allocation leaves the caller's
  // image as it was.
  image->pixels = pixels;
  image->width = static_cast<uint32_t>(picture.Width());
  image->height = static_cast<uint32_t>(picture.Height());
  image->stride = stride;
  image->format = format;
  return VOREL_OK;
}

// Copies s with its closing zero byte into malloc'd memory, to be released by vorel_free. Returns
// null when memory runs out; the callers turn that into VOREL_ERROR_MEMORY.
char* CopyString(const std::string& s) {
  char* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (out != nullptr) std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

}  // namespace

extern "C" {

const char* vorel_version(void) { return VOREL_LIBRARY_VERSION; }

const char* vorel_status_text(vorel_status status) {
  // There is no default case, so a compiler can warn when a new status has no text. Values outside
  // the enum, which C allows, fall through to the return below.
  switch (status) {
    case VOREL_OK:
      return "success";
    case VOREL_ERROR_ARGUMENT:
      return "invalid argument";
    case VOREL_ERROR_NOT_FOUND:
      return "not found";
    case VOREL_ERROR_FORMAT:
      return "not a set, or a damaged one";
    case VOREL_ERROR_INCOMPLETE:
      return "a part of the picture's route is missing or unreadable";
    case VOREL_ERROR_BUFFER:
      return "buffer too small";
    case VOREL_ERROR_IO:
      return "input/output error";
    case VOREL_ERROR_MEMORY:
      return "out of memory";
    case VOREL_ERROR_STOPPED:
      return "stopped by the callback";
    case VOREL_ERROR_VERIFY:
      return "a picture does not decode to its input";
    case VOREL_ERROR_INTERNAL:
      return "internal error";
  }
  return "unknown status";
}

const char* vorel_last_error(void) { return t_last_error.c_str(); }

vorel_status vorel_open(const char* path, vorel_set** set) {
  // Tested before anything else because the next statement writes through set. From there on *set
  // stays NULL until the very end, whichever step fails.
  if (set == nullptr) return Fail(VOREL_ERROR_ARGUMENT, "no place for the set");
  *set = nullptr;
  if (path == nullptr || *path == '\0') return Fail(VOREL_ERROR_ARGUMENT, "no path");
  return Guard(VOREL_ERROR_FORMAT, [&] {
    const std::string definition = vorel::SetDefinitionPath(path);
    struct stat st {};
    // Looking for the file first is what separates "nothing there" from "damaged": once
    // TSetReader::Open raises a VorelError, Guard can only report VOREL_ERROR_FORMAT.
    if (::stat(definition.c_str(), &st) != 0) {
      return Fail(VOREL_ERROR_NOT_FOUND, "\"" + definition + "\": " + std::strerror(errno));
    }
    // Held by a unique_ptr while the reader opens, so an exception from Open frees the half-made
    // set. Ownership passes to the caller only after that.
    auto opened = std::make_unique<vorel_set>();
    opened->reader = TSetReader::Open(path);
    *set = opened.release();
    return Succeed();
  });
}

void vorel_close(vorel_set* set) { delete set; }

size_t vorel_count(const vorel_set* set) {
  // NULL counts as an empty set here and leaves the thread's message untouched, since there is no
  // status to return.
  return set == nullptr ? 0 : static_cast<size_t>(set->reader->Count());
}

vorel_status vorel_picture(const vorel_set* set, size_t index, vorel_picture_info* info) {
  if (const vorel_status s = CheckPicture(set, index); s != VOREL_OK) return s;
  if (info == nullptr) return Fail(VOREL_ERROR_ARGUMENT, "no place for the information");
  return Guard(VOREL_ERROR_FORMAT, [&] {
    const auto i = static_cast<int32_t>(index);
    // An empty optional means that no size could be told; it is reported as 0 x 0 with a success
    // status, not as an error.
    const std::optional<vorel::TPictureSize> size = set->reader->Size(i);
    info->name = set->reader->Name(i).c_str();
    info->width = size ? static_cast<uint32_t>(size->Width) : 0;
    info->height = size ? static_cast<uint32_t>(size->Height) : 0;
    info->has_alpha = set->reader->HasAlpha(i) ? 1 : 0;
    return Succeed();
  });
}

vorel_status vorel_find(const vorel_set* set, const char* name, size_t* index) {
  if (set == nullptr || name == nullptr || index == nullptr) {
    return Fail(VOREL_ERROR_ARGUMENT, "no set, name or place for the index");
  }
  return Guard(VOREL_ERROR_FORMAT, [&] {
    const std::optional<int32_t> found = set->reader->Find(name);
    // A name that is not found is an ordinary result of the look-up, reported without an
    // exception, and *index keeps its old value.
    if (!found) return Fail(VOREL_ERROR_NOT_FOUND, std::string("no picture named ") + name);
    *index = static_cast<size_t>(*found);
    return Succeed();
  });
}

vorel_status vorel_info_json(const vorel_set* set, char** json) {
  if (set == nullptr || json == nullptr) return Fail(VOREL_ERROR_ARGUMENT, "no set or place");
  *json = nullptr;
  // The definition was already read by vorel_open, so an error raised while writing it out is
  // classed as internal and not as a fault of the set.
  return Guard(VOREL_ERROR_INTERNAL, [&] {
    std::ostringstream out;
    vorel::WriteInfoJson(out, set->reader->Info());
    *json = CopyString(out.str());
    if (*json == nullptr) return Fail(VOREL_ERROR_MEMORY, "out of memory");
    return Succeed();
  });
}

vorel_status vorel_decode(const vorel_set* set, size_t index, vorel_format format, uint8_t* pixels,
                          size_t stride, size_t buffer_size) {
  if (const vorel_status s = CheckPicture(set, index); s != VOREL_OK) return s;
  if (!ValidFormat(format) || pixels == nullptr) {
    return Fail(VOREL_ERROR_ARGUMENT, "no buffer, or a format other than RGB and RGBA");
  }
  return Guard(VOREL_ERROR_FORMAT, [&] {
    TBitmap picture;
    // Decodes into a bitmap of its own first, so the caller's buffer is untouched when the picture
    // turns out incomplete or does not fit.
    if (const vorel_status s = DecodeWhole(*set->reader, static_cast<int32_t>(index), picture);
        s != VOREL_OK) {
      return s;
    }
    // Bytes of pixels in one row without padding: 10 pixels wide in RGB gives 30, in RGBA 40.
    const size_t row = static_cast<size_t>(picture.Width()) * Channels(format);
    const auto height = static_cast<size_t>(picture.Height());
    // The last row needs only its pixels, not a whole stride.
    if (stride < row || (buffer_size - row) / stride < height - 1 || buffer_size < row) {
      return Fail(VOREL_ERROR_BUFFER, "the picture is " + std::to_string(picture.Width()) + "x" +
                                          std::to_string(picture.Height()) + ": it needs " +
                                          std::to_string(row) + " bytes a row and " +
                                          std::to_string(stride * (height - 1) + row) +
                                          " bytes in all");
    }
    CopyOut(picture, format, pixels, stride);
    return Succeed();
  });
}

vorel_status vorel_decode_alloc(const vorel_set* set, size_t index, vorel_format format,
                                vorel_image* image) {
  if (const vorel_status s = CheckPicture(set, index); s != VOREL_OK) return s;
  // The image is cleared right after this check, so a decode that fails later leaves null pixels,
  // which vorel_image_free accepts.
  if (!ValidFormat(format) || image == nullptr) {
    return Fail(VOREL_ERROR_ARGUMENT, "no image, or a format other than RGB and RGBA");
  }
  *image = vorel_image{};
  return Guard(VOREL_ERROR_FORMAT, [&] {
    TBitmap picture;
    if (const vorel_status s = DecodeWhole(*set->reader, static_cast<int32_t>(index), picture);
        s != VOREL_OK) {
      return s;
    }
    if (const vorel_status s = ToImage(picture, format, image); s != VOREL_OK) return s;
    return Succeed();
  });
}

void vorel_image_free(vorel_image* image) {
  if (image == nullptr) return;
  // Freeing a null pointer does nothing, and the image is cleared afterwards, so calling this
  // twice on the same image is harmless.
  std::free(image->pixels);
  *image = vorel_image{};
}

vorel_status vorel_decode_all(const vorel_set* set, vorel_format format,
                              vorel_picture_callback callback, void* user) {
  if (set == nullptr || callback == nullptr || !ValidFormat(format)) {
    return Fail(VOREL_ERROR_ARGUMENT, "no set or callback, or a format other than RGB and RGBA");
  }
  return Guard(VOREL_ERROR_FORMAT, [&] {
    const TSetReader& reader = *set->reader;
    // What one decode passes from the worker to the ordered step: the picture when status is
    // VOREL_OK, otherwise the status and its message.
    struct Decoded {
      vorel_status status = VOREL_OK;
      std::string error;
      TBitmap picture;
    };
    vorel::TWorkers workers(vorel::ThreadCount({}));
    // Bounds how many decoded pictures can wait for a slow callback, and with that the memory they
    // hold. With 8 workers the limit is 16: the condition passed to RunOrdered below says yes at
    // 15 in flight and no at 16.
    const int64_t most_ahead = 2 * static_cast<int64_t>(workers.Count());
    // The result and its message live outside the lambdas because the ordered step can only answer
    // "go on" or "stop"; the reason for a stop is kept here until RunOrdered returns.
    vorel_status result = VOREL_OK;
    std::string error;
    vorel::RunOrdered<Decoded>(
        workers, reader.Count(),
        [&](int64_t k) {
          Decoded d;
          d.status = DecodeWhole(reader, static_cast<int32_t>(k), d.picture);
          // DecodeWhole left its message in the string of the thread it ran on, which the caller
          // of vorel_decode_all cannot see. It is copied here, on that same thread, before another
          // picture's failure can replace it.
          if (d.status != VOREL_OK) d.error = t_last_error;
          return d;
        },
        [&](int64_t k, Decoded&& d) {
          // A failed picture is reported when its turn comes, not when its decode fails, so the
          // callback has already had every picture before it.
          if (d.status != VOREL_OK) {
            result = d.status;
            error = std::move(d.error);
            return false;
          }
          vorel_image image{};
          if (const vorel_status s = ToImage(d.picture, format, &image); s != VOREL_OK) {
            result = s;
            error = t_last_error;
            return false;
          }
          const int stop = callback(user, static_cast<size_t>(k),
                                    reader.Name(static_cast<int32_t>(k)).c_str(), &image);
          // Released before the answer is looked at, so stopping does not leak the image. A
          // callback that wants to keep the pixels has to copy them.
          vorel_image_free(&image);
          if (stop != 0) {
            result = VOREL_ERROR_STOPPED;
            error = "the callback stopped the decode at picture " + std::to_string(k);
            return false;
          }
          return true;
        },
        [&](int64_t in_flight) { return in_flight < most_ahead; }, [](int64_t) { return true; });
    // The message is recorded again on the calling thread; an earlier Fail may have written it on
    // a worker, or the callback may have changed it through library calls of its own.
    if (result != VOREL_OK) return Fail(result, error);
    return Succeed();
  });
}

void vorel_encode_settings_init(vorel_encode_settings* settings) {
  if (settings == nullptr) return;
  *settings = vorel_encode_settings{};
  // The settings were zeroed just above, so only defaults other than 0 are named. A new field
  // whose default is not 0 has to be added here.
  settings->rule = "exact";
  settings->tolerance = 5;
  settings->cut_percent = 20;
  settings->part_type = "png";
  settings->effort = vorel::kDefaultJxlEffort;
}

}  // extern "C"

namespace {

// The command's settings from the C ones; "" when they are valid, else why not.
std::string ToSettings(const vorel_encode_settings& c, vorel::TEncodeSettings& s) {
  // A null rule means "exact", and a null part_type further down means "png", so a caller may
  // leave both pointers unset.
  const std::string rule = c.rule == nullptr ? "exact" : c.rule;
  if (rule == "exact") {
    s.Match.Mode = 0;
  } else if (rule == "a" || rule == "b" || rule == "c") {
    // Maps the letters to consecutive modes after the 0 of "exact": "a" gives 1, "b" gives 2, "c"
    // gives 3.
    s.Match.Mode = static_cast<uint8_t>(rule[0] - 'a' + 1);
  } else {
    return "rule must be exact, a, b or c, not " + rule;
  }
  // Checked while still an int: the cast to uint8_t below would turn 256 into 0 without a word.
  if (c.tolerance < 0 || c.tolerance > 255) return "tolerance must be 0 to 255";
  s.Match.Tolerance = static_cast<uint8_t>(c.tolerance);
  if (c.cut_percent < -1 || c.cut_percent > 100) return "cut_percent must be 0 to 100, or -1";
  s.CutOff = c.cut_percent < 0 ? 0.0 : static_cast<double>(c.cut_percent) / 100.0;
  const std::string type = c.part_type == nullptr ? "png" : c.part_type;
  if (type == "png") {
    s.Save.PicType = vorel::kPicPng;
  } else if (type == "bmp") {
    s.Save.PicType = vorel::kPicBmp;
  } else if (type == "jxl") {
    s.Save.PicType = vorel::kPicJxl;
  } else {
    return "part_type must be png, bmp or jxl, not " + type;
  }
  if (c.effort < vorel::kMinJxlEffort || c.effort > vorel::kMaxJxlEffort) {
    return "effort must be 1 to 9";
  }
  s.Save.Effort = c.effort;
  s.Save.Optimize = c.optimize != 0;
  s.Save.Zip = c.archive != 0;
  if (c.threads < 0 || c.threads > 1024) return "threads must be 0 to 1024";
  s.Limits.Threads = c.threads;
  // The limit of 2^40 MiB keeps the shift below within range: 2^40 << 20 is 2^60 bytes, which fits
  // in 64 bits. The value 0 stays 0 and keeps its meaning of "choose for me".
  if (c.memory_mib > (UINT64_C(1) << 40)) return "memory_mib is too large";
  s.Limits.MemoryBytes = c.memory_mib << 20;
  return "";
}

// The core reports some failures through the message hook (an unreadable
// input, no pictures); they are collected for the error message.
class TMessageCollector {
 public:
  TMessageCollector() {
    // The hook captures this, so the collector must stay where it was built until its destructor
    // takes the hook out again.
    previous_ = vorel::SetMessageHook(
        [this](const std::string&, const std::string& text, vorel::TMessageOwner) {
          // Messages are joined with line breaks, with none before the first, so Text() can serve
          // directly as the error message.
          if (!text_.empty()) text_ += "\n";
          text_ += text;
        });
  }
  // Puts back the hook that was there before, so a program that set its own gets it back on every
  // way out, exceptions included.
  ~TMessageCollector() { vorel::SetMessageHook(std::move(previous_)); }
  const std::string& Text() const { return text_; }

 private:
  vorel::MessageHook previous_;
  std::string text_;
};

// The hooks are the process's: one encode at a time.
std::mutex g_encode_mutex;

// The common end of both encode calls. inputs and tree_names are taken by value because they are
// moved into the settings; both callers build tree_names to go with inputs.
vorel_status EncodePaths(std::vector<std::string> inputs, std::vector<std::string> tree_names,
                         const char* output_folder, const vorel_encode_settings* settings,
                         char** out_path) {
  if (out_path != nullptr) *out_path = nullptr;
  if (output_folder == nullptr) return Fail(VOREL_ERROR_ARGUMENT, "no output folder");
  vorel_encode_settings defaults;
  vorel_encode_settings_init(&defaults);
  vorel::TEncodeSettings s;
  // The settings are checked before the lock is taken, so a bad value is refused at once and does
  // not wait for another encode to finish.
  if (const std::string why = ToSettings(settings != nullptr ? *settings : defaults, s);
      !why.empty()) {
    return Fail(VOREL_ERROR_ARGUMENT, why);
  }
  // Read from the C settings directly, since ToSettings does not carry it over. With settings NULL
  // there is no verify.
  const bool verify = settings != nullptr && settings->verify != 0;
  for (std::string& input : inputs) input = std::filesystem::absolute(input).string();
  s.Inputs = std::move(inputs);
  s.TreeNames = std::move(tree_names);
  s.OutputFolder = std::filesystem::absolute(output_folder).string();
  // Asks for the input digests only when they will be used: the verify below receives them through
  // result.InputDigests.
  s.DigestInputs = verify;
  const std::lock_guard<std::mutex> lock(g_encode_mutex);
  // Declared after the lock, so it is destroyed first: the old hook is back in place before
  // another encode can install its own.
  TMessageCollector messages;
  switch (vorel::CheckEncodeInputs(s)) {
    case vorel::TEncodeCheck::kOk:
      break;
    case vorel::TEncodeCheck::kNoInputs:
      // The text comes from what the check reported through the message hook, as the returned
      // value says only which kind of problem it was.
      return Fail(VOREL_ERROR_ARGUMENT, messages.Text());
    case vorel::TEncodeCheck::kNoOutputFolder:
      return Fail(VOREL_ERROR_NOT_FOUND, messages.Text());
  }
  const vorel::TEncodeResult result = vorel::RunEncode(s);
  if (!result.Completed) return Fail(VOREL_ERROR_FORMAT, messages.Text());
  if (verify) {
    // Compares against s.Inputs and s.TreeNames, because the parameters were moved from above.
    // When the result still holds the set (Held is not null), that is verified directly; otherwise
    // it is read from the path in RunFolder. Only the first failing picture is named in the
    // message, with the count of all failures.
    const std::vector<vorel::TVerifyFailure> failures =
        result.Held != nullptr
            ? vorel::VerifyRunFolder(*result.Held, s.Inputs, s.Match, s.TreeNames, s.Limits,
                                     s.Save.DropAlpha, result.InputDigests)
            : vorel::VerifyRunFolder(result.RunFolder, s.Inputs, s.Match, s.TreeNames, s.Limits,
                                     s.Save.DropAlpha, result.InputDigests);
    if (!failures.empty()) {
      return Fail(VOREL_ERROR_VERIFY, failures.front().Path + " does not decode to its input (" +
                                          std::to_string(failures.size()) + " picture(s))");
    }
  }
  // Filled last, so *out_path is still NULL when the encode or its verify fails.
  if (out_path != nullptr) {
    *out_path = CopyString(result.RunFolder);
    if (*out_path == nullptr) return Fail(VOREL_ERROR_MEMORY, "out of memory");
  }
  return Succeed();
}

// The type of a name's extension when it keeps every pixel, else kPicNone.
uint8_t LosslessTypeOf(const std::string& name) {
  const std::string ext = vorel::ExtensionOf(name);
  if (ext == ".png") return vorel::kPicPng;
  if (ext == ".bmp") return vorel::kPicBmp;
  if (ext == ".jxl") return vorel::kPicJxl;
  if (ext == ".webp") return vorel::kPicWebp;
  // Other extensions, .jpg among them, end here: JPEG would change the pixels before the encoder
  // saw them.
  return vorel::kPicNone;
}

// A folder under the system's temporary folder, removed with everything in
// it when the holder goes.
class TTemporaryFolder {
 public:
  TTemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in place with a unique suffix, so the pattern must be
    // a writable string and must end with them. An empty TMPDIR is treated like an unset one.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/libvorel-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      // Thrown because a constructor has no status to return; the Guard around
      // vorel_encode_pictures turns it into VOREL_ERROR_IO.
      throw vorel::VorelError(vorel::TErrorKind::kOutput, "cannot make a temporary folder: " +
                                                              std::string(std::strerror(errno)));
    }
    path_ = pattern;
  }
  ~TTemporaryFolder() {
    // The error code form of remove_all reports failure without throwing filesystem errors, so
    // cleaning up does not replace the encode's own result.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

extern "C" {

vorel_status vorel_encode_files(const char* const* paths, size_t count, const char* output_folder,
                                const vorel_encode_settings* settings, char** out_path) {
  // A null paths with a count of 0 is let through; the empty list then meets the same input check
  // in EncodePaths as any other.
  if (paths == nullptr && count > 0) return Fail(VOREL_ERROR_ARGUMENT, "no paths");
  return Guard(VOREL_ERROR_IO, [&] {
    std::vector<std::string> named;
    for (size_t i = 0; i < count; ++i) {
      if (paths[i] == nullptr) return Fail(VOREL_ERROR_ARGUMENT, "a path is NULL");
      named.push_back(std::filesystem::absolute(paths[i]).string());
    }
    // recursive takes effect here, while the folders are being expanded; ToSettings does not pass
    // it on.
    vorel::TPictureInputs found =
        vorel::CollectPictureInputs(named, settings != nullptr && settings->recursive != 0);
    // Nothing is written when a named path is not a picture or a folder
    // cannot be read whole: the set would lack pictures without a word.
    if (!found.NotPictures.empty()) {
      return Fail(VOREL_ERROR_ARGUMENT,
                  found.NotPictures.front() +
                      ": not a picture file or folder (BMP, JPEG, PNG, JPEG XL or WebP by its "
                      "extension)");
    }
    if (!found.UnreadableFolders.empty()) {
      return Fail(VOREL_ERROR_IO, "folder cannot be read: " + found.UnreadableFolders.front());
    }
    return EncodePaths(std::move(found.Pictures), std::move(found.TreeNames), output_folder,
                       settings, out_path);
  });
}

vorel_status vorel_encode_pictures(const vorel_input_picture* pictures, size_t count,
                                   const char* output_folder, const vorel_encode_settings* settings,
                                   char** out_path) {
  if (pictures == nullptr && count > 0) return Fail(VOREL_ERROR_ARGUMENT, "no pictures");
  return Guard(VOREL_ERROR_IO, [&] {
    // The encoder reads its inputs from files (again, when they do not all
    // fit in its memory budget), so the pictures become files first: PNG,
    // which keeps every pixel.
    TTemporaryFolder folder;
    std::vector<std::string> inputs;
    std::vector<std::string> tree_names;
    std::vector<std::string> taken;
    for (size_t i = 0; i < count; ++i) {
      const vorel_input_picture& p = pictures[i];
      const std::string which = "picture " + std::to_string(i);
      // Both the pixel format and the pointers are tested before the stride, so Channels sees only
      // a known format. For 100 pixels the stride must be at least 300 in RGB and 400 in RGBA.
      if (p.name == nullptr || p.pixels == nullptr || !ValidFormat(p.format) || p.width == 0 ||
          p.height == 0 || p.stride < p.width * Channels(p.format)) {
        return Fail(VOREL_ERROR_ARGUMENT,
                    which + ": a name, pixels, a size and a stride of at least a row are needed");
      }
      // The name is recorded as given, "\" between its folders.
      const std::string relative = vorel::SafeRelativeName(vorel::ToDiskSeparators(p.name));
      if (relative.empty()) {
        return Fail(VOREL_ERROR_ARGUMENT, which + ": the name \"" + std::string(p.name) +
                                              "\" must be a relative path without \"..\"");
      }
      const uint8_t type = LosslessTypeOf(relative);
      if (type == vorel::kPicNone) {
        return Fail(VOREL_ERROR_ARGUMENT,
                    which + ": the name \"" + std::string(p.name) +
                        "\" must end in .png, .bmp, .jxl or .webp, a type that keeps every pixel");
      }
      // Compared in lower case, so "Chara/A.png" and "chara/a.PNG" count as the same name;
      // vorel_find ignores ASCII case and could reach only the first of them.
      const std::string key = vorel::AsciiLower(relative);
      if (std::find(taken.begin(), taken.end(), key) != taken.end()) {
        return Fail(VOREL_ERROR_ARGUMENT,
                    which + ": the name \"" + std::string(p.name) + "\" is given twice");
      }
      taken.push_back(key);
      std::string recorded = relative;
      std::replace(recorded.begin(), recorded.end(), '/', '\\');
      // tree_names and inputs each grow by one entry per picture, in the same order, so entry i of
      // both belongs to the same picture.
      tree_names.push_back(std::move(recorded));
      TBitmap bitmap;
      bitmap.SetSize(static_cast<int32_t>(p.width), static_cast<int32_t>(p.height));
      for (uint32_t y = 0; y < p.height; ++y) {
        const uint8_t* s = p.pixels + static_cast<size_t>(y) * p.stride;
        uint8_t* d = bitmap.ScanLine(static_cast<int32_t>(y));
        for (uint32_t x = 0; x < p.width; ++x, s += Channels(p.format), d += 3) {
          // The alpha channel is added at the first pixel that is not fully opaque, so an RGBA
          // picture with alpha 255 throughout is stored without one. Opaque pixels are not written
          // to the alpha rows, so the code relies on EnableAlpha starting them at 255.
          if (p.format == VOREL_RGBA && s[3] != 255) {
            if (!bitmap.HasAlpha()) bitmap.EnableAlpha();
            bitmap.AlphaLine(static_cast<int32_t>(y))[x] = s[3];
          }
          d[0] = s[2];
          d[1] = s[1];
          d[2] = s[0];
        }
      }
      // The file's own name does not matter: the recorded name is given.
      const std::string path =
          folder.Path() + "/" + std::to_string(i) + vorel::ExtensionOf(relative);
      vorel::TEncodedPicture encoded = vorel::EncodePicture(bitmap, type);
      if (!encoded.Error.empty()) return Fail(VOREL_ERROR_ARGUMENT, which + ": " + encoded.Error);
      vorel::WriteFileBytes(path, encoded.Bytes.data(), encoded.Bytes.size());
      inputs.push_back(path);
    }
    // The temporary folder is still in scope during this call, so the files last through the
    // encode and its verify and are removed afterwards.
    return EncodePaths(std::move(inputs), std::move(tree_names), output_folder, settings, out_path);
  });
}

// Pairs with the malloc in CopyString. Pixels from vorel_decode_alloc go to vorel_image_free
// instead, which also clears the image.
void vorel_free(void* p) { std::free(p); }

}  // extern "C"
