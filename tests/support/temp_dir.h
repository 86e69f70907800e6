// A fresh directory under the system's temporary directory, removed with
// everything in it when the object is destroyed.
#ifndef QUORVANE_TESTS_SUPPORT_TEMP_DIR_H_
#define QUORVANE_TESTS_SUPPORT_TEMP_DIR_H_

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

#endif  // QUORVANE_TESTS_SUPPORT_TEMP_DIR_H_
