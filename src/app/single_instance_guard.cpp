#include "app/single_instance_guard.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace tessaly::app {

namespace {

// Empty when it cannot be told.
std::string current_working_directory()
{
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    return error ? std::string() : path.string();
}

}

SingleInstanceGuard::SingleInstanceGuard(
    std::string socket_path, std::vector<std::string> arguments, SecondLaunchCallback callback)
    : m_socket_path(std::move(socket_path))
    , m_arguments(std::move(arguments))
    , m_callback(std::move(callback))
{
}

void SingleInstanceGuard::claim()
{
    if (m_claim)
        return;
    auto message = encode_second_launch({ current_working_directory(), m_arguments });
    m_claim = claim_single_instance(m_socket_path, message);
    if (m_claim->outcome == Claim::Outcome::HandedOver) {
        // The running instance has the launch. Nothing of this process is
        // needed any more, and the toolkit's threads must not see static
        // destructors run, so it ends here and now.
        std::fflush(nullptr);
        _exit(0);
    }
}

shell::Result<void> SingleInstanceGuard::initialize(shell::AppHandle app)
{
    claim();
    auto& claimed = *m_claim;
    switch (claimed.outcome) {
    case Claim::Outcome::HandedOver:
        break;
    case Claim::Outcome::Listening:
        m_listener = std::make_unique<SingleInstanceListener>(
            m_socket_path, std::move(claimed.socket), [app, callback = m_callback](SecondLaunch launch) {
                callback(app, launch.arguments, launch.working_directory);
            });
        return {};
    case Claim::Outcome::Independent:
        // The program installs no log output: it runs on without the guard.
        return {};
    }
    return {};
}

void SingleInstanceGuard::exit(shell::AppHandle)
{
    m_listener.reset();
}

}
