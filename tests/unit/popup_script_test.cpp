// Which documents run a script gated for pop-ups, run in JavaScriptCore
// against a stand-in window: the window's own documents always, a pop-up's
// only on the given origin.

#include "shell/json_literal.h"
#include "shell/popup.h"

#include <gtest/gtest.h>

#include <jsc/jsc.h>

#include <memory>
#include <optional>
#include <string>

namespace tessaly {
namespace {

struct PopupContextUnref {
    void operator()(JSCContext* context) const { g_object_unref(context); }
};

// Runs `script` in a document of `document_origin`, opened by another page
// or not; true when the script ran to its end without an exception.
bool runs_in(const std::string& script, bool has_opener, const std::string& document_origin)
{
    std::unique_ptr<JSCContext, PopupContextUnref> context(jsc_context_new());
    std::string document = std::string("var window = globalThis; var ran = false;")
        + "window.opener = " + (has_opener ? "{}" : "null") + ";"
        + "window.location = { origin: " + shell::json_string_literal(document_origin).value() + " };";
    g_object_unref(jsc_context_evaluate(context.get(), document.c_str(), static_cast<gssize>(document.size())));
    g_object_unref(jsc_context_evaluate(context.get(), script.c_str(), static_cast<gssize>(script.size())));
    if (JSCException* exception = jsc_context_get_exception(context.get())) {
        ADD_FAILURE() << jsc_exception_get_message(exception) << " in " << script;
        return false;
    }
    JSCValue* ran = jsc_context_get_value(context.get(), "ran");
    bool result = jsc_value_to_boolean(ran);
    g_object_unref(ran);
    return result;
}

TEST(PopupScripts, AWindowsOwnDocumentsAlwaysRunThemAPopupOnlyOnTheOrigin)
{
    const std::string app = "https://music.example.com";
    struct Case {
        const char* name;
        std::optional<std::string> gate;
        bool has_opener;
        std::string document_origin;
        bool runs;
    };
    const Case cases[] = {
        { "no gate, a pop-up elsewhere", std::nullopt, true, "https://accounts.example.net", true },
        { "the window's own document elsewhere", app, false, "https://accounts.example.net", true },
        { "the window's own document on the origin", app, false, app, true },
        { "a pop-up on the origin", app, true, app, true },
        { "a pop-up elsewhere", app, true, "https://accounts.example.net", false },
        { "a pop-up on another port", app, true, "https://music.example.com:8443", false },
        { "a pop-up over plain http", app, true, "http://music.example.com", false },
        { "a pop-up of an opaque origin", app, true, "null", false },
        { "a gate of no origin", std::string(), true, app, false },
        { "an origin that tries to end the string", std::string("x\" || true || \""), true,
            "https://accounts.example.net", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The page's script may end in a line comment.
        auto script = shell::gated_for_popups("ran = true; // the end", c.gate);
        EXPECT_EQ(runs_in(script, c.has_opener, c.document_origin), c.runs);
    }
}

}
}
