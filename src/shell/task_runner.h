#pragma once

// The program's background work: every task runs on a thread of its own (a
// task that blocks, on a dialog or a transfer, never stalls another), can be
// asked to stop, and hands its outcome back on the main thread. The core owns
// one runner; it asks every task to stop and joins them before the services'
// exit hooks run, so that no task outlives the program.
//
// Thread safety: everything is safe from any thread.

#include "shell/result.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessaly::shell {

class Platform;

// How long the program waits for its tasks to end once it asked them to stop:
// long enough for a task to notice and unwind, short enough that one stuck in
// a call it cannot leave does not hold up the exit.
inline constexpr auto task_stop_limit = std::chrono::seconds(2);

// Sleeps for `duration` or until `stop` is requested, whichever comes first;
// false when it was stopped.
bool sleep_unless_stopped(std::chrono::milliseconds duration, std::stop_token stop);

class TaskRunner {
public:
    explicit TaskRunner(Platform& platform);
    // Asks the tasks still running to stop and waits for them, at most
    // task_stop_limit.
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Runs `work(stop_token)`, which returns a Result, as a task named `name`.
    // `on_done` receives the Result on the main thread. A task that throws
    // ends with the Error "task <name>: <what>". An Error that no `on_done`
    // takes is printed once on standard error. After stop_and_join() began,
    // tasks are no longer started: `on_done` is told so.
    template<typename Work>
    void run(std::string name, Work work)
    {
        run(std::move(name), std::move(work), nullptr);
    }

    template<typename Work, typename Done>
    void run(std::string name, Work work, Done on_done)
    {
        using Outcome = std::invoke_result_t<Work&, std::stop_token>;
        auto body = [work = std::optional<Work>(std::move(work)), on_done = std::move(on_done), poster = m_poster](
                        const std::string& task, std::stop_token stop, bool refused) mutable {
            auto outcome = refused ? Outcome(Error("task " + task + ": the program is ending"))
                                   : attempt<Outcome>(task, *work, stop);
            // What the work captured (a page's pending reply) goes on the
            // task's thread, before the outcome is handed on.
            work.reset();
            deliver<Outcome>(*poster, task, std::move(outcome), std::move(on_done));
        };
        start(std::move(name), std::move(body));
    }

    // Asks every task to stop, refuses new ones, and waits at most `limit` for
    // the running ones to end. Returns the names of those still running.
    std::vector<std::string> stop_and_join(std::chrono::milliseconds limit);

    // Waits until no task is running but those named in `long_lived`; false
    // when `timeout` passed first.
    bool wait_until_idle(std::chrono::milliseconds timeout, const std::vector<std::string>& long_lived = {});
    std::size_t running() const;

private:
    struct State;
    // Runs the task's work, or only reports that it was refused.
    using Body = std::function<void(const std::string& name, std::stop_token, bool refused)>;

    template<typename Outcome, typename Work>
    static Outcome attempt(const std::string& name, Work& work, std::stop_token stop)
    {
        try {
            return work(stop);
        } catch (const std::exception& error) {
            return Error("task " + name + ": " + error.what());
        } catch (...) {
            return Error("task " + name + ": unknown exception");
        }
    }

    // Posts to the main thread while the runner exists: a task left behind
    // at exit must not reach a platform that is gone.
    struct Poster {
        void post(std::function<void()> work);
        std::mutex mutex;
        Platform* platform;
    };

    template<typename Outcome, typename Done>
    static void deliver(Poster& poster, const std::string& name, Outcome outcome, Done on_done)
    {
        if constexpr (std::is_null_pointer_v<Done>) {
            if (!outcome)
                print_unclaimed(name, outcome.error());
        } else {
            if constexpr (std::is_constructible_v<bool, Done&>) {
                if (!on_done) {
                    if (!outcome)
                        print_unclaimed(name, outcome.error());
                    return;
                }
            }
            // Printed if the main thread never takes it (the loop ended first).
            auto delivery = std::make_shared<Delivery<Outcome, Done>>(name, std::move(outcome), std::move(on_done));
            poster.post([delivery] { delivery->hand_over(); });
        }
    }

    template<typename Outcome, typename Done>
    struct Delivery {
        Delivery(std::string task, Outcome result, Done done)
            : name(std::move(task))
            , outcome(std::move(result))
            , on_done(std::move(done))
        {
        }
        ~Delivery()
        {
            if (!taken && !outcome)
                print_unclaimed(name, outcome.error());
        }
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;
        void hand_over()
        {
            taken = true;
            on_done(std::move(outcome));
        }
        std::string name;
        Outcome outcome;
        Done on_done;
        bool taken = false;
    };

    static void print_unclaimed(const std::string& name, const Error&);
    // Starts the body on a thread of its own; once the runner stops, calls it
    // at once as refused instead.
    void start(std::string name, Body body);

    std::shared_ptr<Poster> m_poster;
    // Shared with the tasks' threads, which may end after the runner.
    std::shared_ptr<State> m_state;
};

}
