// The page's bridge and its transport, run in JavaScriptCore against a
// stand-in window and message handler: calls larger than the shell takes
// are refused in the page, and nothing of them is posted.

#include "resources/embedded.h"
#include "resources/script_test_embedded.h"
#include "shell/page_call_limits.h"

#include <gtest/gtest.h>

#include <jsc/jsc.h>

#include <memory>
#include <string>

namespace tessaly {
namespace {

// Events dispatched on the one window reach its listeners; the handler
// records what it was given and answers every call with null.
constexpr const char* window_stand_in = R"JS(
var window = globalThis;
var listeners = {};
window.addEventListener = (type, listener) => { (listeners[type] = listeners[type] || []).push(listener); };
window.dispatchEvent = (event) => { for (const listener of listeners[event.type] || []) listener(event); return true; };
class CustomEvent { constructor(type, init) { this.type = type; this.detail = init ? init.detail : null; } }
// UTF-8 lengths are all the scripts ask of the encoder.
class TextEncoder {
  encode(text) {
    let length = 0;
    for (const c of text) { const p = c.codePointAt(0); length += p < 0x80 ? 1 : p < 0x800 ? 2 : p < 0x10000 ? 3 : 4; }
    return { length };
  }
}
var posted = [];
window.location = { href: 'https://music.example.com/' };
window.webkit = { messageHandlers: { tessaly: {
  postMessage(message) { posted.push(message); return Promise.resolve('{"ok":true,"value":null}'); } } } };
var outcomes = {};
function call(name, command, args) {
  window.__TESSALY_BRIDGE__.invoke(command, args).then(
    (value) => { outcomes[name] = { ok: true, value }; }, (error) => { outcomes[name] = { ok: false, error }; });
}
var replies = [];
window.addEventListener('__tessaly_reply', (event) => replies.push(JSON.parse(event.detail)));
)JS";

// A JSCContext is a GObject, so unique_ptr has to drop its reference instead of deleting it.
struct BridgeContextUnref {
    void operator()(JSCContext* context) const { g_object_unref(context); }
};

class BridgePage {
public:
    BridgePage()
        : m_context(jsc_context_new())
    {
        // The order matters: the scripts find `window` and the message handler already there, and
        // __tessalyWindowKey exists once they have run. The key is handed over last, before a test
        // makes its first call.
        run(window_stand_in);
        run(std::string(resources::bridge_script()));
        run(std::string(test_resources::bridge_transport_script()));
        run("window.__tessalyWindowKey('key')");
    }

    // Runs the script and returns its result as text, which is why the tests compare numbers as
    // strings such as "1". A script that throws fails the test but does not end it.
    std::string run(const std::string& script)
    {
        JSCValue* value = jsc_context_evaluate(m_context.get(), script.c_str(), static_cast<gssize>(script.size()));
        if (JSCException* exception = jsc_context_get_exception(m_context.get())) {
            ADD_FAILURE() << jsc_exception_get_message(exception) << " in " << script.substr(0, 200);
            // The context keeps an exception until it is cleared; left there, it would be reported
            // again by the next run.
            jsc_context_clear_exception(m_context.get());
        }
        // The text is the caller's to free, which g_autofree does on return; the value is a
        // separate reference and is given up by hand.
        g_autofree char* text = jsc_value_to_string(value);
        g_object_unref(value);
        return text ? text : "";
    }

private:
    std::unique_ptr<JSCContext, BridgeContextUnref> m_context;
};

// Arguments `{"v":"<filler>"}` whose JSON text is `bytes` long in UTF-8, the
// filler made of `unit` (a JavaScript string literal of one character of
// `unit_bytes` bytes).
std::string arguments_of(std::size_t bytes, const char* unit = "'x'", std::size_t unit_bytes = 1)
{
    // The 8 bytes are the fixed part, `{"v":""}`, so `bytes` must not be smaller or the
    // subtraction wraps around. For 18 bytes and a three-byte unit the filler is 10: three units
    // make 9, one plain x makes up the rest, and 8 + 9 + 1 is 18.
    std::size_t filler = bytes - 8;
    return "{ v: " + std::string(unit) + ".repeat(" + std::to_string(filler / unit_bytes) + ") + 'x'.repeat("
        + std::to_string(filler % unit_bytes) + ") }";
}

TEST(BridgeScript, CallsOverTheLimitsAreRefusedBeforeAnythingIsPosted)
{
    const auto limit = shell::page_call_max_argument_bytes;
    // The larger limit goes with the command's name. The table therefore sends an image command at
    // exactly this size and one byte over, and another command at twice the ordinary limit.
    const auto image_limit = shell::page_call_max_image_argument_bytes;
    const std::string command = "sync_dock_playback_state";
    const std::string image = std::string(shell::page_call_image_command);
    struct Case {
        const char* name;
        std::string command;
        std::string args;
        bool posted;
        std::string refusal;
    };
    const Case cases[] = {
        { "at the limit", command, arguments_of(limit), true, "" },
        { "one byte over", command, arguments_of(limit + 1), false, shell::page_call_arguments_too_large(command) },
        // Fewer UTF-16 units than the limit, more bytes in UTF-8.
        { "two-byte characters over", command, arguments_of(limit + 2, "'\\u00e9'", 2), false,
            shell::page_call_arguments_too_large(command) },
        { "three-byte characters at the limit", command, arguments_of(limit, "'\\u20ac'", 3), true, "" },
        { "an image within its own limit", image, arguments_of(image_limit), true, "" },
        { "an image over it", image, arguments_of(image_limit + 1), false,
            shell::page_call_arguments_too_large(image) },
        { "another command with an image's size", "plugin:menu|new", arguments_of(limit * 2), false,
            shell::page_call_arguments_too_large("plugin:menu|new") },
        { "a long command name", std::string(shell::page_call_max_command_bytes + 1, 'c'), "{}", false,
            shell::page_call_command_too_long() },
    };
    for (const auto& c : cases) {
        // Calls pile up in `posted`, so a shared page would spoil the count for the cases after
        // the first.
        BridgePage page;
        page.run("call('it', '" + c.command + "', " + c.args + ")");
        // The result arrives through promise callbacks. Evaluating anything once more gives those
        // still queued their turn before `outcomes` is read.
        page.run("0");
        EXPECT_EQ(page.run("posted.length"), c.posted ? "1" : "0") << c.name;
        // Posted arguments have to arrive whole. Both lengths are counted in UTF-16 units, so they
        // agree for multi-byte characters too. A refused call must instead reject its promise with
        // the exact text that the shell's own function builds.
        if (c.posted)
            EXPECT_EQ(page.run("posted[0].args.length"), page.run("JSON.stringify(" + c.args + ").length")) << c.name;
        else
            EXPECT_EQ(page.run("JSON.stringify(outcomes.it)"), R"({"ok":false,"error":")" + c.refusal + "\"}")
                << c.name;
    }
}

// A page can dispatch `__tessaly_call` itself and so skip the bridge's invoke(). The limits have
// to hold for such events as well, with the refusal coming back as a reply event.
TEST(BridgeScript, ThePageCannotGoAroundTheBridgeWithItsOwnCallEvents)
{
    BridgePage page;
    const auto limit = shell::page_call_max_argument_bytes;
    // The arguments are turned into JSON twice, once as the text inside the event and once with
    // the event around them, as the listener expects a string within a string.
    auto forge = [&](std::size_t id, const std::string& args) {
        page.run("window.dispatchEvent(new CustomEvent('__tessaly_call', { detail: JSON.stringify({ id: "
            + std::to_string(id) + ", command: 'sync_dock_playback_state', args: JSON.stringify(" + args + ") }) }))");
    };
    forge(1, arguments_of(limit + 1));
    // Quotes are escaped in the event: within the event's bound, over the call's.
    forge(2, "{ v: '\"'.repeat(" + std::to_string(limit) + ") }");
    // Far beyond anything a call could need: not even parsed, not answered.
    forge(3, "{ v: 'x'.repeat(" + std::to_string(6 * shell::page_call_max_image_argument_bytes + 4096) + ") }");
    // Sent after the three bad ones to show that they do not block a proper call; it is the one
    // message posted.
    forge(4, arguments_of(limit));
    page.run("0");
    EXPECT_EQ(page.run("posted.length"), "1");
    // Number 3 is missing because it gets no reply at all, while 1 and 2 are answered with a
    // refusal. Number 4 carries the handler's own successful answer.
    EXPECT_EQ(
        page.run("JSON.stringify(replies.map((reply) => [reply.id, reply.ok]))"), "[[1,false],[2,false],[4,true]]");
    EXPECT_EQ(page.run("replies[0].error"), shell::page_call_arguments_too_large("sync_dock_playback_state"));
}

}
}
