#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace varnel {

// A few threads for slow, CPU-bound work (password hashing) so that it never holds up the
// threads that read and answer requests. The queue is bounded: when it is full the caller is told
// at once and answers "busy" instead of letting waiting work pile up.
class WorkerPool {
 public:
  WorkerPool(int threads, std::size_t queue_limit);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job; false (and the job is dropped) when the queue is full or the pool stopped.
  [[nodiscard]] bool try_post(std::function<void()> job);
  // Lets running jobs finish, drops queued ones and joins the threads. Safe to call twice.
  void stop();

  // While paused no queued job starts (development builds use it to make the queue observable).
  void set_paused(bool paused);

  struct Stats {
    int threads = 0;
    std::size_t queue_limit = 0;
    std::size_t queued = 0;
    std::size_t running = 0;
    bool paused = false;
  };
  [[nodiscard]] Stats stats() const;

 private:
  void run();

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  std::vector<std::thread> m_threads;
  std::size_t m_queue_limit;
  std::size_t m_running = 0;
  bool m_paused = false;
  bool m_stopping = false;
};

}  // namespace varnel
