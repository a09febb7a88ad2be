#pragma once

// The single-instance guard: a platform service that, while the services
// initialise and before any window exists, either hands this launch to the
// instance already running and ends the process with status 0, or listens
// for later launches for the rest of the process and removes its socket at
// the exit event.

#include "app/single_instance_message.h"
#include "app/single_instance_socket.h"
#include "shell/service.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::app {

// Runs on the listener's thread, once per second launch.
using SecondLaunchCallback = std::function<void(
    shell::AppHandle, const std::vector<std::string>& arguments, const std::string& working_directory)>;

class SingleInstanceGuard final : public shell::Service {
public:
    // `arguments` are this process's own, program path first: what it hands
    // over when another instance runs.
    SingleInstanceGuard(std::string socket_path, std::vector<std::string> arguments, SecondLaunchCallback);

    // Hands this launch to a running instance and ends the process with
    // status 0, or takes the socket for this one. Needs nothing but the
    // socket, so it runs before the toolkit starts: a second launch without
    // a display still reaches the first. initialize() claims if this was
    // not called.
    void claim();

    std::string_view name() const override { return "single-instance"; }
    shell::Result<void> initialize(shell::AppHandle) override;
    void exit(shell::AppHandle) override;

private:
    std::string m_socket_path;
    std::vector<std::string> m_arguments;
    SecondLaunchCallback m_callback;
    std::optional<Claim> m_claim;
    std::unique_ptr<SingleInstanceListener> m_listener;
};

}
