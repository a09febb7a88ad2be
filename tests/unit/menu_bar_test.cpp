/*
 * Compares the menu bar from menu::build_menu_bar with the expected menus, without starting an
 * application. describe() turns each item into one line of text, so a whole menu is compared as a
 * list of strings and a difference is readable in the test output. Two smaller tests check the
 * dots at the end of labels and which of the two names passed in appears where.
 */
#include "menu/menu_bar.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using shell::MenuItemKind;

// One drawn row of a menu: "own <id> <label>", "standard <kind> <label>
// [<shortcut>]" or "separator".
std::string describe(const shell::MenuItem& item)
{
    switch (item.kind()) {
    case MenuItemKind::Separator:
        return "separator";
    case MenuItemKind::Normal:
    case MenuItemKind::Check: {
        // Marks are added only for what is out of the ordinary, so a row without them also states
        // that the item is unticked, enabled and without an icon. "check start_at_login Start at
        // Login" therefore expects the tick to be off.
        auto row = std::string(item.kind() == MenuItemKind::Check ? "check " : "own ") + item.id() + " " + item.text();
        if (item.is_checked())
            row += " (ticked)";
        if (item.accelerator())
            row += " [" + item.accelerator()->to_string() + "]";
        if (!item.is_enabled())
            row += " (disabled)";
        if (item.icon())
            row += " (icon)";
        return row;
    }
    case MenuItemKind::Standard: {
        // Names the kind as well as the label, since the two can differ: "standard Fullscreen
        // Toggle Full Screen".
        auto row = "standard " + std::string(shell::standard_item_name(*item.standard_kind())) + " " + item.text();
        if (item.accelerator())
            row += " [" + item.accelerator()->to_string() + "]";
        return row;
    }
    default:
        // A submenu inside a menu ends up here; no expected row begins like this, so the
        // comparison fails and shows its label.
        return "unexpected " + item.text();
    }
}

struct ExpectedMenu {
    std::string title;
    std::vector<std::string> rows;
};

TEST(MenuBar, HoldsTheSixMenusWithTheirItemsInOrder)
{
    const std::vector<ExpectedMenu> expected {
        { "Tessaly",
            { "own about About Tessaly", "own check_for_updates Check for Updates...",
                "check start_at_login Start at Login", "separator", "standard Services Services", "separator",
                "standard Hide Hide Tessaly [CmdOrCtrl+H]", "standard HideOthers Hide Others [CmdOrCtrl+Alt+H]",
                "standard ShowAll Show All", "separator", "standard Quit Quit Tessaly [CmdOrCtrl+Q]" } },
        { "File", { "standard CloseWindow Close Window [CmdOrCtrl+W]" } },
        { "Edit",
            { "standard Undo Undo [CmdOrCtrl+Z]", "standard Redo Redo [CmdOrCtrl+Shift+Z]", "separator",
                "standard Cut Cut [CmdOrCtrl+X]", "standard Copy Copy [CmdOrCtrl+C]",
                "standard Paste Paste [CmdOrCtrl+V]", "standard SelectAll Select All [CmdOrCtrl+A]" } },
        { "View", { "own reload Reload [CmdOrCtrl+R]", "standard Fullscreen Toggle Full Screen [CmdOrCtrl+Ctrl+F]" } },
        { "Window",
            { "standard Minimize Minimize [CmdOrCtrl+M]", "separator",
                "own mini_player Mini Player [CmdOrCtrl+Shift+M]" } },
        { "Help", { "own whats_new Changelog", "own open_website Open Website..." } },
    };

    auto bar = menu::build_menu_bar("Tessaly", "Tessaly");
    ASSERT_TRUE(bar.ok()) << bar.error().message();
    auto menus = bar.value()->items();
    // Fatal, because the loop uses the same index for both lists.
    ASSERT_EQ(menus.size(), expected.size());
    for (std::size_t i = 0; i < menus.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        // Fatal as well, because the loop goes on to use the item's submenu.
        ASSERT_EQ(menus[i]->kind(), MenuItemKind::Submenu);
        EXPECT_EQ(menus[i]->text(), expected[i].title);
        std::vector<std::string> rows;
        for (const auto& item : menus[i]->submenu()->items())
            rows.push_back(describe(*item));
        EXPECT_EQ(rows, expected[i].rows);
    }
}

TEST(MenuBar, LabelsEndInThreeFullStopsNotAnEllipsisCharacter)
{
    auto bar = menu::build_menu_bar("Tessaly", "Tessaly").value();
    for (const char* id : { "check_for_updates", "open_website" }) {
        auto label = bar->find(id)->text();
        EXPECT_TRUE(label.ends_with("...")) << label;
        // These three bytes are the UTF-8 form of the single ellipsis character, U+2026.
        EXPECT_EQ(label.find("\xE2\x80\xA6"), std::string::npos) << label;
    }
}

TEST(MenuBar, HideAndQuitNameTheRunningApplicationAndAboutTheProduct)
{
    // Two different names show which argument goes where: About takes the first, Hide and Quit the
    // second.
    auto bar = menu::build_menu_bar("Tessaly", "Tessaly Nightly").value();
    auto application = bar->items().front()->submenu()->items();
    EXPECT_EQ(application.front()->text(), "About Tessaly");
    // Separators count as items: About, updates, login, separator, Services and separator come
    // before Hide at index 6.
    EXPECT_EQ(application[6]->text(), "Hide Tessaly Nightly");
    EXPECT_EQ(application.back()->text(), "Quit Tessaly Nightly");
}

}
}
