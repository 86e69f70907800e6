// Whole runs against directories that links, mounts, races, a missing
// /proc, huge trees and long paths make hostile: the library reads,
// writes and deletes only its own files, and every call answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/log4z.h"
#include "base/text.h"
#include "exports/json_to_xml.h"
#include "platform/platform.h"
#include "support/emulator.h"
#include "support/exe_at.h"
#include "support/held_log.h"
#include "support/row_not_run.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kThreeDays = 3 * 24 * 3600;
// libfaketime of this build's machine.
const char kFakeTime[] =
    "/usr/lib/" QUORVANE_MULTIARCH "/faketime/libfaketime.so.1";

void WriteAt(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void FillOwn(const std::string& dir, int count) {
  for (int i = 0; i < count; ++i) WriteAt(dir + "/" + OwnLogName(i), "old");
}

bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// One row's world: a host directory, and beside it directories that are
// not the library's, of which "foreign" is the one links lead to.
struct World {
  explicit World(const std::string& host_name) : host(host_name) {}
  HostDir host;
  TempDir outside;
  std::string foreign() const { return outside.Sub("foreign"); }
  std::string run_log() const { return host.path() + "/Log/Quorvane"; }
  std::string log() const { return host.cwd() + "/log"; }
  // The library the host loads: the build tree's, or a copy of it that
  // OpenToEveryone puts beside the host.
  std::string library = BuiltLibrary();
};

// In ./log/: a host's notes, a log of the component's own naming, and a
// host's log of the same naming (which the age pass takes as well).
void WriteLogsOfOthers(const World& w) {
  WriteAt(w.log() + "/notes.txt", "a host's");
  WriteAt(w.log() + "/" + OwnLogName(0), "the component's");
  WriteAt(w.log() + "/myproduct_Audit_202612010830_004711_000.log",
          "a host's of the same naming");
}

// The run log went to the user's own directory, saying so on its first
// line, because `refused` (a path below the host directory) cannot take it
// for `why`.
void ExpectRunLogOfTheUser(const World& w, const std::string& refused,
                           const std::string& why) {
  const std::string dir = w.host.UserLogDir();
  std::string text;
  for (const std::string& name : FileNames(dir)) {
    text += ReadFileBytes(dir + "/" + name);
  }
  EXPECT_NE(text.find("LOG_ALARM run log in " + dir +
                      " (the per-user directory): " + refused + ": " + why),
            std::string::npos)
      << text.substr(0, 300);
  EXPECT_NE(text.find("end stop"), std::string::npos) << "the whole run";
}

// The host's arguments for the sample return, loading `library`.
std::vector<std::string> SampleArgs(const std::string& library) {
  return {"--library",   library,   "--token",
          kSandboxToken, "--sbbid", kSampleReturnId};
}

ProcessResult RunHost(World& w) { return w.host.RunSample(); }

// The host with a clock three days ahead, so that what the row made now is
// three days old to the library; file times stay the system's.
ProcessResult RunThreeDaysLater(World& w) {
  std::vector<std::string> host = {w.host.path() + "/quorvane"};
  for (const std::string& a : SampleArgs(w.library)) host.push_back(a);
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + kFakeTime,
                                  "FAKETIME=+3d", "NO_FAKE_STAT=1"};
#if defined(__SANITIZE_ADDRESS__)
  // A sanitized host refuses to start when a preloaded library comes before
  // the sanitizer's run time; libfaketime replaces no function it needs.
  const char* options = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") +
                (options != nullptr ? std::string(options) + ":" : "") +
                "verify_asan_link_order=0");
#endif
  return RunProcess(WithEnvironment(env, host), w.host.cwd());
}

// The system of a host in `exe`, three days later, that moves `dir` aside
// and puts a link to `target` in its place as soon as a listing of it is
// done: the delete that follows the listing meets the link.
class SwapAfterListing : public ExeAtPlatform {
 public:
  SwapAfterListing(std::wstring exe, std::string dir, std::string target)
      : ExeAtPlatform(std::move(exe)),
        dir_(std::move(dir)),
        target_(std::move(target)) {}
  uint32_t ListDirectory(
      const std::wstring& pattern,
      const std::function<uint32_t(const platform::DirEntry&)>& visit)
      override {
    const uint32_t result = target()->ListDirectory(pattern, visit);
    if (!swapped_ && pattern == L"./log/*.*") {
      swapped_ = true;
      fs::rename(dir_, dir_ + ".listed");
      fs::create_directory_symlink(target_, dir_);
    }
    return result;
  }
  int64_t Now() override { return target()->Now() + kThreeDays; }

 private:
  std::string dir_;
  std::string target_;
  bool swapped_ = false;
};

// JsonToXml in this process, with the host's working directory, over
// SwapAfterListing of ./log/ to the foreign directory.
ProcessResult RunSwappingLog(World& w) {
  SwapAfterListing swap(Utf8ToWide(w.host.path() + "/quorvane"), w.log(),
                        w.foreign());
  platform::ScopedPlatform scoped(&swap);
  log4z::CLogManager::Instance().SetLoggerDisplay(log4z::kMainLogger, false);
  const fs::path saved = fs::current_path();
  fs::current_path(w.host.cwd());
  std::string out;
  const bool ok = JsonToXml(kSandboxToken, kSampleReturnId, "10", &out);
  fs::current_path(saved);
  log4z::CLogManager::Instance().SetLoggerDisplay(log4z::kMainLogger, true);
  ProcessResult r;
  r.exit_code = ok ? 0 : 1;
  return r;
}

// The host in a mount namespace of its own, with the foreign directory
// bind-mounted on Log/Quorvane/mnt.
std::optional<ProcessResult> RunWithBindMount(World& w) {
  if (RunProcess({"/usr/bin/unshare", "-m", "/bin/true"}).exit_code != 0) {
    return std::nullopt;
  }
  std::vector<std::string> argv = {
      "/usr/bin/unshare",
      "-m",
      "--propagation",
      "private",
      "/bin/sh",
      "-c",
      "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"",
      "sh",
      w.foreign(),
      w.run_log() + "/mnt"};
  std::vector<std::string> host = {w.host.path() + "/quorvane"};
  for (const std::string& a : SampleArgs(w.library)) host.push_back(a);
  for (const std::string& a : Emulated(host)) argv.push_back(a);
  return RunProcess(argv, w.host.cwd());
}

// Copies `file` to the same path below `root`.
void CopyInto(const std::string& root, const std::string& file) {
  const std::string to = root + file;
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(file, to, fs::copy_options::overwrite_existing);
}

// The libraries `binary` needs, as ldd names them.
std::vector<std::string> Needed(const std::string& binary) {
  std::vector<std::string> files;
  std::istringstream lines(RunProcess({"/usr/bin/ldd", binary}).out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      if (word[0] == '/') {
        files.push_back(word);
        break;
      }
    }
  }
  return files;
}

// A chroot without /proc in "root" beside the host: the host, the
// library, what they need and the template, test.ini naming the sample
// web service, and 25 files in its /Log/Quorvane.
void MakeChrootWithoutProc(World& w, const Sandbox& sandbox) {
  const std::string root = w.outside.Sub("root");
  fs::create_directories(root);
  fs::copy_file(w.host.path() + "/quorvane", root + "/quorvane");
  fs::permissions(root + "/quorvane", fs::perms::owner_all);
  fs::copy_file(BuiltLibrary(), root + "/libQuorvane.so");
  for (const std::string& binary :
       {w.host.path() + "/quorvane", BuiltLibrary()})
    for (const std::string& lib : Needed(binary)) CopyInto(root, lib);
  // iconv's GBK module, for the message on standard error.
  const std::string gconv = "/usr/lib/" QUORVANE_MULTIARCH "/gconv";
  fs::create_directories(root + gconv);
  fs::copy(gconv, root + gconv, fs::copy_options::recursive);
  fs::copy(w.host.path() + "/Lib", root + "/Lib", fs::copy_options::recursive);
  WriteAt(root + "/test.ini", "[host]\nurl=" + sandbox.base_url() +
                                  "\ncainfo=" + sandbox.ca_file() + "\n");
  FillOwn(root + "/Log/Quorvane", 25);
}

std::optional<ProcessResult> RunInChroot(World& w) {
  // Under qemu's user mode the emulator answers /proc/self/exe itself, with
  // or without /proc: the row shows nothing there.
  if (UnderEmulator()) return std::nullopt;
  const std::string root = w.outside.Sub("root");
  std::vector<std::string> argv = {"/usr/sbin/chroot", root, "/quorvane"};
  for (const std::string& a : SampleArgs("/libQuorvane.so")) argv.push_back(a);
  if (RunProcess({"/usr/sbin/chroot", root, "/quorvane", "--help"}).exit_code !=
      0) {
    return std::nullopt;
  }
  return RunProcess(argv, "/", "", 60);
}

// Makes `count` empty directories in `dir`.
void MakeEmptyDirectories(const std::string& dir, int count) {
  fs::create_directories(dir);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(mkdirat(fd, std::to_string(i).c_str(), 0755), 0) << i;
  }
  close(fd);
}

// The host run by /bin/sh, which first runs `script` (with the host
// directory as $1) and then becomes the host: the shell's $$ is the host's
// process id.
ProcessResult RunAfter(World& w, const std::string& script,
                       const std::vector<std::string>& before = {}) {
  std::vector<std::string> argv = before;
  for (const std::string& a :
       {std::string("/bin/sh"), std::string("-c"),
        script + "\nshift; exec \"$@\"", std::string("sh"), w.host.path()})
    argv.push_back(a);
  // The host as this build's machine runs it (under a cross build's
  // emulator, whose process then is the host's).
  std::vector<std::string> host = {w.host.path() + "/quorvane"};
  for (const std::string& a : SampleArgs(w.library)) host.push_back(a);
  for (const std::string& a : Emulated(host)) argv.push_back(a);
  return RunProcess(w.host.WithUserState(argv), w.host.cwd(), "", 120);
}

// The uid and gid of "nobody", whom a row runs the host as.
constexpr int kNobody = 65534;

// Lets everyone read and enter what the host needs: its directory (and the
// one above it), its working directory, and the library and the sample web
// service's CA, copied beside it (the build tree may lie where only its
// owner can enter).
void OpenToEveryone(World& w, const Sandbox& sandbox) {
  const auto open = fs::perms::owner_all | fs::perms::group_read |
                    fs::perms::group_exec | fs::perms::others_read |
                    fs::perms::others_exec;
  w.library = w.host.path() + "/libQuorvane.so";
  fs::copy_file(BuiltLibrary(), w.library);
  fs::copy_file(sandbox.ca_file(), w.host.path() + "/ca.pem");
  w.host.WriteSettings(sandbox.base_url(), w.host.path() + "/ca.pem");
  for (const std::string& dir : {w.host.root(), w.host.cwd()}) {
    fs::permissions(dir, open);
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_symlink()) fs::permissions(e.path(), open);
    }
  }
}

// The mode bits of `path`.
unsigned ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A chain of `depth` directories with names of 255 characters below `dir`,
// made through descriptors (its paths are far longer than PATH_MAX).
void MakeLongChain(const std::string& dir, int depth) {
  const std::string name(255, 'd');
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0) << i;
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0) << i;
    fd = next;
  }
  close(fd);
}

// A host name below a fresh directory that makes the host directory's path
// `length` characters long (the fresh directories' paths are all alike).
std::string HostNameForPathOf(size_t length) {
  const TempDir probe;
  return std::string(length - probe.path().size() - 1, 'h');
}

TEST(OwnFilesWholeRunTest, NothingOutsideItsOwnFiles) {
  Sandbox sandbox;
  struct Row {
    const char* what;
    size_t host_path_length;  // 0: any
    std::function<void(World&)> arrange;
    // The run; nullopt when this environment cannot make the row (why is
    // said by `skip`).
    std::function<std::optional<ProcessResult>(World&)> run;
    const char* skip;
    std::function<void(World&, const ProcessResult&)> check;
  };
  const auto host = [](World& w) { return std::optional(RunHost(w)); };
  const Row rows[] = {
      {"./log a link to a foreign directory", 0,
       [](World& w) {
         FillOwn(w.foreign(), 3);
         WriteAt(w.foreign() + "/notes.txt", "foreign");
         fs::create_directory_symlink(w.foreign(), w.log());
       },
       [](World& w) { return std::optional(RunThreeDaysLater(w)); }, nullptr,
       [](World& w, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 0) << r.err;
         EXPECT_TRUE(IsLink(w.log()));
       }},
      {"./log swapped for a link between the listing and the delete", 0,
       [](World& w) {
         WriteAt(w.log() + "/" + OwnLogName(0), "listed");
         WriteAt(w.foreign() + "/" + OwnLogName(0), "foreign");
       },
       [](World& w) { return std::optional(RunSwappingLog(w)); }, nullptr,
       [](World& w, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 0);
         EXPECT_TRUE(IsLink(w.log())) << "the swap happened";
         EXPECT_FALSE(fs::exists(w.log() + ".listed/" + OwnLogName(0)))
             << "the listed file goes, through the listed directory";
       }},
      {"Log/Quorvane a link to a foreign directory", 0,
       [](World& w) {
         FillOwn(w.foreign(), 5);
         fs::create_directories(w.host.path() + "/Log");
         fs::create_directory_symlink(w.foreign(), w.run_log());
       },
       host, nullptr,
       [](World& w, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 0) << r.err;
         EXPECT_TRUE(IsLink(w.run_log()));
         ExpectRunLogOfTheUser(w, w.run_log(), "is a link or reparse point");
       }},
      {"Log/Quorvane a link to a large tree (/usr)", 0,
       [](World& w) {
         fs::create_directories(w.host.path() + "/Log");
         fs::create_directory_symlink("/usr", w.run_log());
       },
       host, nullptr,
       [](World& w, const ProcessResult& r) {
         EXPECT_FALSE(r.timed_out);
         EXPECT_EQ(r.exit_code, 0) << r.err;
         EXPECT_TRUE(IsLink(w.run_log()));
         for (const std::string& name : FileNames("/usr")) {
           EXPECT_NE(name.rfind("quorvane_", 0), 0u) << name;
         }
         ExpectRunLogOfTheUser(w, w.run_log(), "is a link or reparse point");
       }},
      {"Log a link", 0,
       [](World& w) {
         FillOwn(w.foreign() + "/Quorvane", 25);
         fs::create_directory_symlink(w.foreign(), w.host.path() + "/Log");
       },
       host, nullptr,
       [](World& w, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 0) << r.err;
         ExpectRunLogOfTheUser(w, w.host.path() + "/Log",
                               "is a link or reparse point");
       }},
      {"a bind mount inside Log/Quorvane", 0,
       [](World& w) {
         FillOwn(w.run_log(), 21);
         fs::create_directories(w.run_log() + "/mnt");
         FillOwn(w.foreign(), 5);
       },
       [](World& w) { return RunWithBindMount(w); },
       "no mount namespace can be made here (unshare -m failed)",
       [](World& w, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 0) << r.err;
         // The oldest of the run log's own files went; the mount point
         // stays, and the new run log lies beside it.
         const std::vector<std::string> left = FileNames(w.run_log());
         ASSERT_EQ(left.size(), 21u);
         EXPECT_EQ(left[0], "mnt");
         EXPECT_EQ(left[20].rfind("quorvane_Main_", 0), 0u) << left[20];
       }},
      {"a chroot without /proc, files planted in its /Log/Quorvane", 0,
       [&sandbox](World& w) { MakeChrootWithoutProc(w, sandbox); },
       [](World& w) { return RunInChroot(w); },
       "no chroot without /proc can run the host here (a host built with a "
       "sanitizer reads /proc itself; under an emulator, qemu answers "
       "/proc/self/exe without /proc)",
       [](World& w, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 1) << r.err;
         EXPECT_NE(r.err.find("the host program's directory cannot be found"),
                   std::string::npos)
             << r.err;
         // Nothing of the chroot changed: it is all "outside".
         EXPECT_EQ(FileNames(w.outside.Sub("root/Log/Quorvane")).size(), 25u);
       }},
      {"21 files and 60,000 empty directories in Log/Quorvane", 0,
       [](World& w) {
         FillOwn(w.run_log(), 21);
         MakeEmptyDirectories(w.run_log() + "/sub", 60000);
       },
       host, nullptr,
       [](World& w, const ProcessResult& r) {
         EXPECT_FALSE(r.timed_out);
         EXPECT_EQ(r.exit_code, 0) << r.err;
         // The directories went, and the oldest logs: 20 are left.
         const std::vector<std::string> left = FileNames(w.run_log());
         ASSERT_EQ(left.size(), 20u) << "completed and deleted";
         EXPECT_EQ(left[19].rfind("quorvane_Main_", 0), 0u) << left[19];
       }},
      {"a host directory of 250 characters with 30 log files", 250,
       [](World& w) {
         ASSERT_EQ(w.host.path().size(), 250u);
         FillOwn(w.run_log(), 30);
       },
       host, nullptr,
       [](World& w, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 0) << r.err;
         EXPECT_EQ(FileNames(w.run_log()).size(), 20u) << "pruned";
       }},
      {"a hard link to another user's file at the log's own name", 0,
       [](World& w) {
         WriteAt(w.foreign() + "/victim.txt", "another user's\n");
         ASSERT_EQ(chown(w.foreign().c_str(), kNobody, kNobody), 0);
         ASSERT_EQ(
             chown((w.foreign() + "/victim.txt").c_str(), kNobody, kNobody), 0);
         fs::create_directories(w.run_log());
       },
       [](World& w) {
         // The names of this minute and the next, for the host's pid.
         const std::string victim = w.foreign() + "/victim.txt";
         return std::optional(RunAfter(
             w,
             "for m in $(date +%Y%m%d%H%M) $(date -d '+1 min' "
             "+%Y%m%d%H%M); do ln '" +
                 victim +
                 "' \"$1/Log/Quorvane/quorvane_Main_${m}_$(printf %06d "
                 "$$)_000.log\" || exit 9; done"));
       },
       nullptr,
       [](World& w, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 0) << r.err;
         // The run's lines went to a file of its own, the next index.
         const std::vector<std::string> logs = w.host.LogFiles();
         ASSERT_FALSE(logs.empty());
         EXPECT_NE(logs.back().find("_001.log"), std::string::npos)
             << logs.back();
         EXPECT_NE(w.host.LogText().find("end stop"), std::string::npos);
       }},
      {"Log/Quorvane of mode 0777: another user's run and a log being "
       "written",
       0,
       [&sandbox](World& w) {
         FillOwn(w.run_log(), 21);
         OpenToEveryone(w, sandbox);
         fs::permissions(w.host.path() + "/Log", fs::perms::all);
         fs::permissions(w.run_log(), fs::perms::all);
       },
       [](World& w) {
         // A run of this user writes its log, which the other user may
         // not read; the other user's run prunes the directory meanwhile.
         const std::string held = w.run_log() + "/" + OwnLogName(99);
         HeldLog writer(held);
         EXPECT_TRUE(writer.holding());
         fs::permissions(held, fs::perms::owner_read | fs::perms::owner_write);
         ProcessResult r = RunAfter(w, ":",
                                    {"/usr/bin/setpriv", "--reuid=65534",
                                     "--regid=65534", "--clear-groups"});
         EXPECT_TRUE(writer.Release()) << "the held log is still there";
         return std::optional(r);
       },
       nullptr,
       [](World& w, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 0) << r.err;
         EXPECT_EQ(ReadFileBytes(w.run_log() + "/" + OwnLogName(99)),
                   "before\nafter\n");
         EXPECT_FALSE(fs::exists(w.run_log() + "/" + OwnLogName(0)))
             << "the other files went";
       }},
      {"a bind mount of a foreign directory at Log/Quorvane", 0,
       [](World& w) {
         FillOwn(w.foreign(), 25);
         fs::create_directories(w.run_log());
       },
       [](World& w) -> std::optional<ProcessResult> {
         if (UnderEmulator() ||
             RunProcess({"/usr/bin/unshare", "-m", "/bin/true"}).exit_code !=
                 0) {
           return std::nullopt;
         }
         return RunAfter(
             w, "mount --bind '" + w.foreign() + "' \"$1/Log/Quorvane\"",
             {"/usr/bin/unshare", "-m", "--propagation", "private"});
       },
       "no mount namespace can be made here (unshare -m failed), or the host "
       "runs under qemu's user mode, whose statx gives every mount the id 0, "
       "so that a mount at a name cannot be told",
       [](World& w, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 0) << r.err;
         ExpectRunLogOfTheUser(w, w.run_log(), "is a mount point");
         EXPECT_EQ(FileNames(w.foreign()).size(), 25u) << "nothing deleted";
       }},
      {"umask 0: the log for its owner alone", 0, [](World&) {},
       [](World& w) { return std::optional(RunAfter(w, "umask 000")); },
       nullptr,
       [](World& w, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 0) << r.err;
         EXPECT_EQ(ModeOf(w.host.path() + "/Log"), 0700u);
         EXPECT_EQ(ModeOf(w.run_log()), 0700u);
         const std::vector<std::string> logs = w.host.LogFiles();
         ASSERT_EQ(logs.size(), 1u);
         EXPECT_EQ(ModeOf(logs[0]), 0600u) << logs[0];
       }},
      {"21 files and 4,000 levels of 255-character names in Log/Quorvane, "
       "within 1 GiB of address space",
       0,
       [](World& w) {
         FillOwn(w.run_log(), 21);
         MakeLongChain(w.run_log(), 4000);
       },
       [](World& w) -> std::optional<ProcessResult> {
#if QUORVANE_TEST_SANITIZED
         (void)w;
         return std::nullopt;
#else
         if (UnderEmulator()) return std::nullopt;
         return RunAfter(w, ":", {"/usr/bin/prlimit", "--as=1073741824"});
#endif
       },
       "a sanitizer's shadow memory, or an emulator, takes more address space "
       "than the limit (the walk's limits are tested in process, "
       "tests/platform/)",
       [](World& w, const ProcessResult& r) {
         EXPECT_FALSE(r.timed_out);
         EXPECT_EQ(r.exit_code, 0) << r.err;
         // The chain went, and the 20 newest logs stay, the run's own
         // among them.
         const std::vector<std::string> left = FileNames(w.run_log());
         EXPECT_EQ(left.size(), 20u) << "completed and deleted";
         EXPECT_EQ(std::count_if(left.begin(), left.end(),
                                 [](const std::string& name) {
                                   return name.rfind("quorvane_Main_", 0) == 0;
                                 }),
                   1)
             << "the run's own log";
       }},
      {"other programs' files in ./log/, three days old", 0,
       [](World& w) {
         WriteAt(w.log() + "/myproduct-2026-12-01.log", "a host's");
         WriteLogsOfOthers(w);
       },
       [](World& w) { return std::optional(RunThreeDaysLater(w)); }, nullptr,
       [](World& w, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 0) << r.err;
         EXPECT_EQ(FileNames(w.log()),
                   (std::vector<std::string>{"myproduct-2026-12-01.log",
                                             "notes.txt"}));
       }},
      {"prunelog=0: the files of ./log/ stay, three days old", 0,
       [](World& w) {
         WriteAt(w.host.path() + "/test.ini",
                 ReadFileBytes(w.host.path() + "/test.ini") + "prunelog=0\n");
         WriteLogsOfOthers(w);
       },
       [](World& w) { return std::optional(RunThreeDaysLater(w)); }, nullptr,
       [](World& w, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 0) << r.err;
         EXPECT_EQ(FileNames(w.log()).size(), 3u);
         EXPECT_NE(w.host.LogText().find("settings: prunelog=0 (./log/ left "
                                         "alone)"),
                   std::string::npos);
       }},
  };
  ASSERT_TRUE(fs::exists(kFakeTime)) << "libfaketime is not installed";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    World w(row.host_path_length == 0
                ? std::string()
                : HostNameForPathOf(row.host_path_length));
    w.host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
    fs::create_directories(w.foreign());
    row.arrange(w);
    if (::testing::Test::HasFatalFailure()) continue;
    const std::map<std::string, std::string> outside =
        TreeSnapshot(w.outside.path());
    const std::optional<ProcessResult> result = row.run(w);
    if (!result) {
      SayRowNotRun(row.what, row.skip);
      continue;
    }
    EXPECT_EQ(TreeSnapshot(w.outside.path()), outside) << "outside changed";
    row.check(w, *result);
  }
}

}  // namespace
