#pragma once

// Menus for pages: a page creates menus and items, holds them by resource id,
// changes them, installs them and pops them up. Menus and items travel as
// [rid, kind] pairs in arguments and as [rid, id, kind] triples in answers,
// where kind is one of "Menu", "MenuItem", "Check", "Submenu", "Predefined",
// "Separator".

#include "shell/menu.h"
#include "shell/resource_table.h"
#include "shell/service.h"

#include <map>
#include <memory>

namespace tessaly::shell {

class MenuService final : public Service {
public:
    std::string_view name() const override { return "menu"; }
    bool handle_call(AppHandle, std::string_view operation, Invoke&) override;

    // The resource id a page holds the menu or item by: the one it already
    // has, or a new one. Main thread only.
    ResourceId resource_id(ResourceTable&, const std::shared_ptr<Menu>&);
    ResourceId resource_id(ResourceTable&, const std::shared_ptr<MenuItem>&);

private:
    template<typename T>
    ResourceId lookup_or_add(ResourceTable&, const std::shared_ptr<T>&);

    // Which resource ids were handed out for which objects, so that an item a
    // page already holds keeps its id when it is listed. An entry whose id was
    // released or reused is replaced.
    std::map<const void*, ResourceId> m_ids;
};

}
