#include "resources/gtk_embedded.h"
#include "shell/gtk/gtk_window.h"
#include "shell/popup.h"

#include <sys/random.h>

#include <array>
#include <cstdio>

// The script bridge's transport on WebKitGTK, and the keys that tell the
// calling window: each window's scripts and message handler, and the key its
// documents carry in every call.

namespace tessaly::shell::gtk {

namespace {

constexpr const char* bridge_world = "tessaly-bridge";
constexpr const char* bridge_handler = "tessaly";

struct ScriptReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};

// A reply WebKit still waits for; it must be answered or dropped on the main thread.
using ScriptReplyPtr = std::shared_ptr<WebKitScriptMessageReply>;

}

// 128 random bits as hex: nothing a page could guess.
std::string GtkWebWindow::new_bridge_key()
{
    std::array<unsigned char, 16> bytes {};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
    }
    std::string key;
    for (unsigned char byte : bytes) {
        std::array<char, 3> hex {};
        std::snprintf(hex.data(), hex.size(), "%02x", byte);
        key += hex.data();
    }
    return key;
}

void GtkWebWindow::install_bridge(
    const std::vector<std::string>& page_scripts, const std::optional<std::string>& origin)
{
    // The transport and its message handler live in a script world of their
    // own, in the top frame only: a page, or a frame inside it, can reach the
    // shell only through the entry point, and every call is judged by the top
    // document's own address.
    auto add = [this](const std::string& text, const char* world) {
        WebKitUserScript* script = world
            ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content.get(), script);
        webkit_user_script_unref(script);
    };
    add(gated_for_popups(resources::notification_events_script(), origin), nullptr);
    for (const auto& script : page_scripts)
        add(gated_for_popups(script, origin), nullptr);
    add(gated_for_popups(resources::bridge_transport_script(), origin), bridge_world);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        m_content.get(), bridge_handler, bridge_world);
    g_signal_connect(
        m_content.get(), "script-message-with-reply-received::tessaly", G_CALLBACK(on_bridge_message), this);
}

gboolean GtkWebWindow::on_bridge_message(
    WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self)
{
    auto& window = *static_cast<GtkWebWindow*>(self);
    auto property = [message](const char* name) {
        auto value = adopt(jsc_value_object_get_property(message, name));
        if (!value || !jsc_value_is_string(value.get()))
            return std::string();
        g_autofree char* text = jsc_value_to_string(value.get());
        return std::string(text ? text : "");
    };
    PageCall call;
    call.command = property("command");
    call.raw_args = property("args");
    call.url = property("url");
    auto key = property("key");
    std::shared_ptr<JSCContext> context(
        static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(message))), GObjectUnref());
    ScriptReplyPtr pending(webkit_script_message_reply_ref(reply), ScriptReplyUnref());
    call.reply = [pending, context](std::string envelope) {
        auto value = adopt(jsc_value_new_string(context.get(), envelope.c_str()));
        webkit_script_message_reply_return_value(pending.get(), value.get());
    };
    // WebKitGTK delivers the messages of a pop-up's page to the handler of
    // the window that opened it, whose content it shares. The address a page
    // shows is no proof (history.replaceState changes it), so the window is
    // told by the key its own transport sends.
    GtkWebWindow* caller = key.empty() ? nullptr : window.window_with_key(key);
    if (!caller) {
        call.reply(R"({"ok":false,"error":"the calling window is gone"})");
        return TRUE;
    }
    call.user_action = caller->latest_user_action();
    caller->m_observer.page_call(*caller, std::move(call));
    return TRUE;
}

GtkWebWindow* GtkWebWindow::window_with_key(const std::string& key)
{
    if (is_destroyed())
        return nullptr;
    if (key == m_bridge_key)
        return this;
    std::erase_if(m_popups, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : m_popups) {
        if (auto popup = weak.lock()) {
            if (auto* found = popup->window_with_key(key))
                return found;
        }
    }
    return nullptr;
}

void GtkWebWindow::hand_key_to_document()
{
    std::string script = "if (typeof window.__tessalyWindowKey === 'function') window.__tessalyWindowKey(\""
        + m_bridge_key + "\"); else window.__tessalyEarlyKey = \"" + m_bridge_key + "\";";
    webkit_web_view_evaluate_javascript(m_web_view, script.c_str(), static_cast<gssize>(script.size()), bridge_world,
        nullptr, nullptr, nullptr, nullptr);
}

void GtkWebWindow::remove_bridge()
{
    if (!m_content)
        return;
    g_signal_handlers_disconnect_by_data(m_content.get(), this);
    webkit_user_content_manager_unregister_script_message_handler_in_world(
        m_content.get(), bridge_handler, bridge_world);
}

}
