/*
 * Builds each script by joining fixed text with pieces that were made literals first.
 * string_literal does all the quoting, starting from a JSON string. Event names take single
 * quotes, while a detail value takes the quotes its member asks for.
 */
#include "shell/dom_event_script.h"

#include "shell/json_literal.h"

#include <algorithm>

namespace tessaly::shell {

namespace {

std::string string_literal(std::string_view text, QuoteMark quotes)
{
    auto json = json_string_literal(text).value_or("\"\"");
    if (quotes == QuoteMark::Double)
        return json;
    // JSON's escapes mean the same between single quotes, and JSON never
    // escapes a single quote, so those are the only characters left to escape.
    std::string single = "'";
    // Skips JSON's outer quotes; even the fallback has both, so size() - 2 cannot wrap. The text
    // it's becomes 'it\'s'.
    for (char c : std::string_view(json).substr(1, json.size() - 2)) {
        if (c == '\'')
            single += '\\';
        single += c;
    }
    return single + "'";
}

bool is_plain_identifier(std::string_view name)
{
    auto is_start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$'; };
    auto is_part = [&](char c) { return is_start(c) || (c >= '0' && c <= '9'); };
    // The empty test comes first because front() and begin() + 1 need a character. Names like 2x
    // or a-b fail.
    return !name.empty() && is_start(name.front()) && std::all_of(name.begin() + 1, name.end(), is_part);
}

}

std::string event_script(std::string_view event_name)
{
    return "window.dispatchEvent(new Event(" + string_literal(event_name, QuoteMark::Single) + "))";
}

std::string custom_event_script(std::string_view event_name, const DetailMember& member)
{
    auto name
        = is_plain_identifier(member.name) ? std::string(member.name) : string_literal(member.name, QuoteMark::Double);
    return "window.dispatchEvent(new CustomEvent(" + string_literal(event_name, QuoteMark::Single) + ", { detail: { "
        + name + ": " + string_literal(member.value, member.quotes) + " } }))";
}

}
