// Storage for the default platform: an object built in place at its first
// use whose destructor never runs, so that code running at process exit
// (the log writer draining its queue from a static destructor) can still
// use it, whatever order the other static objects are destroyed in.
#ifndef QUORVANE_PLATFORM_NEVER_DESTROYED_H_
#define QUORVANE_PLATFORM_NEVER_DESTROYED_H_

#include <new>

namespace platform {

template <typename T>
class NeverDestroyed {
 public:
  NeverDestroyed() { new (storage_) T(); }
  // Deliberately leaves the object alone: it lives until the process ends.
  ~NeverDestroyed() = default;
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace platform

#endif  // QUORVANE_PLATFORM_NEVER_DESTROYED_H_
