/*
 * Answers a page's questions about the program from the package data in the application's context,
 * and derives the installation kind from the running executable's path.
 */
#include "shell/app_service.h"

#include "shell/context.h"
#include "shell/paths.h"
#include "shell/process.h"
#include "shell/shell_version.h"

namespace tessaly::shell {

std::string bundle_type_for(std::string_view executable)
{
    auto path = paths::normalize(executable);
    // `/usr/bin/x` gives "deb", while `/usr/local/bin/x` and `/home/x` give "raw"; the closing
    // slash keeps `/usrdata/x` from matching.
    bool system = path.starts_with("/usr/") && !path.starts_with("/usr/local/");
    return system ? "deb" : "raw";
}

std::string shell_version()
{
    return "tessaly-shell " + std::string(build::shell_version);
}

bool AppService::handle_call(AppHandle app, std::string_view operation, Invoke& invoke)
{
    const auto& package = app.context().package;
    if (operation == "version") {
        invoke.resolve(package.version);
    } else if (operation == "name") {
        invoke.resolve(package.name);
    } else if (operation == "identifier") {
        invoke.resolve(package.identifier);
    } else if (operation == "shell_version") {
        invoke.resolve(shell_version());
    } else if (operation == "bundle_type") {
        auto executable = current_executable();
        if (executable)
            invoke.resolve(bundle_type_for(executable.value()));
        else
            invoke.reject(executable.error().message());
    } else {
        // The invoke stays unanswered for an unknown operation, whereas a failed executable lookup
        // is rejected and still counts as handled.
        return false;
    }
    return true;
}

}
