/*
 * Times how long it takes to get one picture out of an archive, by the command line, the C API
 * and, when a path is given, Python. SinglePictureBench prepares or reuses the pictures and two
 * archives, one with JPEG XL parts and one with PNG parts, and picks the picture with the most
 * parts on its route. Each round then runs every row once as a child process, and the table gives
 * medians and ratios to the bmp row of the same archive. The order of the rows matters, as the
 * base rows are found by position.
 */
#include "bench/single_picture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/child_run.h"
#include "bench/set_generator.h"
#include "common/file_system.h"
#include "decoder/set_reader.h"
#include "vorel/vorel.h"

namespace vorel::bench {
namespace {

namespace fs = std::filesystem;

// Takes a copy to sort, because the caller's values must stay in round order for the ratios. 1, 2,
// 4, 9 gives 3; an empty list, as after a failure in the first round, gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The archive of the large set with part_type parts, encoded once.
std::string EnsureArchive(const TSingleOptions& o, const std::string& root,
                          const std::string& part_type) {
  const std::string pictures = root + "/pictures";
  const std::string outs = root + "/single-archive" + (part_type == "jxl" ? "" : "-" + part_type);
  std::vector<std::string> inputs;
  if (fs::is_directory(pictures)) {
    for (const auto& e : fs::directory_iterator(pictures)) inputs.push_back(e.path().string());
  }
  // Only the number of files is checked, 64 for this set. A partial set is made anew, but after a
  // change to the generator the folder has to be deleted by hand.
  if (inputs.size() != static_cast<size_t>(PictureCount(kLargeSet))) {
    std::fprintf(stderr, "generating %s ...\n", pictures.c_str());
    fs::remove_all(pictures);
    WriteSet(kLargeSet, pictures, 4);
  }
  if (fs::is_directory(outs)) {
    for (const auto& e : fs::directory_iterator(outs)) {
      // Any archive found is reused, even if o.vorel has changed since; delete the folder to
      // encode again.
      if (e.path().extension() == ".vorel") return e.path().string();
    }
  }
  ForceDirectories(outs);
  std::fprintf(stderr, "encoding the archive ...\n");
  const TRun r = Spawn({o.vorel, "encode", "--part-type", part_type, "--archive", "--threads", "4",
                        "--progress", "none", "-q", "-o", outs, pictures},
                       root + "/single-encode.log", 0);
  if (!r.ok) throw std::runtime_error("the encode failed; see " + root + "/single-encode.log");
  // The encode's first output line is taken as the archive's path; without a newline the whole
  // output is.
  return r.out.substr(0, r.out.find('\n'));
}

// Entry r of wall and cpu belongs to round r, which lets two rows be compared round by round.
struct TRow {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> wall, cpu, inside;  // inside: the Python child's own time
};

}  // namespace

int CapiDecode(const std::string& set_path, const std::string& name) {
  vorel_set* set = nullptr;
  if (vorel_open(set_path.c_str(), &set) != VOREL_OK) {
    std::fprintf(stderr, "%s\n", vorel_last_error());
    return 1;
  }
  size_t index = 0;
  // Zeroed because it is printed and freed even when the find fails; the size then reads 0x0.
  vorel_image image{};
  // The && keeps the decode from running with an index that was not found.
  const bool ok = vorel_find(set, name.c_str(), &index) == VOREL_OK &&
                  vorel_decode_alloc(set, index, VOREL_RGB, &image) == VOREL_OK;
  if (!ok) std::fprintf(stderr, "%s\n", vorel_last_error());
  std::printf("%ux%u\n", image.width, image.height);
  vorel_image_free(&image);
  vorel_close(set);
  return ok ? 0 : 1;
}

int SinglePictureBench(const TSingleOptions& o) {
  try {
    const std::string root = fs::absolute(o.work).string() + "/set64";
    ForceDirectories(root);
    const std::string archive = EnsureArchive(o, root, "jxl");
    // The same set with PNG parts, for what the JPEG XL hub's decoding costs.
    const std::string png_archive = EnsureArchive(o, root, "png");
    // The picture with the longest route: the most parts to read.
    const std::unique_ptr<TSetReader> set = TSetReader::Open(archive);
    // On a tie the lowest index wins. The choice is made on the JPEG XL archive, and the PNG rows
    // use the same name.
    int32_t chosen = 0;
    for (int32_t i = 1; i < set->Count(); ++i) {
      if (set->RouteParts(i).size() > set->RouteParts(chosen).size()) chosen = i;
    }
    const std::string name = set->Name(chosen);
    const std::string logs = root + "/single-logs";
    fs::remove_all(logs);
    ForceDirectories(logs);
    const std::string decoded = root + "/single-decoded";

    // Row 1 and the last row but one must stay the bmp rows, as the ratios divide by them. The
    // Python row goes in at 4, between the two groups, and so moves neither out of place.
    std::vector<TRow> rows = {
        {"vorel cat (PNG to a pipe)", {o.vorel, "cat", archive, name}, {}, {}, {}},
        {"vorel cat --type bmp", {o.vorel, "cat", "--type", "bmp", archive, name}, {}, {}, {}},
        {"vorel decode --only (PNG file)",
         {o.vorel, "decode", "--progress", "none", "-q", "--only", name, "-o", decoded, archive},
         {},
         {},
         {}},
        {"C API vorel_decode_alloc (RGB)", {o.self, "capi", archive, name}, {}, {}, {}},
        {"PNG parts: vorel cat (PNG to a pipe)", {o.vorel, "cat", png_archive, name}, {}, {}, {}},
        {"PNG parts: vorel cat --type bmp",
         {o.vorel, "cat", "--type", "bmp", png_archive, name},
         {},
         {},
         {}},
        {"PNG parts: C API vorel_decode_alloc", {o.self, "capi", png_archive, name}, {}, {}, {}},
    };
    if (!o.python_path.empty()) {
      // The clock starts after the import, so the printed seconds leave out starting Python and
      // loading the module; wall and cpu include both.
      const std::string script =
          "import sys, time\nsys.path.insert(0, sys.argv[1])\nimport vorel\nt = "
          "time.perf_counter()\n"
          "s = vorel.open(sys.argv[2])\na = s[sys.argv[3]]\n"
          "print('%.4f' % (time.perf_counter() - t))\n";
      // Before the PNG-parts rows, after the JPEG XL ones.
      rows.insert(rows.begin() + 4,
                  TRow{"Python vorel.open + s[name] (RGB)",
                       {"/usr/bin/python3", "-c", script, o.python_path, archive, name},
                       {},
                       {},
                       {}});
    }
    bool ok = true;
    // Rounds go through all the rows in turn, so a slow spell of the machine falls on neighbouring
    // rows rather than on one row's whole sample.
    for (int round = 0; round < o.rounds && ok; ++round) {
      for (TRow& row : rows) {
        // Done before every row, though only decode --only writes here, so that each run starts
        // from the same state.
        fs::remove_all(decoded);
        ForceDirectories(decoded);
        const TRun r = Spawn(row.argv, logs + "/" + std::to_string(round) + ".log", 600);
        if (!r.ok) {
          std::fprintf(stderr, "%s failed; see %s\n", row.name.c_str(), logs.c_str());
          ok = false;
          // The failed run is not recorded, so earlier rows may hold one entry more than later
          // ones; the table is still printed from what was measured.
          break;
        }
        row.wall.push_back(r.wall);
        row.cpu.push_back(r.cpu);
        if (row.argv.front() == "/usr/bin/python3") row.inside.push_back(std::stod(r.out));
      }
    }
    std::printf(
        "\nsingle: one picture (%s, %zu of %d parts on its route) from the archive of "
        "the large set with JPEG XL parts, then with PNG parts; medians of %d rounds, the "
        "ratios to cat --type bmp of the same archive taken round by round\n",
        name.c_str(), set->RouteParts(chosen).size(), set->Info().DivPics.Count(), o.rounds);
    std::printf("%-40s %9s %9s %10s %10s\n", "", "wall s", "CPU s", "wall x", "CPU x");
    for (const TRow& row : rows) {
      // The cat --type bmp row of the same archive, run in the same rounds.
      const TRow& base = row.name.starts_with("PNG parts") ? rows[rows.size() - 2] : rows[1];
      std::vector<double> wall_ratio, cpu_ratio;
      // Stops at the shorter list. Walls of 0.30 and 0.50 over a base of 0.20 and 0.25 give 1.5
      // and 2.0, median 1.75; the base row itself shows 1.000.
      for (size_t r = 0; r < row.wall.size() && r < base.wall.size(); ++r) {
        wall_ratio.push_back(row.wall[r] / base.wall[r]);
        cpu_ratio.push_back(row.cpu[r] / base.cpu[r]);
      }
      std::printf("%-40s %9.3f %9.3f %10.3f %10.3f\n", row.name.c_str(), Median(row.wall),
                  Median(row.cpu), Median(wall_ratio), Median(cpu_ratio));
      if (!row.inside.empty()) {
        std::printf("%-40s %9.3f %9s\n", "  of which open + s[name] in Python", Median(row.inside),
                    "");
      }
    }
    // The targets are only printed for the reader; the exit code depends on whether the runs
    // succeeded, not on their times.
    std::printf(
        "targets: vorel cat <= 0.3 s wall; s[name] <= 0.3 s; C API <= 1.05 x the "
        "command's decode (cat --type bmp)\n");
    std::fflush(stdout);
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    // A failed encode, a file system error or Python output that is not a number ends up here.
    std::fprintf(stderr, "vorel_bench single: %s\n", e.what());
    return 1;
  }
}

}  // namespace vorel::bench
