// quorvane-delay-proxy TARGET_PORT DELAY_MS LIFETIME_S
// A TCP proxy on 127.0.0.1 that makes loopback behave like a network with
// DELAY_MS of latency each way: every byte received on one side is sent on
// the other DELAY_MS later, and the end of a stream likewise. A connection
// also pays the round trip its TCP handshake would cost: what the client
// sends goes out no earlier than 2 * DELAY_MS after its connect, plus the
// delay itself. Bandwidth is not limited.
//
// It listens on a port of its own on 127.0.0.1, prints "PORT\n" on standard
// output once it accepts, forwards to 127.0.0.1:TARGET_PORT and stops by
// itself after LIFETIME_S seconds (at most 3600) or when its standard input
// is closed, whichever comes first. Only loopback is ever touched.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <list>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kMaxLifetimeSeconds = 3600;
constexpr size_t kReadSize = 64 * 1024;

// Bytes (or, when empty, the end of the stream) due on the far side at
// `due`.
struct Chunk {
  Clock::time_point due;
  std::string bytes;
  size_t sent = 0;
};

// One direction of a connection: read from `from`, written to `to`.
struct Direction {
  int from = -1;
  int to = -1;
  std::deque<Chunk> queue;
  bool read_ended = false;  // `from` reported the end of its stream
  bool done = false;        // the end has been passed on to `to`
};

struct Connection {
  Clock::time_point earliest;  // nothing goes to the server before this
  Direction up;                // client -> server
  Direction down;              // server -> client
  bool failed = false;
};

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void SetNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

int ConnectTarget(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  SetNoDelay(fd);
  SetNonBlocking(fd);
  return fd;
}

// Reads what `d.from` has and queues it for `delay` after now, or after
// `not_before` when that is later.
void ReadInto(Direction& d, Clock::time_point not_before, milliseconds delay,
              bool& failed) {
  char buffer[kReadSize];
  const ssize_t n = read(d.from, buffer, sizeof(buffer));
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) failed = true;
    return;
  }
  Clock::time_point due = Clock::now();
  if (due < not_before) due = not_before;
  due += delay;
  Chunk chunk;
  chunk.due = due;
  if (n == 0) {
    d.read_ended = true;  // an empty chunk: the end of the stream
  } else {
    chunk.bytes.assign(buffer, static_cast<size_t>(n));
  }
  d.queue.push_back(std::move(chunk));
}

// Writes the chunks that are due; passes the end on once it is due.
void WriteDue(Direction& d, Clock::time_point now, bool& failed) {
  while (!d.queue.empty() && d.queue.front().due <= now) {
    Chunk& c = d.queue.front();
    if (c.bytes.empty()) {
      shutdown(d.to, SHUT_WR);
      d.done = true;
      d.queue.pop_front();
      continue;
    }
    const ssize_t n =
        write(d.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) failed = true;
      return;
    }
    c.sent += static_cast<size_t>(n);
    if (c.sent < c.bytes.size()) return;  // the socket is full for now
    d.queue.pop_front();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(
        stderr,
        "usage: quorvane-delay-proxy TARGET_PORT DELAY_MS LIFETIME_S\n");
    return 2;
  }
  const int target_port = std::atoi(argv[1]);
  const milliseconds delay(std::atoi(argv[2]));
  int lifetime = std::atoi(argv[3]);
  if (target_port <= 0 || target_port > 65535 || delay.count() < 0 ||
      lifetime <= 0) {
    std::fprintf(stderr, "quorvane-delay-proxy: bad arguments\n");
    return 2;
  }
  if (lifetime > kMaxLifetimeSeconds) lifetime = kMaxLifetimeSeconds;
  signal(SIGPIPE, SIG_IGN);

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (listener < 0 ||
      bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("quorvane-delay-proxy: listen");
    return 1;
  }
  SetNonBlocking(listener);
  std::printf("%d\n", ntohs(addr.sin_port));
  std::fflush(stdout);

  const Clock::time_point end = Clock::now() + std::chrono::seconds(lifetime);
  std::list<Connection> connections;
  bool input_open = true;
  while (Clock::now() < end) {
    // What to wait for: new clients, readable sides, writable sides with
    // due data, the standard input's end; and the next chunk's due time.
    std::vector<pollfd> fds;
    fds.push_back({listener, POLLIN, 0});
    if (input_open) fds.push_back({STDIN_FILENO, POLLIN, 0});
    const Clock::time_point now = Clock::now();
    Clock::time_point wake = end;
    for (Connection& c : connections) {
      for (Direction* d : {&c.up, &c.down}) {
        if (!d->read_ended) fds.push_back({d->from, POLLIN, 0});
        if (!d->queue.empty()) {
          if (d->queue.front().due <= now) {
            fds.push_back({d->to, POLLOUT, 0});
          } else if (d->queue.front().due < wake) {
            wake = d->queue.front().due;
          }
        }
      }
    }
    const auto wait =
        std::chrono::duration_cast<milliseconds>(wake - now).count() + 1;
    poll(fds.data(), fds.size(), static_cast<int>(wait < 1000 ? wait : 1000));

    for (const pollfd& p : fds) {
      if (p.fd == STDIN_FILENO && p.revents != 0) {
        char b[256];
        if (read(STDIN_FILENO, b, sizeof(b)) <= 0) input_open = false;
      }
    }
    if (!input_open) break;

    for (int fd; (fd = accept(listener, nullptr, nullptr)) >= 0;) {
      SetNoDelay(fd);
      SetNonBlocking(fd);
      const int server = ConnectTarget(target_port);
      if (server < 0) {
        close(fd);
        continue;
      }
      Connection& c = connections.emplace_back();
      c.earliest = Clock::now() + 2 * delay;
      c.up.from = fd;
      c.up.to = server;
      c.down.from = server;
      c.down.to = fd;
    }

    const Clock::time_point after = Clock::now();
    for (Connection& c : connections) {
      for (const pollfd& p : fds) {
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (p.fd == c.up.from && !c.up.read_ended)
          ReadInto(c.up, c.earliest, delay, c.failed);
        if (p.fd == c.down.from && !c.down.read_ended) {
          ReadInto(c.down, Clock::time_point(), delay, c.failed);
        }
      }
      WriteDue(c.up, after, c.failed);
      WriteDue(c.down, after, c.failed);
    }
    for (auto it = connections.begin(); it != connections.end();) {
      if (it->failed || (it->up.done && it->down.done)) {
        close(it->up.from);
        close(it->down.from);
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Connection& c : connections) {
    close(c.up.from);
    close(c.down.from);
  }
  close(listener);
  return 0;
}
