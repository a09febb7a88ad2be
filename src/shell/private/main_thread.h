#pragma once

// Runs a question on the main thread and waits for its answer, for callers
// on other threads. On the main thread it is simply called.

#include "shell/platform.h"
#include "shell/result.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace tessaly::shell {

// How long a caller waits for the main thread. The loop may have ended, in
// which case posted work never runs.
inline constexpr auto main_thread_answer_timeout = std::chrono::seconds(5);

template<typename T>
Result<T> ask_main_thread(Platform& platform, std::function<Result<T>()> question)
{
    if (platform.is_main_thread())
        return question();
    auto answer = std::make_shared<std::promise<Result<T>>>();
    auto future = answer->get_future();
    platform.post([question = std::move(question), answer] { answer->set_value(question()); });
    if (future.wait_for(main_thread_answer_timeout) != std::future_status::ready)
        return Error("the event loop did not answer");
    return future.get();
}

}
