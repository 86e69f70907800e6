// A web service on 127.0.0.1 that answers every report query with
// {"code":"404","message":"no such return"}, and a host directory whose
// test.ini names it, installed as this process's host for the life of the
// object: an in-process run that reaches the service and ends at its first
// table, for tests of what the run logs and sends.
//
//   NoSuchReturnHost h;
//   JsonToXml(token, id, "10", &out);   // one query, then the failure
//   h.service.Requests(); h.host.LogText();
#ifndef QUORVANE_TESTS_SUPPORT_NO_SUCH_RETURN_H_
#define QUORVANE_TESTS_SUPPORT_NO_SUCH_RETURN_H_

#include "platform/platform.h"
#include "support/exe_at.h"
#include "support/sandbox.h"
#include "support/test_server.h"

struct NoSuchReturnHost {
  // Throws std::runtime_error when the service cannot start.
  NoSuchReturnHost();

  LoopbackServer service;
  HostDir host;
  ExeAtPlatform exe;
  platform::ScopedPlatform scoped;
};

#endif  // QUORVANE_TESTS_SUPPORT_NO_SUCH_RETURN_H_
