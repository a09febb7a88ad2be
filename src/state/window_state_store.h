#pragma once

// The window-state store: puts every window back where the state file says
// it was when the window is created, follows its moves, resizes and close
// requests, and writes the file when the program exits or a page asks.
//
// Two locks: the record map's, and the restoring lock, held for a whole
// restore so that the moves and resizes a restore causes are not recorded.
// The restoring lock is always taken first.

#include "shell/geometry.h"
#include "shell/result.h"
#include "shell/service.h"
#include "state/window_record.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::state {

class WindowStateStore final : public shell::Service {
public:
    // Where the state file lives; an error when it cannot be known (no home folder).
    using DirectoryLookup = std::function<shell::Result<std::string>(const shell::AppHandle&)>;

    // By default the file lives in the application's configuration folder.
    explicit WindowStateStore(StateFlags flags = program_state_flags, DirectoryLookup directory = {});

    std::string_view name() const override { return "window-state"; }
    shell::Result<void> initialize(shell::AppHandle) override;
    void window_created(shell::AppHandle, shell::Window&) override;
    void window_event(shell::AppHandle, shell::Window&, const shell::WindowEvent&) override;
    void exit(shell::AppHandle) override;
    bool handle_call(shell::AppHandle, std::string_view operation, shell::Invoke&) override;

    // Applies the window's saved record, or records it as it is when there
    // is none. Main thread only.
    shell::Result<void> restore(const shell::AppHandle&, shell::Window&, StateFlags);

    // Brings the records of the open windows up to date and writes them all.
    // Safe from any thread but one the main thread waits for.
    shell::Result<void> save(const shell::AppHandle&, StateFlags);

    // A copy of the records as they are now.
    WindowRecords records() const;

    // For a window the store does not follow itself (a native window of the
    // program's own, with no web view): its record, nothing when there is
    // none, and a new one to keep, written with the others at the next save.
    // Safe from any thread.
    std::optional<WindowRecord> record(std::string_view label) const;
    void keep_record(std::string label, WindowRecord);

private:
    shell::Result<std::string> file_path(const shell::AppHandle&) const;
    void record_move(shell::Window&, shell::PhysicalPosition);
    void record_resize(shell::Window&, shell::PhysicalSize);

    StateFlags m_flags;
    DirectoryLookup m_directory;
    std::mutex m_restoring;
    // Set while a restore holds the restoring lock. Events are checked
    // against it rather than by trying the lock, which may be held by the
    // very thread that delivers the event.
    std::atomic<bool> m_restore_in_progress = false;
    mutable std::mutex m_records_mutex;
    WindowRecords m_records;
};

// Whether any corner of the record's rectangle lies on one of the monitors:
// a window is put back at its saved place only then.
bool on_some_monitor(const WindowRecord&, const std::vector<shell::Monitor>&);

// The application's configuration folder, for the process's environment.
shell::Result<std::string> app_config_directory(const shell::AppHandle&);

}
