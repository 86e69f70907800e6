// In-process figures of a run against the sample web service over HTTPS on
// 127.0.0.1, side by side (run them with random interleaving):
//   BM_Floor          the eight GETs of floor_client.h: one handle, one
//                     trust store, new connections
//   BM_Queries        the eight queries of a run through TaxReques, over
//                     the library's table list: the clients share the
//                     run's TLS context, and each reply is read
//   BM_QueriesPerRequestStore
//                     the same requests from clients without a context:
//                     each loads its trust store and makes a full
//                     handshake (the clients of a run before the run's TLS
//                     context existed, which TaxReques no longer makes)
//   BM_WholeRun       one JsonToXml call, settings, log and all
// each with the trust store "system" (libcurl's built-in CA file) and
// "cainfo" (the sandbox's CA file in test.ini). One iteration is one run.
//
// quorvane_https_bench --base-url=URL --sbbid=ID --token-file=FILE
//     --ca-file=FILE --host-system=DIR --host-cainfo=DIR [benchmark flags]
// The host directories hold test.ini (naming the sandbox, with an empty and
// with a set "cainfo") and Lib/ with the template, as beside a host.
// --system-ca-file names a CA file that the "system" configurations use
// instead of the built-in store (where the sandbox's CA cannot be added to
// the built-in file); the host-system directory's test.ini must name it too.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "declaration/fill_declaration.h"
#include "exports/json_to_xml.h"
#include "floor_client.h"
#include "http/http_client.h"
#include "platform/platform.h"
#include "report/tax_reques.h"
#include "settings/settings.h"

namespace {

struct Options {
  std::string base_url;
  std::string sbb_id;
  std::string token;
  std::string ca_file;
  std::string host_system;
  std::string host_cainfo;
  std::string system_ca_file;  // stands in for the built-in store when set
};
Options g_options;

// The library finds test.ini and Lib/ beside the executable it is told of.
class HostPlatform : public platform::PlatformWrapper {
 public:
  HostPlatform() : platform::PlatformWrapper(platform::Platform::Default()) {}
  std::wstring ExecutablePath() override { return exe_; }
  void SetHostDir(const std::string& dir) {
    exe_ = AnsiToWide(dir + "/quorvane");
  }

 private:
  std::wstring exe_;
};
HostPlatform* g_host = nullptr;

// Range 0 selects the trust store: 0 system, 1 the CA file.
bool UsesCaFile(const benchmark::State& state) { return state.range(0) == 1; }

// The CA file of a configuration: the sandbox's CA, else the file standing
// in for the system store, else none (libcurl's built-in store).
std::string CaFileOf(const benchmark::State& state) {
  return UsesCaFile(state) ? g_options.ca_file : g_options.system_ca_file;
}

void BM_Floor(benchmark::State& state) {
  FloorTarget target{g_options.base_url, g_options.token, g_options.sbb_id,
                     CaFileOf(state)};
  for (auto _ : state) {
    if (EightBareGets(target) != 8) {
      state.SkipWithError("a request failed");
      break;
    }
  }
}

// The queries of one run: one TaxReques asked for each table of the table
// order, as the driver asks for them.
bool RunQueries(const std::string& ca_file) {
  Settings settings;
  settings.host_url = AnsiToWide(g_options.base_url);
  settings.ca_info = AnsiToWide(ca_file);
  TaxReques request(std::move(settings));
  request.token = g_options.token;
  request.sbbId = g_options.sbb_id;
  for (const std::string& code : DeclarationTableCodes()) {
    if (!request.Query(code)) return false;
  }
  return true;
}

// The same requests from a fresh client each, with no TLS context: each
// loads the trust store itself.
bool QueriesWithAStorePerRequest(const std::string& ca_file) {
  const std::wstring url = AnsiToWide(g_options.base_url) + L"/sbbGs/query";
  for (const std::string& code : DeclarationTableCodes()) {
    curl::HttpOptions options;
    options.ca_info = AnsiToWide(ca_file);
    curl::CHttpClient client(options);
    client.HideInTrace(g_options.token);
    client.AddParam("bh", code);
    client.AddParam("token", g_options.token);
    client.AddParam("sbbId", g_options.sbb_id);
    if (client.Get(url).empty()) return false;
  }
  return true;
}

void BM_Queries(benchmark::State& state) {
  for (auto _ : state) {
    if (!RunQueries(CaFileOf(state))) {
      state.SkipWithError("a request failed");
      break;
    }
  }
}

void BM_QueriesPerRequestStore(benchmark::State& state) {
  for (auto _ : state) {
    if (!QueriesWithAStorePerRequest(CaFileOf(state))) {
      state.SkipWithError("a request failed");
      break;
    }
  }
}

void BM_WholeRun(benchmark::State& state) {
  g_host->SetHostDir(UsesCaFile(state) ? g_options.host_cainfo
                                       : g_options.host_system);
  std::string out;
  for (auto _ : state) {
    if (!JsonToXml(g_options.token.c_str(), g_options.sbb_id.c_str(), "10",
                   &out)) {
      state.SkipWithError("the run failed");
      break;
    }
  }
  state.counters["document_bytes"] = static_cast<double>(out.size());
}

void TrustStores(benchmark::internal::Benchmark* b) {
  b->ArgName("cainfo")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(
      benchmark::kMillisecond);
}
BENCHMARK(BM_Floor)->Apply(TrustStores);
BENCHMARK(BM_Queries)->Apply(TrustStores);
BENCHMARK(BM_QueriesPerRequestStore)->Apply(TrustStores);
BENCHMARK(BM_WholeRun)->Apply(TrustStores);

// Takes our --name=value options out of argv.
bool TakeOptions(int* argc, char** argv) {
  const struct {
    const char* prefix;
    std::string* into;
  } kOptions[] = {
      {"--base-url=", &g_options.base_url},
      {"--sbbid=", &g_options.sbb_id},
      {"--token-file=", nullptr},
      {"--ca-file=", &g_options.ca_file},
      {"--host-system=", &g_options.host_system},
      {"--host-cainfo=", &g_options.host_cainfo},
      {"--system-ca-file=", &g_options.system_ca_file},
  };
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    bool taken = false;
    for (const auto& option : kOptions) {
      const size_t n = std::strlen(option.prefix);
      if (std::strncmp(argv[i], option.prefix, n) != 0) continue;
      taken = true;
      if (option.into != nullptr) {
        *option.into = argv[i] + n;
      } else {
        std::ifstream in(argv[i] + n);
        if (!std::getline(in, g_options.token)) {
          std::cerr << "cannot read the token from " << (argv[i] + n) << "\n";
          return false;
        }
      }
    }
    if (!taken) argv[kept++] = argv[i];
  }
  *argc = kept;
  const bool complete =
      !g_options.base_url.empty() && !g_options.sbb_id.empty() &&
      !g_options.token.empty() && !g_options.ca_file.empty() &&
      !g_options.host_system.empty() && !g_options.host_cainfo.empty();
  if (!complete) {
    std::cerr << "usage: quorvane_https_bench --base-url=URL --sbbid=ID "
                 "--token-file=FILE\n"
                 "    --ca-file=FILE --host-system=DIR --host-cainfo=DIR "
                 "[--system-ca-file=FILE]\n"
                 "    [benchmark flags]\n";
  }
  return complete;
}

}  // namespace

int main(int argc, char** argv) {
  if (!TakeOptions(&argc, argv)) return 2;
  // The floor links libcurl alone and so keeps its own copy of the table
  // list; side by side with the run's queries it must ask for the same.
  if (std::vector<std::string>(std::begin(kRunTableCodes),
                               std::end(kRunTableCodes)) !=
      DeclarationTableCodes()) {
    std::cerr << "the floor's table codes (bench/floor_client.cc) are not "
                 "the library's (DeclarationTableCodes)\n";
    return 2;
  }
  HostPlatform host;
  platform::ScopedPlatform use(&host);
  g_host = &host;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
