/*
 * Composes and inspects the text of a desktop entry that starts the program at login.
 * autostart_entry_text passes the executable through exec_argument, which escapes in two layers,
 * and adds the option that read_launch_options recognises. autostart_entry_turned_off works the
 * other way and scans an existing entry for a line that disables it. Nothing here touches the
 * disk; the functions take and return text.
 */
#include "session/autostart_entry.h"

#include "session/launch_options.h"
#include "shell/paths.h"
#include "text/text.h"

namespace tessaly::session {

namespace {

// Characters that an Exec line of a desktop entry must quote.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
// Characters that keep their meaning inside quotes unless escaped.
constexpr std::string_view escaped_in_quotes = "\"`$\\";

}

// The two passes must run in this order, quoting first and file escaping second. For /opt/My
// $App/100% the first gives "/opt/My \$App/100%%" with its quotes, and the second doubles the
// backslash to "/opt/My \\$App/100%%".
shell::Result<std::string> exec_argument(std::string_view argument)
{
    if (argument.empty())
        return shell::Error("an empty argument cannot be started");
    for (char c : argument) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return shell::Error("the path holds a control character: " + std::string(argument));
    }

    std::string quoted;
    // A percent sign alone does not call for quotes: /opt/100% becomes /opt/100%% unquoted.
    bool quote = argument.find_first_of(reserved) != std::string_view::npos;
    if (quote)
        quoted += '"';
    for (char c : argument) {
        if (quote && escaped_in_quotes.find(c) != std::string_view::npos)
            quoted += '\\';
        // A lone "%" would be read as a field code.
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    if (quote)
        quoted += '"';

    // The Exec value is a string of the file, whose own escape is the backslash.
    std::string value;
    // A backslash in the path itself ends up as four: two from the quoting pass, each doubled
    // here.
    for (char c : quoted) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    return value;
}

shell::Result<std::string> autostart_entry_text(const AutostartIdentity& identity)
{
    // A login session need not share the working directory of the process that writes the entry,
    // so a relative path could point elsewhere.
    if (!shell::paths::is_absolute(identity.executable))
        return shell::Error("the executable's path is not absolute: " + identity.executable);
    TRY(auto executable, exec_argument(identity.executable));
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.4\n"
           "Name="
        + identity.name
        + "\n"
          "Comment=Start "
        + identity.name
        + " hidden when you log in\n"
          "Icon="
        + identity.identifier + "\nExec=" + executable + " " + std::string(hidden_option)
        + "\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

bool autostart_entry_turned_off(std::string_view text)
{
    using text::trimmed;
    bool in_main_group = false;
    // Takes one line per round; a last line without a newline is read too, and `text` then becomes
    // empty and ends the loop.
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with('[')) {
            // Any other group header switches matching off again, so a Hidden key in an action's
            // group does not count.
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        auto equals = line.find('=');
        if (!in_main_group || line.starts_with('#') || equals == std::string_view::npos)
            continue;
        auto key = trimmed(line.substr(0, equals));
        auto value = trimmed(line.substr(equals + 1));
        // Booleans as desktop-entry readers take them.
        bool yes = value == "true" || value == "1";
        bool no = value == "false" || value == "0";
        // One such line is enough; a later line with the opposite value does not undo it.
        if ((key == "Hidden" && yes) || (key == "X-GNOME-Autostart-enabled" && no))
            return true;
    }
    return false;
}

std::string autostart_entry_path(std::string_view config_home, std::string_view identifier)
{
    return shell::paths::join({ std::string(config_home), "autostart", std::string(identifier) + ".desktop" });
}

}
