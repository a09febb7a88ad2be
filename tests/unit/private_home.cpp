// Every unit test starts with empty folders of its own for what the program
// keeps between runs (window state, website data, caches): tests never read or
// write the user's files, and no test sees the window state another one left,
// whether they run in one process or side by side.

#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

class PrivateHome {
public:
    PrivateHome()
    {
        for (const auto& [variable, folder] : { std::pair { "XDG_CONFIG_HOME", "config" },
                 std::pair { "XDG_DATA_HOME", "data" }, std::pair { "XDG_CACHE_HOME", "cache" } }) {
            m_folders.push_back(m_root / folder);
            setenv(variable, m_folders.back().c_str(), 1);
        }
        empty();
    }
    void empty() const
    {
        for (const auto& folder : m_folders) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            std::filesystem::create_directories(folder, ignored);
        }
    }

private:
    tessaly::testing::ScratchDirectory m_root;
    std::vector<std::filesystem::path> m_folders;
};

const PrivateHome private_home;

class EmptyHomeBeforeEachTest final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { private_home.empty(); }
};

// GoogleTest takes ownership of its listeners.
const bool empty_home_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<EmptyHomeBeforeEachTest>().release());
    return true;
}();

}
