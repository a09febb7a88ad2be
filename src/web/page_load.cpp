/*
 * Prepares a document on each load notification: the user-action ledger is told of a new document
 * first, then the version script, any pending deep link and the hardening script follow in that
 * order.
 */
#include "web/page_load.h"

#include "resources/embedded.h"
#include "shell/context.h"
#include "shell/json_literal.h"
#include "shell/user_action.h"
#include "web/deep_link.h"

namespace tessaly::web {

std::string version_script(std::string_view version)
{
    // A version that cannot be written as a literal becomes "", which keeps the statement valid
    // JavaScript.
    return "window.__DESKTOP_VERSION__ = " + shell::json_string_literal(version).value_or("\"\"") + ";";
}

std::string_view hardening_script()
{
    return resources::hardening_script();
}

void handle_page_load(shell::AppHandle app, shell::Window& view, const shell::PageLoad& load)
{
    // Limited to the start, so the load's other notification does not announce the same document
    // twice.
    if (auto actions = app.state<shell::UserActionLedger>(); actions && load.kind == shell::PageLoad::Kind::Started)
        actions->new_document(view.label(), shell::UserAction::Clock::now());
    // Fire-and-forget: a page that went away during its load needs neither script.
    (void)view.evaluate_script(version_script(app.context().package.version));
    deliver_pending_deep_link(app, view, load.url);
    (void)view.evaluate_script(std::string(hardening_script()));
}

}
