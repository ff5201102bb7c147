/*
 * Runs posted jobs on a fixed set of threads behind a bounded queue. Posting, pausing, stopping
 * and the worker loop share their state under one mutex and announce changes through m_wake. Jobs
 * run outside that mutex, so a slow one holds up neither try_post nor stats.
 */
#include "worker_pool.hpp"

#include <cstdio>
#include <exception>

namespace varnel {

WorkerPool::WorkerPool(int threads, std::size_t queue_limit) : m_queue_limit(queue_limit) {
  for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::try_post(std::function<void()> job) {
  {
    std::lock_guard lock(m_mutex);
    // The limit counts waiting jobs, not running ones.
    if (m_stopping || m_queue.size() >= m_queue_limit) return false;
    m_queue.push_back(std::move(job));
  }
  m_wake.notify_one();
  return true;
}

void WorkerPool::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    dropped.swap(m_queue);
  }
  m_wake.notify_all();
  for (auto& t : m_threads)
    if (t.joinable()) t.join();
  dropped.clear();  // outside the lock: a job's captures may be anything
}

void WorkerPool::set_paused(bool paused) {
  {
    std::lock_guard lock(m_mutex);
    m_paused = paused;
  }
  m_wake.notify_all();
}

WorkerPool::Stats WorkerPool::stats() const {
  std::lock_guard lock(m_mutex);
  return Stats{static_cast<int>(m_threads.size()), m_queue_limit, m_queue.size(), m_running, m_paused};
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(m_mutex);
      // Stopping is tested apart from the pause, so a paused pool can still shut down.
      m_wake.wait(lock, [this] { return m_stopping || (!m_paused && !m_queue.empty()); });
      if (m_stopping) return;
      job = std::move(m_queue.front());
      m_queue.pop_front();
      ++m_running;
    }
    // An exception leaving the thread would end the process.
    try {
      job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "worker job failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "worker job failed\n");
    }
    std::lock_guard lock(m_mutex);
    --m_running;
  }
}

}  // namespace varnel
