/*
 * Answers page calls about folders and path strings by checking the JSON arguments and passing
 * them on to the functions in paths. The operations that take a list share one reader, and those
 * that take a single path share one branch. Only folder lookup and "resolve" depend on the state
 * of the process; the others work on the strings alone. A helper that returns nothing has met an
 * argument failure, and its caller then stops without resolving.
 */
#include "shell/path_service.h"

#include "shell/arguments.h"
#include "shell/context.h"
#include "shell/paths.h"

#include <filesystem>
#include <system_error>

namespace tessaly::shell {

namespace {

// Reads a list of path strings.
std::optional<std::vector<std::string>> paths_argument(Arguments& arguments)
{
    auto list = arguments.required<nlohmann::json>("paths");
    if (!list)
        return std::nullopt;
    if (!list->is_array()) {
        arguments.fail("paths", invalid_type(*list, "a sequence"));
        return std::nullopt;
    }
    std::vector<std::string> parts;
    // One element that is not a string fails the whole list; no shorter list is passed on. An
    // empty list is accepted: join then gives "." and resolve gives the working folder.
    for (const auto& part : *list) {
        if (!part.is_string()) {
            arguments.fail("paths", invalid_type(part, "a string"));
            return std::nullopt;
        }
        parts.push_back(part.get<std::string>());
    }
    return parts;
}

// The folder argument: its number or its name.
std::optional<paths::BaseDirectory> directory_argument(Arguments& arguments)
{
    auto value = arguments.required<nlohmann::json>("directory");
    if (!value)
        return std::nullopt;
    std::optional<paths::BaseDirectory> directory;
    if (value->is_number_integer())
        directory = paths::base_directory_from_number(value->get<std::int64_t>());
    else if (value->is_string())
        directory = paths::base_directory_from_name(value->get<std::string>());
    else
        arguments.fail("directory", invalid_type(*value, "a folder number or name"));
    // A value of the wrong type has already failed above, so failed() keeps that message from
    // being followed by a second one about an unknown folder.
    if (!directory && !arguments.failed())
        arguments.fail("directory", "unknown folder " + describe_json_value(*value));
    return directory;
}

void resolve_directory(AppHandle app, Invoke& invoke, Arguments& arguments)
{
    auto directory = directory_argument(arguments);
    if (!directory)
        return;
    // The sources are gathered anew for each call, so the lookup uses the environment as it is
    // now.
    auto folder
        = paths::resolve_directory(*directory, paths::DirectorySources::from_process(app.context().package.identifier));
    if (folder)
        invoke.resolve(folder.value());
    else
        invoke.reject(folder.error().message());
}

void resolve(Invoke& invoke, Arguments& arguments)
{
    auto parts = paths_argument(arguments);
    if (!parts)
        return;
    // With an error code, a working folder that was deleted or cannot be read leads to a rejection
    // instead of an exception.
    std::error_code error;
    auto working_directory = std::filesystem::current_path(error);
    if (error) {
        invoke.reject("cannot resolve the path: the working folder is unknown: " + error.message());
        return;
    }
    invoke.resolve(paths::resolve(*parts, working_directory.string()));
}

}

bool PathService::handle_call(AppHandle app, std::string_view operation, Invoke& invoke)
{
    Arguments arguments(invoke, operation);
    if (operation == "resolve_directory") {
        resolve_directory(app, invoke, arguments);
    } else if (operation == "resolve") {
        resolve(invoke, arguments);
    } else if (operation == "join") {
        if (auto parts = paths_argument(arguments))
            invoke.resolve(paths::join(*parts));
    } else if (operation == "normalize" || operation == "dirname" || operation == "extname" || operation == "basename"
        || operation == "is_absolute") {
        auto path = arguments.required<std::string>("path");
        // "ext" is read for basename alone, so the other operations ignore it. When it is absent,
        // the empty string passed below strips nothing.
        auto extension = operation == "basename" ? arguments.optional<std::string>("ext") : std::nullopt;
        if (arguments.failed())
            return true;
        if (operation == "normalize")
            invoke.resolve(paths::normalize(*path));
        else if (operation == "dirname")
            invoke.resolve(paths::dirname(*path));
        else if (operation == "extname")
            invoke.resolve(paths::extname(*path));
        else if (operation == "basename")
            invoke.resolve(paths::basename(*path, extension.value_or("")));
        else
            invoke.resolve(paths::is_absolute(*path));
    } else {
        // False means that the operation is not one of this service's; a known operation with bad
        // arguments returns true.
        return false;
    }
    return true;
}

}
