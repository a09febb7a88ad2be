/*
 * Lets the update flows work with the Updater through their own interfaces. The source obtains an
 * updater for the application and wraps it in a client; the client's check wraps an offer in an
 * update object, which downloads and installs it. Each object holds its own copy of the updater,
 * so none depends on the one that created it. Errors pass through unchanged.
 */
#include "update/updater_adapter.h"

#include "update/package_owner.h"
#include "update/updater.h"

namespace tessaly::update {

namespace {

// The flows show no progress while the archive downloads.
void ignore_chunk(std::size_t, std::optional<std::uint64_t>)
{
}
void ignore_finished()
{
}

// Keeps the offer with the updater, so that the version shown and the release installed come from
// the same check.
class ServiceUpdate final : public AvailableUpdate {
public:
    ServiceUpdate(Updater updater, UpdateOffer offer)
        : m_updater(std::move(updater))
        , m_offer(std::move(offer))
    {
    }
    std::string version() const override { return m_offer.version; }
    std::optional<std::string> notes() const override { return m_offer.notes; }
    shell::Result<void> download_and_install(std::stop_token stop) override
    {
        DownloadOptions options;
        options.stop = std::move(stop);
        return m_updater.download_and_install(m_offer, ignore_chunk, ignore_finished, options);
    }

private:
    Updater m_updater;
    UpdateOffer m_offer;
};

class ServiceClient final : public UpdateClient {
public:
    ServiceClient(Updater updater, std::shared_ptr<PackageQuery> packages)
        : m_updater(std::move(updater))
        , m_packages(std::move(packages))
    {
    }
    shell::Result<std::unique_ptr<AvailableUpdate>> check(CheckDeadline deadline, std::stop_token stop) override
    {
        CheckOptions options;
        options.deadline = deadline;
        options.stop = std::move(stop);
        TRY(auto checked, m_updater.check(options));
        // A null pointer in a successful result means that there is no newer release; failures
        // come back as errors instead.
        if (!checked)
            return std::unique_ptr<AvailableUpdate>();
        return std::unique_ptr<AvailableUpdate>(std::make_unique<ServiceUpdate>(m_updater, std::move(*checked)));
    }
    shell::Result<bool> installed_by_package() override
    {
        // The namespace is needed: inside the class the plain name finds this method, not the free
        // function.
        return update::installed_by_package(m_updater.environment().executable_path, *m_packages);
    }

private:
    Updater m_updater;
    std::shared_ptr<PackageQuery> m_packages;
};

class ServiceSource final : public UpdateSource {
public:
    shell::Result<std::unique_ptr<UpdateClient>> obtain(const shell::AppHandle& app) override
    {
        TRY(auto updater, obtain_updater(app));
        // A PackageQuery managed as state replaces the system's (tests do that).
        std::shared_ptr<PackageQuery> packages = app.state<PackageQuery>();
        if (!packages)
            packages = std::make_shared<DpkgQuery>();
        return std::unique_ptr<UpdateClient>(std::make_unique<ServiceClient>(std::move(updater), std::move(packages)));
    }
};

}

UpdateSource& program_update_source()
{
    // Holds no state, so one instance can serve every caller for the life of the process.
    static ServiceSource source;
    return source;
}

}
