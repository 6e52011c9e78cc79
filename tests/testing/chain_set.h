// A small set whose forest has deep routes: each picture is the one before
// with one more patch painted, so the encoder links them into a chain and
// the last picture's route passes through every step.
#ifndef VOREL_TESTS_TESTING_CHAIN_SET_H_
#define VOREL_TESTS_TESTING_CHAIN_SET_H_

#include <filesystem>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "raster/picture_file.h"
#include "tests/testing/picture_helpers.h"

namespace vorel::testing {

// Writes count pictures folder/chara/cg0.png, cg1.png, ... of 48 x 32 and
// returns their paths in order; the set's recorded names are
// "chara\cg0.png" and so on. A second size group (two pictures of 20 x 20,
// "chara\icon0.png" and "chara\icon1.png") is added when icons is set.
inline std::vector<std::string> WriteChainPictures(const std::string& folder, int count,
                                                   bool icons = false) {
  const std::string chara = folder + "/chara";
  std::filesystem::create_directories(chara);
  std::vector<std::string> paths;
  TBitmap picture = RandomPicture(48, 32, 7u, 16, 255);
  for (int k = 0; k < count; ++k) {
    if (k > 0) {
      // A 4 x 3 patch of its own colour, moving right along the picture.
      for (int32_t y = 10; y < 13; ++y) {
        for (int32_t x = 4 * k; x < 4 * k + 4; ++x) {
          uint8_t* p = picture.ScanLine(y) + 3 * x;
          p[0] = static_cast<uint8_t>(40 * k);
          p[1] = 3;
          p[2] = static_cast<uint8_t>(255 - 20 * k);
        }
      }
    }
    paths.push_back(chara + "/cg" + std::to_string(k) + ".png");
    SavePicture(picture, paths.back(), kPicPng);
  }
  if (icons) {
    TBitmap icon = RandomPicture(20, 20, 9u, 16, 255);
    for (int k = 0; k < 2; ++k) {
      icon.ScanLine(5)[3 * k] ^= 0x80;
      paths.push_back(chara + "/icon" + std::to_string(k) + ".png");
      SavePicture(icon, paths.back(), kPicPng);
    }
  }
  return paths;
}

}  // namespace vorel::testing

#endif  // VOREL_TESTS_TESTING_CHAIN_SET_H_
