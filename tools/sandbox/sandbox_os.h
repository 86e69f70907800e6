// What the sample web service needs of the operating system: its arguments
// and paths as UTF-8, where it keeps its certificate authority and finds its
// sample returns, a file only its user may read, the listening socket's
// backlog, waiting for a request to stop, and text for a person.
#ifndef QUORVANE_TOOLS_SANDBOX_SANDBOX_OS_H_
#define QUORVANE_TOOLS_SANDBOX_SANDBOX_OS_H_

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace sandbox {

// The program's arguments after its name, as UTF-8: on Windows taken from
// the wide command line, so that a path of any characters serves.
std::vector<std::string> Arguments(int argc, char** argv);

// A path of UTF-8 text, and the UTF-8 text of a path.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const std::filesystem::path& path);

// The directory of the service's certificate authority when --ca-dir names
// none: %LOCALAPPDATA%\Quorvane\sandbox on Windows,
// $XDG_STATE_HOME/quorvane-sandbox (~/.local/state/quorvane-sandbox) on
// POSIX. Empty when the system names no such directory of the user.
std::filesystem::path DefaultCaDir();
// DefaultCaDir() as --help names it.
const char* DefaultCaDirHelp();

// The sample returns when --returns names none: returns\ beside the
// executable on Windows, the tree's tools/sandbox/returns on POSIX.
std::filesystem::path DefaultReturnsDir();

// Creates the file `path`, readable and writable by its owner only, with
// `content`. False when it cannot, also when `path` exists already.
bool CreatePrivateFile(const std::filesystem::path& path,
                       const std::string& content);

// REQUIRES: called before any thread is started. Makes a stop request
// (SIGTERM or SIGINT; Ctrl+C, Ctrl+Break or the console's closing) wait for
// WaitForStop instead of ending the process.
void PrepareForStop();
// Returns once a stop is requested.
void WaitForStop();

// Raises the backlog of the socket listening on `port` of 127.0.0.1, when
// the HTTP library's own would drop connection requests of one run's eight
// queries made at once.
void RaiseListenBacklog(int port);

// Writes UTF-8 `text` to `stream` (stdout or stderr): on a Windows console
// as characters, elsewhere as the bytes.
void Print(std::FILE* stream, const std::string& text);

}  // namespace sandbox

#endif  // QUORVANE_TOOLS_SANDBOX_SANDBOX_OS_H_
