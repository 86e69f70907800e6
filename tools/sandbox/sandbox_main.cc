// quorvane-sandbox: a sample tax-declaration web service on 127.0.0.1.
// Answers GET <base path>/sbbGs/query?bh=..&sbbId=..&token=.. from the
// sample returns in <returns>/<sbbId>/<table code>.json, as the real
// service does, with faults on demand. See --help.
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faults.h"
#include "tls_certs/tls_certs.h"

#ifndef QUORVANE_SANDBOX_RETURNS
// Must be a string literal, because kUsage joins it to its neighbours. This fallback is relative
// to the working directory.
#define QUORVANE_SANDBOX_RETURNS "returns"
#endif

namespace {

// Ends with the heading "Kinds:", so FaultHelp's lines have to be printed directly after it.
const char kUsage[] =
    "Usage: quorvane-sandbox [options]\n"
    "A sample tax-declaration web service on 127.0.0.1. It answers\n"
    "  GET <base path>/sbbGs/query?bh=<table "
    "code>&sbbId=<return>&token=<token>\n"
    "with "
    "{\"code\":\"200\",\"message\":\"成功\",\"data\":<returns>/<sbbId>/<table "
    "code>.json},\n"
    "{\"code\":\"401\",...} for a wrong or missing token and "
    "{\"code\":\"404\",...} for an\n"
    "unknown return or table (status 200 in every case). Once it listens it "
    "prints its\n"
    "base URL (e.g. https://127.0.0.1:PORT/api/bspt) on a line of its own; it "
    "runs\n"
    "until SIGTERM or SIGINT.\n"
    "\n"
    "Options:\n"
    "  --port N            port to listen on (default 0: a free one)\n"
    "  --http              plain HTTP instead of HTTPS\n"
    "  --returns DIR       the sample returns "
    "(default: " QUORVANE_SANDBOX_RETURNS
    ")\n"
    "  --token T           the accepted token (default: sandbox-token)\n"
    "  --base-path P       path before /sbbGs/query (default: /api/bspt)\n"
    "  --request-log FILE  one line per query: table code, sbbId, "
    "token=ok|wrong|missing,\n"
    "                      path=<the path as sent>, auth=basic|none (an\n"
    "                      Authorization header or none),\n"
    "                      referer=none|plain|query|token (a Referer without a "
    "query\n"
    "                      string, with one, with the token)\n"
    "                      (never the token)\n"
    "  --ca-out FILE       write the PEM certificate of the CA to trust to "
    "FILE\n"
    "  --ca-dir DIR        take the CA from DIR/ca.pem and DIR/ca-key.pem, "
    "making them\n"
    "                      there when missing (default: a new CA at every "
    "start)\n"
    "  --cert-mode M       the server certificate: valid (default), wrong-name "
    "(for\n"
    "                      another host), expired, untrusted (from another "
    "CA)\n"
    "  --fault CODE=KIND[:ARG]\n"
    "                      answer table CODE (or * for every table) with a "
    "fault;\n"
    "                      repeatable. Kinds:\n";

// Set by main and read by handlers on the server's threads, hence atomic. It has static storage,
// so a ReplyContext can point to it for as long as a handler runs.
std::atomic<bool> g_stopping{false};

// Filled once by ParseArgs and only read afterwards. Service keeps a reference to it, so it must
// outlive the service.
struct Options {
  int port = 0;
  bool http = false;
  std::string returns = QUORVANE_SANDBOX_RETURNS;
  std::string token = "sandbox-token";
  std::string base_path = "/api/bspt";
  std::string request_log;
  std::string ca_out;
  std::string ca_dir;
  std::string cert_mode = "valid";
  std::map<std::string, sandbox::Fault> faults;  // by table code, "*" for all
};

bool ReadFile(const std::string& path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  // Leaves *content untouched when the file cannot be opened. An empty file counts as read and
  // gives an empty string.
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *content = s.str();
  return true;
}

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Flushing before the test brings out a failure such as a full disk, which would otherwise pass
  // unnoticed in the destructor. A failed open is reported here too.
  return static_cast<bool>(out.flush());
}

// Returns the exit code so that callers can print and return in one statement.
int UsageError(const std::string& message) {
  std::cerr << "quorvane-sandbox: " << message << "\n(see --help)\n";
  return 2;
}

// Parses argv into *options; returns -1 to go on, else the exit code.
int ParseArgs(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Returns false when no argument is left. The && in the branches below then fails and control
    // reaches the last else, which is why its message says "unknown or incomplete". It runs only
    // after the option's name has matched, so i moves just once.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << sandbox::FaultHelp();
      // Not negative, so main exits with it instead of starting the server.
      return 0;
    } else if (arg == "--http") {
      options->http = true;
    } else if (arg == "--port" && value(&v)) {
      // 0 stays allowed: main then asks for a free port.
      options->port = std::atoi(v.c_str());
      if (options->port < 0 || options->port > 65535)
        return UsageError("bad port " + v);
    } else if (arg == "--returns" && value(&v)) {
      options->returns = v;
    } else if (arg == "--token" && value(&v)) {
      options->token = v;
    } else if (arg == "--base-path" && value(&v)) {
      options->base_path = v;
    } else if (arg == "--request-log" && value(&v)) {
      options->request_log = v;
    } else if (arg == "--ca-out" && value(&v)) {
      options->ca_out = v;
    } else if (arg == "--ca-dir" && value(&v)) {
      options->ca_dir = v;
    } else if (arg == "--cert-mode" && value(&v)) {
      // ServerIdentity treats a mode it does not know as valid, so a new mode has to be added both
      // here and there.
      if (v != "valid" && v != "wrong-name" && v != "expired" &&
          v != "untrusted") {
        return UsageError("unknown certificate mode " + v);
      }
      options->cert_mode = v;
    } else if (arg == "--fault" && value(&v)) {
      // Only the first '=' separates, so the argument may contain more: "zzs102020=fail:a=b" gives
      // the code "zzs102020" and the fault "fail:a=b". A missing code is refused.
      const size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0)
        return UsageError("--fault wants CODE=KIND[:ARG]");
      sandbox::Fault fault;
      std::string error;
      if (!sandbox::ParseFault(v.substr(eq + 1), &fault, &error))
        return UsageError(error);
      // A later --fault for the same code replaces the earlier one.
      options->faults[v.substr(0, eq)] = fault;
    } else {
      return UsageError("unknown or incomplete option " + arg);
    }
  }
  // Brings the path into the form the routes and the base URL need, with a leading slash and none
  // at the end: "api/" becomes "/api", and "/" becomes "", which puts the query at "/sbbGs/query".
  if (!options->base_path.empty() && options->base_path.front() != '/') {
    options->base_path.insert(0, "/");
  }
  while (!options->base_path.empty() && options->base_path.back() == '/') {
    options->base_path.pop_back();
  }
  return -1;
}

// The CA whose certificate --ca-out writes.
tls_certs::TestCa LoadOrMakeCa(const Options& options) {
  if (options.ca_dir.empty()) return tls_certs::TestCa("Quorvane Sandbox CA");
  const std::string cert_path = options.ca_dir + "/ca.pem";
  const std::string key_path = options.ca_dir + "/ca-key.pem";
  std::string cert, key;
  // Both files are needed. When either cannot be read, a new pair is made and both are written
  // anew, so clients that trusted the earlier certificate need the new one.
  if (ReadFile(cert_path, &cert) && ReadFile(key_path, &key))
    return tls_certs::TestCa(key, cert);
  tls_certs::TestCa ca("Quorvane Sandbox CA");
  if (!WriteFile(cert_path, ca.cert_pem()) ||
      !WriteFile(key_path, ca.key_pem())) {
    // Caught in main, which prints the message and exits with 1. The directory has to exist, since
    // opening a file does not create it.
    throw std::runtime_error("cannot write the CA into " + options.ca_dir);
  }
  return ca;
}

tls_certs::KeyAndCert ServerIdentity(const Options& options,
                                     const tls_certs::TestCa& ca) {
  // wrong-name and expired come from the CA the client is told to trust, so the name or the date
  // is the one thing left to object to.
  if (options.cert_mode == "wrong-name")
    return ca.Issue(tls_certs::ServerCertOptions::WrongName());
  if (options.cert_mode == "expired")
    return ca.Issue(tls_certs::ServerCertOptions::Expired());
  // Issued by a CA made for this call alone, whose certificate is never written to --ca-out.
  if (options.cert_mode == "untrusted")
    return tls_certs::TestCa("Untrusted CA").Issue();
  return ca.Issue();
}

// A sample return's name or a table code: letters, digits, '-', '_', '.',
// not starting with '.', so that no request reaches outside the returns.
bool SafeName(const std::string& name) {
  // The path is built as <returns>/<sbbId>/<code>.json, so each name must stay a single component:
  // '/' is not in the permitted set, and refusing a leading '.' rules out "..".
  if (name.empty() || name.size() > 100 || name.front() == '.') return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// A value as it may appear in a log line: one word, printable ASCII.
std::string LogWord(const std::string& value) {
  // The dash keeps the number of words in a log line constant when a parameter is missing.
  if (value.empty()) return "-";
  std::string out;
  for (unsigned char c : value.substr(0, 100))
    out += (c > ' ' && c < 0x7F) ? static_cast<char>(c) : '?';
  return out;
}

std::string ErrorBody(const char* code, const std::string& message) {
  return std::string("{\"code\":\"") + code + "\",\"message\":\"" + message +
         "\"}";
}

// Answers the queries and logs them. The handlers may run on several server threads at once:
// options_ and moved_prefix_ are only read by then, and mutex_ guards the log. The routes hold
// this pointer, so the service must outlive the listening.
class Service {
 public:
  explicit Service(const Options& options) : options_(options) {
    if (!options.request_log.empty()) {
      // Appends, so lines of earlier runs are kept.
      request_log_.open(options.request_log, std::ios::app);
    }
  }

  bool LogOpen() const {
    // Also true when no log was asked for; main uses it to stop before taking a port.
    return options_.request_log.empty() || request_log_.is_open();
  }

  void Install(httplib::Server& server, const std::string& base_url) {
    // Set before the server listens, because the handlers read it without the lock. base_url
    // already contains the base path, whereas the routes below take the path alone.
    moved_prefix_ = base_url + "/sbbGs/moved/query";
    server.Get(options_.base_path + "/sbbGs/query",
               [this](const httplib::Request& req, httplib::Response& res) {
                 Answer(req, res, true);
               });
    // Where the "redirect" fault sends clients; answers without faults.
    server.Get(options_.base_path + "/sbbGs/moved/query",
               [this](const httplib::Request& req, httplib::Response& res) {
                 Answer(req, res, false);
               });
  }

 private:
  // Logs first, then checks the token, then finds the table, and applies a fault last. A refused
  // request is therefore logged too, and a fault shows only for a correct token and an existing
  // table.
  void Answer(const httplib::Request& req, httplib::Response& res,
              bool with_faults) {
    const std::string bh = req.get_param_value("bh");
    const std::string sbb_id = req.get_param_value("sbbId");
    // has_param separates an absent token from an empty one, for which get_param_value alone would
    // give the same "".
    const char* token_state = !req.has_param("token") ? "missing"
                              : req.get_param_value("token") == options_.token
                                  ? "ok"
                                  : "wrong";
    // What the Referer header gave away, if there was one; never the header.
    const std::string referer = req.get_header_value("Referer");
    // The token is looked for before '?', since a Referer that carries the token in its query
    // string would otherwise be logged as "query".
    const char* referer_state =
        !req.has_header("Referer")                          ? "none"
        : referer.find(options_.token) != std::string::npos ? "token"
        : referer.find('?') != std::string::npos            ? "query"
                                                            : "plain";
    // The path as it came, percent-encoding and all (the query string
    // holds the token and stays out).
    const std::string target = req.target.substr(0, req.target.find('?'));
    // Any Authorization header is logged as "basic"; its scheme is not looked at.
    const char* auth_state = req.has_header("Authorization") ? "basic" : "none";
    const std::string line =
        LogWord(bh) + " " + LogWord(sbb_id) + " token=" + token_state +
        " path=" + LogWord(target) + " auth=" + auth_state +
        " referer=" + referer_state;
    {
      // Keeps lines of simultaneous requests from mixing, in the file and on standard error. endl
      // flushes, so a line can be read from the file before the client gets its reply.
      std::lock_guard<std::mutex> lock(mutex_);
      if (request_log_.is_open()) request_log_ << line << std::endl;
      std::cerr << "quorvane-sandbox: GET " << req.path << " " << line
                << std::endl;
    }
    // The default for the replies below; a fault may replace it.
    res.status = 200;
    // Wrapped in a string to compare the text, not the pointers.
    if (std::string(token_state) != "ok") {
      res.set_content(ErrorBody("401", "令牌无效或已过期"),
                      "application/json; charset=utf-8");
      return;
    }
    std::string data;
    // The order matters: ReadFile runs only when both names have passed, so no path is built from
    // a refused one.
    if (!SafeName(bh) || !SafeName(sbb_id) ||
        !ReadFile(options_.returns + "/" + sbb_id + "/" + bh + ".json",
                  &data)) {
      res.set_content(ErrorBody("404", "未找到申报表：" + LogWord(sbb_id) +
                                           " " + LogWord(bh)),
                      "application/json; charset=utf-8");
      return;
    }
    if (with_faults) {
      auto it = options_.faults.find(bh);
      // A fault set for the code itself wins over "*".
      if (it == options_.faults.end()) it = options_.faults.find("*");
      if (it != options_.faults.end()) {
        sandbox::ReplyContext context;
        context.request = &req;
        context.data_json = data;
        const size_t q = req.target.find('?');
        // Carries the query string over unchanged, token included, so the moved address can answer
        // the same query: a target ending in "query?bh=a&sbbId=b" gives moved_prefix_ followed by
        // "?bh=a&sbbId=b".
        context.moved_url =
            moved_prefix_ +
            (q == std::string::npos ? "" : req.target.substr(q));
        // Lets the "slow" and "hang" faults end their wait when main stops the server.
        context.stopping = &g_stopping;
        sandbox::ApplyFault(it->second, context, res);
        return;
      }
    }
    res.set_content(sandbox::SuccessBody(data),
                    "application/json; charset=utf-8");
  }

  const Options& options_;
  std::mutex mutex_;
  std::ofstream request_log_;
  std::string moved_prefix_;
};

// The HTTP library listens with a backlog of 5: eight clients connecting at
// once would see some of their connection requests dropped and retried a
// second later, which no real service does to them. Finds the listening
// socket on `port` among the open descriptors and raises its backlog.
void RaiseListenBacklog(int port) {
  DIR* dir = opendir("/proc/self/fd");
  // Without /proc the backlog simply stays as it was; the server still works.
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const int fd = atoi(entry->d_name);
    // Skips the standard streams, and also the entries "." and "..", which atoi turns into 0.
    if (fd <= 2) continue;
    int listening = 0;
    socklen_t size = sizeof(listening);
    sockaddr_in addr{};
    socklen_t addr_size = sizeof(addr);
    // Descriptors that are not sockets, such as the one for this directory, fail the first call
    // and drop out. The port is compared in host byte order.
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 &&
        listening &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addr_size) == 0 &&
        addr.sin_family == AF_INET && ntohs(addr.sin_port) == port) {
      // On Linux a second listen on a listening socket just sets the new backlog, which the kernel
      // caps at its own limit.
      listen(fd, SOMAXCONN);
    }
  }
  closedir(dir);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int parsed = ParseArgs(argc, argv, &options);
  if (parsed >= 0) return parsed;

  // Signals are taken by sigwait below, never delivered to a server thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Has to come before any thread is started: new threads inherit the mask, and sigwait needs the
  // signals blocked.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a client that has hung up then fails with an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<httplib::Server> server;
  try {
    if (options.http) {
      server = std::make_unique<httplib::Server>();
    } else {
      const tls_certs::TestCa ca = LoadOrMakeCa(options);
      // Written before the base URL is printed, so whoever waits for that line finds the
      // certificate in place. With --http no CA is made and --ca-out has no effect.
      if (!options.ca_out.empty() &&
          !WriteFile(options.ca_out, ca.cert_pem())) {
        std::cerr << "quorvane-sandbox: cannot write " << options.ca_out
                  << "\n";
        return 1;
      }
      const tls_certs::KeyAndCert identity = ServerIdentity(options, ca);
      server = std::make_unique<httplib::SSLServer>([identity](SSL_CTX& ctx) {
        return tls_certs::UseIdentity(ctx, identity);
      });
    }
  } catch (const std::exception& e) {
    std::cerr << "quorvane-sandbox: " << e.what() << "\n";
    return 1;
  }
  // The exception handler does not cover this: when the callback above reports failure, the
  // constructor does not throw but leaves the server invalid.
  if (!server->is_valid()) {
    std::cerr << "quorvane-sandbox: the TLS setup failed\n";
    return 1;
  }

  Service service(options);
  if (!service.LogOpen()) {
    std::cerr << "quorvane-sandbox: cannot open " << options.request_log
              << "\n";
    return 1;
  }
  int port = options.port;
  // Both ways of binding end in one test: a failure leaves port at -1, and a success leaves the
  // real port, which the base URL needs.
  if (port == 0) {
    port = server->bind_to_any_port("127.0.0.1");
  } else if (!server->bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::cerr << "quorvane-sandbox: cannot listen on 127.0.0.1:" << options.port
              << "\n";
    return 1;
  }
  const std::string base_url = std::string(options.http ? "http" : "https") +
                               "://127.0.0.1:" + std::to_string(port) +
                               options.base_path;
  // The routes must be in place before the listener thread starts serving.
  service.Install(*server, base_url);
  // Needs the bound socket, so it comes after the bind, and before the URL is printed and clients
  // arrive.
  RaiseListenBacklog(port);

  // listen_after_bind blocks until the server is stopped, so it gets its own thread and main stays
  // free to wait for signals.
  std::thread listener([&server] { server->listen_after_bind(); });
  // Waits at most 1000 times 5 ms, about five seconds.
  for (int i = 0; i < 1000 && !server->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // endl flushes, so a parent process reading through a pipe gets the URL at once.
  std::cout << base_url << std::endl;

  int received = 0;
  sigwait(&signals, &received);
  // Must be set before the join: a handler sleeping in "hang" ends only when it sees the flag, and
  // could otherwise delay the exit by up to a day.
  g_stopping = true;
  server->stop();
  // The listener uses server and service, which are destroyed when main returns, and destroying a
  // thread that was not joined would terminate the program.
  listener.join();
  return 0;
}
