// A fresh directory under the system's temporary directory, removed with
// everything in it when the object is destroyed.
#ifndef QUORVANE_TESTS_SUPPORT_TEMP_DIR_H_
#define QUORVANE_TESTS_SUPPORT_TEMP_DIR_H_

#include <map>
#include <string>
#include <vector>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute path, without a trailing separator.
  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string Sub(const std::string& relative) const;
  // Writes `content` to Sub(relative), creating parent directories.
  void Write(const std::string& relative, const std::string& content) const;

 private:
  std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// The names of the entries of directory `dir`, sorted; empty when it
// cannot be listed.
std::vector<std::string> FileNames(const std::string& dir);

// Everything below `dir`, links not followed: relative path -> "dir",
// "link to <target>", or the size and a hash of a file's content. Two
// snapshots of a tree are equal when nothing in it changed.
std::map<std::string, std::string> TreeSnapshot(const std::string& dir);

// A file name of the log component's own form, the `i`th of a run log:
// "other_Main_202612010000_000001_007.log" for 7.
std::string OwnLogName(int i);

#endif  // QUORVANE_TESTS_SUPPORT_TEMP_DIR_H_
