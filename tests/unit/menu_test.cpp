/*
 * Checks the menu model on its own first, then the menu service as a page reaches it, then the
 * standard items on a running shell. The model tests need no event loop: they build items and
 * menus, change them and read them back. The service tests send JSON calls from the page of the
 * main window and compare the replies, often looking up the same object by its resource id to see
 * that page and program share it. Menu choices are simulated on the main thread, and land in
 * menu_events, in a script run in the page, or in a window's own state.
 */
#include "service_call.h"
#include "shell/image_service.h"
#include "shell/menu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tessaly {
namespace {

using nlohmann::json;
using shell::Accelerator;
using shell::Menu;
using shell::MenuItem;
using shell::MenuItemKind;
using shell::StandardItem;
using testing::rejected;
using testing::resolved;

// The model.

TEST(Accelerator, ReadsModifiersInAnyOrderAndCaseAndWritesThemCanonically)
{
    // Each pair holds the text as typed and its canonical form. Several spellings meet in one
    // modifier: Cmd, Command and CommandOrControl become CmdOrCtrl, Option becomes Alt and Meta
    // becomes Super, while a plain Control stays Ctrl. Modifiers are then written in a fixed
    // order, so "Control+Command+f" comes out as "CmdOrCtrl+Ctrl+F".
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "CmdOrCtrl+Shift+Z", "CmdOrCtrl+Shift+Z" },
        { "shift+commandorcontrol+z", "CmdOrCtrl+Shift+Z" },
        { "Option+Cmd+H", "CmdOrCtrl+Alt+H" },
        { "Control+Command+f", "CmdOrCtrl+Ctrl+F" },
        { "ctrl+alt+del", "Ctrl+Alt+Delete" },
        { "Meta+f24", "Super+F24" },
        { "F11", "F11" },
        { "Ctrl+return", "Ctrl+Enter" },
        { "CmdOrCtrl+Plus", "CmdOrCtrl+Plus" },
        { "Ctrl+/", "Ctrl+/" },
        { "Alt+7", "Alt+7" },
        { "Shift+PageDown", "Shift+PageDown" },
    };
    for (const auto& [text, canonical] : cases) {
        auto parsed = Accelerator::parse(text);
        // An ASSERT, since value() is read in the next steps and there is none after a failed
        // parse.
        ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error().message();
        EXPECT_EQ(parsed.value().to_string(), canonical) << text;
        // The canonical text must lead back to an equal value, so a shortcut can be written out
        // and read again without change.
        EXPECT_EQ(Accelerator::parse(canonical).value(), parsed.value()) << text;
    }
}

TEST(Accelerator, RefusesMalformedShortcutsWithTheReason)
{
    // The message quotes the offending part as it was typed, so the second "shift" is named in
    // lower case. "Ctrl++" splits at each plus sign and leaves empty parts, which is why the plus
    // key has a name. Function keys run from F1 to F24 without leading zeros, so F0, F01 and F25
    // are unknown keys. The last case is one character of two bytes and is quoted whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "", "an accelerator cannot be empty" },
        { "Ctrl+", "accelerator `Ctrl+` has an empty part; write the + key as \"Plus\"" },
        { "Ctrl++", "accelerator `Ctrl++` has an empty part; write the + key as \"Plus\"" },
        { "Hyper+A", "unknown modifier `Hyper` in accelerator `Hyper+A`" },
        { "Ctrl+Shift", "accelerator `Ctrl+Shift` has no key" },
        { "Shift+shift+A", "modifier `shift` appears twice in accelerator `Shift+shift+A`" },
        { "Ctrl+F25", "unknown key `F25` in accelerator `Ctrl+F25`" },
        { "Ctrl+F0", "unknown key `F0` in accelerator `Ctrl+F0`" },
        { "Ctrl+F01", "unknown key `F01` in accelerator `Ctrl+F01`" },
        { "Ctrl+AB", "unknown key `AB` in accelerator `Ctrl+AB`" },
        { "Ctrl+\xc3\xa9", "unknown key `\xc3\xa9` in accelerator `Ctrl+\xc3\xa9`" },
    };
    for (const auto& [text, error] : cases) {
        auto parsed = Accelerator::parse(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error().message(), error);
    }
}

TEST(StandardItems, EachKindHasItsLabelAndShortcut)
{
    struct Case {
        StandardItem kind;
        std::string name;
        std::string label;
        std::string accelerator;
    };
    // About, Hide and Quit carry the application name in their label; the other labels are the
    // same for every application. An empty accelerator stands for a kind without a shortcut.
    const std::vector<Case> cases = {
        { StandardItem::About, "About", "About Tessaly", "" },
        { StandardItem::Services, "Services", "Services", "" },
        { StandardItem::Hide, "Hide", "Hide Tessaly", "CmdOrCtrl+H" },
        { StandardItem::HideOthers, "HideOthers", "Hide Others", "CmdOrCtrl+Alt+H" },
        { StandardItem::ShowAll, "ShowAll", "Show All", "" },
        { StandardItem::Quit, "Quit", "Quit Tessaly", "CmdOrCtrl+Q" },
        { StandardItem::CloseWindow, "CloseWindow", "Close Window", "CmdOrCtrl+W" },
        { StandardItem::Undo, "Undo", "Undo", "CmdOrCtrl+Z" },
        { StandardItem::Redo, "Redo", "Redo", "CmdOrCtrl+Shift+Z" },
        { StandardItem::Cut, "Cut", "Cut", "CmdOrCtrl+X" },
        { StandardItem::Copy, "Copy", "Copy", "CmdOrCtrl+C" },
        { StandardItem::Paste, "Paste", "Paste", "CmdOrCtrl+V" },
        { StandardItem::SelectAll, "SelectAll", "Select All", "CmdOrCtrl+A" },
        { StandardItem::Fullscreen, "Fullscreen", "Toggle Full Screen", "CmdOrCtrl+Ctrl+F" },
        { StandardItem::Minimize, "Minimize", "Minimize", "CmdOrCtrl+M" },
        { StandardItem::Maximize, "Maximize", "Maximize", "" },
    };
    // Ties the table to the full list of kinds: a kind added to the shell without a row here makes
    // the sizes differ.
    ASSERT_EQ(shell::all_standard_items().size(), cases.size());
    for (const auto& each : cases) {
        EXPECT_EQ(shell::standard_item_name(each.kind), each.name);
        // Name and kind must map to each other both ways, as pages name the kind by this text.
        EXPECT_EQ(shell::standard_item_from_name(each.name), each.kind) << each.name;
        auto item = MenuItem::standard(each.kind, "Tessaly");
        EXPECT_EQ(item->kind(), MenuItemKind::Standard);
        EXPECT_EQ(item->standard_kind(), each.kind);
        EXPECT_EQ(item->text(), each.label);
        auto accelerator = item->accelerator();
        // A missing accelerator is turned into an empty text, so that kinds with and without a
        // shortcut go through the same comparison.
        EXPECT_EQ(accelerator ? accelerator->to_string() : "", each.accelerator) << each.name;
    }
    // A given label replaces the standard one as a whole; the application name is not added to it.
    EXPECT_EQ(MenuItem::standard(StandardItem::Quit, "Tessaly", "Leave")->text(), "Leave");
    // The lookup respects letter case: "Quit" is a name and "quit" is not.
    EXPECT_FALSE(shell::standard_item_from_name("quit"));
}

// Counts the changes a menu or an item reports.
class CountingObserver final : public shell::MenuObserver {
public:
    void menu_changed() override { ++changes; }
    // Atomic because an item reports a change on whichever thread made it, while the test reads
    // the count from its own.
    std::atomic<int> changes = 0;
};

TEST(MenuModel, ItemsAreSharedAndReportEveryRealChange)
{
    auto item = MenuItem::normal("play", "Play");
    // The menu holds the item itself and not a copy, so the changes made through item below are
    // visible through menu.
    auto menu = Menu::create({ item });
    auto observer = std::make_shared<CountingObserver>();
    item->observe(observer);

    ASSERT_TRUE(item->set_text("Pause").ok());
    // Setting the same text again is no change and is not reported. The count is therefore 1 for
    // the text, 0 here, 1 for the enabled state and 1 for the accelerator, 3 in all.
    ASSERT_TRUE(item->set_text("Pause").ok());
    ASSERT_TRUE(item->set_enabled(false).ok());
    ASSERT_TRUE(item->set_accelerator(Accelerator::parse("Space").value()).ok());
    EXPECT_EQ(observer->changes, 3);
    EXPECT_EQ(menu->items().front()->text(), "Pause");
    EXPECT_FALSE(menu->items().front()->is_enabled());

    // An observer that has gone is forgotten, not called.
    observer.reset();
    EXPECT_TRUE(item->set_text("Play").ok());
}

TEST(MenuModel, ChangesFromAnotherThreadReachTheObserver)
{
    auto item = MenuItem::check("shuffle", "Shuffle");
    auto observer = std::make_shared<CountingObserver>();
    item->observe(observer);
    std::thread worker([&] { EXPECT_TRUE(item->set_checked(true).ok()); });
    // Joining first makes the worker's change visible here. No event loop runs in this test, so a
    // count of 1 at this point means the report was made during set_checked itself and not posted
    // for later.
    worker.join();
    EXPECT_EQ(observer->changes, 1);
    EXPECT_TRUE(item->is_checked());
}

TEST(MenuModel, EachKindRefusesThePropertiesItLacks)
{
    // Pairs an item with a change its kind does not support and the text of the refusal. The
    // change is stored as a function so that one loop can run different setters.
    struct Case {
        std::shared_ptr<MenuItem> item;
        std::function<shell::Result<void>(MenuItem&)> change;
        std::string error;
    };
    // The values these setters pass are valid in themselves, for instance an icon of 1x1 with its
    // 4 bytes, so a refusal can only come from the kind of the item.
    auto text = [](MenuItem& item) { return item.set_text("x"); };
    auto enabled = [](MenuItem& item) { return item.set_enabled(false); };
    auto checked = [](MenuItem& item) { return item.set_checked(true); };
    auto accelerator = [](MenuItem& item) { return item.set_accelerator(Accelerator::parse("Ctrl+K").value()); };
    auto icon = [](MenuItem& item) { return item.set_icon(shell::RgbaImage { 1, 1, std::string(4, '\xff') }); };
    const std::vector<Case> cases = {
        { MenuItem::separator(), text, "A separator has no text" },
        { MenuItem::separator(), enabled, "A separator has no enabled state" },
        { MenuItem::normal("n", "N"), checked, "A normal item has no check mark" },
        { MenuItem::submenu("S"), checked, "A submenu has no check mark" },
        { MenuItem::submenu("S"), accelerator, "A submenu has no settable accelerator" },
        { MenuItem::standard(StandardItem::Copy, "T"), accelerator, "A standard item has no settable accelerator" },
        { MenuItem::check("c", "C"), icon, "A check item has no icon" },
    };
    for (const auto& each : cases) {
        auto changed = each.change(*each.item);
        ASSERT_FALSE(changed.ok()) << each.error;
        EXPECT_EQ(changed.error().message(), each.error);
    }
    auto item = MenuItem::normal("n", "N");
    // RGBA takes 4 bytes per pixel, so 2 x 2 pixels need 16 bytes and the 4 given are too few. The
    // refused icon must not be stored either.
    auto wrong_size = item->set_icon(shell::RgbaImage { 2, 2, std::string(4, '\0') });
    ASSERT_FALSE(wrong_size.ok());
    EXPECT_EQ(wrong_size.error().message(), "an icon of 2x2 needs 16 bytes of RGBA, not 4");
    EXPECT_FALSE(item->icon());
}

// Lists the ids of the top level in order, without descending into submenus, so that a whole
// structure can be compared in one step.
std::vector<std::string> ids(const Menu& menu)
{
    std::vector<std::string> found;
    for (const auto& item : menu.items())
        found.push_back(item->id());
    return found;
}

TEST(MenuModel, InsertingRefusesPositionsPastTheEndAndSubmenusInsideThemselves)
{
    auto a = MenuItem::normal("a", "A");
    auto b = MenuItem::normal("b", "B");
    auto menu = Menu::create({ a });
    // With one item in the menu, position 1 is its end and 2 lies beyond it. The position is
    // refused and not moved back to the end.
    auto past = menu->insert({ b }, 2);
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().message(), "position 2 is past the end of a menu of 1 items");
    EXPECT_EQ(ids(*menu), std::vector<std::string> { "a" });

    auto outer = MenuItem::submenu("Outer", {}, "outer");
    auto inner = MenuItem::submenu("Inner", {}, "inner");
    ASSERT_TRUE(outer->submenu()->append({ inner }).ok());
    // The first target puts Outer directly into itself, the second puts it into Inner, which Outer
    // already holds. Both would close a loop that a walk through the submenus could never leave.
    for (const auto& target : { outer->submenu(), inner->submenu() }) {
        // The harmless item comes first on purpose: the whole list has to be checked before
        // anything is inserted, or b would stay behind.
        auto cycle = target->append({ b, outer });
        ASSERT_FALSE(cycle.ok());
        EXPECT_EQ(cycle.error().message(), "the submenu `Outer` cannot be put inside itself");
    }
    // Nothing of a refused insertion stays, not even the items before the bad one.
    EXPECT_EQ(ids(*inner->submenu()), std::vector<std::string> {});
}

TEST(MenuModel, AnItemMayAppearMoreThanOnceAndIsRemovedFirstAppearanceFirst)
{
    auto separator = MenuItem::separator("line");
    auto a = MenuItem::normal("a", "A");
    auto menu = Menu::create({ separator, a, separator });
    // The menu starts as line, a, line. Removing by item takes out the first appearance and leaves
    // a, line.
    ASSERT_TRUE(menu->remove(*separator).ok());
    EXPECT_EQ(ids(*menu), (std::vector<std::string> { "a", "line" }));
    EXPECT_EQ(menu->remove_at(1), separator);
    // Only a is left after the previous step, so position 1 no longer exists. Removing by position
    // answers that with null, while removing an item that is not there is an error.
    EXPECT_EQ(menu->remove_at(1), nullptr);
    auto missing = menu->remove(*separator);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "the menu does not hold the item `line`");
}

TEST(MenuModel, FindSearchesSubmenusDepthFirst)
{
    // Both items share an id so that the search order decides. Outer stands before Shallow, and
    // its content is searched to the bottom first, so Deep is found; a search level by level would
    // find Shallow.
    auto deep = MenuItem::normal("target", "Deep");
    auto shallow = MenuItem::normal("target", "Shallow");
    auto inner = MenuItem::submenu("Inner", { deep }, "inner");
    auto outer = MenuItem::submenu("Outer", { inner }, "outer");
    auto menu = Menu::create({ outer, shallow });
    EXPECT_EQ(menu->find("target"), deep);
    // The path lists the submenus from the top down and ends with the item itself.
    EXPECT_EQ(menu->path_to("target"), (std::vector<std::shared_ptr<MenuItem>> { outer, inner, deep }));
    EXPECT_EQ(menu->find("nothing"), nullptr);
    EXPECT_TRUE(menu->reaches(*inner->submenu()));
    // Reaching goes downwards only: the menu leads to the inner submenu but not the other way
    // round. This is the question the check against loops has to answer.
    EXPECT_FALSE(inner->submenu()->reaches(*menu));
}

TEST(MenuModel, GeneratedIdsAreUnique)
{
    // Neither separator is given an id, so each must get one of its own; with equal ids a lookup
    // could not tell the two apart.
    auto first = MenuItem::separator();
    auto second = MenuItem::separator();
    EXPECT_FALSE(first->id().empty());
    EXPECT_NE(first->id(), second->id());
    EXPECT_NE(Menu::create()->id(), Menu::create()->id());
}

TEST(MenuModel, TheDefaultApplicationMenuHasTheStandardItems)
{
    auto menu = shell::default_app_menu("Tessaly");
    std::vector<std::string> titles;
    for (const auto& submenu : menu->items()) {
        ASSERT_EQ(submenu->kind(), MenuItemKind::Submenu);
        titles.push_back(submenu->text());
    }
    EXPECT_EQ(titles, (std::vector<std::string> { "Tessaly", "File", "Edit", "View", "Window" }));
    std::vector<std::string> edit;
    // Separators are written as a dash, so the comparison also fixes where the groups of the Edit
    // menu are divided.
    for (const auto& item : menu->items()[2]->submenu()->items())
        edit.push_back(item->kind() == MenuItemKind::Separator ? "-" : item->text());
    EXPECT_EQ(edit, (std::vector<std::string> { "Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All" }));
    EXPECT_EQ(menu->items()[0]->submenu()->items().back()->text(), "Quit Tessaly");
}

// The "menu" service, called as pages call it.

class MenuServiceTest : public testing::AppTest {
protected:
    void SetUp() override
    {
        // Two windows are needed to tell the calling page's window, used by default, from one
        // named in the arguments.
        auto context = testing::windows_context({ "main", "other" });
        // Standard items name the application without the space around its name.
        context.package.name = " Tessaly\n";
        // The main window has the keyboard.
        context.windows[1].focused = false;
        start_app(
            [this](std::unique_ptr<shell::Platform> owned) {
                shell::Builder builder(std::move(owned));
                // Records each id that reaches the program-wide handler. Tests compare this list
                // with the channel scripts to see which of the two ways a choice took.
                builder.on_menu_event([this](shell::AppHandle, const std::string& id) { menu_events.push_back(id); });
                return builder;
            },
            testing::allowing_everything(context));
        ASSERT_TRUE(main_window_ready());
    }

    // Sends the operation from the page of the main window as a command of the menu plugin, so
    // "text" becomes "plugin:menu|text", with the arguments as JSON text. The reply is returned
    // whole, refusals included, for comparison with resolved or rejected.
    json call(const std::string& operation, const json& args)
    {
        return testing::page_call(*running, *platform, "main", "plugin:menu|" + operation, args.dump());
    }

    // Calls an operation that must succeed and returns its value.
    json value(const std::string& operation, const json& args)
    {
        auto reply = call(operation, args);
        // This has to be an EXPECT, as ASSERT cannot be used in a function that returns a value.
        // After a refusal the test goes on, with null if the reply holds no value, and later
        // checks may fail because of it.
        EXPECT_EQ(reply["ok"], true) << operation << " " << args << ": " << reply;
        return reply["value"];
    }

    // Creates a menu or an item and returns its [rid, kind] pair.
    json make(const std::string& kind, const json& options, const json& extra = json::object())
    {
        // Options describe the item, while extra is merged beside them at the top level, where the
        // service looks for the handler.
        json args = { { "kind", kind }, { "options", options } };
        args.update(extra);
        auto created = value("new", args);
        // The service answers with the resource id and the item's own id. The second is replaced
        // by the kind, because a [rid, kind] pair is the form in which containers take their
        // items.
        return { created[0], kind };
    }

    // Turns a pair into the two arguments that tell an operation which object it works on.
    static json target(const json& pair) { return { { "rid", pair[0] }, { "kind", pair[1] } }; }
    // Works on its own copy of args, so a target can be reused. A key present in both takes the
    // value from more, which lets a test claim a wrong kind for a real resource id.
    static json with(json args, const json& more)
    {
        args.update(more);
        return args;
    }

    // Looks up the object behind a pair in the program's resource table. It is the shared object
    // itself, so a test sees the changes a page makes through its calls.
    template<typename T>
    std::shared_ptr<T> resource(const json& pair)
    {
        return running->handle().resources().get<T>(pair[0].get<shell::ResourceId>());
    }

    // Copies the list on the main thread, where windows run their scripts, so the caller can
    // compare it on the test's own thread.
    std::vector<std::string> scripts(const std::string& label)
    {
        return running->on_main([&] { return platform->window(label)->scripts(); });
    }

    // Written on the main thread; read after on_main has synchronised.
    std::vector<std::string> menu_events;
};

TEST_F(MenuServiceTest, NewMakesEachKindWithItsOptions)
{
    // Called directly and not through make, because make would drop the item's id from the reply,
    // which is checked here.
    auto play = value("new",
        { { "kind", "MenuItem" },
            { "options",
                { { "id", "play" }, { "text", "Play" }, { "accelerator", "cmdorctrl+p" }, { "enabled", false } } } });
    ASSERT_TRUE(play.is_array());
    ASSERT_EQ(play.size(), 2u);
    EXPECT_TRUE(play[0].is_number_unsigned());
    EXPECT_EQ(play[1], "play");
    auto item = running->handle().resources().get<MenuItem>(play[0].get<shell::ResourceId>());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind(), MenuItemKind::Normal);
    EXPECT_EQ(item->accelerator()->to_string(), "CmdOrCtrl+P");

    // The expected values are JSON so that they can be compared with replies as they are. A null
    // in checked marks a kind without a check mark, for which is_checked is not called.
    struct Case {
        std::string kind;
        json options;
        json text;
        json enabled;
        json checked;
    };
    // The rows also cover what is left out: without options an item is enabled and a Check is not
    // checked. A Predefined item takes its standard label with the trimmed application name, "
    // Tessaly\n" giving "Quit Tessaly", unless a text is given.
    const std::vector<Case> cases = {
        { "MenuItem", { { "id", "play" }, { "text", "Play" }, { "enabled", false } }, "Play", false, nullptr },
        { "Check", { { "text", "Shuffle" }, { "checked", true } }, "Shuffle", true, true },
        { "Check", { { "text", "Repeat" } }, "Repeat", true, false },
        { "Submenu", { { "text", "File" }, { "enabled", false } }, "File", false, nullptr },
        { "Predefined", { { "item", "Quit" } }, "Quit Tessaly", true, nullptr },
        { "Predefined", { { "item", "Copy" }, { "text", "Copy Link" } }, "Copy Link", true, nullptr },
    };
    for (const auto& each : cases) {
        auto made = make(each.kind, each.options);
        EXPECT_EQ(call("text", target(made)), resolved(each.text)) << each.options;
        EXPECT_EQ(call("is_enabled", target(made)), resolved(each.enabled)) << each.options;
        if (!each.checked.is_null()) {
            EXPECT_EQ(call("is_checked", target(made)), resolved(each.checked)) << each.options;
        }
    }

    auto separator = make("Separator", json::object());
    EXPECT_EQ(resource<MenuItem>(separator)->kind(), MenuItemKind::Separator);
    // A container can be filled on creation, with the same [rid, kind] pairs that append takes.
    auto menu = make("Menu", { { "id", "bar" }, { "items", { make("MenuItem", { { "text", "A" } }), separator } } });
    EXPECT_EQ(resource<Menu>(menu)->id(), "bar");
    EXPECT_EQ(resource<Menu>(menu)->size(), 2u);
}

TEST_F(MenuServiceTest, ContainerOperationsChangeTheStructureAndListItemsWithStableIds)
{
    auto menu = make("Menu", json::object());
    auto a = make("MenuItem", { { "id", "a" }, { "text", "A" } });
    auto b = make("Check", { { "id", "b" }, { "text", "B" } });
    auto c = make("MenuItem", { { "id", "c" }, { "text", "C" } });
    auto d = make("Predefined", { { "id", "d" }, { "item", "Cut" } });

    // Step by step the menu becomes a, b after append, then c, a, b after prepend, then c, d, a, b
    // after d goes in at position 1.
    EXPECT_EQ(call("append", with(target(menu), { { "items", { a, b } } })), resolved(nullptr));
    EXPECT_EQ(call("prepend", with(target(menu), { { "items", { c } } })), resolved(nullptr));
    EXPECT_EQ(call("insert", with(target(menu), { { "items", { d } }, { "position", 1 } })), resolved(nullptr));
    // Each entry is the resource id, the item's id and its kind. Items the page made itself come
    // back under the resource id they were created with.
    EXPECT_EQ(call("items", target(menu)),
        resolved({ { c[0], "c", "MenuItem" }, { d[0], "d", "Predefined" }, { a[0], "a", "MenuItem" },
            { b[0], "b", "Check" } }));

    // Removing b leaves c, d, a. Taking out position 0 then returns c and leaves d, a, and
    // position 9 does not exist, which gives null and no error.
    EXPECT_EQ(call("remove", with(target(menu), { { "item", b } })), resolved(nullptr));
    EXPECT_EQ(call("remove_at", with(target(menu), { { "position", 0 } })), resolved({ c[0], "c", "MenuItem" }));
    EXPECT_EQ(call("remove_at", with(target(menu), { { "position", 9 } })), resolved(nullptr));
    EXPECT_EQ(call("items", target(menu)), resolved({ { d[0], "d", "Predefined" }, { a[0], "a", "MenuItem" } }));
    EXPECT_EQ(call("get", with(target(menu), { { "id", "a" } })), resolved({ a[0], "a", "MenuItem" }));
    // Out of the menu, b is no longer found there, but its resource lives on, which is why it can
    // be put into another container below.
    EXPECT_EQ(call("get", with(target(menu), { { "id", "b" } })), resolved(nullptr));

    // A submenu is a container too, and get searches inside it.
    auto file = make("Submenu", { { "id", "file" }, { "text", "File" } });
    EXPECT_EQ(call("append", with(target(file), { { "items", { b } } })), resolved(nullptr));
    EXPECT_EQ(call("append", with(target(menu), { { "items", { file } } })), resolved(nullptr));
    EXPECT_EQ(call("get", with(target(menu), { { "id", "b" } })), resolved({ b[0], "b", "Check" }));
    EXPECT_EQ(call("items", target(file)), resolved({ { b[0], "b", "Check" } }));

    // Items the page never held get an id when listed, the same one each time.
    auto defaults = value("create_default", json::object());
    auto first = value("items", { { "rid", defaults[0] }, { "kind", "Menu" } });
    auto again = value("items", { { "rid", defaults[0] }, { "kind", "Menu" } });
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first[0][2], "Submenu");
    EXPECT_EQ(call("text", { { "rid", first[0][0] }, { "kind", "Submenu" } }), resolved("Tessaly"));
    EXPECT_EQ(call("text", { { "rid", first[1][0] }, { "kind", "Submenu" } }), resolved("File"));
    // Once released, the item gets a new id.
    EXPECT_TRUE(running->handle().resources().release(first[1][0].get<shell::ResourceId>()));
    auto after = value("items", { { "rid", defaults[0] }, { "kind", "Menu" } });
    // Only the released entry changes. The first submenu was not released and keeps the id it was
    // listed with before.
    EXPECT_EQ(after[0], first[0]);
    EXPECT_NE(after[1][0], first[1][0]);
}

TEST_F(MenuServiceTest, ItemStateReadsBackAndChangesTheSharedItem)
{
    auto check = make("Check", { { "id", "shuffle" }, { "text", "Shuffle" } });
    // The page's calls change the item and this pointer reads it, which shows that both work on
    // one object.
    auto item = resource<MenuItem>(check);
    EXPECT_EQ(call("set_text", with(target(check), { { "text", "Shuffle All" } })), resolved(nullptr));
    EXPECT_EQ(call("set_enabled", with(target(check), { { "enabled", false } })), resolved(nullptr));
    EXPECT_EQ(call("set_checked", with(target(check), { { "checked", true } })), resolved(nullptr));
    EXPECT_EQ(call("set_accelerator", with(target(check), { { "accelerator", "Alt+S" } })), resolved(nullptr));
    EXPECT_EQ(item->text(), "Shuffle All");
    EXPECT_FALSE(item->is_enabled());
    EXPECT_TRUE(item->is_checked());
    EXPECT_EQ(item->accelerator()->to_string(), "Alt+S");
    EXPECT_EQ(call("text", target(check)), resolved("Shuffle All"));
    EXPECT_EQ(call("is_checked", target(check)), resolved(true));
    // A null takes the shortcut away, whereas a text that is no valid shortcut would be refused.
    EXPECT_EQ(call("set_accelerator", with(target(check), { { "accelerator", nullptr } })), resolved(nullptr));
    EXPECT_FALSE(item->accelerator());

    auto icon_item = make("MenuItem", { { "text", "Artist" } });
    const std::string pixels = { '\x10', '\x20', '\x30', '\x40' };
    // Icons are handed over by resource id, so the image must be in the table before set_icon can
    // name it. One pixel needs exactly the 4 bytes given.
    auto image_rid = running->handle().resources().add(
        std::make_shared<shell::ImageResource>(shell::ImageResource { shell::RgbaImage { 1, 1, pixels } }));
    EXPECT_EQ(call("set_icon", with(target(icon_item), { { "icon", image_rid } })), resolved(nullptr));
    ASSERT_TRUE(resource<MenuItem>(icon_item)->icon());
    EXPECT_EQ(resource<MenuItem>(icon_item)->icon()->pixels, pixels);
    // As with the accelerator, null removes the icon.
    EXPECT_EQ(call("set_icon", with(target(icon_item), { { "icon", nullptr } })), resolved(nullptr));
    EXPECT_FALSE(resource<MenuItem>(icon_item)->icon());
}

TEST_F(MenuServiceTest, BadInputIsRejectedWithAClearText)
{
    auto menu = make("Menu", json::object());
    auto item = make("MenuItem", { { "text", "Play" } });
    auto file = make("Submenu", { { "text", "File" } });
    // The menu holds exactly this submenu while the table runs. The row that inserts at position 5
    // relies on it, as its message speaks of a menu of 1 items.
    value("append", with(target(menu), { { "items", { file } } }));
    // Resource ids are handed out while the test runs, so messages that quote one are put together
    // here.
    auto rid = [](const json& pair) { return std::to_string(pair[0].get<std::uint64_t>()); };

    struct Case {
        std::string operation;
        json args;
        std::string error;
    };
    // The checks build on each other. Arguments must be present and of the right type, with a
    // nested key named by its path, such as options.text. Then the resource must exist, its real
    // kind must match the claimed one, and that kind must support the operation. The id 4294967296
    // is 2 to the power of 32: it has to be kept at full width and reported as not found, not cut
    // down to 32 bits.
    const std::vector<Case> cases = {
        { "new", { { "kind", "Bogus" } },
            "invalid args `kind` for command `new`: unknown variant `Bogus`, expected one of `Menu`, `MenuItem`, "
            "`Check`, `Submenu`, `Predefined`, `Separator`" },
        { "new", { { "kind", "MenuItem" } },
            "invalid args `options.text` for command `new`: command new missing required key options.text" },
        { "new", { { "kind", "MenuItem" }, { "options", { { "text", nullptr } } } },
            "invalid args `options.text` for command `new`: invalid type: null, expected a string" },
        { "new", { { "kind", "MenuItem" }, { "options", { { "text", 5 } } } },
            "invalid args `options.text` for command `new`: invalid type: integer `5`, expected a string" },
        { "new", { { "kind", "MenuItem" }, { "options", "Play" } },
            "invalid args `options` for command `new`: invalid type: string \"Play\", expected a map" },
        { "new", { { "kind", "MenuItem" }, { "options", { { "text", "P" }, { "accelerator", "Ctrl+Hyper+A" } } } },
            "invalid args `options.accelerator` for command `new`: unknown modifier `Hyper` in accelerator "
            "`Ctrl+Hyper+A`" },
        { "new", { { "kind", "Predefined" }, { "options", { { "item", "Frobnicate" } } } },
            "invalid args `options.item` for command `new`: unknown variant `Frobnicate`, expected one of `About`, "
            "`Services`, `Hide`, `HideOthers`, `ShowAll`, `Quit`, `CloseWindow`, `Undo`, `Redo`, `Cut`, `Copy`, "
            "`Paste`, `SelectAll`, `Fullscreen`, `Minimize`, `Maximize`" },
        { "new", { { "kind", "Separator" }, { "handler", { { "__channel__", 3 } } } },
            "only a MenuItem or a Check can have a handler, not a Separator" },
        { "new", { { "kind", "MenuItem" }, { "options", { { "text", "P" } } }, { "handler", 3 } },
            "invalid args `handler` for command `new`: invalid type: integer `3`, expected a channel" },
        { "new", { { "kind", "MenuItem" }, { "options", { { "text", "P" }, { "icon", 999 } } } },
            "resource id 999 is not an image" },
        { "text", json::object(), "invalid args `rid` for command `text`: command text missing required key rid" },
        { "text", { { "rid", "1" }, { "kind", "MenuItem" } },
            "invalid args `rid` for command `text`: invalid type: string \"1\", expected u64" },
        { "text", { { "rid", 999 }, { "kind", "MenuItem" } }, "resource id 999 is not a menu or a menu item" },
        { "text", { { "rid", 4294967296 }, { "kind", "MenuItem" } },
            "resource id 4294967296 is not a menu or a menu item" },
        { "text", with(target(item), { { "kind", "Check" } }),
            "resource id " + rid(item) + " is a MenuItem, not a Check" },
        { "items", with(target(menu), { { "kind", "Submenu" } }),
            "resource id " + rid(menu) + " is a Menu, not a Submenu" },
        { "text", target(menu), "`text` takes a MenuItem, a Check, a Submenu or a Predefined, not a Menu" },
        { "append", with(target(item), { { "items", json::array() } }),
            "`append` takes a Menu or a Submenu, not a MenuItem" },
        { "set_checked", with(target(item), { { "checked", true } }), "`set_checked` takes a Check, not a MenuItem" },
        { "set_as_app_menu", target(file), "`set_as_app_menu` takes a Menu, not a Submenu" },
        { "set_as_help_menu", target(menu), "`set_as_help_menu` takes a Submenu, not a Menu" },
        { "set_icon", with(target(item), { { "icon", 999 } }), "resource id 999 is not an image" },
        { "append", target(menu),
            "invalid args `items` for command `append`: command append missing required key items" },
        { "append", with(target(menu), { { "items", { { 1 } } } }),
            "invalid args `items` for command `append`: invalid type: sequence, expected a [rid, kind] pair" },
        { "append", with(target(menu), { { "items", { { menu[0], "Menu" } } } }),
            "a Menu cannot be an item of another menu; use a Submenu" },
        { "append", with(target(file), { { "items", { file } } }), "the submenu `File` cannot be put inside itself" },
        { "insert", with(target(menu), { { "items", { item } }, { "position", 5 } }),
            "position 5 is past the end of a menu of 1 items" },
        { "insert", with(target(menu), { { "items", { item } } }),
            "invalid args `position` for command `insert`: command insert missing required key position" },
        { "remove", with(target(menu), { { "item", item } }),
            "the menu does not hold the item `" + resource<MenuItem>(item)->id() + "`" },
        { "set_accelerator", with(target(item), { { "accelerator", "Ctrl+" } }),
            "invalid args `accelerator` for command `set_accelerator`: accelerator `Ctrl+` has an empty part; write "
            "the + key as \"Plus\"" },
        { "set_text", target(item),
            "invalid args `text` for command `set_text`: command set_text missing required key text" },
        { "popup", with(target(menu), { { "at", { { "x", "left" }, { "y", 2 } } } }),
            "invalid args `at` for command `popup`: invalid type: map, expected a map with the numbers x and y" },
        { "popup", with(target(menu), { { "window", "nowhere" } }), "window `nowhere` not found" },
        { "set_as_window_menu", with(target(menu), { { "window", "nowhere" } }), "window `nowhere` not found" },
        { "frobnicate", json::object(), "Command frobnicate not found" },
    };
    // The rows run one after another on the same menu, so a refused call that left something
    // behind would also upset later rows.
    for (const auto& each : cases)
        EXPECT_EQ(call(each.operation, each.args), rejected(each.error)) << each.operation << " " << each.args;
    // None of the refused changes changed the menu.
    EXPECT_EQ(call("items", target(menu)), resolved({ { file[0], resource<MenuItem>(file)->id(), "Submenu" } }));
}

TEST_F(MenuServiceTest, ChoicesInTheApplicationMenuReachTheHandlerAndTheItemsChannel)
{
    // The handler is a channel with a number, given beside the options. The item named about gets
    // none, so the two ways of reporting can be told apart.
    auto play = make("MenuItem", { { "id", "play" }, { "text", "Play" } }, { { "handler", { { "__channel__", 7 } } } });
    auto about = make("MenuItem", { { "id", "about" }, { "text", "About" } });
    auto shuffle
        = make("Check", { { "id", "shuffle" }, { "text", "Shuffle" } }, { { "handler", { { "__channel__", 8 } } } });
    auto app_submenu = make("Submenu", { { "text", "Tessaly" }, { "items", { about, play, shuffle } } });
    auto menu = make("Menu", { { "items", { app_submenu } } });
    EXPECT_EQ(call("set_as_app_menu", target(menu)), resolved(nullptr));
    // The platform holds the very menu the page made, not a copy of it.
    EXPECT_EQ(running->on_main([&] { return platform->app_menu(); }), resource<Menu>(menu));

    for (const char* id : { "play", "about", "shuffle", "shuffle" })
        EXPECT_TRUE(running->on_main([&] { return platform->simulate_menu_choice(id); }).ok()) << id;
    // The program's handler hears of all four choices. The page gets only three scripts, one for
    // channel 7 and two for channel 8, because about has no channel.
    EXPECT_EQ(menu_events, (std::vector<std::string> { "play", "about", "shuffle", "shuffle" }));
    EXPECT_EQ(scripts("main"),
        (std::vector<std::string> { "window.__TESSALY_BRIDGE__.__channel(7, \"play\")",
            "window.__TESSALY_BRIDGE__.__channel(8, \"shuffle\")",
            "window.__TESSALY_BRIDGE__.__channel(8, \"shuffle\")" }));
    // Choosing a check item toggles it; twice brings it back.
    EXPECT_EQ(call("is_checked", target(shuffle)), resolved(false));
    // The two choices above cancelled each other out, so this third one leaves the item checked.
    EXPECT_TRUE(running->on_main([&] { return platform->simulate_menu_choice("shuffle"); }).ok());
    EXPECT_EQ(call("is_checked", target(shuffle)), resolved(true));

    // A menu installed later replaces it, and a change after installing is seen.
    auto other = make("Menu", { { "items", { make("MenuItem", { { "id", "x" }, { "text", "X" } }) } } });
    EXPECT_EQ(call("set_as_app_menu", target(other)), resolved(nullptr));
    // The item still exists but stands in the menu that was replaced, and a choice is looked up
    // only in menus that are shown.
    auto gone = running->on_main([&] { return platform->simulate_menu_choice("about"); });
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().message(), "no menu item `about` is shown");
    // The replaced menu stays alive under its resource id, so its item can still be changed and
    // read through it.
    EXPECT_EQ(call("set_text", with(target(about), { { "text", "About Tessaly" } })), resolved(nullptr));
    EXPECT_EQ(resource<Menu>(menu)->find("about")->text(), "About Tessaly");
}

TEST_F(MenuServiceTest, DisabledItemsAndItemsInDisabledSubmenusCannotBeChosen)
{
    auto next = make("MenuItem", { { "id", "next" }, { "text", "Next" } });
    // This item stays enabled itself; only the submenu around it is disabled, and that must be
    // enough to block it.
    auto deep = make("MenuItem", { { "id", "deep" }, { "text", "Deep" } });
    auto controls = make("Submenu", { { "text", "Controls" }, { "items", { next } } });
    auto more = make("Submenu", { { "text", "More" }, { "items", { deep } }, { "enabled", false } });
    value("set_as_app_menu", target(make("Menu", { { "items", { controls, more } } })));

    // The menu is already installed, so the change has to take effect on the shown item without
    // installing it again.
    value("set_enabled", with(target(next), { { "enabled", false } }));
    for (const char* id : { "next", "deep" }) {
        auto chosen = running->on_main([&] { return platform->simulate_menu_choice(id); });
        ASSERT_FALSE(chosen.ok()) << id;
        // The message names the chosen item in both cases, even where the disabled part is the
        // submenu above it.
        EXPECT_EQ(chosen.error().message(), "the menu item `" + std::string(id) + "` is disabled");
    }
    value("set_enabled", with(target(next), { { "enabled", true } }));
    value("set_enabled", with(target(more), { { "enabled", true } }));
    for (const char* id : { "next", "deep" })
        EXPECT_TRUE(running->on_main([&] { return platform->simulate_menu_choice(id); }).ok()) << id;
    // Just the two accepted choices appear: the refused attempts above must not have reached the
    // handler.
    EXPECT_EQ(menu_events, (std::vector<std::string> { "next", "deep" }));
}

TEST_F(MenuServiceTest, WindowMenusAndPopUpsReportOnlyToTheItemsChannel)
{
    auto like = make("MenuItem", { { "id", "like" }, { "text", "Like" } }, { { "handler", { { "__channel__", 4 } } } });
    auto menu = make("Menu", { { "items", { like } } });
    // Without a window argument the menu goes to the window of the calling page, here main. The
    // next call gives the same menu to a second window by name, so one menu can serve both.
    EXPECT_EQ(call("set_as_window_menu", target(menu)), resolved(nullptr));
    EXPECT_EQ(call("set_as_window_menu", with(target(menu), { { "window", "other" } })), resolved(nullptr));
    running->on_main([&] {
        EXPECT_EQ(platform->window_menu("main"), resource<Menu>(menu));
        EXPECT_EQ(platform->window_menu("other"), resource<Menu>(menu));
        EXPECT_EQ(platform->app_menu(), nullptr);
    });
    // The item is found although no application menu is set. It stands in the menus of two
    // windows, yet one choice gives one script and nothing for the program's handler.
    EXPECT_TRUE(running->on_main([&] { return platform->simulate_menu_choice("like"); }).ok());
    EXPECT_TRUE(menu_events.empty());
    EXPECT_EQ(scripts("main"), std::vector<std::string> { "window.__TESSALY_BRIDGE__.__channel(4, \"like\")" });

    auto queue
        = make("MenuItem", { { "id", "queue" }, { "text", "Queue" } }, { { "handler", { { "__channel__", 5 } } } });
    auto context_menu = make("Submenu", { { "text", "Track" }, { "items", { queue } } });
    // A submenu can be popped up on its own, and the platform then gets the menu inside it. The
    // position keeps its fraction, as 10.5 shows.
    EXPECT_EQ(
        call("popup", with(target(context_menu), { { "at", { { "x", 10.5 }, { "y", 20 } } } })), resolved(nullptr));
    // This pop-up has no position and replaces the one opened before, so the item queue is no
    // longer on show.
    EXPECT_EQ(call("popup", with(target(menu), { { "window", "other" } })), resolved(nullptr));
    running->on_main([&] {
        const auto& popups = platform->popups();
        ASSERT_EQ(popups.size(), 2u);
        EXPECT_EQ(popups[0].window, "main");
        EXPECT_EQ(popups[0].menu, resource<MenuItem>(context_menu)->submenu());
        EXPECT_EQ(popups[0].position, (shell::MenuPosition { 10.5, 20 }));
        EXPECT_EQ(popups[1].window, "other");
        EXPECT_FALSE(popups[1].position);
    });
    // Only the last pop-up is open; choosing in it closes it.
    auto closed = running->on_main([&] { return platform->simulate_menu_choice("queue"); });
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().message(), "no menu item `queue` is shown");
    EXPECT_EQ(call("popup", target(context_menu)), resolved(nullptr));
    EXPECT_TRUE(running->on_main([&] { return platform->simulate_menu_choice("queue"); }).ok());
    // The same choice fails the second time because the first one closed the pop-up.
    EXPECT_FALSE(running->on_main([&] { return platform->simulate_menu_choice("queue"); }).ok());
    EXPECT_EQ(scripts("main").back(), "window.__TESSALY_BRIDGE__.__channel(5, \"queue\")");
    EXPECT_TRUE(menu_events.empty());
}

TEST_F(MenuServiceTest, SubmenusTakeTheHelpAndWindowRoles)
{
    auto help = make("Submenu", { { "text", "Help" } });
    auto windows = make("Submenu", { { "text", "Window" } });
    EXPECT_EQ(call("set_as_help_menu", target(help)), resolved(nullptr));
    EXPECT_EQ(call("set_as_windows_menu", target(windows)), resolved(nullptr));
    running->on_main([&] {
        // The role is given to the submenu item itself, unlike a pop-up, which gets the menu
        // inside. Neither submenu has to be part of an installed menu for this.
        EXPECT_EQ(platform->help_menu(), resource<MenuItem>(help));
        EXPECT_EQ(platform->windows_menu(), resource<MenuItem>(windows));
    });
}

// Standard items, installed from C++ as the program's set-up step does.

class StandardActions : public MenuServiceTest {
protected:
    // Wraps the items in a single submenu, since an application menu is a row of submenus, and
    // installs it through the program's handle on the main thread.
    void install(std::vector<std::shared_ptr<MenuItem>> items)
    {
        auto menu = Menu::create({ MenuItem::submenu("Tessaly", std::move(items)) });
        ASSERT_TRUE(running->on_main([&] { return running->handle().set_app_menu(menu); }).ok());
    }

    // Returns the result and does not check it, so that a test can expect a choice to be refused
    // as well as accepted.
    shell::Result<void> choose(const std::string& id)
    {
        return running->on_main([&] { return platform->simulate_menu_choice(id); });
    }

    // The empty third argument keeps the standard label, and the fourth sets the id to the name of
    // the kind, so a test can choose "Copy" without looking up a generated id.
    static std::shared_ptr<MenuItem> standard(StandardItem kind)
    {
        return MenuItem::standard(kind, "Tessaly", {}, std::string(shell::standard_item_name(kind)));
    }
};

TEST_F(StandardActions, RunForTheFocusedWindowAndNeverReachTheHandler)
{
    install({ standard(StandardItem::Copy), standard(StandardItem::Fullscreen), standard(StandardItem::Minimize),
        standard(StandardItem::CloseWindow), standard(StandardItem::Hide) });
    auto other = platform->window("other");
    // The window may have had full-screen requests before the test, so only the growth is
    // compared.
    auto fullscreen_before = running->on_main([&] { return main->fullscreen_requests(); });
    // Full screen toggles, so three choices go on, off and on again: the window ends in full
    // screen after 3 more requests. An even number would end where it began and could not show
    // this.
    for (const char* id : { "Copy", "Fullscreen", "Fullscreen", "Fullscreen", "Minimize" })
        EXPECT_TRUE(choose(id).ok()) << id;
    running->on_main([&] {
        EXPECT_TRUE(main->is_fullscreen().value());
        EXPECT_TRUE(main->is_minimized().value());
        EXPECT_EQ(main->editing_commands(), std::vector<shell::EditingCommand> { shell::EditingCommand::Copy });
        EXPECT_EQ(main->fullscreen_requests(), fullscreen_before + 3);
        EXPECT_EQ(main->minimize_requests(), 1);
        // The other window does not have the focus, so neither the editing command nor the
        // minimising may touch it.
        EXPECT_TRUE(other->editing_commands().empty());
        EXPECT_EQ(other->minimize_requests(), 0);
    });
    EXPECT_TRUE(choose("CloseWindow").ok());
    // Nothing in this program intercepts the close request, so the window is really destroyed.
    EXPECT_TRUE(running->on_main([&] { return main->destroyed(); }));
    EXPECT_TRUE(choose("Hide").ok());
    // Hide applies to the application and needs no focused window: it works after main has gone,
    // and the window that is left is hidden but not destroyed.
    EXPECT_FALSE(running->on_main([&] { return other->visible(); }));
    EXPECT_FALSE(running->on_main([&] { return other->destroyed(); }));
    EXPECT_TRUE(running->on_main([&] { return platform->about_panels(); }).empty());
    EXPECT_TRUE(menu_events.empty());
}

TEST_F(StandardActions, QuitEndsTheEventLoop)
{
    // The ordinary item shows that the handler works in this set-up, so the absence of Quit from
    // the list below means something.
    install({ MenuItem::normal("about", "About"), standard(StandardItem::Quit) });
    EXPECT_TRUE(choose("about").ok());
    EXPECT_TRUE(choose("Quit").ok());
    // Returns once the event loop has ended, and the success shows that Quit is a normal end and
    // not a failure.
    EXPECT_TRUE(running->finish().ok());
    EXPECT_EQ(menu_events, std::vector<std::string> { "about" });
}

TEST_F(StandardActions, MenusInstalledFromAnotherThreadArePosted)
{
    auto menu = Menu::create({ MenuItem::normal("later", "Later") });
    std::thread worker([&] { EXPECT_TRUE(app->set_app_menu(menu).ok()); });
    // The join ensures that the menu was posted before the next call to on_main, which therefore
    // runs after the installation and sees the menu.
    worker.join();
    EXPECT_EQ(running->on_main([&] { return platform->app_menu(); }), menu);
    // Made on the main thread, where the call can look up the window at once and return the
    // refusal as its own result.
    auto missing = running->on_main([&] { return app->set_window_menu("nowhere", menu); });
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "window `nowhere` not found");
    // The kind of the item is checked before anything is handed to the main thread, so the refusal
    // comes straight back to a caller on another thread.
    auto not_submenu = app->set_help_menu(MenuItem::normal("x", "X"));
    ASSERT_FALSE(not_submenu.ok());
    EXPECT_EQ(not_submenu.error().message(), "only a submenu can be the Help menu");
}

}
}
