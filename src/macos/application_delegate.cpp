/*
 * Gives the shared application a delegate whose class answers the reopen message from the start.
 */
#include "macos/application_delegate.h"

#include "macos/appkit.h"

namespace tessaly::macos {

namespace {

BOOL default_reopen(id, SEL, id, BOOL)
{
    return YES;
}

class ApplicationDelegate final : public objc_object {
public:
    ApplicationDelegate()
        : objc_object(delegate_class())
    {
    }

private:
    static Class delegate_class()
    {
        static Class cls = [] {
            Class made = objc_lookUpOrCreateClass(application_delegate_class, NSObjectClass());
            // The encoding must match what objc_msgSend builds from a call: BOOL result, receiver,
            // selector, object, BOOL.
            class_addMethod(made, sel_registerName("applicationShouldHandleReopen:hasVisibleWindows:"),
                objc_imp(default_reopen), "B@:@B");
            return made;
        }();
        return cls;
    }
};

}

void install_application_delegate()
{
    objc_setMainThread();
    auto* delegate = objc_new<ApplicationDelegate>();
    NSApplication::sharedApplication()->setDelegate(delegate);
    // Drops the creating reference; the application's own, taken in setDelegate, now keeps the
    // delegate alive.
    objc_release(delegate);
}

}
