// quorvane-sandbox: a sample tax-declaration web service on 127.0.0.1,
// reached as https://localhost:PORT. Answers
// GET <base path>/sbbGs/query?bh=..&sbbId=..&token=.. from the sample returns
// in <returns>/<sbbId>/<table code>.json, as the real service does, with
// faults on demand. See --help.
#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "faults.h"
#include "sandbox_os.h"
#include "tls_certs/tls_certs.h"

namespace {

namespace fs = std::filesystem;

const char kDefaultToken[] = "sandbox-token";
// The CA it keeps lives long: the CA file a test.ini names stays valid.
constexpr int64_t kCaLifetime = 10LL * 365 * 86400;

std::string Usage() {
  return std::string(
             "Usage: quorvane-sandbox [options]\n"
             "A sample tax-declaration web service on 127.0.0.1, reached as\n"
             "https://localhost:PORT (its certificate names localhost: "
             "Windows' TLS does not\n"
             "match a certificate to an IP address). It answers\n"
             "  GET <base path>/sbbGs/query?bh=<table "
             "code>&sbbId=<return>&token=<token>\n"
             "with "
             "{\"code\":\"200\",\"message\":\"成功\",\"data\":<returns>/"
             "<sbbId>/<table code>.json},\n"
             "{\"code\":\"401\",...} for a wrong or missing token and "
             "{\"code\":\"404\",...} for an\n"
             "unknown return or table (status 200 in every case). The token "
             "it accepts is\n"
             "sandbox-token (--token); its sample returns are SAMPLE-2026-11, "
             "a return whose\n"
             "document holds every relation of the form, and BROKEN-2026-11, "
             "one with two\n"
             "relations broken.\n"
             "\n"
             "Once it listens it prints its base URL, such as\n"
             "  https://localhost:8443/api/bspt\n"
             "on a line of its own, then the lines of test.ini for it (url, "
             "cainfo), the token\n"
             "and the returns it serves. It runs until Ctrl+C (SIGINT) or "
             "SIGTERM.\n"
             "\n"
             "Its certificate authority is made at its first start and kept "
             "in a directory\n"
             "of the user's (--ca-dir): ca.pem, the CA file for test.ini's "
             "cainfo, and\n"
             "ca-key.pem, its private key, which only the user may read. Each "
             "start makes a\n"
             "new certificate for localhost, signed by it, and keeps it in "
             "memory only.\n"
             "\n"
             "Options:\n"
             "  --port N            port to listen on (default 0: a free one)\n"
             "  --http              plain HTTP instead of HTTPS\n"
             "  --returns DIR       the sample returns (default: ") +
         sandbox::PathToUtf8(sandbox::DefaultReturnsDir()) +
         ")\n"
         "  --token T           the accepted token (default: sandbox-token)\n"
         "  --base-path P       path before /sbbGs/query (default: "
         "/api/bspt)\n"
         "  --request-log FILE  one line per query: table code, sbbId, "
         "token=ok|wrong|missing,\n"
         "                      path=<the path as sent>, auth=basic|none (an\n"
         "                      Authorization header or none),\n"
         "                      referer=none|plain|query|token (a Referer "
         "without a query\n"
         "                      string, with one, with the token)\n"
         "                      (never the token)\n"
         "  --ca-dir DIR        where the certificate authority is kept "
         "(default:\n"
         "                      " +
         sandbox::DefaultCaDirHelp() +
         ")\n"
         "  --ca-out FILE       also write the CA file to FILE\n"
         "  --cert-mode M       the server certificate: valid (default), "
         "wrong-name (for\n"
         "                      another host), expired, untrusted (from "
         "another CA)\n"
         "  --fault CODE=KIND[:ARG]\n"
         "                      answer table CODE (or * for every table) with "
         "a fault;\n"
         "                      repeatable. Kinds:\n";
}

// Set by main and read by handlers on the server's threads, hence atomic. It has static storage,
// so a ReplyContext can point to it for as long as a handler runs.
std::atomic<bool> g_stopping{false};

struct Options {
  int port = 0;
  bool http = false;
  fs::path returns = sandbox::DefaultReturnsDir();
  std::string token = kDefaultToken;
  std::string base_path = "/api/bspt";
  fs::path request_log;
  std::string ca_out;  // as given: test.ini may name it so
  fs::path ca_dir = sandbox::DefaultCaDir();
  std::string cert_mode = "valid";
  std::map<std::string, sandbox::Fault> faults;  // by table code, "*" for all
};

bool ReadFile(const fs::path& path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *content = s.str();
  return true;
}

// A name beside `path` that no other start of the service uses.
fs::path TemporarySibling(const fs::path& path) {
  fs::path temporary = path;
  temporary +=
      "." + std::to_string(std::random_device()()) + "." +
      std::to_string(
          std::chrono::steady_clock::now().time_since_epoch().count()) +
      ".new";
  return temporary;
}

// Replaces `path` by a file of `content` at once: a reader sees the old or
// the new one, never a part.
bool ReplaceFile(const fs::path& path, const std::string& content) {
  const fs::path temporary = TemporarySibling(path);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) return false;
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  return !error;
}

void PrintError(const std::string& message) {
  sandbox::Print(stderr, "quorvane-sandbox: " + message + "\n");
}

int UsageError(const std::string& message) {
  PrintError(message + "\n(see --help)");
  return 2;
}

// Parses the arguments into *options; returns -1 to go on, else the exit
// code.
int ParseArgs(const std::vector<std::string>& args, Options* options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      sandbox::Print(stdout, Usage() + sandbox::FaultHelp());
      return 0;
    } else if (arg == "--http") {
      options->http = true;
    } else if (arg == "--port" && value(&v)) {
      options->port = std::atoi(v.c_str());
      if (options->port < 0 || options->port > 65535)
        return UsageError("bad port " + v);
    } else if (arg == "--returns" && value(&v)) {
      options->returns = sandbox::PathFromUtf8(v);
    } else if (arg == "--token" && value(&v)) {
      options->token = v;
    } else if (arg == "--base-path" && value(&v)) {
      options->base_path = v;
    } else if (arg == "--request-log" && value(&v)) {
      options->request_log = sandbox::PathFromUtf8(v);
    } else if (arg == "--ca-out" && value(&v)) {
      options->ca_out = v;
    } else if (arg == "--ca-dir" && value(&v)) {
      options->ca_dir = sandbox::PathFromUtf8(v);
    } else if (arg == "--cert-mode" && value(&v)) {
      if (v != "valid" && v != "wrong-name" && v != "expired" &&
          v != "untrusted") {
        return UsageError("unknown certificate mode " + v);
      }
      options->cert_mode = v;
    } else if (arg == "--fault" && value(&v)) {
      const size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0)
        return UsageError("--fault wants CODE=KIND[:ARG]");
      sandbox::Fault fault;
      std::string error;
      if (!sandbox::ParseFault(v.substr(eq + 1), &fault, &error))
        return UsageError(error);
      options->faults[v.substr(0, eq)] = fault;
    } else {
      return UsageError("unknown or incomplete option " + arg);
    }
  }
  if (!options->base_path.empty() && options->base_path.front() != '/') {
    options->base_path.insert(0, "/");
  }
  while (!options->base_path.empty() && options->base_path.back() == '/') {
    options->base_path.pop_back();
  }
  return -1;
}

// The CA of `dir`, made there at the first start: ca-key.pem holds its key
// and certificate, made under a name of its own and linked into place, so
// that of two services starting at once one CA wins and both use it; ca.pem
// is its certificate, the file a client trusts. Throws std::runtime_error
// with the reason when it can be neither read nor made.
tls_certs::TestCa LoadOrMakeCa(const fs::path& dir) {
  if (dir.empty()) {
    throw std::runtime_error(
        "the system names no directory of the user for the certificate "
        "authority: give one with --ca-dir");
  }
  const fs::path identity_path = dir / "ca-key.pem";
  const std::string where = sandbox::PathToUtf8(dir);
  std::error_code error;
  if (fs::create_directories(dir, error)) {
    fs::permissions(dir, fs::perms::owner_all, error);
  }
  std::string identity;
  if (!ReadFile(identity_path, &identity)) {
    const tls_certs::TestCa made("Quorvane Sandbox CA", kCaLifetime);
    const fs::path made_path = TemporarySibling(identity_path);
    if (!sandbox::CreatePrivateFile(made_path,
                                    made.key_pem() + made.cert_pem())) {
      throw std::runtime_error("cannot write the certificate authority into " +
                               where);
    }
    fs::create_hard_link(made_path, identity_path, error);
    if (error && !fs::exists(identity_path)) {
      // A file system without links: no guard against a second start.
      fs::rename(made_path, identity_path, error);
    }
    fs::remove(made_path, error);
    if (!ReadFile(identity_path, &identity)) {
      throw std::runtime_error("cannot write the certificate authority into " +
                               where);
    }
  }
  std::unique_ptr<tls_certs::TestCa> ca;
  try {
    ca = std::make_unique<tls_certs::TestCa>(identity, identity);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(sandbox::PathToUtf8(identity_path) + ": " +
                             e.what() + " (delete it to make a new CA)");
  }
  if (!ReplaceFile(dir / "ca.pem", ca->cert_pem())) {
    throw std::runtime_error("cannot write " +
                             sandbox::PathToUtf8(dir / "ca.pem"));
  }
  return *ca;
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
  void Answer(const httplib::Request& req, httplib::Response& res,
              bool with_faults) {
    const std::string bh = req.get_param_value("bh");
    const std::string sbb_id = req.get_param_value("sbbId");
    const char* token_state = !req.has_param("token") ? "missing"
                              : req.get_param_value("token") == options_.token
                                  ? "ok"
                                  : "wrong";
    // What the Referer header gave away, if there was one; never the header.
    const std::string referer = req.get_header_value("Referer");
    const char* referer_state =
        !req.has_header("Referer")                          ? "none"
        : referer.find(options_.token) != std::string::npos ? "token"
        : referer.find('?') != std::string::npos            ? "query"
                                                            : "plain";
    // The path as it came, percent-encoding and all (the query string
    // holds the token and stays out).
    const std::string target = req.target.substr(0, req.target.find('?'));
    const char* auth_state = req.has_header("Authorization") ? "basic" : "none";
    const std::string line =
        LogWord(bh) + " " + LogWord(sbb_id) + " token=" + token_state +
        " path=" + LogWord(target) + " auth=" + auth_state +
        " referer=" + referer_state;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (request_log_.is_open()) request_log_ << line << std::endl;
      sandbox::Print(stderr,
                     "quorvane-sandbox: GET " + req.path + " " + line + "\n");
    }
    res.status = 200;
    if (std::string(token_state) != "ok") {
      res.set_content(ErrorBody("401", "令牌无效或已过期"),
                      "application/json; charset=utf-8");
      return;
    }
    std::string data;
    if (!SafeName(bh) || !SafeName(sbb_id) ||
        !ReadFile(options_.returns / sbb_id / (bh + ".json"), &data)) {
      res.set_content(ErrorBody("404", "未找到申报表：" + LogWord(sbb_id) +
                                           " " + LogWord(bh)),
                      "application/json; charset=utf-8");
      return;
    }
    if (with_faults) {
      auto it = options_.faults.find(bh);
      if (it == options_.faults.end()) it = options_.faults.find("*");
      if (it != options_.faults.end()) {
        sandbox::ReplyContext context;
        context.request = &req;
        context.data_json = data;
        const size_t q = req.target.find('?');
        context.moved_url =
            moved_prefix_ +
            (q == std::string::npos ? "" : req.target.substr(q));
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

// The names of the returns below `dir`, sorted.
std::vector<std::string> ReturnIds(const fs::path& dir) {
  std::vector<std::string> ids;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_directory(error))
      ids.push_back(sandbox::PathToUtf8(it->path().filename()));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// What follows the base URL once the service listens: what test.ini needs
// for it, the token and the returns.
std::string StartLines(const Options& options, const std::string& base_url,
                       int port) {
  std::string lines = "quorvane-sandbox: listening on 127.0.0.1 port " +
                      std::to_string(port) + " until Ctrl+C\n";
  lines += "  test.ini: url=" + base_url + "\n";
  if (!options.http) {
    lines += "            cainfo=" +
             (options.ca_out.empty()
                  ? sandbox::PathToUtf8(fs::absolute(options.ca_dir / "ca.pem"))
                  : options.ca_out) +
             "\n";
  }
  lines += "  token:    " + options.token + "\n";
  std::string ids;
  for (const std::string& id : ReturnIds(options.returns))
    ids += (ids.empty() ? "" : ", ") + id;
  lines += "  returns:  " + (ids.empty() ? std::string("none") : ids) +
           " (in " + sandbox::PathToUtf8(options.returns) + ")\n";
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int parsed = ParseArgs(sandbox::Arguments(argc, argv), &options);
  if (parsed >= 0) return parsed;
  sandbox::PrepareForStop();

  std::unique_ptr<httplib::Server> server;
  try {
    if (options.http) {
      server = std::make_unique<httplib::Server>();
    } else {
      const tls_certs::TestCa ca = LoadOrMakeCa(options.ca_dir);
      if (!options.ca_out.empty() &&
          !ReplaceFile(sandbox::PathFromUtf8(options.ca_out), ca.cert_pem())) {
        PrintError("cannot write " + options.ca_out);
        return 1;
      }
      const tls_certs::KeyAndCert identity = ServerIdentity(options, ca);
      server = std::make_unique<httplib::SSLServer>([identity](SSL_CTX& ctx) {
        return tls_certs::UseIdentity(ctx, identity);
      });
    }
  } catch (const std::exception& e) {
    PrintError(e.what());
    return 1;
  }
  if (!server->is_valid()) {
    PrintError("the TLS setup failed");
    return 1;
  }

  Service service(options);
  if (!service.LogOpen()) {
    PrintError("cannot open " + sandbox::PathToUtf8(options.request_log));
    return 1;
  }
  int port = options.port;
  if (port == 0) {
    port = server->bind_to_any_port("127.0.0.1");
  } else if (!server->bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    PrintError("cannot listen on 127.0.0.1:" + std::to_string(options.port));
    return 1;
  }
  const std::string base_url = std::string(options.http ? "http" : "https") +
                               "://localhost:" + std::to_string(port) +
                               options.base_path;
  service.Install(*server, base_url);
  sandbox::RaiseListenBacklog(port);

  std::thread listener([&server] { server->listen_after_bind(); });
  for (int i = 0; i < 1000 && !server->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The base URL alone on the first line, for programs that start it.
  sandbox::Print(stdout, base_url + "\n" + StartLines(options, base_url, port));

  sandbox::WaitForStop();
  g_stopping = true;
  server->stop();
  listener.join();
  return 0;
}
