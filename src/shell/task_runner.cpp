#include "shell/task_runner.h"

#include "shell/platform.h"

#include <pthread.h>

#include <algorithm>
#include <iostream>
#include <list>
#include <thread>

namespace tessaly::shell {

bool sleep_unless_stopped(std::chrono::milliseconds duration, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    return !woken.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

struct TaskRunner::State {
    struct Task {
        std::string name;
        std::jthread thread;
        bool done = false;
    };

    // Joins the threads of the tasks that ended. Their last step under the
    // lock was to say so, so the joins are short.
    void reap(std::unique_lock<std::mutex>&)
    {
        for (auto it = tasks.begin(); it != tasks.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                it = tasks.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::list<std::shared_ptr<Task>> tasks;
    std::size_t running = 0;
    bool stopping = false;
};

TaskRunner::TaskRunner(Platform& platform)
    : m_poster(std::make_shared<Poster>())
    , m_state(std::make_shared<State>())
{
    m_poster->platform = &platform;
}

TaskRunner::~TaskRunner()
{
    auto left = stop_and_join(task_stop_limit);
    for (const auto& name : left)
        std::cerr << "task " << name << ": did not stop in time" << std::endl;
    std::lock_guard lock(m_poster->mutex);
    m_poster->platform = nullptr;
}

void TaskRunner::start(std::string name, Body body)
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->stopping) {
        lock.unlock();
        body(name, std::stop_token(), true);
        return;
    }
    m_state->reap(lock);
    auto task = std::make_shared<State::Task>();
    task->name = name;
    m_state->tasks.push_back(task);
    ++m_state->running;
    // The thread takes the lock to report its end, so it cannot finish before
    // it is recorded here.
    task->thread = std::jthread(
        [state = m_state, name = std::move(name), body = std::move(body), task](std::stop_token stop) mutable {
            // Thread names are limited to 15 characters.
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            body(name, stop, false);
            body = nullptr;
            {
                std::lock_guard ended(state->mutex);
                task->done = true;
                --state->running;
            }
            state->changed.notify_all();
        });
}

std::vector<std::string> TaskRunner::stop_and_join(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_state->mutex);
    m_state->stopping = true;
    for (auto& task : m_state->tasks) {
        if (!task->done)
            task->thread.request_stop();
    }
    // A task may hold the last reference to whatever owns the runner and end
    // it on its own thread: that thread cannot wait for itself.
    auto self = std::this_thread::get_id();
    bool calling_task_running = false;
    for (auto& task : m_state->tasks)
        calling_task_running = calling_task_running || (!task->done && task->thread.get_id() == self);
    auto others_ended = [&] { return m_state->running == (calling_task_running ? 1u : 0u); };
    m_state->changed.wait_for(lock, limit, others_ended);
    m_state->reap(lock);

    std::vector<std::string> left;
    for (auto& task : m_state->tasks) {
        if (task->thread.get_id() == self)
            continue;
        left.push_back(task->name);
    }
    // The threads still running keep the shared state alive; leaving them
    // detached is all that is left once they ignored the request to stop.
    for (auto& task : m_state->tasks)
        task->thread.detach();
    m_state->tasks.clear();
    return left;
}

bool TaskRunner::wait_until_idle(std::chrono::milliseconds timeout, const std::vector<std::string>& long_lived)
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] {
        return std::ranges::all_of(m_state->tasks, [&](const auto& task) {
            return task->done || std::ranges::find(long_lived, task->name) != long_lived.end();
        });
    });
}

std::size_t TaskRunner::running() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->running;
}

void TaskRunner::print_unclaimed(const std::string& name, const Error& error)
{
    // Errors raised by an exception already name the task.
    auto prefix = "task " + name + ": ";
    const auto& message = error.message();
    std::cerr << (message.starts_with(prefix) ? message : prefix + message) << std::endl;
}

void TaskRunner::Poster::post(std::function<void()> work)
{
    std::lock_guard lock(mutex);
    if (platform)
        platform->post(std::move(work));
}

}
