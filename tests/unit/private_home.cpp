// Every unit-test process keeps what the program stores between runs (window
// state, website data, caches) in folders of its own, so tests never read or
// write the user's files and tests running side by side never see each
// other's window state.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace {

class PrivateHome {
public:
    PrivateHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-unit-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("tessaly unit tests: mkdtemp");
            std::abort();
        }
        m_root = pattern;
        for (const auto& [variable, folder] : { std::pair { "XDG_CONFIG_HOME", "config" },
                 std::pair { "XDG_DATA_HOME", "data" }, std::pair { "XDG_CACHE_HOME", "cache" } }) {
            auto path = m_root / folder;
            std::filesystem::create_directory(path);
            setenv(variable, path.c_str(), 1);
        }
    }
    ~PrivateHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

private:
    std::filesystem::path m_root;
};

const PrivateHome private_home;

}
