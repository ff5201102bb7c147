#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace varnel {

// Counts what each client address holds of the server: open connections, and bodies above the
// small limit being read. A hold is given while there is room and gives its place back when it
// goes; none is given once the address (or, for large reads, the whole server) is at its cap.
// Shared by every thread; the gate must outlive its holds.
class TrafficGate {
 public:
  struct Caps {
    int connections_per_address = 64;  // 0: no cap
    int large_reads = 16;
    int large_reads_per_address = 2;
  };
  explicit TrafficGate(Caps caps) : m_caps(caps) {}

  using Hold = std::shared_ptr<void>;
  // One connection of the address (an address_key); none when it has its most open.
  [[nodiscard]] Hold open_connection(const std::string& address);
  // One large body read for the address; none when it, or the server, has its most under way.
  [[nodiscard]] Hold start_large_read(const std::string& address);

  [[nodiscard]] int connections(const std::string& address) const;
  [[nodiscard]] int large_reads() const;

 private:
  void release(std::unordered_map<std::string, int>& counts, const std::string& address, int* total);

  Caps m_caps;
  mutable std::mutex m_mutex;
  std::unordered_map<std::string, int> m_connections;
  std::unordered_map<std::string, int> m_reads;
  int m_reads_total = 0;
};

}  // namespace varnel
