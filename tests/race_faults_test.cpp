// A run folder swapped for a link while the run writes into it. Whoever can
// write in the output folder can exchange the fresh run folder with a link to
// another folder (renameat2 RENAME_EXCHANGE), over and over, while an encode
// or a decode runs. Every file the run writes must still land in the folder
// it made: nothing may ever appear in the folder the link points to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "commands/encode_command.h"
#include "common/error.h"
#include "common/file_system.h"
#include "decoder/decoder.h"
#include "raster/picture_file.h"
#include "tests/fault_env.h"

namespace vorel {
namespace {

using testing::ListDir;
using testing::Noise;
using testing::TempDir;

// Waits for the run folder to appear in output_folder, then keeps exchanging
// it with a link named "swap" that points to target, until stopped.
class Racer {
 public:
  Racer(const std::string& output_folder, const std::string& target)
      : output_folder_(output_folder), link_(output_folder + "/swap") {
    EXPECT_EQ(::symlink(target.c_str(), link_.c_str()), 0);
    thread_ = std::thread([this] { Run(); });
  }
  ~Racer() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int64_t Swaps() const { return swaps_.load(); }

 private:
  void Run() {
    std::string run;
    while (!stop_ && run.empty()) {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(output_folder_, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("Vorel", 0) == 0) run = e.path().string();
      }
    }
    while (!stop_) {
      if (::renameat2(AT_FDCWD, run.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0) {
        ++swaps_;
      }
    }
  }

  const std::string output_folder_;
  const std::string link_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> swaps_{0};
  std::thread thread_;
};

std::vector<std::string> NoisePictures(const TempDir& dir, int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    TBitmap b = Noise(24, 24, static_cast<uint32_t>(i / 4));  // groups of four alike
    if (i % 4 != 0) b.ScanLine(i % 24)[i % 4] ^= 0xFF;
    const std::string path = dir / ("p" + std::to_string(i) + ".png");
    SavePicture(b, path, kPicPng);
    paths.push_back(path);
  }
  return paths;
}

TEST(SwappedRunFolderTest, NothingLandsOutsideTheRunFolder) {
  TempDir in, set, outside;
  const std::vector<std::string> inputs = NoisePictures(in, 200);
  std::string definition;
  {
    // A clean encode to decode from.
    TEncodeSettings settings;
    settings.Inputs = inputs;
    settings.OutputFolder = set.path();
    settings.Match = TSimFuncInfo{0, 0};
    settings.Save.PicType = kPicPng;
    definition = RunEncode(settings).RunFolder + "/_.vrldef";
  }
  int64_t swaps = 0;
  for (int round = 0; round < 3; ++round) {
    {
      TempDir out;
      TEncodeSettings settings;
      settings.Inputs = inputs;
      settings.OutputFolder = out.path();
      settings.Match = TSimFuncInfo{0, 0};
      settings.Save.PicType = kPicPng;
      Racer racer(out.path(), outside.path());
      try {
        RunEncode(settings);
      } catch (const VorelError&) {
        // Only a swap in the moment after mkdir may make the run fail.
      }
      racer.Stop();
      swaps += racer.Swaps();
      EXPECT_TRUE(ListDir(outside.path()).empty()) << "encode, round " << round;
    }
    {
      TempDir out;
      TDecodeSettings settings;
      settings.DefinitionPath = definition;
      settings.OutputFolder = out.path();
      Racer racer(out.path(), outside.path());
      try {
        DecodeDefinition(settings);
      } catch (const VorelError&) {
      }
      racer.Stop();
      swaps += racer.Swaps();
      EXPECT_TRUE(ListDir(outside.path()).empty()) << "decode, round " << round;
    }
  }
  // The race did take place.
  EXPECT_GT(swaps, 0);
}

}  // namespace
}  // namespace vorel
