#pragma once

// A private folder for one test, removed with everything in it when the test
// is done, also when an assertion ends the test early.

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace tessaly::testing {

class ScratchDirectory {
public:
    // A fresh folder in `base`. Tests that put a socket in it pass "/tmp":
    // a socket path must stay short, whatever TMPDIR says.
    explicit ScratchDirectory(const std::filesystem::path& base = std::filesystem::temp_directory_path())
    {
        std::string pattern = (base / "tessaly-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error(
                "cannot create a scratch directory in " + base.string() + ": " + std::strerror(errno));
        m_path = pattern;
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory()
    {
        make_removable(m_path);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    // The names of the folder's entries, sorted.
    std::vector<std::string> entries() const { return entries_of(m_path); }

    // The names of a folder's entries, sorted.
    static std::vector<std::string> entries_of(const std::filesystem::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    // Tests take permissions away from folders inside to see what the program
    // does then; the owner gets them back so that nothing is left behind.
    static void make_removable(const std::filesystem::path& folder)
    {
        std::error_code error;
        std::filesystem::permissions(
            folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code ignored;
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                make_removable(it->path());
        }
    }

    std::filesystem::path m_path;
};

}
