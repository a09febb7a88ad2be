#include "web/commands.h"

#include "config/config.h"
#include "dock/now_playing.h"
#include "dock/playback_state.h"
#include "update/flows.h"
#include "web/access_rules.h"
#include "web/command_requests.h"
#include "web/external_url.h"
#include "web/main_window.h"

namespace tessaly::web {

namespace {

void run(shell::AppHandle, shell::Invoke& invoke, const SyncPlaybackState& request)
{
    dock::update_playback_state(request.state);
    invoke.resolve(nullptr);
}

void run(shell::AppHandle, shell::Invoke& invoke, SyncNowPlaying& request)
{
    // Only the main window's page plays; a pop-up's Media Session is not the
    // program's and is ignored.
    if (invoke.window_label == config::main_window_label)
        dock::update_now_playing(std::move(request.playing));
    invoke.resolve(nullptr);
}

void run(shell::AppHandle app, shell::Invoke& invoke, const OpenExternalUrl& request)
{
    auto accepted = accept_external_url(request.url);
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

void run(shell::AppHandle app, shell::Invoke& invoke, const TriggerUpdateDialog&)
{
    update::check_for_updates(app);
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
    if (!is_command(invoke.command))
        return false;
    auto request = decode_command(invoke);
    if (request)
        std::visit([&](auto& decoded) { run(app, invoke, decoded); }, *request);
    return true;
}

}
