// vorel_bench: makes the benchmark's picture sets and times `vorel encode`
// and `vorel decode` with their default settings against the
// straightforward strategy, the floor (decoding every input once and
// writing the run folder's files) and general-purpose tools, in one table;
// then, in a second table, the bytes and times of every part type against
// those tools, each output decoded again and compared with the inputs.
//
//   vorel_bench run [--work DIR] [--threads-list 2,4] [--skip-peers] ...
//   vorel_bench archive [--work DIR] [--pairs N]
//   vorel_bench hostile [--work DIR]
//   vorel_bench single [--work DIR] [--rounds N]
//   vorel_bench generate --out DIR
//
// Every measured command runs as a child process: wall time from here, CPU
// time and peak memory from the child's resource usage. The floor is timed
// the same way, less loading the parts it writes and freeing them.
#include <sys/resource.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/child_run.h"
#include "bench/compact_table.h"
#include "bench/folder_files.h"
#include "bench/scale_curve.h"
#include "bench/set_generator.h"
#include "bench/single_picture.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/parallel_work.h"
#include "common/run_folder.h"
#include "common/text.h"
#include "common/zip_archive.h"
#include "decoder/set_archive.h"
#include "encoder/archive_output.h"
#include "encoder/encode_pictures.h"
#include "encoder/picture_cache.h"
#include "raster/encoded_picture.h"
#include "raster/file_collect.h"
#include "raster/jxl_file.h"
#include "raster/picture_file.h"
#include "tests/reference/reference.h"

namespace vorel::bench {
namespace {

namespace fs = std::filesystem;

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::vector<std::string> PicturesIn(const std::string& folder) {
  std::vector<std::string> found, out;
  CollectFiles(folder, found, false);
  for (const std::string& f : found) {
    if (IsPictureFile(f)) out.push_back(f);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// ------------------------------------------------------ internal commands

int EncodeReference(const std::string& in, const std::string& out_root) {
  TEncodeSettings defaults;
  defaults.Save.PicType = kPicPng;
  const std::string run = CreateUniqueFolder(out_root, RunFolderName("Vorel"));
  if (!reference::EncodePictures(PicturesIn(in), run, defaults.Match, defaults.CutOff,
                                 {defaults.Save.PicType})) {
    return 1;
  }
  std::printf("%s\n", run.c_str());
  return 0;
}

int DecodeReference(const std::string& definition, const std::string& out_root) {
  reference::TDecodeRequest request;
  request.DefinitionPath = definition;
  request.OutputFolder = out_root;
  const reference::TDecodeCounts result = reference::DecodeDefinition(request);
  std::printf("%s\n", result.RunFolder.c_str());
  return result.SavedPictures > 0 ? 0 : 1;
}

// Decodes every input once and then writes the files of run (its part
// pictures, encoded again, and its definition) into out: what any encoder
// of this format has to do at least, each half spread over every core. The
// parts are loaded before the clock starts. With overlap both halves run at
// once. Prints the wall and CPU seconds of the work, then those of loading
// the parts and of freeing them: the bench times the floor as it times an
// encode, the whole process, less those two (FloorRuns).
int Floor(const std::string& in, const std::string& run, const std::string& out, int threads,
          bool overlap) {
  rusage load_start{};
  getrusage(RUSAGE_SELF, &load_start);
  const auto load_clock = std::chrono::steady_clock::now();
  struct Part {
    std::string name;
    uint8_t type;
    TBitmap picture;
  };
  std::vector<Part> parts;
  std::vector<uint8_t> definition;
  for (const auto& e : fs::directory_iterator(run)) {
    const std::string name = e.path().filename().string();
    if (name == "_.vrldef") {
      definition = ReadFileBytes(e.path().string());
      continue;
    }
    Part part;
    part.name = name;
    part.type = AsciiLower(e.path().extension().string()) == ".bmp" ? kPicBmp : kPicPng;
    LoadPicture(part.picture, e.path().string());
    parts.push_back(std::move(part));
  }
  // The largest first, so that the longest encoding starts at once.
  std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
    return a.picture.Width() * static_cast<int64_t>(a.picture.Height()) >
           b.picture.Width() * static_cast<int64_t>(b.picture.Height());
  });
  const std::vector<std::string> inputs = PicturesIn(in);
  ForceDirectories(out);

  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  const double load_wall = std::chrono::duration<double>(start - load_clock).count();
  const auto cpu_between = [](const rusage& a, const rusage& b) {
    return Seconds(b.ru_utime) + Seconds(b.ru_stime) - Seconds(a.ru_utime) - Seconds(a.ru_stime);
  };
  TWorkers workers(ThreadCount({0, threads}));
  const auto write_parts = [&] {
    tbb::parallel_for(size_t{0}, parts.size(), [&](size_t i) {
      WriteEncodedPicture(EncodePicture(parts[i].picture, parts[i].type),
                          out + "/" + parts[i].name);
    });
  };
  const auto decode_inputs = [&] {
    tbb::parallel_for(size_t{0}, inputs.size(), [&](size_t i) {
      TBitmap picture;
      LoadPicture(picture, inputs[i]);
    });
  };
  workers.Execute([&] {
    if (overlap) {
      // Not a strategy an encoder can follow, since what it writes depends
      // on every input; a lower bound.
      tbb::task_group group;
      group.run(write_parts);
      group.run(decode_inputs);
      group.wait();
    } else {
      decode_inputs();
      write_parts();
    }
  });
  WriteFileBytes(out + "/_.vrldef", definition.data(), definition.size());
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  // The parts were loaded for the floor alone: freeing them is not its work.
  const auto free_clock = std::chrono::steady_clock::now();
  parts.clear();
  parts.shrink_to_fit();
  rusage freed{};
  getrusage(RUSAGE_SELF, &freed);
  const double free_wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - free_clock).count();
  std::printf("%.6f %.6f %.6f %.6f %.6f %.6f\n", wall, cpu_between(before, after), load_wall,
              cpu_between(load_start, before), free_wall, cpu_between(after, freed));
  return 0;
}

// ------------------------------------------------------------------ run

const char* const kFloor = "floor: decode inputs, then write run folder";
const char* const kFloorOverlapped = "floor, both at once (a lower bound)";
const char* const kX264 = "ffmpeg -c:v libx264rgb -qp 0 -preset veryslow";

struct TRow {
  std::string name;
  std::string group;  // "encode" or "decode": what the ratio compares with
  TRun run;
  uint64_t bytes = 0;
  std::string note;
};

struct TOptions {
  std::string work = "bench-work";
  std::string vorel;
  std::vector<int> threads_list{2, 4};
  bool skip_peers = false;
  bool skip_reference = false;
  bool small_only = false;
  double peer_timeout = 1800;
  int archive_pairs = 3;  // alternating run-folder and --archive runs, 0 for none
};

std::string Format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

void PrintTable(const std::string& title, const std::vector<TRow>& rows) {
  double encode_wall = 0, decode_wall = 0;
  for (const TRow& r : rows) {
    if (r.name == "vorel encode" && r.run.ok) encode_wall = r.run.wall;
    if (r.name == "vorel decode" && r.run.ok) decode_wall = r.run.wall;
  }
  std::printf("\n%s\n", title.c_str());
  std::printf("%-44s %9s %9s %9s %13s %9s  %s\n", "command", "wall s", "CPU s", "peak MiB",
              "output bytes", "wall x", "note");
  for (const TRow& r : rows) {
    const double base = r.group == "decode" ? decode_wall : encode_wall;
    const std::string ratio = r.run.ok && base > 0 ? Format("%.2f", r.run.wall / base) : "-";
    std::string note = r.note;
    if (r.run.timed_out)
      note = "timed out " + note;
    else if (!r.run.ok)
      note = "FAILED " + note;
    std::printf("%-44s %9.2f %9.2f %9.1f %13llu %9s  %s\n", r.name.c_str(), r.run.wall, r.run.cpu,
                static_cast<double>(r.run.peak_kib) / 1024.0,
                static_cast<unsigned long long>(r.bytes), ratio.c_str(), note.c_str());
  }
  std::printf(
      "wall x: wall time over that of `vorel encode` (decode rows: `vorel decode`), "
      "both with default settings.\n");
  std::fflush(stdout);
}

const TRow* Find(const std::vector<TRow>& rows, const std::string& name) {
  for (const TRow& r : rows) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

// The set's pictures in folder in, written unless they are all there.
void EnsureSet(const TSetShape& shape, const std::string& in) {
  if (PicturesIn(in).size() != static_cast<size_t>(PictureCount(shape))) {
    std::fprintf(stderr, "generating %s ...\n", in.c_str());
    fs::remove_all(in);
    WriteSet(shape, in);
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One set as an archive (encode --archive) against the run folder: pairs of
// runs, the run folder first and the archive right after, each pair
// encoding and then decoding; the medians of each. A slow moment of a
// shared machine falls on both of a pair alike, and the median drops it.
void ArchiveOverhead(const TOptions& o, const std::string& in, const std::string& outs,
                     const std::string& logs) {
  std::vector<double> encode_folder, encode_archive, decode_folder, decode_archive;
  std::vector<double> encode_folder_cpu, encode_archive_cpu, decode_folder_cpu, decode_archive_cpu;
  std::string last_run_folder, last_archive;
  uint64_t folder_bytes = 0, archive_bytes = 0;
  bool same_files = true, same_pictures = true, ok = true;
  int step = 0;
  const auto spawn = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), o.vorel);
    TRun r = Spawn(argv, logs + "/archive-" + std::to_string(step++) + ".log", 0);
    ok = ok && r.ok;
    return r;
  };
  for (int i = 0; i < o.archive_pairs && ok; ++i) {
    const std::string base = outs + "/archive-pair" + std::to_string(i);
    for (const char* d : {"/enc-folder", "/enc-archive", "/dec-folder", "/dec-archive"}) {
      ForceDirectories(base + d);
    }
    const TRun ef = spawn({"encode", "--progress", "none", "-q", "-o", base + "/enc-folder", in});
    const TRun ea =
        spawn({"encode", "--archive", "--progress", "none", "-q", "-o", base + "/enc-archive", in});
    if (!ok) break;
    const std::string run_folder = FirstLine(ef.out), archive = FirstLine(ea.out);
    const TRun df = spawn(
        {"decode", "--progress", "none", "-o", base + "/dec-folder", run_folder + "/_.vrldef"});
    const TRun da = spawn({"decode", "--progress", "none", "-o", base + "/dec-archive", archive});
    if (!ok) break;
    encode_folder_cpu.push_back(ef.cpu);
    encode_archive_cpu.push_back(ea.cpu);
    decode_folder_cpu.push_back(df.cpu);
    decode_archive_cpu.push_back(da.cpu);
    last_run_folder = run_folder;
    last_archive = archive;
    encode_folder.push_back(ef.wall);
    encode_archive.push_back(ea.wall);
    decode_folder.push_back(df.wall);
    decode_archive.push_back(da.wall);
    folder_bytes = PathBytes(run_folder);
    archive_bytes = PathBytes(archive);
    // The archive's members are the run folder's files: unpack it and compare.
    const std::string unpacked = base + "/unpacked";
    ForceDirectories(unpacked);
    const TRun u = Spawn({"unzip", "-q", archive, "-d", unpacked}, logs + "/unzip.log", 0);
    same_files = same_files && u.ok && SameFolders(unpacked, run_folder);
    same_pictures = same_pictures && SameFolders(FirstLine(df.out), FirstLine(da.out));
  }
  std::printf("\n%s: --archive against the run folder, median of %d alternating pairs\n",
              ok ? "archive" : "archive (FAILED)", o.archive_pairs);
  if (encode_folder.empty()) return;
  const auto line = [](const char* what, double folder, double archive, const char* unit) {
    std::printf("  %-12s run folder %12.3f %s, archive %12.3f %s: %+.2f%%\n", what, folder, unit,
                archive, unit, folder > 0 ? 100.0 * (archive - folder) / folder : 0.0);
  };
  line("bytes", static_cast<double>(folder_bytes), static_cast<double>(archive_bytes), "B");
  line("encode wall", Median(encode_folder), Median(encode_archive), "s");
  line("decode wall", Median(decode_folder), Median(decode_archive), "s");
  // The pairs one by one: how far the machine's noise reaches.
  std::vector<double> encode_ratio, decode_ratio;
  for (size_t i = 0; i < encode_folder.size(); ++i) {
    encode_ratio.push_back(100.0 * (encode_archive[i] - encode_folder[i]) / encode_folder[i]);
    decode_ratio.push_back(100.0 * (decode_archive[i] - decode_folder[i]) / decode_folder[i]);
  }
  const auto spread = [](const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("  %-12s per pair %+.2f%% to %+.2f%%, median %+.2f%%\n", what, v.front(), v.back(),
                Median(v));
  };
  spread("encode wall", encode_ratio);
  spread("decode wall", decode_ratio);
  line("encode CPU", Median(encode_folder_cpu), Median(encode_archive_cpu), "s");
  line("decode CPU", Median(decode_folder_cpu), Median(decode_archive_cpu), "s");

  // What the archive adds, timed in this process where a loaded machine
  // blurs it less: packing the run folder into an archive and checking it
  // (the encode's extra step), and opening the archive and reading every
  // member (what a decode does besides reading files).
  std::vector<double> pack, read;
  const std::string pack_dir = outs + "/archive-pack";
  for (int i = 0; i < 2 * o.archive_pairs + 1; ++i) {
    fs::remove_all(pack_dir);
    ForceDirectories(pack_dir);
    const TRunFolder run = TRunFolder::Open(last_run_folder);
    auto start = std::chrono::steady_clock::now();
    PackRunFolder(run, pack_dir, "Vorel_pack");
    pack.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    start = std::chrono::steady_clock::now();
    const TZipReader reader(last_archive);
    uint64_t bytes = 0;
    for (size_t m = 0; m < reader.Members().size(); ++m) {
      bytes += reader.Read(m, kMaxPartMemberBytes).size();
    }
    read.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (bytes == 0) std::printf("  (the archive read as empty)\n");
  }
  std::printf(
      "  pack and check %.3f s (%.2f%% of the run folder's encode wall), open and read\n"
      "  every member %.3f s (%.2f%% of its decode wall), medians of %d in this process\n",
      Median(pack), 100.0 * Median(pack) / Median(encode_folder), Median(read),
      100.0 * Median(read) / Median(decode_folder), 2 * o.archive_pairs + 1);
  std::printf("  archive members equal the run folder's files byte for byte: %s\n",
              same_files ? "yes" : "NO");
  std::printf("  pictures decoded from the archive equal those from the run folder: %s\n",
              same_pictures ? "yes" : "NO");
  std::fflush(stdout);
}

// vorel_bench archive: ArchiveOverhead alone, on the large set.
int ArchiveBench(const TOptions& o) {
  try {
    const std::string root = fs::absolute(o.work).string() + "/set64";
    EnsureSet(kLargeSet, root + "/pictures");
    const std::string outs = root + "/archive-out", logs = root + "/archive-logs";
    fs::remove_all(outs);
    fs::remove_all(logs);
    ForceDirectories(outs);
    ForceDirectories(logs);
    ArchiveOverhead(o, root + "/pictures", outs, logs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorel_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}

// The definition of `pictures` pictures over `records` part records that
// all name one file, part_name: picture k copies the crop x crop corner of
// record k * 7919 % records, so the look-ups land all over the list (and
// with as many pictures as records, each record is used once).
std::string SharedPartDefinition(int pictures, int records, const std::string& part_name,
                                 int crop) {
  std::string text = "VOREL\r\n0.11\r\n\r\n$HEADER\r\nNumOfObjPics=" + std::to_string(pictures) +
                     "\r\nNumOfDivPics=" + std::to_string(records) + "\r\n\r\n$OBJPICS\r\n\r\n";
  const std::string size = std::to_string(crop) + "," + std::to_string(crop);
  for (int k = 0; k < pictures; ++k) {
    const int64_t id = int64_t{k} * 7919 % records;
    text += "#\r\nIndex=" + std::to_string(k) + "\r\nFileName=p" + std::to_string(k) +
            ".png\r\nEntireSize=" + size +
            "\r\nNumOfOp=1\r\nOp.0=Copy\r\nPicID.0=" + std::to_string(id) + "\r\nSrcRect.0=0,0," +
            size + "\r\nDstPos.0=0,0\r\n\r\n";
  }
  text += "\r\n$DIVPICS\r\n\r\n";
  const std::string type = part_name.substr(part_name.rfind('.') + 1);
  for (int i = 0; i < records; ++i) {
    text += "#\r\nID=" + std::to_string(i) + "\r\nFileName=" + part_name + "\r\nPicType=" + type +
            "\r\n\r\n";
  }
  return text;
}

// Work that must stay linear in a set's records, side by side with half of
// it: finding parts by ID (a decode of 5,000 pictures over 80,000 and
// 160,000 part records, info --tree and info on as many pictures as
// records), and one archive member of
// 201 MB inflated (an 8192 x 8192 BMP of zeros) named by 1 and by 16 part
// records of 16 pictures, each a 16 x 16 crop of it: it is read once.
template <typename Spawn>
void LookupAndSharedMember(const std::string& root, Spawn&& spawn) {
  std::printf("\nhostile: part look-up, half the records against all of them\n");
  TBitmap one;
  one.SetSize(1, 1);
  const auto report = [](const char* what, const TRun& half, const TRun& full) {
    std::printf("  %-28s %8.2f s wall %8.2f s CPU | %8.2f s wall %8.2f s CPU | %.2fx CPU%s\n", what,
                half.wall, half.cpu, full.wall, full.cpu, half.cpu > 0 ? full.cpu / half.cpu : 0,
                half.ok && full.ok ? "" : "  FAILED");
  };
  std::printf("  %-28s %29s | %29s |\n", "", "80,000 records", "160,000 records");
  std::map<int, std::string> defs;
  for (const int records : {80000, 160000}) {
    const std::string dir = root + "/lookup" + std::to_string(records);
    ForceDirectories(dir + "/set");
    ForceDirectories(dir + "/out");
    SavePicture(one, dir + "/set/0.PNG", kPicPng);
    // The decode writes 5,000 pictures of one pixel from either; info
    // reads as many pictures as records.
    std::ofstream(dir + "/set/_.vrldef", std::ios::binary)
        << SharedPartDefinition(5000, records, "0.PNG", 1);
    std::ofstream(dir + "/set/all.vrldef", std::ios::binary)
        << SharedPartDefinition(records, records, "0.PNG", 1);
    defs[records] = dir;
  }
  const auto run_both = [&](const char* what, const std::vector<std::string>& args, const char* def,
                            bool out) {
    TRun runs[2];
    int i = 0;
    for (const auto& [records, dir] : defs) {
      std::vector<std::string> argv = args;
      if (out) argv.insert(argv.end(), {"-o", dir + "/out"});
      argv.push_back(dir + "/set/" + def);
      runs[i++] = spawn(argv);
    }
    report(what, runs[0], runs[1]);
  };
  run_both("decode, 5,000 pictures", {"decode", "--progress", "none", "-q", "--threads", "4"},
           "_.vrldef", true);
  run_both("info --tree, all pictures", {"info", "--tree"}, "all.vrldef", false);
  run_both("info, all pictures", {"info"}, "all.vrldef", false);

  std::printf("\nhostile: one 201 MB member named by 1 and by 16 part records\n");
  TBitmap zeros;
  zeros.Reset(8192, 8192, TPixelFormat::pf24bit);
  for (int32_t y = 0; y < zeros.Height(); ++y) std::memset(zeros.ScanLine(y), 0, zeros.Stride());
  const std::string member = root + "/zeros.bmp";
  SavePicture(zeros, member, kPicBmp);
  zeros = TBitmap();
  TRun runs[2][3];
  for (int i = 0; i < 2; ++i) {
    const int records = i == 0 ? 1 : 16;
    const std::string dir = root + "/member" + std::to_string(records);
    ForceDirectories(dir + "/out");
    const std::string def = dir + "/_.vrldef";
    std::ofstream(def, std::ios::binary) << SharedPartDefinition(16, records, "0.BMP", 16);
    const std::string archive = dir + "/set.vorel";
    {
      TZipWriter zip(archive);
      zip.AddFile("_.vrldef", def, true);
      zip.AddFile("0.BMP", member, true);
      zip.Commit();
    }
    runs[i][0] = spawn(
        {"decode", "--progress", "none", "-q", "--threads", "4", "-o", dir + "/out", archive});
    runs[i][1] = spawn({"decode", "--progress", "none", "-q", "--threads", "4", "--memory", "100",
                        "-o", dir + "/out", archive});
    runs[i][2] = spawn({"info", "--tree", archive});
    if (i == 0) {
      std::printf("  archive of %.2f MB\n", static_cast<double>(fs::file_size(archive)) / 1e6);
    }
  }
  std::printf("  %-28s %29s | %29s |\n", "", "1 record", "16 records");
  report("decode --threads 4", runs[0][0], runs[1][0]);
  report("decode, --memory 100", runs[0][1], runs[1][1]);
  report("info --tree", runs[0][2], runs[1][2]);
}

// vorel_bench hostile: the cost of refusing inputs made to be costly, side
// by side with a run on a small input of the same kind. A sparse BMP of
// 3 GB whose header claims 30000 x 30000 pixels, given to encode and, as
// the part of a one-picture set, to decode: refused within 0.1 s and 50 MB.
// And `info --json` on a definition of about 18 MB against `info` on it,
// which holds only the model: the JSON, written one record at a time, stays
// under 200 MB. Then LookupAndSharedMember.
int HostileBench(const TOptions& o) {
  try {
    const std::string root = fs::absolute(o.work).string() + "/hostile";
    fs::remove_all(root);
    ForceDirectories(root + "/logs");
    int step = 0;
    const auto spawn = [&](std::vector<std::string> argv) {
      argv.insert(argv.begin(), o.vorel);
      std::fflush(stdout);  // the child would write what is buffered again
      return Spawn(argv, root + "/logs/" + std::to_string(step++) + ".log", 120);
    };
    const auto bmp = [](const std::string& path, int32_t w, int32_t h, uint64_t size) {
      std::vector<uint8_t> head(54, 0);
      const auto put = [&](size_t at, uint32_t v) { std::memcpy(head.data() + at, &v, 4); };
      head[0] = 'B';
      head[1] = 'M';
      put(10, 54);
      put(14, 40);
      put(18, static_cast<uint32_t>(w));
      put(22, static_cast<uint32_t>(h));
      head[26] = 1;
      head[28] = 24;
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(head.data()), 54);
      fs::resize_file(path, size);  // sparse beyond the header
    };
    bmp(root + "/huge.bmp", 30000, 30000, UINT64_C(3000000000));
    TBitmap small;
    small.SetSize(64, 48);
    SavePicture(small, root + "/small.bmp", kPicBmp);
    const auto row = [](const char* what, const TRun& r, const TRun& base, double secs,
                        double mib) {
      const double ms = r.wall * 1000, rss = static_cast<double>(r.peak_kib) / 1024;
      std::printf("  %-34s %8.1f ms %8.1f MB (%.2fx time, %.2fx memory of the small input)%s\n",
                  what, ms, rss, base.wall > 0 ? r.wall / base.wall : 0,
                  base.peak_kib > 0 ? static_cast<double>(r.peak_kib) / base.peak_kib : 0,
                  r.wall < secs && rss < mib ? "" : "  TARGET MISSED");
    };
    std::printf("\nhostile: a 3 GB sparse BMP claiming 30000 x 30000, against a 64 x 48 BMP\n");
    for (const char* d : {"/enc-small", "/enc-huge", "/dec-small", "/dec-huge"}) {
      ForceDirectories(root + d);
    }
    const TRun enc_small = spawn({"encode", "--progress", "none", "-q", "--part-type", "bmp", "-o",
                                  root + "/enc-small", root + "/small.bmp"});
    const TRun enc_huge =
        spawn({"encode", "--progress", "none", "-q", "-o", root + "/enc-huge", root + "/huge.bmp"});
    row("encode", enc_huge, enc_small, 0.1, 50);
    const std::string set = FirstLine(enc_small.out);
    const TRun dec_small =
        spawn({"decode", "--progress", "none", "-o", root + "/dec-small", set + "/_.vrldef"});
    fs::copy_file(root + "/huge.bmp", set + "/0.BMP", fs::copy_options::overwrite_existing);
    fs::resize_file(set + "/0.BMP", UINT64_C(3000000000));
    const TRun dec_huge =
        spawn({"decode", "--progress", "none", "-o", root + "/dec-huge", set + "/_.vrldef"});
    row("decode (the part)", dec_huge, dec_small, 0.1, 50);

    // About 18 MB: 38,000 pictures of five operations each.
    std::string text =
        "VOREL\r\n0.11\r\n\r\n$HEADER\r\nNumOfObjPics=38000\r\n"
        "NumOfDivPics=76000\r\n\r\n$OBJPICS\r\n\r\n";
    for (int i = 0; i < 38000; ++i) {
      text += "#\r\nIndex=" + std::to_string(i) + "\r\nFileName=set\\pic" + std::to_string(i) +
              ".png\r\nEntireSize=640,480\r\nNumOfOp=5\r\n";
      for (int j = 0; j < 5; ++j) {
        const std::string n = std::to_string(j);
        text += "Op." + n + "=Or\r\nPicID." + n + "=" + std::to_string((i * 7 + j) % 76000) +
                "\r\nSrcRect." + n + "=0,0,0,0\r\nDstPos." + n + "=" + std::to_string(i % 600) +
                "," + std::to_string(j * 40) + "\r\n";
      }
      text += "\r\n";
    }
    text += "\r\n$DIVPICS\r\n\r\n";
    for (int i = 0; i < 76000; ++i) {
      text += "#\r\nID=" + std::to_string(i) + "\r\nFileName=" + std::to_string(i) +
              ".PNG\r\nPicType=PNG\r\n\r\n";
    }
    std::ofstream(root + "/big.vrldef", std::ios::binary) << text;
    const TRun info_text = spawn({"info", root + "/big.vrldef"});
    const TRun info_json = spawn({"info", "--json", root + "/big.vrldef"});
    std::printf("\nhostile: info on a definition of %.1f MB\n",
                static_cast<double>(text.size()) / 1e6);
    std::printf("  info        %8.2f s %8.1f MB\n", info_text.wall,
                static_cast<double>(info_text.peak_kib) / 1024);
    std::printf(
        "  info --json %8.2f s %8.1f MB (%.2fx the memory of info)%s\n", info_json.wall,
        static_cast<double>(info_json.peak_kib) / 1024,
        info_text.peak_kib > 0 ? static_cast<double>(info_json.peak_kib) / info_text.peak_kib : 0,
        info_json.ok && static_cast<double>(info_json.peak_kib) / 1024 < 200 ? ""
                                                                             : "  TARGET MISSED");
    LookupAndSharedMember(root, spawn);
    fs::remove_all(root);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorel_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}

// The targets for the compact parts, from the compact table: JPEG XL
// at its default effort and at 9 against x264rgb and the default effort's
// encode against every peer's, which hold on the large set; --optimize
// against the default PNG parts, which holds on every set.
void PrintTargets(const std::vector<TCompactRow>& rows, bool large) {
  const auto find = [&](const std::string& prefix) -> const TCompactRow* {
    for (const TCompactRow& r : rows) {
      if (r.ran && r.name.rfind(prefix, 0) == 0) return &r;
    }
    return nullptr;
  };
  const TCompactRow* png = find("vorel (png parts");
  const TCompactRow* optimize = find("vorel --optimize");
  const TCompactRow* jxl = find("vorel --part-type jxl (");
  const TCompactRow* jxl9 = find("vorel --part-type jxl --effort 9");
  const TCompactRow* x264 = find("ffmpeg -c:v libx264rgb");
  const auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
  if (png != nullptr && optimize != nullptr) {
    const double bytes = static_cast<double>(optimize->bytes) / static_cast<double>(png->bytes);
    const double time = optimize->encode_wall / png->encode_wall;
    std::printf(
        "--optimize: %.3f of the default parts' bytes (at most 0.88: %s), %.2fx the "
        "encode time (at most 4: %s)\n",
        bytes, verdict(bytes <= 0.88), time, verdict(time <= 4));
  }
  // --shared-parts never makes a set more than 1% larger; on the large set
  // its JPEG XL parts take at most 0.9 of the forest's.
  const TCompactRow* shared = find("vorel --shared-parts");
  const TCompactRow* shared_jxl = find("vorel --shared-parts --part-type jxl");
  for (const auto& [with, without] : {std::pair{shared, png}, std::pair{shared_jxl, jxl}}) {
    if (with == nullptr || without == nullptr) continue;
    const double ratio = static_cast<double>(with->bytes) / static_cast<double>(without->bytes);
    const double decode = with->decode_wall / without->decode_wall;
    const bool bound = large && with == shared_jxl;
    std::printf("%s: %.3f of the forest's bytes (at most %.2f: %s), decode %.2fx the forest's\n",
                with->name.c_str(), ratio, bound ? 0.9 : 1.01,
                verdict(ratio <= (bound ? 0.9 : 1.01)), decode);
  }
  if (!large) {
    std::fflush(stdout);
    return;
  }
  if (x264 != nullptr) {
    for (const auto& [row, bound] : {std::pair{jxl, 0.95}, std::pair{jxl9, 0.85}}) {
      if (row == nullptr) continue;
      const double ratio = static_cast<double>(row->bytes) / static_cast<double>(x264->bytes);
      std::printf("%s: %.3f of x264rgb's bytes (at most %.2f: %s)\n", row->name.c_str(), ratio,
                  bound, verdict(ratio <= bound));
    }
  }
  if (jxl != nullptr) {
    const TCompactRow* fastest = nullptr;
    for (const TCompactRow& r : rows) {
      if (r.peer && r.ran && (fastest == nullptr || r.encode_wall < fastest->encode_wall)) {
        fastest = &r;
      }
    }
    if (fastest != nullptr) {
      std::printf("%s encodes in %.2f s, the fastest peer (%s) in %.2f s: %s\n", jxl->name.c_str(),
                  jxl->encode_wall, fastest->name.c_str(), fastest->encode_wall,
                  verdict(jxl->encode_wall < fastest->encode_wall));
    }
  }
  std::fflush(stdout);
}

// One set's benchmark, in steps that share the set and the rows made so far:
// vorel's encodes and the straightforward one, the floor, the peers, the
// decodes, the part types, then the tables and the checks. Runs are
// numbered in the order they are made; run n logs to logs/n.log and, when
// it writes, into out/n.
class TSetBench {
 public:
  TSetBench(const TOptions& o, const std::string& label, const TSetShape& shape)
      : o_(o),
        label_(label),
        shape_(shape),
        root_(fs::absolute(o.work).string() + "/" + label),
        in_(root_ + "/pictures"),
        logs_(root_ + "/logs"),
        outs_(root_ + "/out"),
        picture_bytes_(TPictureCache::PictureBytes(shape.Width, shape.Height, shape.Transparent)),
        self_(SelfPath()) {}

  // Runs every step; false when an output did not decode to its inputs
  // exactly.
  bool Run(bool peers) {
    Prepare();
    EncodeRuns();
    FloorRuns();
    if (peers) PeerRuns();
    DecodeRuns();
    PartTypeRuns();
    PrintRows();
    PrintChecks();
    const bool exact = PrintCompactTable(label_, compact_);
    PrintTargets(compact_, shape_.Width == kLargeSet.Width && shape_.Height == kLargeSet.Height);
    if (o_.archive_pairs > 0) ArchiveOverhead(o_, in_, outs_, logs_);
    return exact;
  }

 private:
  // Empty output and log folders, and the set's pictures.
  void Prepare() {
    fs::remove_all(outs_);
    fs::remove_all(logs_);
    ForceDirectories(logs_);
    ForceDirectories(outs_);
    EnsureSet(shape_, in_);
    pictures_ = PicturesIn(in_);
  }

  // One command, timed and logged; its row is added to the table.
  TRow& Spawned(const std::string& name, const std::string& group,
                const std::vector<std::string>& argv, double timeout) {
    std::fprintf(stderr, "[%s] %s ...\n", label_.c_str(), name.c_str());
    TRow row;
    row.name = name;
    row.group = group;
    row.run = Spawn(argv, logs_ + "/" + std::to_string(step_++) + ".log", timeout);
    rows_.push_back(row);
    return rows_.back();
  }

  // vorel encode of the set into a fresh out/<step>; the note is the run
  // folder.
  TRow& Encode(const std::string& name, const std::vector<std::string>& extra) {
    const std::string out = outs_ + "/" + std::to_string(step_);
    ForceDirectories(out);
    std::vector<std::string> argv{o_.vorel, "encode", "--progress", "none", "-q", "-o", out};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(in_);
    TRow& row = Spawned(name, "encode", argv, 0);
    row.note = FirstLine(row.run.out);  // the run folder
    if (row.run.ok) row.bytes = PathBytes(row.note);
    return row;
  }

  // vorel decode of run_folder into a fresh out/<step>; the note is the
  // folder of the decoded pictures.
  TRow& Decode(const std::string& name, const std::string& run_folder,
               const std::vector<std::string>& extra) {
    const std::string out = outs_ + "/" + std::to_string(step_);
    ForceDirectories(out);
    std::vector<std::string> argv{o_.vorel, "decode", "--progress", "none", "-o", out};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(run_folder + "/_.vrldef");
    TRow& row = Spawned(name, "decode", argv, 0);
    row.note = FirstLine(row.run.out);
    if (row.run.ok) row.bytes = PathBytes(row.note);
    return row;
  }

  // vorel encode by default, with each thread count, with memory for three
  // pictures, and the straightforward encode.
  void EncodeRuns() {
    fast_run_ = Encode("vorel encode", {}).note;
    for (int t : o_.threads_list)
      Encode("vorel encode --threads " + std::to_string(t), {"--threads", std::to_string(t)});
    // --verify beside the encodes it checks: what it adds is the difference.
    Encode("vorel encode --verify", {"--verify"});
    for (int t : o_.threads_list) {
      Encode("vorel encode --threads " + std::to_string(t) + " --verify",
             {"--threads", std::to_string(t), "--verify"});
    }
    const uint64_t tight_mib = (3 * picture_bytes_ + (1u << 20) - 1) >> 20;
    tight_run_ = Encode("vorel encode --memory " + std::to_string(tight_mib) + " (3 pictures)",
                        {"--memory", std::to_string(tight_mib)})
                     .note;
    if (!o_.skip_reference) {
      const std::string out = outs_ + "/reference-encode";
      ForceDirectories(out);
      TRow& row = Spawned("reference encode (straightforward)", "encode",
                          {self_, "encode-reference", in_, out}, 0);
      reference_run_ = FirstLine(row.run.out);
      row.note = reference_run_;
      if (row.run.ok) row.bytes = PathBytes(reference_run_);
    }
  }

  // The floor: the inputs decoded and the default run folder's files
  // written, one after the other and both at once.
  void FloorRuns() {
    for (bool overlap : {false, true}) {
      const std::string out = outs_ + (overlap ? "/floor-overlapped" : "/floor");
      std::vector<std::string> argv{self_, "floor", in_, fast_run_, out};
      if (overlap) argv.push_back("--overlap");
      TRow& row = Spawned(overlap ? kFloorOverlapped : kFloor, "encode", argv, 0);
      // Timed as the encodes are, the whole process from fork to exit (its
      // start and exit included), less loading the parts it writes and
      // freeing them, which the floor prints with its own clock's time.
      double wall = 0, cpu = 0, load_wall = 0, load_cpu = 0, free_wall = 0, free_cpu = 0;
      if (row.run.ok && std::sscanf(row.run.out.c_str(), "%lf %lf %lf %lf %lf %lf", &wall, &cpu,
                                    &load_wall, &load_cpu, &free_wall, &free_cpu) == 6) {
        row.note = Format("(process %.2f s", row.run.wall) + Format(", own clock %.2f s)", wall);
        row.run.wall = std::max(wall, row.run.wall - load_wall - free_wall);
        row.run.cpu = std::max(cpu, row.run.cpu - load_cpu - free_cpu);
        row.bytes = PathBytes(out);
      }
    }
  }

  // The raw pixels of every picture, one after the other, for zstd and for
  // comparing what the peers give back: RGB, or RGBA for a set with
  // transparency, so that a peer that loses alpha is not exact; kept
  // between runs.
  void WriteRawPixels() {
    const size_t channels = shape_.Transparent ? 4 : 3;
    raw_ = root_ + (shape_.Transparent ? "/pictures.rgba" : "/pictures.rgb");
    if (PathBytes(raw_) == picture_bytes_ * pictures_.size()) return;
    std::ofstream f(raw_, std::ios::binary | std::ios::trunc);
    for (const std::string& p : pictures_) {
      TBitmap b;
      LoadPicture(b, p);
      std::vector<char> row(static_cast<size_t>(b.Width()) * channels);
      for (int32_t y = 0; y < b.Height(); ++y) {
        const uint8_t* s = b.ScanLine(y);
        for (int32_t x = 0; x < b.Width(); ++x) {
          char* d = row.data() + static_cast<size_t>(x) * channels;
          d[0] = static_cast<char>(s[3 * x + 2]);
          d[1] = static_cast<char>(s[3 * x + 1]);
          d[2] = static_cast<char>(s[3 * x]);
          if (channels == 4) d[3] = static_cast<char>(b.AlphaAt(x, y));
        }
        f.write(row.data(), static_cast<std::streamsize>(row.size()));
      }
    }
  }

  // One peer: argv writes output, decode_argv gives it back, either as raw
  // RGB compared with the inputs' (rgb_out) or as one picture file per
  // input (pictures_out).
  void Peer(const std::string& name, const std::vector<std::string>& argv,
            const std::string& output, const std::vector<std::string>& decode_argv,
            const std::string& rgb_out, const std::string& pictures_out) {
    TCompactRow c;
    c.name = name;
    c.peer = true;
    {
      TRow& row = Spawned(name, "encode", argv, o_.peer_timeout);
      if (row.run.ok) row.bytes = PathBytes(output);
      c.bytes = row.bytes;
      c.encode_wall = row.run.wall;
      c.ran = row.run.ok;
    }
    if (c.ran) {
      TRow& row = Spawned(name + " (decode)", "decode", decode_argv, o_.peer_timeout);
      c.decode_wall = row.run.wall;
      c.ran = row.run.ok;
      if (c.ran) {
        c.exact = rgb_out.empty() ? SamePixelsAsInputs(pictures_out, pictures_)
                                  : SameFileBytes(rgb_out, raw_);
        row.note = c.exact ? "exact" : "NOT EXACT";
      }
    }
    if (!rgb_out.empty()) fs::remove(rgb_out);
    compact_.push_back(c);
  }

  // zstd, img2webp, ffmpeg's x264rgb, apngasm and cjxl, each decoded again;
  // for a set with transparency, each peer that keeps alpha, decoded with
  // it (x264rgb holds none).
  void PeerRuns() {
    const bool alpha = shape_.Transparent;
    const std::string raw_out = alpha ? ".rgba" : ".rgb";
    const std::string peer_dir = outs_ + "/peers";
    ForceDirectories(peer_dir);
    WriteRawPixels();
    const std::string peer_decoded = outs_ + "/peers-decoded";
    ForceDirectories(peer_decoded);
    // ffmpeg gives back every frame it stored, none doubled or dropped.
    const auto ffmpeg_decode = [&](const std::string& file, const std::string& rgb) {
      return std::vector<std::string>{"ffmpeg",
                                      "-nostdin",
                                      "-y",
                                      "-loglevel",
                                      "error",
                                      "-i",
                                      file,
                                      "-fps_mode",
                                      "passthrough",
                                      "-f",
                                      "rawvideo",
                                      "-pix_fmt",
                                      alpha ? "rgba" : "rgb24",
                                      rgb};
    };
    Peer(alpha ? "zstd -19 --long=30 -T0 (raw RGBA)" : "zstd -19 --long=30 -T0 (raw RGB)",
         {"zstd", "-19", "--long=30", "-T0", "-q", "-f", raw_, "-o", peer_dir + "/set.zst"},
         peer_dir + "/set.zst",
         {"zstd", "-d", "--long=30", "-q", "-f", peer_dir + "/set.zst", "-o",
          peer_decoded + "/zstd" + raw_out},
         peer_decoded + "/zstd" + raw_out, "");
    std::vector<std::string> webp{"img2webp", "-lossless"};
    webp.insert(webp.end(), pictures_.begin(), pictures_.end());
    webp.insert(webp.end(), {"-o", peer_dir + "/set.webp"});
    std::vector<std::string> frames{self_, "webp-frames", peer_dir + "/set.webp",
                                    peer_decoded + "/webp" + raw_out};
    if (alpha) frames.push_back("--rgba");
    Peer("img2webp -lossless", webp, peer_dir + "/set.webp", frames,
         peer_decoded + "/webp" + raw_out, "");
    if (!alpha) {
      Peer(kX264,
           {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-framerate", "1", "-i",
            in_ + "/cg%02d.png", "-c:v", "libx264rgb", "-qp", "0", "-preset", "veryslow",
            peer_dir + "/set.mkv"},
           peer_dir + "/set.mkv", ffmpeg_decode(peer_dir + "/set.mkv", peer_decoded + "/x264.rgb"),
           peer_decoded + "/x264.rgb", "");
    }
    std::vector<std::string> apng{"apngasm", peer_dir + "/set.png"};
    apng.insert(apng.end(), pictures_.begin(), pictures_.end());
    Peer("apngasm", apng, peer_dir + "/set.png",
         ffmpeg_decode(peer_dir + "/set.png", peer_decoded + "/apng" + raw_out),
         peer_decoded + "/apng" + raw_out, "");
    // One lossless JPEG XL file per picture at cjxl's own default effort,
    // one picture after the other (cjxl spreads each over every core).
    const std::string cjxl_dir = peer_dir + "/cjxl";
    const std::string djxl_dir = peer_decoded + "/cjxl";
    ForceDirectories(cjxl_dir);
    ForceDirectories(djxl_dir);
    std::vector<std::string> cjxl{"sh", "-c",
                                  "out=$1; shift; for f; do b=${f##*/}; "
                                  "cjxl -d 0 --quiet \"$f\" \"$out/${b%.*}.jxl\" || exit 1; done",
                                  "cjxl", cjxl_dir};
    cjxl.insert(cjxl.end(), pictures_.begin(), pictures_.end());
    Peer("cjxl -d 0 (one file per picture)", cjxl, cjxl_dir,
         {"sh", "-c",
          "for f in \"$1\"/*.jxl; do b=${f##*/}; "
          "djxl \"$f\" \"$2/${b%.*}.png\" >/dev/null 2>&1 || exit 1; done",
          "djxl", cjxl_dir, djxl_dir},
         "", djxl_dir);
  }

  // vorel decode of the default run folder, by default and with each
  // thread count, and the straightforward decode.
  void DecodeRuns() {
    Decode("vorel decode", fast_run_, {});
    for (int t : o_.threads_list) {
      Decode("vorel decode --threads " + std::to_string(t), fast_run_,
             {"--threads", std::to_string(t)});
    }
    // The decoded files in the types a user picks, beside the peers' decodes.
    for (const char* type : {"png", "bmp"}) {
      Decode(std::string("vorel decode --type ") + type, fast_run_, {"--type", type});
    }
    if (!o_.skip_reference) {
      const std::string out = outs_ + "/reference-decode";
      ForceDirectories(out);
      TRow& row = Spawned("reference decode (straightforward)", "decode",
                          {self_, "decode-reference", fast_run_ + "/_.vrldef", out}, 0);
      reference_decoded_ = FirstLine(row.run.out);
      row.note = reference_decoded_;
      if (row.run.ok) row.bytes = PathBytes(reference_decoded_);
    }
  }

  // One part type: encoded with extra, decoded again and compared with the
  // inputs. No extra stands for the default PNG parts, the runs above.
  TCompactRow PartType(const std::string& name, const std::vector<std::string>& extra) {
    TCompactRow c;
    c.name = name;
    std::string run_folder, decoded;
    if (extra.empty()) {
      const TRow* e = Find(rows_, "vorel encode");
      const TRow* d = Find(rows_, "vorel decode");
      c.ran = e != nullptr && d != nullptr && e->run.ok && d->run.ok;
      if (c.ran) {
        c.bytes = e->bytes;
        c.encode_wall = e->run.wall;
        c.decode_wall = d->run.wall;
        decoded = d->note;
      }
    } else {
      std::string args;
      for (const std::string& a : extra) args += " " + a;
      {
        TRow& e = Encode("vorel encode" + args, extra);
        c.ran = e.run.ok;
        c.bytes = e.bytes;
        c.encode_wall = e.run.wall;
        run_folder = e.note;
      }
      if (c.ran) {
        TRow& d = Decode("vorel decode (" + args.substr(1) + ")", run_folder, {});
        c.ran = d.run.ok;
        c.decode_wall = d.run.wall;
        decoded = d.note;
      }
    }
    c.exact = c.ran && SamePixelsAsInputs(decoded, pictures_);
    return c;
  }

  // Every part type, ahead of the peers in the compact table.
  void PartTypeRuns() {
    std::vector<TCompactRow> part_types;
    part_types.push_back(PartType("vorel (png parts, default)", {}));
    part_types.push_back(PartType("vorel --optimize", {"--optimize"}));
    part_types.push_back(
        PartType("vorel --part-type jxl (effort " + std::to_string(kDefaultJxlEffort) + ")",
                 {"--part-type", "jxl"}));
    part_types.push_back(
        PartType("vorel --part-type jxl --effort 9", {"--part-type", "jxl", "--effort", "9"}));
    part_types.push_back(PartType("vorel --shared-parts", {"--shared-parts"}));
    part_types.push_back(PartType(
        "vorel --shared-parts --part-type jxl (effort " + std::to_string(kDefaultJxlEffort) + ")",
        {"--shared-parts", "--part-type", "jxl"}));
    compact_.insert(compact_.begin(), part_types.begin(), part_types.end());
  }

  void PrintRows() const {
    std::printf(
        "\n== %s: %zu pictures of %d x %d, %.1f MB of pixels, %.1f MB of PNG input, %u cores\n",
        label_.c_str(), pictures_.size(), shape_.Width, shape_.Height,
        static_cast<double>(picture_bytes_ * pictures_.size()) / 1e6,
        static_cast<double>(PathBytes(in_)) / 1e6, std::thread::hardware_concurrency());
    PrintTable("", rows_);
  }

  // The byte checks against the straightforward runs, and the speed-ups.
  void PrintChecks() const {
    const TRow* fast = Find(rows_, "vorel encode");
    const TRow* ref = Find(rows_, "reference encode (straightforward)");
    const TRow* floor = Find(rows_, kFloor);
    const TRow* floor_overlapped = Find(rows_, kFloorOverlapped);
    const TRow* fast_dec = Find(rows_, "vorel decode");
    const TRow* ref_dec = Find(rows_, "reference decode (straightforward)");
    if (!reference_run_.empty()) {
      std::printf("run folder of vorel encode equals the reference's byte for byte: %s\n",
                  SameFolders(fast_run_, reference_run_) ? "yes" : "NO");
      std::printf("run folder with --memory of 3 pictures equals the reference's: %s\n",
                  SameFolders(tight_run_, reference_run_) ? "yes" : "NO");
    }
    if (!reference_decoded_.empty() && fast_dec != nullptr) {
      std::printf("decoded pictures equal the reference decoder's byte for byte: %s\n",
                  SameFolders(fast_dec->note, reference_decoded_) ? "yes" : "NO");
    }
    if (fast != nullptr && ref != nullptr && fast->run.ok && ref->run.ok) {
      std::printf("encode speed-up over the straightforward strategy: %.1fx (all cores)",
                  ref->run.wall / fast->run.wall);
      for (int t : o_.threads_list) {
        if (const TRow* r = Find(rows_, "vorel encode --threads " + std::to_string(t))) {
          if (r->run.ok) std::printf(", %.1fx (%d threads)", ref->run.wall / r->run.wall, t);
        }
      }
      std::printf("\n");
    }
    if (fast != nullptr && floor != nullptr && floor->run.ok && floor_overlapped != nullptr &&
        floor_overlapped->run.ok) {
      std::printf("encode over the floor: %.2fx (over the overlapped lower bound: %.2fx)\n",
                  fast->run.wall / floor->run.wall, fast->run.wall / floor_overlapped->run.wall);
    }
    if (fast_dec != nullptr && ref_dec != nullptr && fast_dec->run.ok && ref_dec->run.ok) {
      std::printf("decode speed-up over the straightforward decoder: %.1fx\n",
                  ref_dec->run.wall / fast_dec->run.wall);
    }
    // What --verify adds, over the same encode without it.
    std::vector<std::string> threads{""};
    for (int t : o_.threads_list) threads.push_back(" --threads " + std::to_string(t));
    for (const std::string& t : threads) {
      const TRow* plain = Find(rows_, "vorel encode" + t);
      const TRow* checked = Find(rows_, "vorel encode" + t + " --verify");
      if (plain == nullptr || checked == nullptr || !plain->run.ok || !checked->run.ok) continue;
      std::printf("--verify%s adds %.2fx the encode's wall time, %.2fx its CPU time\n", t.c_str(),
                  (checked->run.wall - plain->run.wall) / plain->run.wall,
                  (checked->run.cpu - plain->run.cpu) / plain->run.cpu);
    }
    // The decodes to each type against x264rgb's decode.
    const TRow* x264 = Find(rows_, std::string(kX264) + " (decode)");
    for (const char* type : {"png", "bmp"}) {
      const TRow* d = Find(rows_, std::string("vorel decode --type ") + type);
      if (x264 == nullptr || d == nullptr || !x264->run.ok || !d->run.ok) continue;
      std::printf(
          "decode --type %s: %.2fx x264rgb's decode wall time (CPU %.2f s against %.2f s)\n", type,
          d->run.wall / x264->run.wall, d->run.cpu, x264->run.cpu);
    }
  }

  const TOptions& o_;
  const std::string label_;
  const TSetShape shape_;
  const std::string root_, in_, logs_, outs_;
  const uint64_t picture_bytes_;
  const std::string self_;  // this program, for the straightforward runs and the floor
  std::vector<std::string> pictures_;
  std::string raw_;  // the inputs' raw RGB(A) pixels, once PeerRuns has written them
  std::vector<TRow> rows_;
  std::vector<TCompactRow> compact_;
  int step_ = 0;
  std::string fast_run_, tight_run_, reference_run_, reference_decoded_;
};

// Runs one set; false when an output did not decode to its inputs exactly.
bool BenchSet(const TOptions& o, const std::string& label, const TSetShape& shape, bool peers) {
  return TSetBench(o, label, shape).Run(peers);
}

}  // namespace
}  // namespace vorel::bench

int main(int argc, char** argv) {
  using namespace vorel::bench;
  CLI::App app("Benchmark of vorel encode and decode");
  app.require_subcommand(1);
  int status = 0;

  TOptions options;
#ifdef VOREL_CLI_PATH
  options.vorel = VOREL_CLI_PATH;
#endif
  std::string threads_list = "2,4";
  CLI::App* run = app.add_subcommand("run", "Time everything and print the table");
  run->add_option("--work", options.work, "Folder for the sets and the outputs (bench-work)");
  run->add_option("--vorel", options.vorel, "The vorel program to time");
  run->add_option("--threads-list", threads_list, "Thread counts timed besides the default");
  run->add_flag("--skip-peers", options.skip_peers,
                "Leave out zstd, img2webp, ffmpeg, apngasm, cjxl");
  run->add_flag("--skip-reference", options.skip_reference, "Leave out the straightforward runs");
  run->add_flag("--small-only", options.small_only, "Only the set of 8 small pictures");
  run->add_option("--peer-timeout", options.peer_timeout, "Seconds allowed to each peer");
  run->add_option(
      "--archive-pairs", options.archive_pairs,
      "Run-folder and --archive runs timed in turn, for the archive's overhead (0: none)");
  run->callback([&] {
    options.threads_list.clear();
    std::stringstream list(threads_list);
    for (std::string t; std::getline(list, t, ',');) {
      if (!t.empty()) options.threads_list.push_back(std::stoi(t));
    }
    try {
      bool exact = true;
      if (!options.small_only) exact = BenchSet(options, "set64", kLargeSet, !options.skip_peers);
      exact = BenchSet(options, "set8", kSmallSet, !options.skip_peers) && exact;
      // The same sprites with transparency, and sheets of them.
      exact = BenchSet(options, "set8a", kSmallRgbaSet, !options.skip_peers) && exact;
      exact = BenchSet(options, "set16a", kWideRgbaSet, !options.skip_peers) && exact;
      exact = BenchSet(options, "set27a", kTallRgbaSet, !options.skip_peers) && exact;
      if (!exact) {
        std::fprintf(stderr, "vorel_bench: an output did not decode to its inputs exactly\n");
        status = 1;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vorel_bench: %s\n", e.what());
      status = 1;
    }
  });

  std::string out;
  bool sprite_sets = false;
  CLI::App* generate = app.add_subcommand("generate", "Write the picture sets");
  generate->add_option("--out", out, "Folder for set64/, set8/, set8a/, set16a/ and set27a/")
      ->required();
  generate->add_flag("--sprite-sets", sprite_sets,
                     "Also the combinations of sprites over a clear canvas, sprites256/ and "
                     "sprites1024/ (960 x 612, four figures in 4 or 5 places)");
  std::vector<int32_t> shape_numbers;
  generate
      ->add_option("--shape", shape_numbers,
                   "Only one set of this shape, W,H,SLOTS,VARIANTS,SEED (VARIANTS^SLOTS "
                   "pictures of W x H, as the large set is 2400,1530,3,4,1), into OUT/setWxH")
      ->expected(5)
      ->delimiter(',');
  generate->callback([&] {
    if (!shape_numbers.empty()) {
      const TSetShape shape{shape_numbers[0], shape_numbers[1], shape_numbers[2], shape_numbers[3],
                            static_cast<uint32_t>(shape_numbers[4])};
      WriteSet(shape,
               out + "/set" + std::to_string(shape.Width) + "x" + std::to_string(shape.Height));
      return;
    }
    WriteSet(kLargeSet, out + "/set64");
    WriteSet(kSmallSet, out + "/set8");
    WriteSet(kSmallRgbaSet, out + "/set8a");
    WriteSet(kWideRgbaSet, out + "/set16a");
    WriteSet(kTallRgbaSet, out + "/set27a");
    if (sprite_sets) {
      for (int32_t slots : {4, 5}) {
        const TSetShape shape{960, 612, slots, 4, 3, true};
        WriteSet(shape, out + "/sprites" + std::to_string(PictureCount(shape)));
      }
    }
  });

  TOptions archive_options;
#ifdef VOREL_CLI_PATH
  archive_options.vorel = VOREL_CLI_PATH;
#endif
  archive_options.archive_pairs = 5;
  CLI::App* archive =
      app.add_subcommand("archive", "Time --archive against the run folder on the large set");
  archive->add_option("--work", archive_options.work, "Folder for the set and the outputs");
  archive->add_option("--vorel", archive_options.vorel, "The vorel program to time");
  archive->add_option("--pairs", archive_options.archive_pairs, "Pairs of runs (median taken)")
      ->check(CLI::Range(1, 1000));
  archive->callback([&] { status = ArchiveBench(archive_options); });

  TSingleOptions single;
#ifdef VOREL_CLI_PATH
  single.vorel = VOREL_CLI_PATH;
#endif
#ifdef VOREL_PYTHON_DIR
  single.python_path = VOREL_PYTHON_DIR;
#endif
  single.self = fs::absolute(argv[0]).string();
  CLI::App* one = app.add_subcommand(
      "single", "Time one picture of the large set's archive: cat, decode --only, C, Python");
  one->add_option("--work", single.work, "Folder for the set and the outputs");
  one->add_option("--vorel", single.vorel, "The vorel program to time");
  one->add_option("--rounds", single.rounds, "Rounds of every command (median taken)")
      ->check(CLI::Range(1, 100));
  one->callback([&] { status = SinglePictureBench(single); });
  std::string capi_set, capi_name;
  CLI::App* capi = app.add_subcommand("capi", "(internal) one picture through the C API");
  capi->add_option("SET", capi_set)->required();
  capi->add_option("NAME", capi_name)->required();
  capi->callback([&] { status = CapiDecode(capi_set, capi_name); });

  TOptions hostile_options;
#ifdef VOREL_CLI_PATH
  hostile_options.vorel = VOREL_CLI_PATH;
#endif
  CLI::App* hostile = app.add_subcommand(
      "hostile",
      "Time refusing a 3 GB sparse picture, info --json on an 18 MB definition, part look-up on "
      "160,000 records and one member named by 16 records");
  hostile->add_option("--work", hostile_options.work, "Folder for the inputs (removed after)");
  hostile->add_option("--vorel", hostile_options.vorel, "The vorel program to time");
  hostile->callback([&] { status = HostileBench(hostile_options); });

  TScaleOptions scale;
#ifdef VOREL_CLI_PATH
  scale.vorel = VOREL_CLI_PATH;
#endif
#ifdef VOREL_WINDOW_PROGRESS_PATH
  scale.window = VOREL_WINDOW_PROGRESS_PATH;
#endif
  CLI::App* curve = app.add_subcommand("scale", "Time the encode on 256 to 4096 pictures");
  curve->add_option("--work", scale.work, "Folder for the sets and the outputs (bench-work)");
  curve->add_option("--vorel", scale.vorel, "The vorel program to time");
  curve->add_option("--baseline", scale.baseline, "An older vorel program to compare with");
  curve->add_option("--window", scale.window, "vorel_window_progress, to time the window");
  curve->add_option("--largest", scale.largest, "Leave out sets above this many pictures");
  curve->add_option("--timeout", scale.timeout, "Seconds allowed to each run but the first");
  curve->add_flag("--skip-peers", scale.skip_peers, "Leave out x264rgb");
  curve->add_flag("--skip-reference", scale.skip_reference, "Leave out the straightforward runs");
  curve->callback([&] {
    scale.self = SelfPath();
    status = RunScaleCurve(scale);
  });

  std::string a, b, c;
  int threads = 0;
  CLI::App* enc = app.add_subcommand("encode-reference", "(internal) the straightforward encode");
  enc->add_option("IN", a)->required();
  enc->add_option("OUT", b)->required();
  enc->callback([&] { status = EncodeReference(a, b); });
  CLI::App* dec = app.add_subcommand("decode-reference", "(internal) the straightforward decode");
  dec->add_option("DEFINITION", a)->required();
  dec->add_option("OUT", b)->required();
  dec->callback([&] { status = DecodeReference(a, b); });
  CLI::App* frames = app.add_subcommand("webp-frames", "(internal) animated WebP to raw RGB");
  bool frames_rgba = false;
  frames->add_option("IN", a)->required();
  frames->add_option("OUT", b)->required();
  frames->add_flag("--rgba", frames_rgba, "RGBA frames, alpha kept");
  frames->callback([&] { status = WebpFramesToRgb(a, b, frames_rgba); });
  CLI::App* floor = app.add_subcommand("floor", "(internal) decode inputs, write a run folder");
  floor->add_option("IN", a)->required();
  floor->add_option("RUN", b)->required();
  floor->add_option("OUT", c)->required();
  bool overlap = false;
  floor->add_option("--threads", threads);
  floor->add_flag("--overlap", overlap);
  floor->callback([&] { status = Floor(a, b, c, threads, overlap); });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorel_bench: %s\n", e.what());
    return 1;
  }
  return status;
}
