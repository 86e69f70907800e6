// Host programs built against an installed Quorvane, as a user builds them:
// tests/consumer/project/ with find_package(Quorvane) and the same source
// with pkg-config alone, each run from a host directory of its own against
// the sample web service; and the installed command-line host, which loads
// libQuorvane.so.1 by its SONAME. The trees: this build installed with
// `cmake --install --prefix` (the CTest fixture of CMakeLists.txt), and the
// .deb packages of scripts/package-linux unpacked with `dpkg -x`
// (UnpackedDebs, which scripts/package-linux runs with QUORVANE_DEB_DIR).
// Each must convert the sample return into the golden document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/emulator.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const char kTemplateName[] = "增值税报表一般纳税人.xml";

// An installed Quorvane: where its files are and how pkg-config finds it.
struct Tree {
  std::string prefix;                   // CMAKE_PREFIX_PATH of a consumer
  std::string libdir;                   // the library's directory
  std::vector<std::string> pkg_config;  // pkg-config's environment
  std::string home;                     // the installed host's home
  // The scratch root the packages were unpacked into, which stands for
  // "/": a link of theirs by an absolute path leads below it. Empty for a
  // tree installed with --prefix, whose links are relative.
  std::string root;
};

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Runs `argv`, expecting exit status 0.
ProcessResult MustRun(const std::vector<std::string>& argv,
                      const std::string& cwd = "") {
  const ProcessResult r = RunProcess(argv, cwd, "", 300);
  std::string line;
  for (const std::string& a : argv) line += a + " ";
  EXPECT_EQ(r.exit_code, 0) << line << "\n" << Describe(r) << r.out;
  return r;
}

// The consumer built with find_package(Quorvane) against `tree`, in `work`.
std::string BuildWithCMake(const Tree& tree, const std::string& work) {
  std::vector<std::string> configure = {
      QUORVANE_CMAKE_COMMAND,
      "-S",
      QUORVANE_CONSUMER_PROJECT,
      "-B",
      work,
      "-DCMAKE_BUILD_TYPE=Release",
      "-DCMAKE_PREFIX_PATH=" + tree.prefix,
      "-DCMAKE_CXX_COMPILER=" QUORVANE_CXX_COMPILER};
  if (std::string(QUORVANE_TOOLCHAIN_FILE).size() > 0) {
    configure.push_back("-DCMAKE_TOOLCHAIN_FILE=" QUORVANE_TOOLCHAIN_FILE);
  }
  MustRun(configure);
  MustRun({QUORVANE_CMAKE_COMMAND, "--build", work});
  return work + "/quorvane_consumer";
}

// The consumer built by the compiler alone with pkg-config's flags, linked
// with the tree's library directory as its RUNPATH.
std::string BuildWithPkgConfig(const Tree& tree, const std::string& work) {
  const ProcessResult flags =
      MustRun(WithEnvironment(tree.pkg_config, {QUORVANE_PKG_CONFIG, "--cflags",
                                                "--libs", "quorvane"}));
  EXPECT_NE(flags.out.find("-lQuorvane"), std::string::npos) << flags.out;
  fs::create_directories(work);
  std::vector<std::string> compile = {
      QUORVANE_CXX_COMPILER,
      std::string(QUORVANE_CONSUMER_PROJECT) + "/consumer.cc", "-o",
      work + "/quorvane_consumer"};
  for (const std::string& flag : Words(flags.out)) compile.push_back(flag);
  compile.push_back("-Wl,-rpath," + tree.libdir);
  MustRun(compile);
  return work + "/quorvane_consumer";
}

// A host directory with `program` as its host, the template that `tree`
// installed and test.ini naming `sandbox`.
void LayOut(const HostDir& host, const std::string& program, const Tree& tree,
            const Sandbox& sandbox) {
  fs::copy_file(program, host.path() + "/quorvane",
                fs::copy_options::overwrite_existing);
  const std::string shipped =
      tree.prefix + "/share/quorvane/Lib/" + kTemplateName;
  ASSERT_TRUE(fs::is_regular_file(shipped)) << shipped;
  host.WriteFile(std::string("Lib/") + kTemplateName, ReadFileBytes(shipped));
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
}

std::string Golden() {
  return ReadFileBytes(std::string(QUORVANE_SOURCE_DIR) + "/tests/golden/" +
                       kSampleReturnId + ".xml");
}

// Everything a Linux host does with `tree`: the layout of the library's
// files, the consumer built both ways and the installed host, each getting
// the golden document of the sample return.
void ConvertsTheSampleReturn(const Tree& tree) {
  const std::string so = tree.libdir + "/libQuorvane.so";
  EXPECT_EQ(fs::read_symlink(so), "libQuorvane.so.1");
  EXPECT_EQ(fs::read_symlink(so + ".1"), "libQuorvane.so." QUORVANE_VERSION);
  EXPECT_TRUE(fs::is_regular_file(so + "." QUORVANE_VERSION));
  EXPECT_TRUE(fs::is_regular_file(tree.prefix + "/include/quorvane.h"));
  EXPECT_TRUE(fs::is_regular_file(tree.prefix + "/share/quorvane/test.ini"));

  Sandbox sandbox;
  TempDir work;
  struct Way {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  const Way ways[] = {
      // Linked with the tree's library directory as their RUNPATH.
      {"find_package(Quorvane)",
       BuildWithCMake(tree, work.Sub("cmake")),
       {kSandboxToken, kSampleReturnId},
       {}},
      {"pkg-config",
       BuildWithPkgConfig(tree, work.Sub("pkg-config")),
       {kSandboxToken, kSampleReturnId},
       {}},
      // No --library: libQuorvane.so.1 by its SONAME from the loader's path,
      // as from the system's library directories once installed.
      {"the installed command-line host",
       tree.prefix + "/bin/quorvane",
       {"--token", kSandboxToken, "--sbbid", kSampleReturnId},
       {"LD_LIBRARY_PATH=" + tree.libdir}},
  };
  if (::testing::Test::HasFailure()) return;
  const std::string golden = Golden();
  ASSERT_FALSE(golden.empty());
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    HostDir host;
    LayOut(host, way.program, tree, sandbox);
    std::vector<std::string> argv = {host.path() + "/quorvane"};
    argv.insert(argv.end(), way.args.begin(), way.args.end());
    const ProcessResult r = RunProcess(
        way.env.empty() ? argv : WithEnvironment(way.env, argv), host.cwd());
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_TRUE(r.out == golden)
        << "not the golden document: " << r.out.substr(0, 300);
    EXPECT_EQ(host.LogFiles().size(), 1u) << "one run log beside the host";
  }
}

// The installed command-line host run in its place, without a test.ini
// beside it: its home is the installed one, test.ini there (the shipped
// one, which the test points at the sample web service) and Lib a relative
// link to the template's directory of the same tree; its run log goes to
// the user's own directory, and nothing is written into the home.
void InstalledHostTakesItsHome(const Tree& tree) {
  const std::string home = tree.home;
  const std::string shipped = tree.prefix + "/share/quorvane/test.ini";
  ASSERT_TRUE(fs::is_regular_file(home + "/test.ini")) << home;
  EXPECT_EQ(ReadFileBytes(home + "/test.ini"), ReadFileBytes(shipped));
  ASSERT_TRUE(fs::is_symlink(home + "/Lib"));
  const fs::path link = fs::read_symlink(home + "/Lib");
  if (tree.root.empty()) {
    EXPECT_TRUE(link.is_relative()) << link;
  } else {
    // Installed, /etc/quorvane/Lib leads to /usr/share/quorvane/Lib: here
    // to that of the scratch root.
    EXPECT_EQ(link, "/usr/share/quorvane/Lib");
    fs::remove(home + "/Lib");
    fs::create_directory_symlink(tree.root + link.string(), home + "/Lib");
  }
  EXPECT_EQ(fs::canonical(home + "/Lib"),
            fs::canonical(tree.prefix + "/share/quorvane/Lib"));

  Sandbox sandbox;
  std::ofstream(home + "/test.ini", std::ios::binary | std::ios::trunc)
      << "[host]\nurl=" << sandbox.base_url()
      << "\ncainfo=" << sandbox.ca_file() << "\n";
  TempDir state;
  TempDir cwd;
  const ProcessResult r = RunProcess(
      WithEnvironment(
          {"LD_LIBRARY_PATH=" + tree.libdir, "XDG_STATE_HOME=" + state.path()},
          {tree.prefix + "/bin/quorvane", "--token", kSandboxToken, "--sbbid",
           kSampleReturnId}),
      cwd.path());
  EXPECT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_TRUE(r.out == Golden())
      << "not the golden document: " << r.out.substr(0, 300);
  const std::string logs = state.Sub("quorvane/log/quorvane");
  ASSERT_EQ(FileNames(logs).size(), 1u) << logs;
  const std::string log = ReadFileBytes(logs + "/" + FileNames(logs)[0]);
  EXPECT_NE(
      log.find("call: home=" + fs::path(home).lexically_normal().string()),
      std::string::npos)
      << log.substr(0, 2000);
  EXPECT_EQ(log.find("run log in "), std::string::npos) << "no fallback";
  EXPECT_EQ(FileNames(home), (std::vector<std::string>{"Lib", "test.ini"}));
  EXPECT_TRUE(FileNames(cwd.path()).empty());
}

TEST(ConsumerTest, InstalledTree) {
  const std::string prefix = QUORVANE_INSTALLED_TREE;
  const std::string libdir = prefix + "/" QUORVANE_INSTALL_LIBDIR;
  const Tree tree = {prefix,
                     libdir,
                     {"PKG_CONFIG_LIBDIR=" + libdir + "/pkgconfig"},
                     prefix + "/etc/quorvane",
                     ""};
  ConvertsTheSampleReturn(tree);
  InstalledHostTakesItsHome(tree);
}

// The .deb packages of this build's architecture in QUORVANE_DEB_DIR,
// unpacked into a scratch root.
TEST(ConsumerTest, UnpackedDebs) {
  const char* dir = std::getenv("QUORVANE_DEB_DIR");
  ASSERT_TRUE(dir != nullptr && fs::is_directory(dir))
      << "QUORVANE_DEB_DIR names no directory of .deb packages "
         "(scripts/package-linux runs this test)";
  TempDir root;
  for (const char* package : {"libquorvane1", "libquorvane-dev", "quorvane"}) {
    const std::string deb = std::string(dir) + "/" + package + "_" +
                            QUORVANE_VERSION "_" QUORVANE_DEB_ARCH ".deb";
    ASSERT_TRUE(fs::is_regular_file(deb)) << deb;
    MustRun({"/usr/bin/dpkg", "-x", deb, root.path()});
  }
  const std::string libdir = root.Sub("usr/lib/" QUORVANE_MULTIARCH);
  const Tree tree = {root.Sub("usr"),
                     libdir,
                     {"PKG_CONFIG_SYSROOT_DIR=" + root.path(),
                      "PKG_CONFIG_LIBDIR=" + libdir + "/pkgconfig"},
                     root.Sub("etc/quorvane"),
                     root.path()};
  ConvertsTheSampleReturn(tree);
  InstalledHostTakesItsHome(tree);
}

}  // namespace
