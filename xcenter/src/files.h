// files.h - small file helpers of the host: whole-file read, whole-file replace through a
// temporary file, and directory creation.
#ifndef XCENTER_FILES_H
#define XCENTER_FILES_H

#include <string>

namespace xc::files {

enum class ReadResult { Ok, Missing, Failed };
// The whole file into *content; Missing when it does not exist; Failed with *error otherwise.
ReadResult readAll(const std::string& path, std::string* content, std::string* error);

// Replaces path whole: the content goes to a temporary file beside it, which is flushed to disk
// and renamed over path. On failure path is untouched, the temporary file removed, and *error
// says why.
bool replaceAll(const std::string& path, const std::string& content, std::string* error);

// Creates dir and its missing parents.
bool makeDirs(const std::string& dir, std::string* error);

std::string dirName(const std::string& path);
bool exists(const std::string& path);

}  // namespace xc::files

#endif
