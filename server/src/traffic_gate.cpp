/*
 * Keeps counts per address in two maps, plus a server-wide total of large reads, all under one
 * mutex. A granted place is a shared_ptr whose deleter calls release, so the count drops when the
 * last copy goes.
 */
#include "traffic_gate.hpp"

namespace varnel {

void TrafficGate::release(std::unordered_map<std::string, int>& counts, const std::string& address,
                          int* total) {
  std::lock_guard lock(m_mutex);
  if (total) --*total;
  auto it = counts.find(address);
  // Entries at zero are removed, so the map does not keep addresses that hold nothing.
  if (it != counts.end() && --it->second <= 0) counts.erase(it);
}

TrafficGate::Hold TrafficGate::open_connection(const std::string& address) {
  {
    std::lock_guard lock(m_mutex);
    int& open = m_connections[address];
    if (m_caps.connections_per_address > 0 && open >= m_caps.connections_per_address) {
      if (open == 0) m_connections.erase(address);
      return nullptr;
    }
    ++open;
  }
  // The pointer only makes the hold non-null. It is built after the lock ends: if shared_ptr fails
  // to allocate, it runs the deleter, which takes the same mutex.
  return Hold(static_cast<void*>(this), [this, address](void*) { release(m_connections, address, nullptr); });
}

TrafficGate::Hold TrafficGate::start_large_read(const std::string& address) {
  {
    std::lock_guard lock(m_mutex);
    if (m_reads_total >= m_caps.large_reads) return nullptr;
    int& reading = m_reads[address];
    if (reading >= m_caps.large_reads_per_address) {
      if (reading == 0) m_reads.erase(address);
      return nullptr;
    }
    ++reading;
    ++m_reads_total;
  }
  return Hold(static_cast<void*>(this),
              [this, address](void*) { release(m_reads, address, &m_reads_total); });
}

int TrafficGate::connections(const std::string& address) const {
  std::lock_guard lock(m_mutex);
  auto it = m_connections.find(address);
  return it == m_connections.end() ? 0 : it->second;
}

int TrafficGate::large_reads() const {
  std::lock_guard lock(m_mutex);
  return m_reads_total;
}

}  // namespace varnel
