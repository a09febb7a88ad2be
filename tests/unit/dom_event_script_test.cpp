/*
 * Pins down the exact JavaScript text the shell builds to raise an event in a page. One builder
 * writes a plain Event from a name, the other a CustomEvent whose detail holds one member, with
 * the caller choosing the quotes of its value. Both are compared character for character, because
 * a stray quote, newline or wrong bracket would change what the page runs.
 */
#include "shell/dom_event_script.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using shell::QuoteMark;

// A name goes between single quotes, yet double quotes get a backslash as well. Bytes that are not
// valid UTF-8 empty the whole name rather than dropping just the bad byte, so "bad " is not kept
// either.
TEST(DomEventScript, QuotesTheEventNameSoItCannotEndItsLiteral)
{
    struct Case {
        std::string name;
        std::string script;
    };
    // The expected scripts are raw strings: \n there is a backslash and an n, while the names on
    // the left hold the real control characters.
    const Case cases[] = {
        { "show-changelog", R"(window.dispatchEvent(new Event('show-changelog')))" },
        { "it's", R"(window.dispatchEvent(new Event('it\'s')))" },
        { "x')); alert(1); ('", R"(window.dispatchEvent(new Event('x\')); alert(1); (\'')))" },
        { "back\\'slash", R"(window.dispatchEvent(new Event('back\\\'slash')))" },
        { "say \"hi\"", R"(window.dispatchEvent(new Event('say \"hi\"')))" },
        { "line\nbreak\r", R"(window.dispatchEvent(new Event('line\nbreak\r')))" },
        { "ünï", "window.dispatchEvent(new Event('ünï'))" },
        { "bad \xc3", "window.dispatchEvent(new Event(''))" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::event_script(c.name), c.script) << c.name;
}

// The chosen quotes apply to the value and to a member name that needs quoting, while the event
// name stays in single quotes.
TEST(DomEventScript, WritesTheDetailMemberAsALiteralInTheChosenQuotes)
{
    struct Case {
        std::string event;
        std::string member;
        std::string value;
        QuoteMark quotes;
        std::string script;
    };
    const Case cases[] = {
        { "deep-link", "url", "tessaly://track/42", QuoteMark::Double,
            R"(window.dispatchEvent(new CustomEvent('deep-link', { detail: { url: "tessaly://track/42" } })))" },
        { "dock-media-control", "action", "play_pause", QuoteMark::Single,
            R"(window.dispatchEvent(new CustomEvent('dock-media-control', { detail: { action: 'play_pause' } })))" },
        // Values that would end their literal, or the script, if written as they are.
        { "e", "v", R"(" } })); alert(1); //)", QuoteMark::Double,
            R"(window.dispatchEvent(new CustomEvent('e', { detail: { v: "\" } })); alert(1); //" } })))" },
        { "e", "v", R"(' } })); alert(1); //)", QuoteMark::Single,
            R"(window.dispatchEvent(new CustomEvent('e', { detail: { v: '\' } })); alert(1); //' } })))" },
        { "e", "v", "a\\'b\"c", QuoteMark::Single,
            R"(window.dispatchEvent(new CustomEvent('e', { detail: { v: 'a\\\'b\"c' } })))" },
        { "e", "v", "line\nbreak</script>", QuoteMark::Double,
            R"(window.dispatchEvent(new CustomEvent('e', { detail: { v: "line\nbreak</script>" } })))" },
        { "e", "v", std::string("nul\0", 4), QuoteMark::Single,
            R"(window.dispatchEvent(new CustomEvent('e', { detail: { v: 'nul\u0000' } })))" },
        { "e", "v", "ünï €😀", QuoteMark::Double,
            "window.dispatchEvent(new CustomEvent('e', { detail: { v: \"ünï €😀\" } }))" },
        { "e", "v", "\xff", QuoteMark::Double, R"(window.dispatchEvent(new CustomEvent('e', { detail: { v: "" } })))" },
        { "e", "v", "\xff", QuoteMark::Single, R"(window.dispatchEvent(new CustomEvent('e', { detail: { v: '' } })))" },
        // Member names: plain identifiers bare, anything else quoted.
        { "e", "$_a1", "x", QuoteMark::Double,
            R"(window.dispatchEvent(new CustomEvent('e', { detail: { $_a1: "x" } })))" },
        { "e", "1st", "x", QuoteMark::Double,
            R"(window.dispatchEvent(new CustomEvent('e', { detail: { "1st": "x" } })))" },
        { "e", "a: 1 }, b", "x", QuoteMark::Double,
            R"(window.dispatchEvent(new CustomEvent('e', { detail: { "a: 1 }, b": "x" } })))" },
        { "e", "a\"b", "x", QuoteMark::Double,
            R"(window.dispatchEvent(new CustomEvent('e', { detail: { "a\"b": "x" } })))" },
        { "e", "", "x", QuoteMark::Double, R"(window.dispatchEvent(new CustomEvent('e', { detail: { "": "x" } })))" },
        // The event name is escaped as in a plain Event.
        { "x', {}); alert(1); ('", "v", "x", QuoteMark::Double,
            R"(window.dispatchEvent(new CustomEvent('x\', {}); alert(1); (\'', { detail: { v: "x" } })))" },
    };
    for (const auto& c : cases) {
        // Many cases share the event name e, so a failure also prints the member and the value to
        // tell them apart.
        EXPECT_EQ(shell::custom_event_script(c.event, { c.member, c.value, c.quotes }), c.script)
            << c.event << " " << c.member << " " << c.value;
    }
}

}
}
