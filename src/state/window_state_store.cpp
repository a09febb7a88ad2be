#include "state/window_state_store.h"

#include "shell/arguments.h"
#include "shell/context.h"
#include "shell/error_report.h"
#include "shell/paths.h"
#include "shell/window.h"
#include "state/state_file.h"
#include "state/work_area.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

namespace tessaly::state {

namespace {

// What a save or a close request reads from a window before it changes the
// window's record. Read without holding the record map's lock: a save may run
// on a task, and every window query waits for the main thread, which must
// stay free to record the window's events meanwhile.
struct WindowFacts {
    bool maximized = false;
    bool minimized = false;
    std::optional<bool> fullscreen;
    std::optional<bool> decorated;
    std::optional<bool> visible;
    std::optional<shell::PhysicalSize> size;
    std::optional<shell::PhysicalPosition> position;
};

shell::Result<WindowFacts> read_facts(const shell::Window& window, StateFlags flags)
{
    WindowFacts facts;
    bool size = flags.has(StateFlag::Size);
    bool position = flags.has(StateFlag::Position);
    if (size || position || flags.has(StateFlag::Maximized)) {
        TRY(facts.maximized, window.is_maximized());
    }
    if (size || position) {
        TRY(facts.minimized, window.is_minimized());
    }
    auto read_flag = [](shell::Result<bool> answer, std::optional<bool>& into) -> shell::Result<void> {
        if (!answer)
            return answer.error();
        into = answer.value();
        return {};
    };
    if (flags.has(StateFlag::Fullscreen)) {
        TRY_VOID(read_flag(window.is_fullscreen(), facts.fullscreen));
    }
    if (flags.has(StateFlag::Decorations)) {
        TRY_VOID(read_flag(window.is_decorated(), facts.decorated));
    }
    if (flags.has(StateFlag::Visible)) {
        TRY_VOID(read_flag(window.is_visible(), facts.visible));
    }
    // A maximised or minimised window's geometry is not the one to come back to.
    bool normal = !facts.maximized && !facts.minimized;
    if (size && normal) {
        TRY(facts.size, window.inner_size());
    }
    if (position && normal) {
        TRY(facts.position, window.outer_position());
    }
    return facts;
}

void apply_facts(WindowRecord& record, const WindowFacts& facts, StateFlags flags)
{
    if (flags.has(StateFlag::Maximized))
        record.maximized = facts.maximized;
    if (facts.fullscreen)
        record.fullscreen = *facts.fullscreen;
    if (facts.decorated)
        record.decorated = *facts.decorated;
    if (facts.visible)
        record.visible = *facts.visible;
    // A window not laid out yet reports no size; keep the last real one.
    if (facts.size && facts.size->width > 0 && facts.size->height > 0) {
        record.width = facts.size->width;
        record.height = facts.size->height;
    }
    if (facts.position) {
        record.x = facts.position->x;
        record.y = facts.position->y;
    }
}

shell::Result<void> apply_record(
    const shell::AppHandle& app, shell::Window& window, const WindowRecord& record, StateFlags flags)
{
    if (flags.has(StateFlag::Decorations)) {
        if (auto done = window.set_decorations(record.decorated); !done)
            return done;
    }
    // Where the window comes back to; nothing when it stays where the window
    // system puts it.
    std::optional<shell::Monitor> opens_on;
    if (flags.has(StateFlag::Position)) {
        TRY(auto monitors, app.monitors());
        // A window left on a monitor that is gone stays where the window
        // system puts it, rather than out of sight.
        if (on_some_monitor(record, monitors)) {
            auto position = record.maximized ? shell::PhysicalPosition { record.prev_x, record.prev_y }
                                             : shell::PhysicalPosition { record.x, record.y };
            if (auto done = window.set_outer_position(position); !done)
                return done;
            opens_on = monitor_showing({ { record.x, record.y }, { record.width, record.height } }, monitors);
        }
    }
    if (flags.has(StateFlag::Size)) {
        // A size saved on a larger or denser screen comes back within this one.
        shell::PhysicalSize size { record.width, record.height };
        TRY(auto room, room_for_window(app, window, opens_on));
        if (room) {
            TRY_VOID(fit_minimum_into(app, window, *room));
            size = at_most(size, *room);
        }
        if (auto done = window.set_inner_size(size); !done)
            return done;
    }
    if (flags.has(StateFlag::Maximized) && record.maximized) {
        if (auto done = window.set_maximized(true); !done)
            return done;
    }
    if (flags.has(StateFlag::Fullscreen)) {
        if (auto done = window.set_fullscreen(record.fullscreen); !done)
            return done;
    }
    if (flags.has(StateFlag::Visible) && record.visible) {
        if (auto done = window.show(); !done)
            return done;
        if (auto done = window.set_focus(); !done)
            return done;
    }
    return {};
}

shell::Result<WindowRecord> record_of(const shell::Window& window, StateFlags flags)
{
    WindowRecord record;
    if (flags.has(StateFlag::Size)) {
        TRY(auto size, window.inner_size());
        record.width = size.width;
        record.height = size.height;
    }
    if (flags.has(StateFlag::Position)) {
        TRY(auto position, window.outer_position());
        // With no move recorded yet, the window was last where it is now.
        record.x = record.prev_x = position.x;
        record.y = record.prev_y = position.y;
    }
    auto read
        = [&](StateFlag flag, shell::Result<bool> (shell::Window::*query)() const, bool& into) -> shell::Result<void> {
        if (!flags.has(flag))
            return {};
        TRY(auto answer, (window.*query)());
        into = answer;
        return {};
    };
    TRY_VOID(read(StateFlag::Maximized, &shell::Window::is_maximized, record.maximized));
    TRY_VOID(read(StateFlag::Visible, &shell::Window::is_visible, record.visible));
    TRY_VOID(read(StateFlag::Decorations, &shell::Window::is_decorated, record.decorated));
    TRY_VOID(read(StateFlag::Fullscreen, &shell::Window::is_fullscreen, record.fullscreen));
    return record;
}

// A failed query counts as "no".
bool yes(const shell::Result<bool>& answer)
{
    return answer.ok() && answer.value();
}

std::optional<StateFlags> read_flags(shell::Arguments& arguments, shell::Invoke& invoke, StateFlags registered)
{
    auto bits = arguments.optional<std::uint64_t>("flags");
    if (arguments.failed())
        return std::nullopt;
    if (!bits)
        return registered;
    auto flags = StateFlags::from_bits(*bits);
    if (!flags)
        invoke.reject("Invalid state flags bits: " + std::to_string(*bits));
    return flags;
}

}

bool on_some_monitor(const WindowRecord& record, const std::vector<shell::Monitor>& monitors)
{
    auto clamp = [](std::int64_t value) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(
            value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    };
    std::int64_t right = std::int64_t { record.x } + record.width;
    std::int64_t bottom = std::int64_t { record.y } + record.height;
    std::array<shell::PhysicalPosition, 4> corners { {
        { record.x, record.y },
        { clamp(right), record.y },
        { record.x, clamp(bottom) },
        { clamp(right), clamp(bottom) },
    } };
    return std::any_of(monitors.begin(), monitors.end(), [&](const shell::Monitor& monitor) {
        return std::any_of(
            corners.begin(), corners.end(), [&](shell::PhysicalPosition corner) { return monitor.contains(corner); });
    });
}

shell::Result<std::string> app_config_directory(const shell::AppHandle& app)
{
    return shell::paths::resolve_directory(shell::paths::BaseDirectory::AppConfig,
        shell::paths::DirectorySources::from_process(app.context().package.identifier));
}

WindowStateStore::WindowStateStore(StateFlags flags, DirectoryLookup directory)
    : m_flags(flags)
    , m_directory(directory ? std::move(directory) : DirectoryLookup(app_config_directory))
{
}

shell::Result<std::string> WindowStateStore::file_path(const shell::AppHandle& app) const
{
    auto directory = m_directory(app);
    if (!directory)
        return directory;
    return shell::paths::join({ directory.value(), std::string(state_file_name) });
}

shell::Result<void> WindowStateStore::initialize(shell::AppHandle app)
{
    // A missing or broken file only means nothing is restored; it stays as
    // it is until the next save replaces it.
    auto path = file_path(app);
    auto records = path ? read_state_file(path.value()) : WindowRecords {};
    std::lock_guard lock(m_records_mutex);
    m_records = std::move(records);
    return {};
}

void WindowStateStore::window_created(shell::AppHandle app, shell::Window& window)
{
    // A minimum taller than the screen would hold the window's edge out of
    // reach; a restore may then put the window on another screen.
    // A minimum that cannot be refitted stays as configured; nothing is lost.
    if (auto room = room_for_window(app, window, std::nullopt); room && room.value())
        (void)fit_minimum_into(app, window, *room.value());
    shell::report_failure("cannot restore the window `" + window.label() + "`", restore(app, window, m_flags));
    std::lock_guard lock(m_records_mutex);
    m_records.try_emplace(window.label(), default_window_record);
}

shell::Result<void> WindowStateStore::restore(const shell::AppHandle& app, shell::Window& window, StateFlags flags)
{
    std::lock_guard restoring(m_restoring);
    m_restore_in_progress = true;
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done { m_restore_in_progress };
    std::lock_guard lock(m_records_mutex);

    auto found = m_records.find(window.label());
    if (found != m_records.end() && found->second != default_window_record)
        return apply_record(app, window, found->second, flags);

    TRY(auto record, record_of(window, flags));
    m_records.insert_or_assign(window.label(), record);
    if (flags.has(StateFlag::Visible)) {
        if (auto shown = window.show(); !shown)
            return shown;
        return window.set_focus();
    }
    return {};
}

void WindowStateStore::window_event(shell::AppHandle, shell::Window& window, const shell::WindowEvent& event)
{
    if (const auto* moved = std::get_if<shell::Moved>(&event)) {
        record_move(window, moved->position);
    } else if (const auto* resized = std::get_if<shell::Resized>(&event)) {
        record_resize(window, resized->size);
    } else if (std::holds_alternative<shell::CloseRequested>(event)) {
        // Also when the window then only hides: its geometry is recorded now.
        auto facts = read_facts(window, m_flags);
        if (!facts)
            return;
        std::lock_guard lock(m_records_mutex);
        if (auto found = m_records.find(window.label()); found != m_records.end())
            apply_facts(found->second, facts.value(), m_flags);
    }
}

void WindowStateStore::record_move(shell::Window& window, shell::PhysicalPosition position)
{
    // The moves a restore causes are its own, not the user's.
    if (!m_flags.has(StateFlag::Position) || m_restore_in_progress)
        return;
    if (yes(window.is_minimized()))
        return;
    std::lock_guard lock(m_records_mutex);
    auto found = m_records.find(window.label());
    if (found == m_records.end())
        return;
    auto& record = found->second;
    // The window system reports the moves a restore asked for only after the
    // restore has ended. One that puts the window where its record already
    // has it is no move, and must not overwrite where it was before.
    if (record.x == position.x && record.y == position.y)
        return;
    record.prev_x = record.x;
    record.prev_y = record.y;
    record.x = position.x;
    record.y = position.y;
}

void WindowStateStore::record_resize(shell::Window& window, shell::PhysicalSize size)
{
    if (!m_flags.has(StateFlag::Size) || m_restore_in_progress)
        return;
    // A window without a frame or that cannot be resized has no maximised state to tell apart.
    bool maximized = yes(window.is_decorated()) && yes(window.is_resizable()) && yes(window.is_maximized());
    if (maximized || yes(window.is_minimized()))
        return;
    std::lock_guard lock(m_records_mutex);
    auto found = m_records.find(window.label());
    if (found == m_records.end())
        return;
    found->second.width = size.width;
    found->second.height = size.height;
}

shell::Result<void> WindowStateStore::save(const shell::AppHandle& app, StateFlags flags)
{
    TRY(auto path, file_path(app));

    std::vector<std::string> labels;
    {
        std::lock_guard lock(m_records_mutex);
        for (const auto& [label, record] : m_records)
            labels.push_back(label);
    }
    // Closed windows keep the record they had when they closed.
    std::vector<std::pair<std::string, WindowFacts>> open;
    for (const auto& label : labels) {
        auto window = app.get_window(label);
        if (!window)
            continue;
        TRY(auto facts, read_facts(*window, flags));
        open.emplace_back(label, facts);
    }

    std::lock_guard lock(m_records_mutex);
    for (const auto& [label, facts] : open)
        apply_facts(m_records[label], facts, flags);
    return write_state_file(path, encode_window_records(m_records));
}

void WindowStateStore::exit(shell::AppHandle app)
{
    shell::report_failure("cannot save the window state", save(app, m_flags));
}

WindowRecords WindowStateStore::records() const
{
    std::lock_guard lock(m_records_mutex);
    return m_records;
}

std::optional<WindowRecord> WindowStateStore::record(std::string_view label) const
{
    std::lock_guard lock(m_records_mutex);
    if (auto found = m_records.find(label); found != m_records.end())
        return found->second;
    return std::nullopt;
}

void WindowStateStore::keep_record(std::string label, WindowRecord record)
{
    std::lock_guard lock(m_records_mutex);
    m_records.insert_or_assign(std::move(label), record);
}

bool WindowStateStore::handle_call(shell::AppHandle app, std::string_view operation, shell::Invoke& invoke)
{
    shell::Arguments arguments(invoke, operation);
    if (operation == "filename") {
        invoke.resolve(std::string(state_file_name));
        return true;
    }
    if (operation == "save") {
        auto flags = read_flags(arguments, invoke, m_flags);
        if (!flags)
            return true;
        // The task's handle keeps the application, and so this store, alive.
        // A save runs to its end even when the program is ending: it is
        // short, and one cut off would lose the state the page asked to keep.
        app.run(
            "window-state", [this, app, flags = *flags](std::stop_token) { return save(app, flags); },
            [resolve = invoke.resolve, reject = invoke.reject](shell::Result<void> saved) {
                if (!saved)
                    reject(saved.error().message());
                else
                    resolve(nullptr);
            });
        return true;
    }
    if (operation == "restore") {
        auto label = arguments.required<std::string>("label");
        if (!label)
            return true;
        auto flags = read_flags(arguments, invoke, m_flags);
        if (!flags)
            return true;
        auto window = app.get_window(*label);
        if (!window) {
            invoke.reject("Couldn't find window with label: " + *label);
            return true;
        }
        // Restores run on the main thread, where this call arrives: a
        // restore queries and changes the window while it holds the locks.
        if (auto restored = restore(app, *window, *flags); !restored)
            invoke.reject(restored.error().message());
        else
            invoke.resolve(nullptr);
        return true;
    }
    return false;
}

}
