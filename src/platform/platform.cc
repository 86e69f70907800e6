#include "platform/platform.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<Platform*> g_override{nullptr};
}  // namespace

Platform* Current() {
  Platform* p = g_override.load(std::memory_order_acquire);
  return p != nullptr ? p : Platform::Default();
}

ScopedPlatform::ScopedPlatform(Platform* p)
    : previous_(g_override.exchange(p, std::memory_order_acq_rel)) {}

ScopedPlatform::~ScopedPlatform() {
  g_override.store(previous_, std::memory_order_release);
}

}  // namespace platform
