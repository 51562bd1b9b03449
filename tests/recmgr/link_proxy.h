// A TCP relay between the record manager and the test server that a test
// can stall (bytes stop moving both ways, as on a dead link), cut (every
// relayed connection closed, as when the server or the network drops it) or
// slow down (each chunk held for a delay before it goes on, as on a distant
// link).
#ifndef TESTS_RECMGR_LINK_PROXY_H
#define TESTS_RECMGR_LINK_PROXY_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rmtest {

class LinkProxy {
 public:
  explicit LinkProxy(int upstreamPort) : upstream_(upstreamPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 16);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~LinkProxy() {
    stop_ = true;
    thread_.join();
    Cut();
    ::close(listener_);
  }
  int port() const { return port_; }
  // Request-and-answer exchanges relayed so far: each time the client sends
  // after the server has spoken (or first) counts one.
  long RoundTrips() const { return trips_; }
  void Stall(bool on) { stalled_ = on; }
  // Holds what goes either way for `ms` milliseconds.
  void Delay(int ms) { delayMs_ = ms; }
  // Closes every relayed connection (new ones are relayed as before).
  void Cut() {
    std::lock_guard<std::mutex> g(m_);
    for (auto& p : pairs_) {
      ::close(p.first);
      ::close(p.second);
    }
    pairs_.clear();
    clientSpokeLast_.clear();
    held_.clear();
  }

 private:
  void Run() {
    while (!stop_) {
      std::vector<pollfd> fds;
      {
        std::lock_guard<std::mutex> g(m_);
        fds.push_back({listener_, POLLIN, 0});
        if (!stalled_)
          for (auto& p : pairs_) {
            fds.push_back({p.first, POLLIN, 0});
            fds.push_back({p.second, POLLIN, 0});
          }
      }
      const int wait = SendDue();
      if (::poll(fds.data(), fds.size(), wait) <= 0) continue;
      std::lock_guard<std::mutex> g(m_);
      if (fds[0].revents & POLLIN) Accept();
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        for (size_t k = 0; k < pairs_.size(); ++k) {
          auto& p = pairs_[k];
          if (p.first != fds[i].fd && p.second != fds[i].fd) continue;
          const int from = fds[i].fd, to = from == p.first ? p.second : p.first;
          const bool fromClient = from == p.first;
          if (fromClient && !clientSpokeLast_[k]) ++trips_;
          clientSpokeLast_[k] = fromClient;
          char buf[65536];
          const ssize_t n = ::read(from, buf, sizeof buf);
          if (n > 0 && delayMs_ > 0) {
            held_.push_back({Clock::now() + std::chrono::milliseconds(delayMs_), to,
                             std::string(buf, static_cast<size_t>(n))});
          } else if (n <= 0 || ::send(to, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
            Close(k);
          }
          break;
        }
      }
    }
  }
  void Close(size_t k) {
    const auto [a, b] = pairs_[k];
    std::erase_if(held_, [&](const Held& h) { return h.to == a || h.to == b; });
    ::close(a);
    ::close(b);
    pairs_.erase(pairs_.begin() + static_cast<long>(k));
    clientSpokeLast_.erase(clientSpokeLast_.begin() + static_cast<long>(k));
  }
  // Sends the held chunks whose time has come, in the order they came;
  // answers how long poll may wait.
  int SendDue() {
    if (stalled_) return 20;
    std::lock_guard<std::mutex> g(m_);
    while (!held_.empty() && held_.front().due <= Clock::now()) {
      const Held h = std::move(held_.front());
      held_.pop_front();
      if (::send(h.to, h.bytes.data(), h.bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(h.bytes.size()))
        for (size_t k = 0; k < pairs_.size(); ++k)
          if (pairs_[k].first == h.to || pairs_[k].second == h.to) {
            Close(k);
            break;
          }
    }
    if (held_.empty()) return 20;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(held_.front().due - Clock::now()).count();
    return static_cast<int>(std::clamp<long>(left, 0, 20));
  }

  void Accept() {
    const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    const int u = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(upstream_));
    if (::connect(u, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(c);
      ::close(u);
      return;
    }
    pairs_.emplace_back(c, u);
    clientSpokeLast_.push_back(false);
  }

  int upstream_;
  int listener_ = -1;
  int port_ = 0;
  using Clock = std::chrono::steady_clock;
  struct Held {
    Clock::time_point due;
    int to;
    std::string bytes;
  };
  std::atomic<bool> stop_{false}, stalled_{false};
  std::atomic<int> delayMs_{0};
  std::deque<Held> held_;
  std::mutex m_;
  std::vector<std::pair<int, int>> pairs_;
  std::vector<bool> clientSpokeLast_;
  std::atomic<long> trips_{0};
  std::thread thread_;
};

}  // namespace rmtest

#endif
