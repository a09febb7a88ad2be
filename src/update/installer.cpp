#include "update/installer.h"

#include "update/archive_library.h"
#include "update/run_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

namespace tessaly::update {

namespace fs = std::filesystem;

namespace {

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using ArchiveWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;

// Decompression reads the archive from memory in blocks of this size.
constexpr std::size_t read_block_size = 32768;

struct MemorySource {
    const Bytes* bytes = nullptr;
    std::size_t offset = 0;
};

la_ssize_t read_block(archive*, void* user, const void** block)
{
    auto& source = *static_cast<MemorySource*>(user);
    auto length = std::min(read_block_size, source.bytes->size() - source.offset);
    *block = source.bytes->data() + source.offset;
    source.offset += length;
    return static_cast<la_ssize_t>(length);
}

std::string archive_text(const ArchiveLibrary& libarchive, archive* handle, std::string_view fallback)
{
    const char* text = libarchive.error_string(handle);
    return text ? std::string(text) : std::string(fallback);
}

// The path below the archive's top-level folder; nothing for a path that is
// absolute or climbs with "..".
std::optional<std::string> path_below_top(std::string_view path)
{
    if (path.starts_with('/'))
        return std::nullopt;
    auto slash = path.find('/');
    std::string rest = slash == std::string_view::npos ? std::string() : std::string(path.substr(slash + 1));
    for (const auto& component : fs::path(rest)) {
        if (component == "..")
            return std::nullopt;
    }
    while (rest.starts_with('/'))
        rest.erase(0, 1);
    return rest;
}

shell::Error bad_path(std::string_view path)
{
    return shell::Error("refusing archive entry `" + std::string(path) + "`: its path leaves the extraction directory");
}

std::string errno_text(std::string_view what, const std::string& path, int error)
{
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

// A directory in `base` that only this installation uses.
shell::Result<std::string> make_temp_directory(const std::string& base, std::string_view prefix)
{
    std::string pattern = (fs::path(base) / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return shell::Error(errno_text("cannot create temporary directory in", base, errno));
    return pattern;
}

// Removes a temporary directory when the installation ends, however it ends.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(std::string path)
        : m_path(std::move(path))
    {
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

bool same_file_system(const std::string& a, const std::string& b)
{
    struct stat first { };
    struct stat second { };
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}

// The system's temporary directory, unless it is on another file system
// than the bundle's folder and that folder is writable: renames cannot cross
// file systems, so the temporary directories then go beside the bundle.
std::string temporary_base(const InstallOptions& options)
{
    if (!options.temp_directory.empty())
        return options.temp_directory;
    std::error_code error;
    std::string system = fs::temp_directory_path(error).string();
    if (error)
        system = "/tmp";
    std::string parent = fs::path(options.bundle_path).parent_path().string();
    if (!same_file_system(system, parent) && access(parent.c_str(), W_OK) == 0)
        return parent;
    return system;
}

// The executable must be a regular file (not a link that could point
// anywhere) that its owner may run.
bool holds_executable(const std::string& folder, const std::string& executable)
{
    struct stat info { };
    auto path = fs::path(folder) / executable;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0;
}

bool needs_privileges(int error)
{
    return error == EACCES || error == EPERM || error == EXDEV;
}

// Swaps the two folders in one step, where the file system can: a program
// ended in the middle of an install then leaves either the old bundle or the
// new one in place, never none.
bool exchange_folders(const std::string& a, const std::string& b)
{
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Desktops notice a changed program folder by its modification time.
void touch_folder(const std::string& folder)
{
    // Only tells the desktop that the folder changed; the update is in place either way.
    (void)run_command({ "touch", "--", folder });
}

}

shell::Result<void> extract_archive(const Bytes& bytes, const std::string& directory, const ExtractLimits& limits)
{
    // Links in the directory's own path (a temporary directory reached
    // through a link) would count as links inside the archive.
    std::error_code error;
    auto destination = fs::canonical(directory, error).string();
    if (error)
        return shell::Error(errno_text("cannot use", directory, error.value()));

    const auto& loaded = archive_library();
    if (!loaded)
        return shell::Error("cannot read the update archive: " + loaded.error().message());
    const ArchiveLibrary& libarchive = *loaded.value();
    ArchiveReader reader(libarchive.read_new(), libarchive.read_free);
    ArchiveWriter writer(libarchive.write_disk_new(), libarchive.write_free);
    if (!reader || !writer)
        return shell::Error("cannot read the update archive: out of memory");
    libarchive.read_support_filter_gzip(reader.get());
    libarchive.read_support_format_tar(reader.get());
    libarchive.write_disk_set_options(writer.get(),
        ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS
            | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    MemorySource source { &bytes, 0 };
    if (libarchive.read_open(reader.get(), &source, nullptr, &read_block, nullptr) != ARCHIVE_OK)
        return shell::Error(archive_text(libarchive, reader.get(), "cannot read the update archive"));

    std::uint64_t entries = 0;
    std::uint64_t written = 0;
    archive_entry* entry = nullptr;
    while (true) {
        int status = libarchive.read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return shell::Error(archive_text(libarchive, reader.get(), "cannot read the update archive"));
        if (++entries > limits.max_entries)
            return shell::Error("the update archive has more than " + std::to_string(limits.max_entries) + " entries");

        const char* name = libarchive.entry_pathname(entry);
        std::string original = name ? name : "";
        auto rest = path_below_top(original);
        if (!rest)
            return bad_path(original);

        const char* link = libarchive.entry_hardlink(entry);
        auto type = libarchive.entry_filetype(entry);
        if (!link && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return shell::Error("refusing archive entry `" + original + "`: not a file, directory or link");
        // Set-user-id and set-group-id bits would hand the file's privileges
        // to whoever runs it.
        libarchive.entry_set_perm(entry, libarchive.entry_perm(entry) & ~mode_t(S_ISUID | S_ISGID));

        if (rest->empty()) {
            // The top-level folder itself becomes the extraction directory.
            if (type == AE_IFDIR)
                chmod(destination.c_str(), libarchive.entry_perm(entry));
            continue;
        }
        libarchive.entry_set_pathname(entry, (fs::path(destination) / *rest).c_str());
        if (link) {
            auto target = path_below_top(link);
            if (!target || target->empty())
                return bad_path(link);
            libarchive.entry_set_hardlink(entry, (fs::path(destination) / *target).c_str());
        }

        if (libarchive.write_header(writer.get(), entry) < ARCHIVE_WARN)
            return shell::Error(archive_text(libarchive, writer.get(), "cannot write " + original));
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        while ((status = libarchive.read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            written += size;
            if (written > limits.max_bytes) {
                return shell::Error(
                    "the update archive unpacks to more than " + std::to_string(limits.max_bytes) + " bytes");
            }
            if (libarchive.write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                return shell::Error(archive_text(libarchive, writer.get(), "cannot write " + original));
        }
        if (status != ARCHIVE_EOF)
            return shell::Error(archive_text(libarchive, reader.get(), "cannot read the update archive"));
        if (libarchive.write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return shell::Error(archive_text(libarchive, writer.get(), "cannot write " + original));
    }
    if (libarchive.write_close(writer.get()) < ARCHIVE_WARN)
        return shell::Error(archive_text(libarchive, writer.get(), "cannot finish writing the update"));
    return {};
}

std::string shell_quote(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::vector<std::string> privileged_replace_command(const std::string& bundle_path, const std::string& extracted)
{
    return { "/bin/sh", "-c",
        "rm -rf -- " + shell_quote(bundle_path) + " && mv -f -- " + shell_quote(extracted) + " "
            + shell_quote(bundle_path) };
}

bool run_with_pkexec(const std::vector<std::string>& argv)
{
    std::vector<std::string> command { "pkexec" };
    command.insert(command.end(), argv.begin(), argv.end());
    auto status = run_command(command);
    return status && status.value() == 0;
}

shell::Result<void> install_archive(const Bytes& bytes, const InstallOptions& options)
{
    auto base = temporary_base(options);
    TRY(auto extraction_path, make_temp_directory(base, ".tessaly-update-extract-"));
    TemporaryDirectory extraction(extraction_path);
    // mkdtemp makes the directory private; the bundle it becomes must not be.
    chmod(extraction.path().c_str(), 0755);

    TRY_VOID(extract_archive(bytes, extraction.path(), options.limits));
    // A bundle without its program would leave nothing to restart into.
    if (!options.executable.empty() && !holds_executable(extraction.path(), options.executable))
        return shell::Error("the update holds no executable file `" + options.executable + "`");

    const auto& bundle = options.bundle_path;
    // The old bundle lands in the extraction folder and goes with it.
    if (exchange_folders(extraction.path(), bundle)) {
        touch_folder(bundle);
        return {};
    }
    // Otherwise (a file system without the swap, a bundle that cannot be
    // moved or is missing) the old bundle moves aside first, which says why.
    TRY(auto backup_path, make_temp_directory(base, ".tessaly-update-backup-"));
    TemporaryDirectory backup(backup_path);
    auto previous = (fs::path(backup.path()) / "current_app").string();
    if (std::rename(bundle.c_str(), previous.c_str()) != 0) {
        int error = errno;
        if (!needs_privileges(error))
            return shell::Error(errno_text("cannot move", bundle, error));
        if (!options.run_privileged || !options.run_privileged(privileged_replace_command(bundle, extraction.path())))
            return shell::Error("Failed to move the new app into place");
    } else {
        std::error_code ignored;
        if (fs::symlink_status(bundle, ignored).type() != fs::file_type::not_found)
            fs::remove_all(bundle, ignored);
        if (std::rename(extraction.path().c_str(), bundle.c_str()) != 0) {
            int error = errno;
            std::rename(previous.c_str(), bundle.c_str());
            return shell::Error(errno_text("cannot move the new bundle to", bundle, error));
        }
    }
    touch_folder(bundle);
    return {};
}

}
