/*
 * Gives tests private directories and the helpers to fill, read and compare them. The constructor
 * claims a randomly named directory, the other methods build paths below it, and the destructor
 * deletes the tree. The free functions work on any path and report unreadable files or directories
 * as empty results.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>

namespace {

// A name no other process or thread picks: random bits mixed with the
// clock and a counter, in case the random device is weak (old MinGW).
std::string RandomSuffix() {
  static std::atomic<unsigned> counter{0};
  std::random_device device;
  uint64_t bits = (static_cast<uint64_t>(device()) << 32) ^ device();
  bits ^= static_cast<uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  // Multiplying by an odd number keeps different counts different in 64 bits and spreads small
  // ones over the high bits.
  bits ^= static_cast<uint64_t>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ull;
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (int i = 0; i < 10; ++i) {
    // Takes base-36 digits, lowest first: 37 gives "b", then "b", then eight times "a".
    out.push_back(kAlphabet[bits % 36]);
    bits /= 36;
  }
  return out;
}

}  // namespace

TempDir::TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        base / ("quorvane-test-" + RandomSuffix());
    std::error_code ec;
    // create_directory is false when the name exists: try another.
    if (std::filesystem::create_directory(candidate, ec) && !ec) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error-code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Sub(const std::string& relative) const {
  return path_ + "/" + relative;
}

void TempDir::Write(const std::string& relative,
                    const std::string& content) const {
  std::filesystem::path p(Sub(relative));
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
}

std::vector<std::string> FileNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> TreeSnapshot(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> seen;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Keys keep their leading slash: for dir "/t/x", "/t/x/a/b" becomes "/a/b". This expects `dir`
    // without a trailing separator.
    const std::string path = it->path().string().substr(dir.size());
    // Links must be tested first, because is_directory follows them and would report a link to a
    // directory as "dir".
    if (it->is_symlink()) {
      seen[path] = "link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      seen[path] = "dir";
    } else {
      const std::string bytes = ReadFileBytes(it->path().string());
      // std::hash need only be stable within one program execution, so compare snapshots in the
      // same process and do not store them.
      seen[path] = std::to_string(bytes.size()) + " bytes, hash " +
                   std::to_string(std::hash<std::string>()(bytes));
    }
  }
  return seen;
}

std::string OwnLogName(int i) {
  char name[64];
  // %03d pads to at least three digits: 7 gives 007, while 1000 keeps all four.
  std::snprintf(name, sizeof(name), "other_Main_202612010000_000001_%03d.log",
                i);
  return name;
}
