// tempdir.h - one fresh directory per process for the file targets, removed at exit.
#ifndef FUZZ_COMMON_TEMPDIR_H
#define FUZZ_COMMON_TEMPDIR_H

#include <optional>
#include <string>

namespace fuzz {

const std::string& tempDir();
// Whole-file helpers; readFile gives nothing when the file is missing.
std::optional<std::string> readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
void removeFile(const std::string& path);

}  // namespace fuzz

#endif
