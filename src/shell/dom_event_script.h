#pragma once

// Scripts that tell a page something by dispatching a DOM event on its
// window. Every text is written into the script as a string literal, so no
// name or value can end its literal and run as code of its own.

#include <string>
#include <string_view>

namespace tessaly::shell {

// The quotation marks around a text value. Both are safe for any text.
enum class QuoteMark { Double, Single };

// The one member of a CustomEvent's detail object: `{ name: "value" }`.
struct DetailMember {
    std::string_view name;
    std::string_view value;
    QuoteMark quotes = QuoteMark::Double;
};

// `window.dispatchEvent(new Event('name'))`.
std::string event_script(std::string_view event_name);

// `window.dispatchEvent(new CustomEvent('name', { detail: { member: "value" } }))`.
// A member name that is no plain identifier is written quoted. A text that is
// not valid UTF-8 is written as the empty text.
std::string custom_event_script(std::string_view event_name, const DetailMember& member);

}
