#include "web/commands.h"

#include "config/config.h"
#include "dock/dock_menu.h"
#include "dock/now_playing.h"
#include "shell/arguments.h"
#include "update/flows.h"
#include "web/access_rules.h"
#include "web/external_url.h"
#include "web/main_window.h"
#include "web/now_playing_payload.h"
#include "web/playback_payload.h"

namespace tessaly::web {

namespace {

constexpr std::string_view sync_dock_playback_state = "sync_dock_playback_state";
constexpr std::string_view open_external_url = "open_external_url";
constexpr std::string_view trigger_update_dialog = "trigger_update_dialog";

void sync_playback_state(shell::Invoke& invoke)
{
    auto state = decode_playback_payload(invoke.raw_args, "state", sync_dock_playback_state);
    if (!state) {
        invoke.reject(shell::invalid_args("state", sync_dock_playback_state, state.error().message()));
        return;
    }
    dock::update_playback_state(state.value());
    invoke.resolve(nullptr);
}

void sync_now_playing(shell::Invoke& invoke)
{
    shell::Arguments arguments(invoke, sync_now_playing_command);
    auto value = arguments.required<nlohmann::json>(now_playing_key);
    if (!value)
        return;
    auto playing = decode_now_playing(*value);
    if (!playing) {
        invoke.reject(shell::invalid_args(now_playing_key, sync_now_playing_command, playing.error().message()));
        return;
    }
    // Only the main window's page plays; a pop-up's Media Session is not the
    // program's and is ignored.
    if (invoke.window_label == config::main_window_label)
        dock::update_now_playing(std::move(playing.value()));
    invoke.resolve(nullptr);
}

void open_url(shell::AppHandle app, shell::Invoke& invoke)
{
    shell::Arguments arguments(invoke, open_external_url);
    auto url = arguments.required<std::string>("url");
    if (!url)
        return;
    auto accepted = accept_external_url(*url);
    if (!accepted) {
        invoke.reject("Only http/https URLs are allowed");
        return;
    }
    // Another site in the main window, or a pop-up, must not start the
    // browser over and over: one URL per click or key press, a few a minute.
    if (invoke.window_label != config::main_window_label || !on_app_origin(app, invoke.url)) {
        auto now = shell::UserAction::Clock::now();
        auto ledger = app.state<shell::UserActionLedger>();
        if (!ledger || !ledger->take(invoke.window_label, invoke.user_action, now)) {
            invoke.reject(std::string(external_url_needs_action));
            return;
        }
        auto budget = app.state<ExternalUrlBudget>();
        bool within = false;
        if (budget) {
            std::lock_guard lock(budget->mutex);
            within = budget->opened.take(now);
        }
        if (!within) {
            invoke.reject(std::string(external_url_too_often));
            return;
        }
    }
    if (auto opened = app.open_url(*accepted); !opened) {
        invoke.reject(opened.error().message());
        return;
    }
    invoke.resolve(nullptr);
}

}

bool handle_command(shell::AppHandle app, shell::Invoke& invoke)
{
    // Checked before the name, so that a page that may not call commands
    // learns nothing of which exist.
    if (!commands_allowed(invoke.window_label, invoke.url, app_url(app), { std::string(config::about_page_scheme) })) {
        invoke.reject("Command " + invoke.command + " not allowed by ACL");
        return true;
    }
    if (invoke.command == sync_dock_playback_state) {
        sync_playback_state(invoke);
    } else if (invoke.command == open_external_url) {
        open_url(app, invoke);
    } else if (invoke.command == sync_now_playing_command) {
        sync_now_playing(invoke);
    } else if (invoke.command == trigger_update_dialog) {
        update::check_for_updates(app);
        invoke.resolve(nullptr);
    } else {
        return false;
    }
    return true;
}

}
