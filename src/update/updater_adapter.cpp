#include "update/updater_adapter.h"

namespace tessaly::update {

namespace {

class UnavailableSource final : public UpdateSource {
public:
    shell::Result<std::unique_ptr<UpdateClient>> obtain(const shell::AppHandle&) override
    {
        return shell::Error("the updater service is not available");
    }
};

}

UpdateSource& program_update_source()
{
    static UnavailableSource source;
    return source;
}

}
