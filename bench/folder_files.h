// What the benchmark asks of the files a command left behind.
#ifndef VOREL_BENCH_FOLDER_FILES_H_
#define VOREL_BENCH_FOLDER_FILES_H_

#include <cstdint>
#include <string>

namespace vorel::bench {

// The bytes of a file, or of every file below a folder.
uint64_t PathBytes(const std::string& path);

// Whether two folders hold the same files, at the same relative paths, with
// the same bytes. Two empty or missing folders are not the same.
bool SameFolders(const std::string& a, const std::string& b);

}  // namespace vorel::bench

#endif  // VOREL_BENCH_FOLDER_FILES_H_
