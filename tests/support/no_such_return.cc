#include "support/no_such_return.h"

#include <stdexcept>

#include "base/text.h"

namespace {

// Registers the one answer, then serves.
void Start(LoopbackServer& service) {
  service.http().Get("/api/bspt/sbbGs/query", [](const httplib::Request&,
                                                 httplib::Response& res) {
    // The HTTP status is left at the library's default, 200; the 404 stands in the JSON body
    // alone.
    res.set_content(R"({"code":"404","message":"no such return"})",
                    "application/json");
  });
  if (!service.Start()) throw std::runtime_error("the service did not start");
}

}  // namespace

NoSuchReturnHost::NoSuchReturnHost()
    : exe(Utf8ToWide(host.path() + "/host.exe")), scoped(&exe) {
  Start(service);
  host.WriteSettings(service.Url("/api/bspt"), "");
}
