/*
 * Carries out the menu operations that pages call by name; menus and items live in the
 * application's resource table, and pages refer to them by number and kind. handle_call finds the
 * operation in a table, checks the "rid" and "kind" arguments against the kinds that row accepts,
 * turns them into a Target and runs the row's function with a Call. Because of that check the
 * functions use the target's menu or item without testing for null. Each function reads its
 * arguments first and returns early when one is bad, the failure having been reported where it was
 * found; otherwise it answers through resolve, reject or finish. Objects on their way to a page
 * pass through lookup_or_add, which gives an object already in the table the id it has.
 */
#include "shell/menu_service.h"

#include "shell/app_core.h"
#include "shell/arguments.h"
#include "shell/channel.h"
#include "shell/image_service.h"
#include "text/text.h"

#include <algorithm>
#include <array>
#include <limits>

namespace tessaly::shell {

namespace menu_operations {

// The kinds of menu resources as pages name them.
enum class Kind { Menu, MenuItem, Check, Submenu, Predefined, Separator };

// The order must match the enumeration, because name_of and kind_from_name convert between a kind
// and its index here: "Check" stands at index 2, the value of Kind::Check. A new kind needs its
// name at the same place, a larger array size and an entry in kind_choices.
constexpr std::array<std::string_view, 6> kind_names { "Menu", "MenuItem", "Check", "Submenu", "Predefined",
    "Separator" };

std::string_view name_of(Kind kind)
{
    return kind_names[static_cast<std::size_t>(kind)];
}

// Matches the exact spelling, case included: "menu" names no kind, "Menu" does. Callers report the
// failure themselves, with the argument's name.
std::optional<Kind> kind_from_name(std::string_view name)
{
    for (std::size_t i = 0; i < kind_names.size(); ++i) {
        if (kind_names[i] == name)
            return static_cast<Kind>(i);
    }
    return std::nullopt;
}

// Maps the model's kinds to the page's names, two of which differ: Normal is "MenuItem" and
// Standard is "Predefined". Kind::Menu is never a result, since a Menu is no MenuItem; resolve
// handles it apart.
Kind kind_of(const MenuItem& item)
{
    switch (item.kind()) {
    case MenuItemKind::Normal:
        return Kind::MenuItem;
    case MenuItemKind::Check:
        return Kind::Check;
    case MenuItemKind::Separator:
        return Kind::Separator;
    case MenuItemKind::Submenu:
        return Kind::Submenu;
    case MenuItemKind::Standard:
        return Kind::Predefined;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so that a
    // compiler can warn when a new kind is not handled above.
    return Kind::MenuItem;
}

// The application's name as standard items show it, without surrounding space.
std::string app_name(const AppHandle& app)
{
    return std::string(text::trimmed(app.context().package.name));
}

// The wording for a string argument outside its set of values: "unknown variant `Menus`, expected
// one of `Menu`, `MenuItem`" and so on.
std::string unknown_variant(std::string_view given, std::string_view expected)
{
    return "unknown variant `" + std::string(given) + "`, expected " + std::string(expected);
}

// Written out by hand, so it has to be kept in step with kind_names; standard_choices builds its
// list from the model instead.
constexpr std::string_view kind_choices = "one of `Menu`, `MenuItem`, `Check`, `Submenu`, `Predefined`, `Separator`";

std::string standard_choices()
{
    std::string text = "one of ";
    const auto& all = all_standard_items();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += "`" + std::string(standard_item_name(all[i])) + "`";
    }
    return text;
}

// "a Menu", "a Menu or a Submenu", "a MenuItem, a Check or a Submenu".
std::string describe_kinds(const std::vector<Kind>& kinds)
{
    std::string text;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // The last entry is joined by "or", the earlier ones by a comma. With three kinds, i = 1
        // gives ", " (2 is not 3) and i = 2 gives " or " (3 is 3).
        if (i > 0)
            text += i + 1 == kinds.size() ? " or " : ", ";
        text += "a " + std::string(name_of(kinds[i]));
    }
    return text;
}

// A menu or an item a call names, with the kind the page gave for it.
struct Target {
    // The kind matches the object: for Kind::Menu `menu` is set and `item` is null, for the other
    // kinds it is the reverse. resolve establishes this.
    Kind kind;
    std::shared_ptr<Menu> menu;
    std::shared_ptr<MenuItem> item;

    // The list of items that container operations work on.
    std::shared_ptr<Menu> items() const { return menu ? menu : item->submenu(); }
};

// Looks the number up as both types and compares what it finds with the kind the page stated. A
// check item passed as a MenuItem under id 7 fails with "resource id 7 is a Check, not a
// MenuItem", so a wrong kind never reaches an operation.
Result<Target> resolve(const ResourceTable& table, std::uint64_t rid, Kind kind)
{
    auto number = std::to_string(rid);
    // Must come before the cast, which would drop the high bits: with a 32-bit ResourceId,
    // 4294967297 would turn into 1 and name an unrelated resource.
    if (rid > std::numeric_limits<ResourceId>::max())
        return Error("resource id " + number + " is not a menu or a menu item");
    auto id = static_cast<ResourceId>(rid);
    auto menu = table.get<Menu>(id);
    auto item = table.get<MenuItem>(id);
    if (!menu && !item)
        return Error("resource id " + number + " is not a menu or a menu item");
    auto actual = menu ? Kind::Menu : kind_of(*item);
    if (actual != kind)
        return Error("resource id " + number + " is a " + std::string(name_of(actual)) + ", not a "
            + std::string(name_of(kind)));
    return Target { kind, menu, item };
}

// The pixels of an image a page made with the image service.
Result<RgbaImage> image_resource(const ResourceTable& table, std::uint64_t rid)
{
    // The range test guards the cast as in resolve. A number too large and an id that holds no
    // image end in the same error.
    auto image = rid <= std::numeric_limits<ResourceId>::max() ? table.get<ImageResource>(static_cast<ResourceId>(rid))
                                                               : nullptr;
    if (!image)
        return Error("resource id " + std::to_string(rid) + " is not an image");
    return image->image;
}

// One call of an operation, with what every operation needs.
struct Call {
    // The service and the invocation are held by reference and the operation's name as a view, so
    // a Call must not outlive the handle_call that made it. Work that happens later, such as a
    // click, has to capture its own copies.
    MenuService& service;
    AppHandle app;
    Invoke& invoke;
    std::string_view operation;
    Arguments args;
    // The menu or item named by "rid" and "kind", for operations that take one.
    std::optional<Target> target;

    void reject(const std::string& error) { invoke.reject(error); }
    void resolve(const nlohmann::json& value) { invoke.resolve(value); }

    // The form in which pages receive an item: [rid, id, kind]. An item without a resource id gets
    // one here, so describing it also puts it in the table. A null item becomes JSON null, which
    // is how "get" and "remove_at" answer when there is nothing at hand.
    nlohmann::json describe(const std::shared_ptr<MenuItem>& item)
    {
        if (!item)
            return nullptr;
        return nlohmann::json::array(
            { service.resource_id(app.resources(), item), item->id(), std::string(name_of(kind_of(*item))) });
    }

    // Reads a list of [rid, kind] pairs, the value under `key` of `from`, that names items.
    std::optional<std::vector<std::shared_ptr<MenuItem>>> item_list(
        Arguments& from, const nlohmann::json& list, std::string_view key)
    {
        // `from` is the argument set that holds the list, the call's own or its nested options, so
        // that the error names the right place. An empty optional means that the error has been
        // reported and the caller just returns; an empty list is a valid result.
        if (!list.is_array()) {
            from.fail(key, invalid_type(list, "a list of [rid, kind] pairs"));
            return std::nullopt;
        }
        std::vector<std::shared_ptr<MenuItem>> items;
        for (const auto& entry : list) {
            // The first bad entry ends the reading, so an operation gets the whole list or nothing
            // and no menu is changed halfway.
            auto item = item_reference(from, entry, key);
            if (!item)
                return std::nullopt;
            items.push_back(std::move(item));
        }
        return items;
    }

    // Reads one [rid, kind] pair, the value under `key` of `from`, that names an item.
    std::shared_ptr<MenuItem> item_reference(Arguments& from, const nlohmann::json& entry, std::string_view key)
    {
        // The order matters: the entry is indexed only after it is known to be an array of two.
        // The unsigned test turns away negative and fractional ids before they are read as a
        // 64-bit number.
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_number_unsigned() || !entry[1].is_string()) {
            from.fail(key, invalid_type(entry, "a [rid, kind] pair"));
            return nullptr;
        }
        auto kind = kind_from_name(entry[1].get<std::string>());
        if (!kind) {
            from.fail(key, unknown_variant(entry[1].get<std::string>(), kind_choices));
            return nullptr;
        }
        // The model nests menus only through submenu items, and a Target for a Menu has no item to
        // return. Stopping here gives the page a hint rather than a null item.
        if (*kind == Kind::Menu) {
            reject("a Menu cannot be an item of another menu; use a Submenu");
            return nullptr;
        }
        // Qualified because Call has a member named resolve, which would hide the free function.
        auto found = menu_operations::resolve(app.resources(), entry[0].get<std::uint64_t>(), *kind);
        if (!found) {
            reject(found.error().message());
            return nullptr;
        }
        return found.value().item;
    }

    // Reads the "window" argument, by default the calling window's label.
    std::optional<std::string> window_label()
    {
        // An absent label and one of the wrong type both come back empty; failed() tells them
        // apart, so that a bad argument is not taken for the calling window.
        auto label = args.optional<std::string>("window");
        if (args.failed())
            return std::nullopt;
        return label ? *label : invoke.window_label;
    }

    // Answers with null, or with the error of a failed change.
    void finish(const Result<void>& done)
    {
        if (done)
            resolve(nullptr);
        else
            reject(done.error().message());
    }
};

// A page's "new" call, decoded and checked before anything is made.
struct NewItem {
    // `text` is set for MenuItem, Check and Submenu, and `standard` for Predefined, whenever
    // decode_new_item succeeds; make_item dereferences them on that ground.
    Kind kind;
    std::string id;
    // The channel that hears the item's clicks, as the page described it.
    std::optional<nlohmann::json> handler;
    // MenuItem, Check and Submenu; a Predefined item's own label, if any.
    std::optional<std::string> text;
    std::optional<StandardItem> standard;
    // A Submenu uses only `enabled` of these.
    ItemOptions options;
    // Menu and Submenu.
    std::vector<std::shared_ptr<MenuItem>> items;
};

// Reads and checks the whole request without making a menu or an item, so a rejected call leaves
// nothing behind in the resource table. An empty result means that the error has been reported.
std::optional<NewItem> decode_new_item(Call& call)
{
    auto kind_text = call.args.required<std::string>("kind");
    if (!kind_text)
        return std::nullopt;
    auto kind = kind_from_name(*kind_text);
    if (!kind) {
        call.args.fail("kind", unknown_variant(*kind_text, kind_choices));
        return std::nullopt;
    }
    NewItem request { *kind, {}, {}, {}, {}, {}, {} };
    auto options = call.args.nested("options");
    request.handler = call.args.optional<nlohmann::json>("handler");
    if (call.args.failed())
        return std::nullopt;
    if (request.handler) {
        // The channel is built here only to test the description. The request keeps the JSON, and
        // create_item builds a channel from it anew for each click.
        if (!Channel::from_argument(call.app, call.invoke.webview_label, *request.handler)) {
            call.args.fail("handler", invalid_type(*request.handler, "a channel"));
            return std::nullopt;
        }
        if (*kind != Kind::MenuItem && *kind != Kind::Check) {
            call.reject("only a MenuItem or a Check can have a handler, not a " + std::string(name_of(*kind)));
            return std::nullopt;
        }
    }
    // Without an id the string stays empty, which makes the model choose a fresh one. An id of the
    // wrong type also ends up empty here, but is caught by the failed() test that each kind makes
    // below.
    request.id = options.optional<std::string>("id").value_or("");

    // Returns false only when the error has been reported; a missing list is fine and leaves the
    // new menu empty.
    auto read_items = [&] {
        auto list = options.optional<nlohmann::json>("items");
        if (!list)
            return true;
        auto items = call.item_list(options, *list, "items");
        if (items)
            request.items = std::move(*items);
        return items.has_value();
    };
    // The value_or defaults also stand in for values of the wrong type, so the result is valid
    // only after the failed() test at the end. An icon is read for a MenuItem alone, the one kind
    // that has the property.
    auto read_item_options = [&](bool with_icon) {
        request.options.enabled = options.optional<bool>("enabled").value_or(true);
        request.options.checked = options.optional<bool>("checked").value_or(false);
        if (auto text = options.optional<std::string>("accelerator")) {
            auto accelerator = Accelerator::parse(*text);
            if (!accelerator) {
                options.fail("accelerator", accelerator.error().message());
                return false;
            }
            request.options.accelerator = accelerator.value();
        }
        if (with_icon) {
            if (auto rid = options.optional<std::uint64_t>("icon")) {
                auto image = image_resource(call.app.resources(), *rid);
                if (!image) {
                    call.reject(image.error().message());
                    return false;
                }
                request.options.icon = std::move(image.value());
            }
        }
        // Asks the call's arguments, not the nested options: the decoding relies on a failure in
        // the options showing in the arguments they came from.
        return !call.args.failed();
    };

    switch (*kind) {
    case Kind::Menu:
        if (!read_items() || call.args.failed())
            return std::nullopt;
        break;
    case Kind::MenuItem:
    case Kind::Check:
        request.text = options.required<std::string>("text");
        if (!request.text || !read_item_options(*kind == Kind::MenuItem))
            return std::nullopt;
        break;
    case Kind::Submenu:
        request.text = options.required<std::string>("text");
        request.options.enabled = options.optional<bool>("enabled").value_or(true);
        if (!request.text || !read_items() || call.args.failed())
            return std::nullopt;
        break;
    // The single failed() test covers the id, the item's name and the label, and has to precede
    // the use of *name, which is empty when the argument is missing.
    case Kind::Predefined: {
        auto name = options.required<std::string>("item");
        request.text = options.optional<std::string>("text");
        if (call.args.failed())
            return std::nullopt;
        request.standard = standard_item_from_name(*name);
        if (!request.standard) {
            options.fail("item", unknown_variant(*name, standard_choices()));
            return std::nullopt;
        }
        break;
    }
    case Kind::Separator:
        if (call.args.failed())
            return std::nullopt;
        break;
    }
    return request;
}

// Any kind but a Menu.
std::shared_ptr<MenuItem> make_item(const AppHandle& app, NewItem& request)
{
    // Moves the parts out of the request, so afterwards only what is not moved, such as the kind
    // and the handler, may still be read. create_item deals with Kind::Menu before it calls this;
    // the last return serves Separator.
    switch (request.kind) {
    case Kind::MenuItem:
        return MenuItem::normal(std::move(request.id), std::move(*request.text), std::move(request.options));
    case Kind::Check:
        return MenuItem::check(std::move(request.id), std::move(*request.text), std::move(request.options));
    case Kind::Submenu: {
        auto item = MenuItem::submenu(std::move(*request.text), std::move(request.items), std::move(request.id));
        // A new item, in no menu yet: setting its flag cannot fail.
        (void)item->set_enabled(request.options.enabled);
        return item;
    }
    case Kind::Predefined:
        return MenuItem::standard(*request.standard, app_name(app), std::move(request.text), std::move(request.id));
    case Kind::Menu:
    case Kind::Separator:
        break;
    }
    return MenuItem::separator(std::move(request.id));
}

// Decodes, makes the object, attaches the handler, and only then registers the object and answers
// [rid, id]. The page thus learns of an item only once its clicks are wired up. The id in the
// answer is read from the object, since the model may have made it up.
void create_item(Call& call)
{
    auto request = decode_new_item(call);
    if (!request)
        return;
    if (request->kind == Kind::Menu) {
        auto menu = Menu::create(std::move(request->items), std::move(request->id));
        call.resolve(nlohmann::json::array({ call.service.resource_id(call.app.resources(), menu), menu->id() }));
        return;
    }
    auto item = make_item(call.app, *request);
    if (request->handler) {
        // The item lives in the resource table, which the application owns:
        // it must hold the application weakly.
        item->set_activation_handler(
            [weak = call.app.weak(), label = call.invoke.webview_label, handler = *request->handler](MenuItem& chosen) {
                // Captures the label and the channel's description by value, because the Call is
                // gone when the user clicks. If the application no longer exists, or no channel
                // can be made from the description, the click is not sent to the page.
                auto app = weak.lock();
                if (!app)
                    return;
                if (auto channel = Channel::from_argument(*app, label, handler))
                    channel->send(chosen.id());
            });
    }
    call.resolve(nlohmann::json::array({ call.service.resource_id(call.app.resources(), item), item->id() }));
}

// Registers only the top menu. The submenus and items inside get resource ids when "items", "get"
// or "remove_at" describes them.
void create_default(Call& call)
{
    auto menu = default_app_menu(app_name(call.app));
    call.resolve(nlohmann::json::array({ call.service.resource_id(call.app.resources(), menu), menu->id() }));
}

// Serves "append", "prepend" and "insert", told apart by the operation's name. Only "insert" reads
// a position, so the last branch, which dereferences it, must stay out of reach of other names: a
// further operation routed here needs a branch of its own.
void insert_items(Call& call)
{
    auto list = call.args.required<nlohmann::json>("items");
    if (!list)
        return;
    std::optional<std::uint64_t> position;
    if (call.operation == "insert") {
        position = call.args.required<std::uint64_t>("position");
        if (!position)
            return;
    }
    auto items = call.item_list(call.args, *list, "items");
    if (!items)
        return;
    // Never null here: the table admits only Menu and Submenu for these operations, and a submenu
    // item has a menu of its own.
    auto menu = call.target->items();
    if (call.operation == "append")
        call.finish(menu->append(std::move(*items)));
    else if (call.operation == "prepend")
        call.finish(menu->prepend(std::move(*items)));
    else
        call.finish(menu->insert(std::move(*items), static_cast<std::size_t>(*position)));
}

void remove_item(Call& call)
{
    auto entry = call.args.required<nlohmann::json>("item");
    if (!entry)
        return;
    auto item = call.item_reference(call.args, *entry, "item");
    if (!item)
        return;
    // Takes out one appearance, the first, if the menu holds the item several times. An item the
    // menu does not hold makes the call fail.
    call.finish(call.target->items()->remove(*item));
}

void remove_item_at(Call& call)
{
    auto position = call.args.required<std::uint64_t>("position");
    if (!position)
        return;
    // A position past the end answers with null rather than an error, unlike "insert", which
    // fails. The removed item is described like a listed one, so the page can go on using it.
    call.resolve(call.describe(call.target->items()->remove_at(static_cast<std::size_t>(*position))));
}

void list_items(Call& call)
{
    auto list = nlohmann::json::array();
    // An item that appears twice in the menu is listed twice, with the same resource id both
    // times.
    for (const auto& item : call.target->items()->items())
        list.push_back(call.describe(item));
    call.resolve(list);
}

void get_item(Call& call)
{
    auto id = call.args.required<std::string>("id");
    if (!id)
        return;
    // Finds items inside nested submenus too, and answers null when no item has the id.
    call.resolve(call.describe(call.target->items()->find(*id)));
}

void text(Call& call)
{
    // `item` is set because the table lets only labelled kinds through. The same holds for the
    // other functions that use it; adding Kind::Menu to their rows would make it null.
    call.resolve(call.target->item->text());
}

void set_text(Call& call)
{
    if (auto text = call.args.required<std::string>("text"))
        call.finish(call.target->item->set_text(std::move(*text)));
}

void is_enabled(Call& call)
{
    call.resolve(call.target->item->is_enabled());
}

void set_enabled(Call& call)
{
    if (auto enabled = call.args.required<bool>("enabled"))
        call.finish(call.target->item->set_enabled(*enabled));
}

void is_checked(Call& call)
{
    call.resolve(call.target->item->is_checked());
}

void set_checked(Call& call)
{
    if (auto checked = call.args.required<bool>("checked"))
        call.finish(call.target->item->set_checked(*checked));
}

// Leaving out the accelerator removes the item's shortcut. The failed() test keeps an argument of
// the wrong type from being read as such a removal, and text that does not parse leaves the
// present shortcut alone.
void set_accelerator(Call& call)
{
    auto text = call.args.optional<std::string>("accelerator");
    if (call.args.failed())
        return;
    std::optional<Accelerator> accelerator;
    if (text) {
        auto parsed = Accelerator::parse(*text);
        if (!parsed) {
            call.args.fail("accelerator", parsed.error().message());
            return;
        }
        accelerator = parsed.value();
    }
    call.finish(call.target->item->set_accelerator(std::move(accelerator)));
}

// Works like set_accelerator: no "icon" takes the icon away, while a bad argument or an id that is
// not an image changes nothing.
void set_icon(Call& call)
{
    auto rid = call.args.optional<std::uint64_t>("icon");
    if (call.args.failed())
        return;
    std::optional<RgbaImage> icon;
    if (rid) {
        auto image = image_resource(call.app.resources(), *rid);
        if (!image) {
            call.reject(image.error().message());
            return;
        }
        icon = std::move(image.value());
    }
    call.finish(call.target->item->set_icon(std::move(icon)));
}

void set_as_app_menu(Call& call)
{
    // The table admits only Kind::Menu for this operation and for set_as_window_menu, so `menu` is
    // set.
    call.finish(call.app.set_app_menu(call.target->menu));
}

void set_as_window_menu(Call& call)
{
    if (auto label = call.window_label())
        call.finish(call.app.set_window_menu(*label, call.target->menu));
}

void set_as_help_menu(Call& call)
{
    // Passes the submenu item itself, not the menu inside it; the table accepts only Submenu here
    // and for set_as_windows_menu.
    call.finish(call.app.set_help_menu(call.target->item));
}

void set_as_windows_menu(Call& call)
{
    call.finish(call.app.set_windows_menu(call.target->item));
}

void popup(Call& call)
{
    auto label = call.window_label();
    if (!label)
        return;
    // Stays empty when the page gives no "at", and is passed on that way; { "x": 10, "y": 20 }
    // becomes the position (10, 20).
    std::optional<MenuPosition> position;
    auto at = call.args.optional<nlohmann::json>("at");
    if (call.args.failed())
        return;
    if (at) {
        // The tests build on each other: contains() comes before the index operator, which would
        // insert a null for a missing key of this mutable value, and the number tests come before
        // get<double>().
        if (!at->is_object() || !at->contains("x") || !at->contains("y") || !(*at)["x"].is_number()
            || !(*at)["y"].is_number()) {
            call.args.fail("at", invalid_type(*at, "a map with the numbers x and y"));
            return;
        }
        position = MenuPosition { (*at)["x"].get<double>(), (*at)["y"].get<double>() };
    }
    // For a Submenu this opens the list of its items, not the submenu item as a single entry.
    call.finish(call.app.popup_menu(*label, call.target->items(), position));
}

// A row ties a name to its function and to the kinds that function can handle. handle_call
// enforces `kinds`; with an empty list it reads no "rid" or "kind" and leaves the call's target
// empty, so such a function must not touch it.
struct Operation {
    std::string_view name;
    // The kinds the named target may have; none for operations without one.
    std::vector<Kind> kinds;
    void (*run)(Call&);
};

const std::vector<Operation>& operations()
{
    // These lists are what the functions rely on instead of checks of their own: `containers`
    // guarantees that Target::items() yields a menu, `labelled` that the item exists and has a
    // text and an enabled flag, which a separator lacks.
    const std::vector<Kind> containers { Kind::Menu, Kind::Submenu };
    const std::vector<Kind> labelled { Kind::MenuItem, Kind::Check, Kind::Submenu, Kind::Predefined };
    // Built on the first call and kept, so the references and iterators that handle_call takes
    // stay valid.
    static const std::vector<Operation> all {
        { "new", {}, create_item },
        { "create_default", {}, create_default },
        { "append", containers, insert_items },
        { "prepend", containers, insert_items },
        { "insert", containers, insert_items },
        { "remove", containers, remove_item },
        { "remove_at", containers, remove_item_at },
        { "items", containers, list_items },
        { "get", containers, get_item },
        { "text", labelled, text },
        { "set_text", labelled, set_text },
        { "is_enabled", labelled, is_enabled },
        { "set_enabled", labelled, set_enabled },
        { "is_checked", { Kind::Check }, is_checked },
        { "set_checked", { Kind::Check }, set_checked },
        { "set_accelerator", { Kind::MenuItem, Kind::Check }, set_accelerator },
        { "set_icon", { Kind::MenuItem }, set_icon },
        { "set_as_app_menu", { Kind::Menu }, set_as_app_menu },
        { "set_as_window_menu", { Kind::Menu }, set_as_window_menu },
        { "set_as_help_menu", { Kind::Submenu }, set_as_help_menu },
        { "set_as_windows_menu", { Kind::Submenu }, set_as_windows_menu },
        { "popup", containers, popup },
    };
    return all;
}

} // namespace menu_operations

template<typename T>
ResourceId MenuService::lookup_or_add(ResourceTable& table, const std::shared_ptr<T>& object)
{
    // The map is keyed by address, which a new object may take over after the old one is
    // destroyed, and the page may have released the id. So a remembered id counts only if the
    // table still holds this very object under it; otherwise the object is added again and its
    // entry overwritten.
    auto found = m_ids.find(object.get());
    if (found != m_ids.end() && table.get<T>(found->second) == object)
        return found->second;
    // Forget ids the page has released, so that the map does not grow with
    // every object a page ever saw.
    std::erase_if(m_ids, [&](const auto& entry) {
        // An entry stays if its id still holds either type, since menus and items share the map;
        // testing T alone would drop the live ids of the other type.
        return !table.template get<Menu>(entry.second) && !table.template get<MenuItem>(entry.second);
    });
    auto id = table.add(object);
    m_ids[object.get()] = id;
    return id;
}

ResourceId MenuService::resource_id(ResourceTable& table, const std::shared_ptr<Menu>& menu)
{
    return lookup_or_add(table, menu);
}

ResourceId MenuService::resource_id(ResourceTable& table, const std::shared_ptr<MenuItem>& item)
{
    return lookup_or_add(table, item);
}

// False means only that no operation has this name. Once the name is known the result is true,
// also when the call was rejected, because it has then been dealt with.
bool MenuService::handle_call(AppHandle app, std::string_view operation, Invoke& invoke)
{
    using namespace menu_operations;
    const auto& all = operations();
    auto found = std::find_if(all.begin(), all.end(), [&](const Operation& each) { return each.name == operation; });
    if (found == all.end())
        return false;

    Call call { *this, app, invoke, operation, Arguments(invoke, operation), std::nullopt };
    if (!found->kinds.empty()) {
        auto rid = call.args.required<std::uint64_t>("rid");
        auto kind_text = call.args.required<std::string>("kind");
        // One test for both arguments, so that both are read before the call gives up; it must
        // come before either is dereferenced.
        if (call.args.failed())
            return true;
        auto kind = kind_from_name(*kind_text);
        if (!kind) {
            call.args.fail("kind", unknown_variant(*kind_text, kind_choices));
            return true;
        }
        // Compares the stated kind before the resource is looked up. "set_icon" on a Check ends
        // here with "`set_icon` takes a MenuItem, not a Check"; resolve then makes sure that the
        // stated kind is the real one.
        if (std::find(found->kinds.begin(), found->kinds.end(), *kind) == found->kinds.end()) {
            call.reject("`" + std::string(operation) + "` takes " + describe_kinds(found->kinds) + ", not a "
                + std::string(name_of(*kind)));
            return true;
        }
        auto target = resolve(app.resources(), *rid, *kind);
        if (!target) {
            call.reject(target.error().message());
            return true;
        }
        call.target = target.value();
    }
    found->run(call);
    return true;
}

}
