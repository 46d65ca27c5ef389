// A thread of its own that runs one task at a time and hands back what the
// task raised: the second stage of a pipeline, such as a decoder's cutting
// and writing, or the reading ahead of the next run of sectors.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class TaskThread
{
public:
    TaskThread() : m_thread([this] { loop(); }) {}
    ~TaskThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void start(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_task = std::move(task);
            m_done = false;
        }
        m_wake.notify_all();
    }
    // Waits for the task; returns what it raised, if anything.
    std::exception_ptr wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_done; });
        return std::exchange(m_error, nullptr);
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            m_wake.wait(lock, [this] { return m_quit || m_task; });
            if (m_quit) return;
            std::function<void()> task = std::move(m_task);
            m_task = nullptr;
            lock.unlock();
            std::exception_ptr error;
            try
            {
                task();
            }
            catch (...)
            {
                error = std::current_exception();
            }
            lock.lock();
            m_error = error;
            m_done = true;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_task;
    std::exception_ptr m_error;
    bool m_done = true;
    bool m_quit = false;
    std::thread m_thread; // last: starts once the fields above exist
};
