// The faults the sample web service can put into its replies, chosen per
// report table code on the command line (--fault zzs102020=status:500).
#ifndef QUORVANE_TOOLS_SANDBOX_FAULTS_H_
#define QUORVANE_TOOLS_SANDBOX_FAULTS_H_

#include <httplib.h>

#include <atomic>
#include <string>

namespace sandbox {

// What a fault works with for one request.
struct ReplyContext {
  const httplib::Request* request = nullptr;
  std::string data_json;  // the table's data, JSON text (UTF-8)
  std::string moved_url;  // where "redirect" sends the client
  const std::atomic<bool>* stopping = nullptr;  // set when the server stops
};

// The normal reply: {"code":"200","message":"成功","data":<data_json>}.
std::string SuccessBody(const std::string& data_json);

// One --fault value: a kind of the table below and its argument.
struct Fault {
  std::string kind;
  std::string arg;
};

// Parses "KIND" or "KIND:ARG". Returns false (and sets *error) for an
// unknown kind, a missing argument or a bad one.
bool ParseFault(const std::string& text, Fault* fault, std::string* error);

// Answers the request as the fault says.
void ApplyFault(const Fault& fault, const ReplyContext& context,
                httplib::Response& res);

// Lines for --help: one per fault kind.
std::string FaultHelp();

// Sleeps `seconds` (fractions allowed) or until *stopping; false when the
// server is stopping.
bool SleepUnlessStopping(double seconds, const std::atomic<bool>& stopping);

}  // namespace sandbox

#endif  // QUORVANE_TOOLS_SANDBOX_FAULTS_H_
