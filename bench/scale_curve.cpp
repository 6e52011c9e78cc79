/*
 * Measures how time, memory and bytes change with the size of a picture set. RunScaleCurve walks
 * the sets, and CurveSet makes sure the pictures exist, spawns the commands one after another and
 * appends a row for each to one shared vector. Encodes are checked against the first encode's run
 * folder, decodes against the input pictures. The closing ratios and verdicts find rows by their
 * label and command text, so those strings have to agree between CurveSet and RunScaleCurve.
 */
#include "bench/scale_curve.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/child_run.h"
#include "bench/compact_table.h"
#include "bench/folder_files.h"
#include "bench/set_generator.h"
#include "common/file_system.h"
#include "common/parallel_work.h"
#include "common/text.h"
#include "raster/file_collect.h"
#include "raster/picture_file.h"

namespace vorel::bench {
namespace {

namespace fs = std::filesystem;

// 1024 pictures of independent noise: nothing shared, so the encoder
// compares them whole.
void WriteNoiseSet(const std::string& folder, int32_t count, int32_t w, int32_t h) {
  ForceDirectories(folder);
  TWorkers workers(ThreadCount({}));
  workers.Execute([&] {
    tbb::parallel_for(0, count, [&](int32_t i) {
      // Each picture has its own generator seeded from its index, so the pixels do not depend on
      // which thread draws them and a regenerated set is identical.
      std::mt19937 rng(static_cast<uint32_t>(i) + 1);
      TBitmap picture;
      picture.SetSize(w, h);
      for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (size_t x = 0; x < picture.Stride(); ++x) row[x] = static_cast<uint8_t>(rng());
      }
      char name[32];
      // The width is a minimum: 7 gives cg07.png and 1023 gives cg1023.png. The ffmpeg command in
      // CurveSet reads the same pattern.
      std::snprintf(name, sizeof name, "/cg%02d.png", static_cast<int>(i));
      SavePicture(picture, folder + name, kPicPng);
    });
  });
}

struct TSet {
  std::string label;
  bool noise = false;
  TSetShape shape;  // for the generated sets; noise uses its size
  int32_t count = 0;
};

// The label carries the picture count, so 1024 pictures become scale1024, a name RunScaleCurve
// looks up. The largest limit applies to the generated sets only, not to the noise set.
std::vector<TSet> Sets(const TScaleOptions& o) {
  std::vector<TSet> sets;
  for (int32_t slots : {4, 5, 6}) {
    const TSetShape shape{960, 612, slots, 4, 3};
    const int32_t count = PictureCount(shape);
    if (count > o.largest) continue;
    sets.push_back({"scale" + std::to_string(count), false, shape, count});
  }
  if (o.noise) sets.push_back({"noise1024", true, {960, 612, 0, 0, 0}, 1024});
  return sets;
}

// Reuses a set from an earlier run when the number of files matches; their contents are not looked
// at. A missing folder counts as 0 files, and a set cut short at 700 of 1024 is removed and
// generated anew.
std::string EnsureSet(const TScaleOptions& o, const TSet& set) {
  const std::string in = fs::absolute(o.work).string() + "/" + set.label + "/pictures";
  std::error_code ec;
  size_t have = 0;
  for (const auto& e : fs::directory_iterator(in, ec)) have += e.is_regular_file(ec) ? 1 : 0;
  if (have != static_cast<size_t>(set.count)) {
    std::fprintf(stderr, "generating %s ...\n", in.c_str());
    fs::remove_all(in);
    if (set.noise) {
      WriteNoiseSet(in, set.count, set.shape.Width, set.shape.Height);
    } else {
      WriteSet(set.shape, in);
    }
  }
  return in;
}

// One command on one set. bytes stays 0 when the command failed, and same stays empty when nothing
// was compared.
struct TCurveRow {
  std::string set;
  std::string command;
  TRun run;
  uint64_t bytes = 0;
  std::string same;  // what the output was checked against
};

void PrintCurve(const std::vector<TCurveRow>& rows) {
  std::printf("\n%-11s %-56s %8s %8s %9s %12s  %s\n", "set", "command", "wall s", "CPU s",
              "peak MiB", "bytes", "output");
  for (const TCurveRow& r : rows) {
    std::string state = r.same;
    // A timeout or failure replaces the comparison text. TRun has ok false in both cases, so the
    // timeout has to be told apart from other failures.
    if (r.run.timed_out) state = "timed out";
    if (!r.run.ok && !r.run.timed_out) state = "FAILED";
    std::printf("%-11s %-56s %8.2f %8.2f %9.1f %12llu  %s\n", r.set.c_str(), r.command.c_str(),
                r.run.wall, r.run.cpu, static_cast<double>(r.run.peak_kib) / 1024.0,
                static_cast<unsigned long long>(r.bytes), state.c_str());
  }
  // The next set forks again, and text still buffered here would be written a second time by the
  // child.
  std::fflush(stdout);
}

// The path of the result is taken from the first line the command printed. Without a newline, find
// gives npos and the whole text is kept.
std::string RunFolderIn(const TRun& m) { return m.out.substr(0, m.out.find('\n')); }

// The rows of one set: vorel encode on every core and on two, the
// straightforward reference and an older vorel where given, x264rgb.
void CurveSet(const TScaleOptions& o, const TSet& set, std::vector<TCurveRow>& rows) {
  const std::string in = EnsureSet(o, set);
  const std::string root = fs::absolute(o.work).string() + "/" + set.label;
  const std::string outs = root + "/out";
  // Starts from an empty output folder, so files of an earlier run are neither counted nor
  // compared.
  fs::remove_all(outs);
  ForceDirectories(outs);
  int step = 0;
  // Spawns a command, records it and returns its row for the caller to complete. The reference
  // points into rows and the next push_back may move them, so it must not be used after another
  // run.
  const auto run = [&](const std::string& command, std::vector<std::string> argv,
                       double timeout) -> TCurveRow& {
    std::fprintf(stderr, "[%s] %s ...\n", set.label.c_str(), command.c_str());
    TCurveRow row{set.label, command,
                  Spawn(argv, outs + "/" + std::to_string(step++) + ".log", timeout), 0, ""};
    rows.push_back(row);
    return rows.back();
  };
  const auto encode_with = [&](const std::string& command, const std::string& program,
                               const std::string& progress, std::vector<std::string> extra,
                               double timeout) -> TCurveRow& {
    // The folder takes the current step and run then increments it, so folder 3 belongs to 3.log
    // and 3.log.out.
    const std::string out = outs + "/" + std::to_string(step);
    ForceDirectories(out);
    std::vector<std::string> argv{program, "encode", "--progress", progress, "-q", "-o", out};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(in);
    TCurveRow& row = run(command, argv, timeout);
    if (row.run.ok) row.bytes = PathBytes(RunFolderIn(row.run));
    return row;
  };
  const auto encode = [&](const std::string& command, const std::string& program,
                          std::vector<std::string> extra, double timeout) -> TCurveRow& {
    return encode_with(command, program, "none", std::move(extra), timeout);
  };

  // Copied rather than bound by reference, since later runs grow rows and this row is used again
  // for the forest decode. It runs without a time limit, and check compares the later encodes with
  // its folder.
  const TCurveRow fast = encode("vorel encode", o.vorel, {}, 0);
  const std::string fast_run = fast.run.ok ? RunFolderIn(fast.run) : "";
  // Compares nothing when either encode failed, which leaves same empty.
  const auto check = [&](TCurveRow& row) {
    if (!row.run.ok || fast_run.empty()) return;
    row.same = SameFolders(RunFolderIn(row.run), fast_run) ? "= vorel encode" : "DIFFERS";
  };
  check(encode("vorel encode --threads 2", o.vorel, {"--threads", "2"}, o.timeout));
  if (!o.baseline.empty()) {
    check(encode("older vorel encode (--baseline)", o.baseline, {}, o.timeout));
  }
  // The reference is left out of sets above its own limit. Its output folder has a fixed name,
  // while its log still takes the next step number.
  if (!o.skip_reference && set.count <= o.reference_largest) {
    const std::string out = outs + "/reference";
    ForceDirectories(out);
    TCurveRow& row =
        run("reference encode (straightforward)", {o.self, "encode-reference", in, out}, o.timeout);
    if (row.run.ok) row.bytes = PathBytes(RunFolderIn(row.run));
    check(row);
  }
  // The noise test matters when counts coincide: a progress_set of 1024 picks scale1024 but not
  // noise1024.
  if (!set.noise && set.count == o.progress_set) {
    // What progress costs, in the terminal and in the window: each pair of
    // runs side by side, without and with it.
    check(encode("vorel encode (again)", o.vorel, {}, o.timeout));
    check(encode_with("vorel encode --progress raw", o.vorel, "raw", {}, o.timeout));
    check(encode_with("vorel encode --progress bar", o.vorel, "bar", {}, o.timeout));
    if (!o.window.empty()) {
      for (const bool label : {false, true}) {
        const std::string out = outs + "/" + std::to_string(step);
        ForceDirectories(out);
        std::vector<std::string> argv{o.window};
        if (!label) argv.push_back("--no-progress");
        argv.push_back(out);
        argv.push_back(in);
        TCurveRow& row = run(label ? "window encode, progress label" : "window encode, no progress",
                             argv, o.timeout);
        if (row.run.ok) row.bytes = PathBytes(RunFolderIn(row.run));
        check(row);
      }
    }
  }
  // The forest and the shared layout side by side, each decoded again and
  // compared with the inputs.
  std::vector<std::string> inputs;
  {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(in, ec)) inputs.push_back(e.path().string());
    // Sorted so that the pictures are compared, and the first difference reported, in the same
    // order on each run.
    std::sort(inputs.begin(), inputs.end());
  }
  // Decodes an encode's result and compares the pixels. encoded must not refer to an element of
  // rows, because run appends to that vector; both callers pass copies.
  const auto decoded_check = [&](const std::string& what, const TCurveRow& encoded) {
    if (!encoded.run.ok) return;
    const std::string source = RunFolderIn(encoded.run);
    // An archive is handed to the decoder itself, whereas a run folder is addressed through the
    // _.vrldef file inside it.
    const bool archive = source.ends_with(".vorel");
    const std::string out = outs + "/" + std::to_string(step);
    ForceDirectories(out);
    TCurveRow& row = run("vorel decode (" + what + ")",
                         {o.vorel, "decode", "--progress", "none", "-q", "-o", out,
                          archive ? source : source + "/_.vrldef"},
                         o.timeout);
    if (!row.run.ok) return;
    const std::string folder = RunFolderIn(row.run);
    row.bytes = PathBytes(folder);
    row.same = SamePixelsAsInputs(folder, inputs) ? "= inputs" : "DIFFERS";
    // Decoded pictures are deleted once measured and compared, so they do not pile up over the
    // four decodes of a set.
    fs::remove_all(folder);
  };
  decoded_check("forest", fast);
  // These options change what is stored, so the results are checked through a decode instead of
  // byte for byte against the first encode. The two jxl archive entries supply the rows for the
  // verdicts in RunScaleCurve.
  for (const auto& [name, extra] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"--shared-parts", {"--shared-parts"}},
           {"--part-type jxl --archive", {"--part-type", "jxl", "--archive"}},
           {"--shared-parts --part-type jxl --archive",
            {"--shared-parts", "--part-type", "jxl", "--archive"}}}) {
    const TCurveRow encoded = encode("vorel encode " + name, o.vorel, extra, o.timeout);
    decoded_check(name, encoded);
  }
  // With libx264rgb, -qp 0 is lossless, which makes the size comparable. The video is not decoded
  // here, so same stays empty.
  if (!o.skip_peers && set.count >= o.x264_smallest) {
    const std::string mkv = outs + "/set.mkv";
    TCurveRow& row =
        run("ffmpeg -c:v libx264rgb -qp 0 -preset veryslow",
            {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-framerate", "1", "-i",
             in + "/cg%02d.png", "-c:v", "libx264rgb", "-qp", "0", "-preset", "veryslow", mkv},
            o.timeout);
    std::error_code ec;
    if (row.run.ok) row.bytes = fs::file_size(mkv, ec);
  }
  // Prints the rows of all sets so far, so results are visible before the larger sets finish.
  PrintCurve(rows);
}

}  // namespace

int RunScaleCurve(const TScaleOptions& options) {
  std::vector<TCurveRow> rows;
  for (const TSet& set : Sets(options)) CurveSet(options, set, rows);
  std::printf("\n== scale curve: pictures of 960 x 612, %u cores\n",
              std::thread::hardware_concurrency());
  PrintCurve(rows);
  std::printf(
      "output: the run folder compared byte for byte with that of `vorel encode` on every "
      "core; for a decode, every decoded picture compared with its input.\n");
  // Progress cost as ratios of runs made one after the other.
  const auto wall = [&](const std::string& command) -> double {
    for (const TCurveRow& r : rows) {
      if (r.command == command && r.run.ok) return r.run.wall;
    }
    return 0;
  };
  const auto ratio = [&](const char* what, const std::string& with, const std::string& without) {
    if (wall(with) > 0 && wall(without) > 0) {
      std::printf("progress cost, %s: %.3f x the wall time without\n", what,
                  wall(with) / wall(without));
    }
  };
  ratio("--progress raw", "vorel encode --progress raw", "vorel encode (again)");
  ratio("--progress bar", "vorel encode --progress bar", "vorel encode (again)");
  ratio("window label", "window encode, progress label", "window encode, no progress");
  // The shared layout's targets: bytes that follow the distinct content,
  // not the count, an encode at most 1.5x the forest's in time and under
  // 1 GB, a decode no slower.
  const auto find = [&](const std::string& set, const std::string& command) -> const TCurveRow* {
    for (const TCurveRow& r : rows) {
      if (r.set == set && r.command == command && r.run.ok) return &r;
    }
    return nullptr;
  };
  const auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
  const std::string shared_jxl = "vorel encode --shared-parts --part-type jxl --archive";
  const std::string forest_jxl = "vorel encode --part-type jxl --archive";
  if (const TCurveRow* s = find("scale1024", shared_jxl)) {
    if (const TCurveRow* x = find("scale1024", "ffmpeg -c:v libx264rgb -qp 0 -preset veryslow")) {
      const double r = static_cast<double>(s->bytes) / static_cast<double>(x->bytes);
      std::printf("scale1024 %s: %.3f of x264rgb's bytes (at most 0.25: %s)\n", shared_jxl.c_str(),
                  r, verdict(r <= 0.25));
    }
    // Four times the pictures would give a ratio near 4 if bytes followed the count; the limit of
    // 1.5 asks for much slower growth.
    if (const TCurveRow* s4 = find("scale4096", shared_jxl)) {
      const double r = static_cast<double>(s4->bytes) / static_cast<double>(s->bytes);
      std::printf("scale4096 against scale1024, %s: %.3f of the bytes (at most 1.5: %s)\n",
                  shared_jxl.c_str(), r, verdict(r <= 1.5));
    }
  }
  for (const std::string set : {"scale256", "scale1024", "scale4096", "noise1024"}) {
    const TCurveRow* s = find(set, shared_jxl);
    const TCurveRow* f = find(set, forest_jxl);
    if (s == nullptr || f == nullptr) continue;
    // Verdicts use the unrounded values: a time ratio of 1.504 prints as 1.50x but is NOT MET. A
    // peak of 900000 KiB is about 879 MiB and meets the memory target.
    const double time = s->run.wall / f->run.wall;
    const double mib = static_cast<double>(s->run.peak_kib) / 1024.0;
    const double bytes = static_cast<double>(s->bytes) / static_cast<double>(f->bytes);
    std::printf(
        "%s --shared-parts against the forest (jxl, archive): %.3f of the bytes (at most "
        "1.01: %s), encode %.2fx the wall time (at most 1.5: %s), %.0f MiB (under 1024: "
        "%s)",
        set.c_str(), bytes, verdict(bytes <= 1.01), time, verdict(time <= 1.5), mib,
        verdict(mib < 1024));
    const TCurveRow* sd = find(set, "vorel decode (--shared-parts --part-type jxl --archive)");
    const TCurveRow* fd = find(set, "vorel decode (--part-type jxl --archive)");
    // Continues the line begun above when both decodes succeeded; the newline follows in either
    // case.
    if (sd != nullptr && fd != nullptr) {
      const double decode = sd->run.wall / fd->run.wall;
      std::printf(", decode %.2fx the forest's (at most 1: %s)", decode, verdict(decode <= 1.0));
    }
    std::printf("\n");
  }
  // Only an output that differs makes the result 1. Failed runs and missed targets show in the
  // printed text alone.
  for (const TCurveRow& r : rows) {
    if (r.same == "DIFFERS") return 1;
  }
  return 0;
}

}  // namespace vorel::bench
