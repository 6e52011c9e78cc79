// libvorel as a program uses it: encode a set, open it, look pictures up and
// decode them in every layout, from several threads, and the failures each
// call reports.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "raster/bitmap.h"
#include "tests/testing/chain_set.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"
#include "vorel/vorel.h"

namespace vorel {
namespace {

using ::vorel::testing::Load;
using ::vorel::testing::TempDir;
using ::vorel::testing::WriteChainPictures;

// Whether rows of channels-byte pixels at pixels (stride apart) hold picture,
// its alpha (255 where it has none) where there are four.
bool SameAs(const TBitmap& picture, const uint8_t* pixels, size_t stride, size_t channels) {
  // The walk covers the picture's own size, so the caller must pass a buffer at least that large.
  // Bytes between the end of a row and the next stride are not looked at.
  for (int32_t y = 0; y < picture.Height(); ++y) {
    const uint8_t* s = picture.ScanLine(y);
    const uint8_t* d = pixels + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < picture.Width(); ++x, s += 3, d += channels) {
      // TBitmap keeps blue first and the library gives red first, so bytes 0 and 2 are compared
      // crosswise.
      if (d[0] != s[2] || d[1] != s[1] || d[2] != s[0]) return false;
      if (channels == 4 && d[3] != picture.AlphaAt(x, y)) return false;
    }
  }
  return true;
}

// Encodes the files into out and returns the path of what was made, or an empty string if none was
// reported. A failed encode is recorded with EXPECT, because gtest's ASSERT macros cannot be used
// in a function that returns a value.
std::string EncodeFiles(const std::vector<std::string>& inputs, const std::string& out,
                        bool archive) {
  // The pointers borrow from the strings in inputs, which outlive the call.
  std::vector<const char*> paths;
  for (const std::string& input : inputs) paths.push_back(input.c_str());
  vorel_encode_settings settings;
  // The defaults must go in first, since this call would otherwise overwrite the fields chosen
  // below.
  vorel_encode_settings_init(&settings);
  settings.archive = archive ? 1 : 0;
  settings.verify = 1;
  settings.threads = 2;
  char* made = nullptr;
  EXPECT_EQ(vorel_encode_files(paths.data(), paths.size(), out.c_str(), &settings, &made), VOREL_OK)
      << vorel_last_error();
  // The path is copied before vorel_free, as made may not be read afterwards.
  const std::string path = made != nullptr ? made : "";
  vorel_free(made);
  return path;
}

// Writes a fresh chain of pictures for each test and loads them back as the reference for every
// pixel comparison. inputs_ and pictures_ run in the same order, and the tests expect a set made
// from them to keep it, so one index serves all three.
class LibvorelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inputs_ = WriteChainPictures(pics_.path(), 5, true);
    for (const std::string& input : inputs_) pictures_.push_back(Load(input));
  }
  TempDir pics_, out_;
  std::vector<std::string> inputs_;
  std::vector<TBitmap> pictures_;
};

TEST_F(LibvorelTest, EveryPictureComesBackByNameAndIndexInEveryLayout) {
  for (const bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "archive" : "run folder");
    const std::string made = EncodeFiles(inputs_, out_.path(), archive);
    vorel_set* set = nullptr;
    ASSERT_EQ(vorel_open(made.c_str(), &set), VOREL_OK) << vorel_last_error();
    ASSERT_EQ(vorel_count(set), inputs_.size());
    for (size_t k = 0; k < inputs_.size(); ++k) {
      const TBitmap& picture = pictures_[k];
      // The file name after the last slash, such as "cg0.png".
      const std::string leaf = inputs_[k].substr(inputs_[k].rfind('/') + 1);
      // 99 is beyond the five pictures, so a lookup that reported success without setting index
      // would fail the comparison with k.
      size_t index = 99;
      // The name is asked for in another case and with the other slash than the stored "chara\\"
      // form, so the lookup has to ignore both differences.
      ASSERT_EQ(vorel_find(set, ("CHARA/" + leaf).c_str(), &index), VOREL_OK) << leaf;
      EXPECT_EQ(index, k);
      vorel_picture_info info{};
      ASSERT_EQ(vorel_picture(set, index, &info), VOREL_OK);
      EXPECT_EQ(std::string(info.name), "chara\\" + leaf);
      EXPECT_EQ(info.width, static_cast<uint32_t>(picture.Width()));
      EXPECT_EQ(info.height, static_cast<uint32_t>(picture.Height()));
      EXPECT_EQ(info.has_alpha, 0);
      // The caller's buffer, with rows longer than the pixels.
      for (const vorel_format format : {VOREL_RGB, VOREL_RGBA}) {
        const size_t channels = format == VOREL_RGBA ? 4 : 3;
        const size_t stride = info.width * channels + 7;
        // The last row needs no padding after it. For 48 x 32 pixels in RGB the stride is 48 * 3 +
        // 7 = 151, and 151 * 31 + 144 = 4825 bytes are exactly enough. The 0xEE fill shows whether
        // a decode writes between rows.
        std::vector<uint8_t> buffer(stride * (info.height - 1) + info.width * channels, 0xEE);
        ASSERT_EQ(vorel_decode(set, index, format, buffer.data(), stride, buffer.size()), VOREL_OK)
            << vorel_last_error();
        EXPECT_TRUE(SameAs(picture, buffer.data(), stride, channels)) << leaf;
        EXPECT_EQ(buffer[info.width * channels], 0xEE);  // the padding is left alone
        vorel_image image{};
        ASSERT_EQ(vorel_decode_alloc(set, k, format, &image), VOREL_OK);
        // An image the library allocates has its rows packed without padding, unlike the buffer
        // above.
        EXPECT_EQ(image.stride, info.width * channels);
        EXPECT_EQ(image.format, format);
        EXPECT_TRUE(SameAs(picture, image.pixels, image.stride, channels)) << leaf;
        vorel_image_free(&image);
        // Freeing also clears the pointer in the caller's struct.
        EXPECT_EQ(image.pixels, nullptr);
      }
    }
    vorel_close(set);
  }
}

TEST_F(LibvorelTest, FailuresSayWhatWentWrong) {
  const std::string made = EncodeFiles(inputs_, out_.path(), true);
  // Starts null so that the check after the first failed open shows that no set was handed out.
  vorel_set* set = nullptr;
  EXPECT_EQ(vorel_open((out_ / "missing.vorel").c_str(), &set), VOREL_ERROR_NOT_FOUND);
  EXPECT_EQ(set, nullptr);
  EXPECT_NE(std::string(vorel_last_error()), "");
  testing::WriteFileText(out_ / "no.vrldef", "no definition\n");
  EXPECT_EQ(vorel_open((out_ / "no.vrldef").c_str(), &set), VOREL_ERROR_FORMAT);
  testing::WriteFileText(out_ / "no.vorel", "no archive");
  EXPECT_EQ(vorel_open((out_ / "no.vorel").c_str(), &set), VOREL_ERROR_FORMAT);
  EXPECT_EQ(vorel_open(nullptr, &set), VOREL_ERROR_ARGUMENT);

  ASSERT_EQ(vorel_open(made.c_str(), &set), VOREL_OK);
  // The successful open has to clear the message that the failed opens above left behind.
  EXPECT_STREQ(vorel_last_error(), "");
  size_t index = 0;
  EXPECT_EQ(vorel_find(set, "chara\\cg9.png", &index), VOREL_ERROR_NOT_FOUND);
  EXPECT_NE(std::string(vorel_last_error()).find("chara\\cg9.png"), std::string::npos);
  vorel_picture_info info{};
  // Indexes start at 0, so the count itself is the first one out of range.
  EXPECT_EQ(vorel_picture(set, vorel_count(set), &info), VOREL_ERROR_ARGUMENT);
  // One byte short of a 48 x 32 RGB picture: 48 * 3 * 32 = 4608, and this holds 4607.
  std::vector<uint8_t> small(48 * 3 * 32 - 1);
  EXPECT_EQ(vorel_decode(set, 0, VOREL_RGB, small.data(), 48 * 3, small.size()),
            VOREL_ERROR_BUFFER);
  // Here the stride alone is at fault. Rows 143 bytes apart would need 143 * 31 + 144 = 4577
  // bytes, which the buffer has, but a row of pixels takes 144.
  EXPECT_EQ(vorel_decode(set, 0, VOREL_RGB, small.data(), 48 * 3 - 1, small.size()),
            VOREL_ERROR_BUFFER);
  // The same buffer and stride gave VOREL_ERROR_BUFFER above, so an unknown format has to be
  // reported ahead of a short buffer.
  EXPECT_EQ(vorel_decode(set, 0, static_cast<vorel_format>(2), small.data(), 48 * 3, small.size()),
            VOREL_ERROR_ARGUMENT);
  vorel_close(set);
  EXPECT_STREQ(vorel_status_text(VOREL_ERROR_BUFFER), "buffer too small");
  EXPECT_EQ(std::string(vorel_version()), std::to_string(VOREL_VERSION_MAJOR) + "." +
                                              std::to_string(VOREL_VERSION_MINOR) + "." +
                                              std::to_string(VOREL_VERSION_PATCH));
}

TEST_F(LibvorelTest, OneSetReadFromFourThreadsAtOnce) {
  const std::string made = EncodeFiles(inputs_, out_.path(), true);
  vorel_set* set = nullptr;
  ASSERT_EQ(vorel_open(made.c_str(), &set), VOREL_OK);
  // The threads count their failures here, and the test checks the total once they have all ended.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the thread runs; the set, the
    // pictures and the counter are shared by reference.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (size_t k = 0; k < vorel_count(set); ++k) {
          // Shifts the starting picture by thread, so that different pictures are decoded side by
          // side. With five pictures, thread 3 goes 3, 4, 0, 1, 2.
          const size_t i = (k + static_cast<size_t>(t)) % vorel_count(set);
          vorel_image image{};
          // The pixels are compared only after a successful decode, since a failed one may leave
          // none to read.
          if (vorel_decode_alloc(set, i, VOREL_RGBA, &image) != VOREL_OK ||
              !SameAs(pictures_[i], image.pixels, image.stride, 4)) {
            ++wrong;
          }
          vorel_image_free(&image);
        }
      }
    });
  }
  // Every thread must be done before the counter is read and the set they share is closed.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  vorel_close(set);
}

TEST_F(LibvorelTest, DecodeAllCallsBackInOrderAndStopsWhenAsked) {
  const std::string made = EncodeFiles(inputs_, out_.path(), false);
  vorel_set* set = nullptr;
  ASSERT_EQ(vorel_open(made.c_str(), &set), VOREL_OK);
  struct Seen {
    const std::vector<TBitmap>* pictures;
    std::vector<std::string> names;
    // How many calls to accept before asking for a stop; 0 lets the run go to the end.
    size_t stop_after = 0;
    bool pixels_right = true;
  };
  // The lambda captures nothing, so it converts to the plain function pointer a C interface takes.
  // Its state travels through user instead.
  const auto callback = [](void* user, size_t index, const char* name, const vorel_image* image) {
    auto* seen = static_cast<Seen*>(user);
    seen->names.emplace_back(name);
    // The name has just been added, so the list's size less one is the index this call should
    // have: the third call finds three names and expects index 2.
    if (index != seen->names.size() - 1 ||
        !SameAs((*seen->pictures)[index], image->pixels, image->stride, 3)) {
      seen->pixels_right = false;
    }
    // A nonzero result asks for the stop. With stop_after at 2 the second call returns 1.
    return seen->stop_after != 0 && seen->names.size() == seen->stop_after ? 1 : 0;
  };
  Seen all{&pictures_, {}, 0, true};
  ASSERT_EQ(vorel_decode_all(set, VOREL_RGB, callback, &all), VOREL_OK) << vorel_last_error();
  EXPECT_EQ(all.names.size(), inputs_.size());
  EXPECT_EQ(all.names.front(), "chara\\cg0.png");
  EXPECT_TRUE(all.pixels_right);
  Seen some{&pictures_, {}, 2, true};
  EXPECT_EQ(vorel_decode_all(set, VOREL_RGB, callback, &some), VOREL_ERROR_STOPPED);
  // No further call may follow the one that asked to stop.
  EXPECT_EQ(some.names.size(), 2u);
  vorel_close(set);
}

TEST_F(LibvorelTest, EncodesPicturesFromMemoryUnderTheirNames) {
  // RGB rows with padding, and an opaque RGBA picture.
  const TBitmap& a = pictures_[0];
  const TBitmap& b = pictures_[3];
  const size_t a_stride = static_cast<size_t>(a.Width()) * 3 + 5;
  std::vector<uint8_t> a_rgb(a_stride * static_cast<size_t>(a.Height()));
  std::vector<uint8_t> b_rgba(static_cast<size_t>(b.Width()) * 4 * static_cast<size_t>(b.Height()));
  // One pair of loops fills both buffers by the size of a, and w and h below describe both
  // pictures, so a and b must be equally large.
  for (int32_t y = 0; y < a.Height(); ++y) {
    for (int32_t x = 0; x < a.Width(); ++x) {
      for (int c = 0; c < 3; ++c) {
        // Byte 2 - c turns blue-first pixels into red-first ones: c = 0 takes the red at byte 2.
        a_rgb[static_cast<size_t>(y) * a_stride + static_cast<size_t>(x) * 3 + c] =
            a.ScanLine(y)[x * 3 + 2 - c];
        b_rgba[(static_cast<size_t>(y) * static_cast<size_t>(b.Width()) + x) * 4 + c] =
            b.ScanLine(y)[x * 3 + 2 - c];
      }
      b_rgba[(static_cast<size_t>(y) * static_cast<size_t>(b.Width()) + x) * 4 + 3] = 255;
    }
  }
  const auto w = static_cast<uint32_t>(a.Width());
  const auto h = static_cast<uint32_t>(a.Height());
  // The entries point into a_rgb and b_rgba, which must stay alive and in place while inputs is
  // used.
  std::vector<vorel_input_picture> inputs = {
      {"scenes\\day\\a.png", a_rgb.data(), w, h, a_stride, VOREL_RGB},
      {"scenes/night/b.bmp", b_rgba.data(), w, h, w * 4, VOREL_RGBA},
  };
  char* made = nullptr;
  ASSERT_EQ(
      vorel_encode_pictures(inputs.data(), inputs.size(), out_.path().c_str(), nullptr, &made),
      VOREL_OK)
      << vorel_last_error();
  vorel_set* set = nullptr;
  ASSERT_EQ(vorel_open(made, &set), VOREL_OK) << vorel_last_error();
  vorel_free(made);
  ASSERT_EQ(vorel_count(set), 2u);
  // The second name was given with forward slashes and is expected back with backslashes.
  const char* names[] = {"scenes\\day\\a.png", "scenes\\night\\b.bmp"};
  const TBitmap* expected[] = {&a, &b};
  for (size_t k = 0; k < 2; ++k) {
    vorel_picture_info info{};
    ASSERT_EQ(vorel_picture(set, k, &info), VOREL_OK);
    EXPECT_STREQ(info.name, names[k]);
    // An alpha channel that is 255 throughout counts as none.
    EXPECT_EQ(info.has_alpha, 0);
    vorel_image image{};
    ASSERT_EQ(vorel_decode_alloc(set, k, VOREL_RGB, &image), VOREL_OK);
    EXPECT_TRUE(SameAs(*expected[k], image.pixels, image.stride, 3)) << names[k];
    vorel_image_free(&image);
  }
  vorel_close(set);

  // What cannot be stored as given is refused, and nothing is written.
  struct Refused {
    const char* name;
    uint8_t alpha;
  };
  for (const Refused& r :
       {Refused{"a.jpg", 255}, Refused{"../a.png", 255}, Refused{"a.jpg", 128}}) {
    // Byte 3 is the alpha of the first pixel, so a single pixel decides whether the picture is
    // opaque.
    b_rgba[3] = r.alpha;
    vorel_input_picture one = {r.name, b_rgba.data(), w, h, w * 4, VOREL_RGBA};
    // A new folder for each case, so that anything listed in it was left by that call.
    TempDir empty;
    EXPECT_EQ(vorel_encode_pictures(&one, 1, empty.path().c_str(), nullptr, nullptr),
              VOREL_ERROR_ARGUMENT)
        << r.name;
    EXPECT_TRUE(testing::ListDir(empty.path()).empty());
  }
  // inputs[1] still points at this buffer, so it is made opaque again to leave the repeated name
  // as the reason for the refusal below.
  b_rgba[3] = 255;
  vorel_input_picture twice[] = {inputs[1], inputs[1]};
  // Differs from "scenes/night/b.bmp" in case and slashes alone, which makes it the same name
  // within a set.
  twice[1].name = "SCENES\\NIGHT\\B.BMP";
  EXPECT_EQ(vorel_encode_pictures(twice, 2, out_.path().c_str(), nullptr, nullptr),
            VOREL_ERROR_ARGUMENT);
}

TEST_F(LibvorelTest, PicturesFromMemoryKeepTheirAlpha) {
  // Two chain pictures given as RGBA with clear, half-clear and opaque pixels
  // (colours under the clear ones kept too).
  std::vector<TBitmap> expected = {pictures_[1], pictures_[2]};
  for (TBitmap& clear : expected) {
    clear.EnableAlpha();
    for (int32_t y = 0; y < clear.Height(); ++y) {
      for (int32_t x = 0; x < clear.Width(); ++x) {
        // The bands shift by two from row to row. Row 0 has the alphas 0, 1, 128, 255, 255 and row
        // 1 has 128, 255, 255, 0, 1, both repeating every five pixels.
        const int32_t band = (x + 2 * y) % 5;
        clear.AlphaLine(y)[x] = band == 0 ? 0 : band == 1 ? 1 : band == 2 ? 128 : 255;
      }
    }
  }
  const char* names[] = {"sprites\\a.png", "sprites\\b.webp"};
  // Owns the pixels that inputs points to, so it has to outlive the encode call.
  std::vector<std::vector<uint8_t>> rows(expected.size());
  std::vector<vorel_input_picture> inputs;
  for (size_t k = 0; k < expected.size(); ++k) {
    const TBitmap& p = expected[k];
    const auto w = static_cast<size_t>(p.Width());
    rows[k].resize(w * 4 * static_cast<size_t>(p.Height()));
    for (int32_t y = 0; y < p.Height(); ++y) {
      for (int32_t x = 0; x < p.Width(); ++x) {
        uint8_t* d = &rows[k][(static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 4];
        for (int c = 0; c < 3; ++c) d[c] = p.ScanLine(y)[x * 3 + 2 - c];
        d[3] = p.AlphaAt(x, y);
      }
    }
    inputs.push_back({names[k], rows[k].data(), static_cast<uint32_t>(p.Width()),
                      static_cast<uint32_t>(p.Height()), w * 4, VOREL_RGBA});
  }
  char* made = nullptr;
  ASSERT_EQ(
      vorel_encode_pictures(inputs.data(), inputs.size(), out_.path().c_str(), nullptr, &made),
      VOREL_OK)
      << vorel_last_error();
  vorel_set* set = nullptr;
  ASSERT_EQ(vorel_open(made, &set), VOREL_OK) << vorel_last_error();
  vorel_free(made);
  ASSERT_EQ(vorel_count(set), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    size_t index = 99;
    ASSERT_EQ(vorel_find(set, names[k], &index), VOREL_OK) << names[k];
    EXPECT_EQ(index, k);
    vorel_picture_info info{};
    ASSERT_EQ(vorel_picture(set, index, &info), VOREL_OK);
    EXPECT_EQ(info.has_alpha, 1) << names[k];
    // RGBA carries the alpha; RGB is the colour channels alone.
    for (const vorel_format format : {VOREL_RGBA, VOREL_RGB}) {
      const size_t channels = format == VOREL_RGBA ? 4 : 3;
      vorel_image image{};
      ASSERT_EQ(vorel_decode_alloc(set, index, format, &image), VOREL_OK) << vorel_last_error();
      // Colours are compared whatever the alpha is, so those under fully clear pixels must come
      // back unchanged too.
      EXPECT_TRUE(SameAs(expected[k], image.pixels, image.stride, channels)) << names[k];
      vorel_image_free(&image);
    }
  }
  vorel_close(set);
}

}  // namespace
}  // namespace vorel
