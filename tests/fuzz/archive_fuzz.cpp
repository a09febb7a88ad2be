// Update archives: whatever an archive holds, extracting it creates nothing
// outside the extraction folder.

#include "fuzz_check.h"
#include "update/installer.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// A scratch folder holding only the extraction folder, two levels down, so
// that an entry escaping by ".." or a link shows up beside it.
struct Scratch {
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "tessaly-archive-fuzz-XXXXXX").string();
        tessaly::fuzz::check(mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
        root = pattern;
        destination = root / "a" / "b" / "extracted";
    }
    ~Scratch() { fs::remove_all(root); }

    fs::path root;
    fs::path destination;
};

bool only_destination_exists(const fs::path& root, const fs::path& destination)
{
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto& path = entry.path();
        auto relative = path.lexically_relative(destination);
        bool inside = !relative.empty() && *relative.begin() != "..";
        bool above = destination.string().starts_with(path.string());
        if (!inside && !above)
            return false;
        if (inside)
            continue;
    }
    return true;
}

}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    static Scratch scratch;
    fs::remove_all(scratch.root);
    fs::create_directories(scratch.destination);
    tessaly::update::Bytes archive(data, data + size);
    (void)tessaly::update::extract_archive(archive, scratch.destination.string(), { 1000, 16 * 1024 * 1024 });
    tessaly::fuzz::check(
        only_destination_exists(scratch.root, scratch.destination), "nothing is created outside the extraction folder");
    return 0;
}
