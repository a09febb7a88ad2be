#pragma once

// Whether the system's package manager owns the running installation. Files
// that a package database lists must change only through that package
// manager: replacing them in place leaves the database describing files that
// are no longer there.

#include "shell/result.h"

#include <chrono>
#include <string>

namespace tessaly::update {

// Asks the package database about one file.
class PackageQuery {
public:
    virtual ~PackageQuery() = default;
    // Whether an installed package lists exactly this absolute path; an error
    // when the database could not be asked or gave no clear answer.
    virtual shell::Result<bool> owns(const std::string& path) const = 0;
};

// The query of a dpkg system: `dpkg-query -S`, run without a shell and ended
// when it takes longer than the time limit. A system without dpkg-query has no
// dpkg database, so nothing on it is owned.
class DpkgQuery final : public PackageQuery {
public:
    explicit DpkgQuery(std::chrono::milliseconds time_limit = std::chrono::seconds(10))
        : m_time_limit(time_limit)
    {
    }
    shell::Result<bool> owns(const std::string& path) const override;

private:
    std::chrono::milliseconds m_time_limit;
};

// The installation is package-owned when the package database lists the
// running executable. A relative or empty path cannot be asked about and
// counts as not owned.
shell::Result<bool> installed_by_package(const std::string& executable_path, const PackageQuery&);

// dpkg-query reads its argument as a pattern; this one matches the path and
// nothing else.
std::string dpkg_literal_pattern(const std::string& path);

// Whether dpkg-query's output for a search names the path itself, not only
// a file whose name contains it: "package[, package...]: /path" lines.
bool dpkg_output_lists(const std::string& output, const std::string& path);

}
