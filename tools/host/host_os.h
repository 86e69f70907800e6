// What the command-line host needs of the operating system: loading the
// library, and GBK to UTF-8.
#ifndef QUORVANE_TOOLS_HOST_HOST_OS_H_
#define QUORVANE_TOOLS_HOST_HOST_OS_H_

#include <string>

using JsonToXmlFn = bool (*)(const char*, const char*, const char*,
                             std::string*);

// The library the host loads when not told another: "libQuorvane.so.1", by
// its SONAME, which the system's loader finds; "Quorvane.dll" beside the
// host on Windows.
const char* DefaultLibraryName();

// A loaded library; unloaded when destroyed.
class LoadedLibrary {
 public:
  // Loads `path`, or with an empty `path` DefaultLibraryName() (on Windows
  // from the directory of this program's executable, found with the wide
  // calls, so that any directory name serves), and looks up JsonToXml.
  // On failure fn() is null and error() says why.
  explicit LoadedLibrary(const std::string& path);
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  JsonToXmlFn fn() const { return fn_; }
  // The library's function `name`, or null when it has none.
  void* Find(const char* name) const;
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  JsonToXmlFn fn_ = nullptr;
  std::string error_;
};

// Makes an interrupt (Ctrl+C, Ctrl+Break) end the program at once with the
// system's status for it, never 0, also while the library is inside a
// call. On POSIX the default of SIGINT does so already.
void ExitOnInterrupt();

// Makes standard output write bytes unchanged (no CR added before LF).
void SetBinaryStdout();

// GBK (code page 936) to UTF-8; bytes that are not GBK become U+FFFD.
std::string GbkToUtf8(const std::string& gbk);
// UTF-8 to GBK in *gbk; false when `utf8` is not well-formed or holds a
// character GBK lacks (*gbk is then unspecified).
bool Utf8ToGbk(const std::string& utf8, std::string* gbk);

// The command-line argument argv[index] in UTF-8, as the system gave it:
// on POSIX its bytes; on Windows taken from the wide command line, so that
// a path outside the ANSI code page keeps every character.
std::string Utf8Argument(char** argv, int index);

// `utf8` as a line for the console of platform::Platform::OpenConsole: on
// POSIX the bytes and LF (the host's terminal text is UTF-8, as its other
// messages), on Windows GBK and CR LF, which the console shows as
// characters.
std::string ConsoleLine(const std::string& utf8);

#endif  // QUORVANE_TOOLS_HOST_HOST_OS_H_
