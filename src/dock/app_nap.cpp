#include "dock/app_nap.h"

#include "macos/appkit.h"

#include <cstring>

namespace tessaly::dock {

using namespace tessaly::macos;

void disable_app_nap()
{
    auto* info = NSProcessInfo::processInfo();
    auto* reason
        = NSString::alloc_initWithBytes(app_nap_reason, std::strlen(app_nap_reason), NSString::NSUTF8StringEncoding);
    // The token's reference is never released and the activity never ended:
    // it lasts as long as the process.
    (void)info->beginActivityWithOptions_reason(NSActivityUserInitiatedAllowingIdleSystemSleep, reason);
    objc_release(reason);
}

}
