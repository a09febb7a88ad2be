/*
 * Checks a C++ version of the Objective-C runtime and the menu, string and process-activity
 * objects built on it. Runtime tests typically make a class under a fresh name, attach plain
 * functions to it as methods and send messages to a Probe, whose text shows which function ran.
 * References are given up by hand or through a pool, and a shared counter tells when a probe was
 * destroyed. Classes, the main thread's identity and the list of activities outlast a test, so
 * tests take new names or compare with the state they found.
 */
#include "macos/appkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace tessaly::macos {
namespace {

// A class name of its own for every use: classes live as long as the process.
Class fresh_class(Class superclass = NSObjectClass())
{
    // The counter numbers the classes RuntimeTest0, RuntimeTest1 and so on. A name already
    // registered would make the allocation return null, which is not checked here. The death
    // test's pattern matches this prefix followed by digits, so the two change together.
    static std::atomic<int> counter = 0;
    Class cls = objc_allocateClassPair(superclass, "RuntimeTest" + std::to_string(counter++));
    objc_registerClassPair(cls);
    return cls;
}

// Shared by the whole process and also raised by probes of other tests, so a test that reads it
// sets it to 0 first.
std::atomic<int> destroyed = 0;

// Receives the test messages. Each method function appends to heard, so the text keeps the order
// of calls and stays empty if none ran.
class Probe final : public objc_object {
public:
    // The runtime class is passed in, so this one C++ type can be an instance of whichever class a
    // test has just made.
    explicit Probe(Class cls)
        : objc_object(cls)
    {
    }
    ~Probe() override { ++destroyed; }
    std::string heard;
};

// The cast is unchecked: attach this only to classes whose instances are Probes. The unnamed last
// parameter is unused but must stay, because the method is registered as taking an object
// ("v@:@").
void hear(id self, SEL selector, id)
{
    static_cast<Probe*>(self)->heard += sel_getName(selector);
}

// Appends a fixed word instead of the selector, so two implementations of the same selector can be
// told apart.
void hear_other(id self, SEL, id)
{
    static_cast<Probe*>(self)->heard += "other";
}

// The flag follows an object argument, so a right answer also shows that the second argument
// arrived in its place.
BOOL negate(id, SEL, id, BOOL flag)
{
    return !flag;
}

TEST(ObjcRuntime, SelectorsAreInternedByName)
{
    // The right-hand name is put together at run time, so equality cannot come from two uses of
    // one literal; the text decides. The colon is part of that text, as the next check shows.
    EXPECT_EQ(sel_registerName("dockNext:"), sel_registerName(std::string("dock") + "Next:"));
    EXPECT_NE(sel_registerName("dockNext:"), sel_registerName("dockNext"));
    EXPECT_STREQ(sel_getName(sel_registerName("dockNext:")), "dockNext:");
}

TEST(ObjcRuntime, ClassesAreFoundByNameOnceRegisteredAndNamesAreNotReused)
{
    Class base = fresh_class();
    EXPECT_EQ(objc_getClass(class_getName(base)), base);
    EXPECT_EQ(class_getSuperclass(base), NSObjectClass());
    EXPECT_EQ(objc_allocateClassPair(NSObjectClass(), class_getName(base)), nullptr);
    // Allocated but deliberately not registered: the pointer is valid, yet a lookup by name does
    // not find it.
    Class pending = objc_allocateClassPair(base, "RuntimeTestNeverRegistered");
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(objc_getClass("RuntimeTestNeverRegistered"), nullptr);
}

TEST(ObjcRuntime, RespondsToSelectorLooksAtSuperclassesButNotSubclasses)
{
    Class base = fresh_class();
    Class derived = fresh_class(base);
    SEL selector = sel_registerName("runtimeTestHear:");
    // Asked once before the method exists. A negative answer remembered from here would fail the
    // same question below, after the method is added to the superclass.
    EXPECT_FALSE(class_respondsToSelector(derived, selector));
    EXPECT_TRUE(class_addMethod(base, selector, objc_imp(hear), "v@:@"));
    EXPECT_TRUE(class_respondsToSelector(base, selector));
    EXPECT_TRUE(class_respondsToSelector(derived, selector));

    Class other = fresh_class(base);
    SEL own = sel_registerName("runtimeTestOwn:");
    class_addMethod(other, own, objc_imp(hear), "v@:@");
    EXPECT_FALSE(class_respondsToSelector(base, own));
    EXPECT_FALSE(class_respondsToSelector(nullptr, own));
}

TEST(ObjcRuntime, AddMethodKeepsAnExistingMethodReplaceMethodDoesNot)
{
    Class base = fresh_class();
    Class derived = fresh_class(base);
    SEL selector = sel_registerName("runtimeTestHear:");
    // The object is made before its class or superclass has the method, so the messages below also
    // show that methods added later reach existing instances.
    auto* probe = objc_new<Probe>(derived);

    class_addMethod(base, selector, objc_imp(hear), "v@:@");
    // A superclass's method does not stop the subclass from overriding it.
    EXPECT_TRUE(class_addMethod(derived, selector, objc_imp(hear_other), "v@:@"));
    // The second add for the same class is refused and leaves hear_other in place, which the
    // message that follows confirms by recording "other".
    EXPECT_FALSE(class_addMethod(derived, selector, objc_imp(hear), "v@:@"));
    objc_msgSend<void, id>(probe, selector, nil);
    EXPECT_EQ(probe->heard, "other");

    // Returns the implementation it displaced. The probe's text is not cleared in between, so the
    // next message appends the selector's name to "other".
    EXPECT_EQ(class_replaceMethod(derived, selector, objc_imp(hear), "v@:@"), objc_imp(hear_other));
    objc_msgSend<void, id>(probe, selector, nil);
    EXPECT_EQ(probe->heard, "otherruntimeTestHear:");
    // Replacing where there was nothing adds.
    SEL fresh = sel_registerName("runtimeTestFresh:");
    EXPECT_EQ(class_replaceMethod(derived, fresh, objc_imp(hear), "v@:@"), nullptr);
    EXPECT_TRUE(class_respondsToSelector(derived, fresh));
    objc_release(probe);
}

TEST(ObjcRuntime, MessagesCarryTheirArgumentsAndResultsAndNilAnswersZero)
{
    Class cls = fresh_class();
    SEL selector = sel_registerName("runtimeTestNegate:flag:");
    class_addMethod(cls, selector, objc_imp(negate), "B@:@B");
    auto* probe = objc_new<Probe>(cls);
    // The extra parentheses keep the commas of the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ((objc_msgSend<BOOL, id, BOOL>(probe, selector, nil, YES)), NO);
    EXPECT_EQ((objc_msgSend<BOOL, id, BOOL>(probe, selector, nil, NO)), YES);
    // Had the method run, NO would have come back as YES, so NO here can only be the zero given
    // for a nil receiver.
    EXPECT_EQ((objc_msgSend<BOOL, id, BOOL>(nil, selector, nil, NO)), NO);
    objc_release(probe);
}

TEST(ObjcRuntimeDeathTest, AnUnansweredSelectorOrAMismatchedTypeStopsTheProgram)
{
    // In this style the child process starts the test binary again and runs only this test,
    // instead of continuing from a fork. Its class number can therefore differ from the parent's,
    // which is why the pattern accepts any digits.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Class cls = fresh_class();
    SEL selector = sel_registerName("runtimeTestHear:");
    class_addMethod(cls, selector, objc_imp(hear), "v@:@");
    auto* probe = objc_new<Probe>(cls);
    EXPECT_DEATH(objc_msgSend<void>(probe, sel_registerName("runtimeTestNothing")),
        "unrecognized selector sent to instance of RuntimeTest[0-9]+: runtimeTestNothing");
    // The call's own type string follows from its template arguments: a BOOL result and one object
    // give B@:@. The method was added as v@:@, so only the result differs, and that is enough to
    // stop.
    EXPECT_DEATH((objc_msgSend<BOOL, id>(probe, selector, nil)), "sent as B@:@ to a method of type v@:@");
    // The fatal messages were sent in child processes; the parent's probe is untouched and still
    // has its one reference.
    objc_release(probe);
}

TEST(ObjcRuntime, TheLastReleaseDestroysAndAPoolReleasesWhenItEnds)
{
    Class cls = fresh_class();
    destroyed = 0;
    auto* probe = objc_new<Probe>(cls);
    EXPECT_EQ(objc_retainCount(probe), 1);
    objc_retain(probe);
    EXPECT_EQ(objc_retainCount(probe), 2);
    {
        AutoreleasePool outer;
        {
            AutoreleasePool inner;
            // Autoreleasing only notes the release for later: the count stays 2 until the inner
            // pool ends and takes it to 1. The second autorelease goes to the outer pool, whose
            // end takes it to 0. Both references are thus handed over, so the test must not
            // release the probe itself.
            objc_autorelease(probe);
            EXPECT_EQ(objc_retainCount(probe), 2);
        }
        EXPECT_EQ(objc_retainCount(probe), 1);
        objc_autorelease(probe);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjcRuntime, TheMainThreadIsTheOneNamedAsSuch)
{
    // The latest caller counts as the main thread. Another thread claims the role first, and
    // joining it makes sure the claim is made before this thread asks.
    std::thread([] { objc_setMainThread(); }).join();
    EXPECT_EQ(pthread_main_np(), 0);
    objc_setMainThread();
    EXPECT_NE(pthread_main_np(), 0);
    // Starts at a value the check does not accept, so a 0 must have been written by the other
    // thread.
    int elsewhere = -1;
    std::thread([&] { elsewhere = pthread_main_np(); }).join();
    EXPECT_EQ(elsewhere, 0);
}

TEST(AppKit, StringsAreMadeFromUtf8OnlyWhenTheBytesAreUtf8)
{
    // Sizes are in bytes, not characters: ü takes two and ♫ three, so these 8 characters are 11
    // bytes.
    std::string text = "Zurück ♫";
    auto* string = NSString::alloc_initWithBytes(text.data(), text.size(), NSString::NSUTF8StringEncoding);
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(string->UTF8String(), text);
    objc_release(string);
    // Three ways to be wrong: a byte that never occurs in UTF-8, a two-byte sequence cut after its
    // first byte, and a continuation byte with nothing before it.
    for (std::string bad : { std::string("\xff"), std::string("\xc3"), std::string("a\x80") })
        EXPECT_EQ(NSString::alloc_initWithBytes(bad.data(), bad.size(), NSString::NSUTF8StringEncoding), nullptr);
    // The byte itself would pass as UTF-8, so it is the encoding argument that is refused.
    EXPECT_EQ(NSString::alloc_initWithBytes("a", 1, 1), nullptr);
}

TEST(AppKit, AMenuKeepsItsItemsFlagsOnlyWithAutoEnablingOff)
{
    Class cls = fresh_class();
    SEL answered = sel_registerName("runtimeTestHear:");
    class_addMethod(cls, answered, objc_imp(hear), "v@:@");
    auto* target = objc_new<Probe>(cls);

    auto* menu = NSMenu::alloc_init();
    // In both items the stored flag and the target's answer disagree: this one is switched off
    // though its action is answered, the other keeps its default of enabled though its action is
    // not. Each result below therefore shows which of the two was consulted.
    auto* disabled_but_answered = NSMenuItem::alloc_init();
    disabled_but_answered->setAction(answered);
    disabled_but_answered->setTarget(target);
    disabled_but_answered->setEnabled(NO);
    auto* enabled_but_unanswered = NSMenuItem::alloc_init();
    enabled_but_unanswered->setAction(sel_registerName("runtimeTestNothing:"));
    enabled_but_unanswered->setTarget(target);
    menu->addItem(disabled_but_answered);
    menu->addItem(enabled_but_unanswered);
    // One reference from the allocation and one held by the menu. After the releases below the
    // menu alone keeps the items alive.
    EXPECT_EQ(objc_retainCount(disabled_but_answered), 2);
    objc_release(disabled_but_answered);
    objc_release(enabled_but_unanswered);

    // Auto-enabling, on by default, asks the target.
    EXPECT_TRUE(menu->isItemEnabled(0));
    EXPECT_FALSE(menu->isItemEnabled(1));
    menu->setAutoenablesItems(NO);
    EXPECT_FALSE(menu->isItemEnabled(0));
    EXPECT_TRUE(menu->isItemEnabled(1));
    // A disabled item reports failure and sends nothing, so the target's text is still empty
    // afterwards.
    EXPECT_FALSE(menu->performActionForItemAtIndex(0));
    EXPECT_EQ(target->heard, "");
    menu->itemAtIndex(0)->setEnabled(YES);
    EXPECT_TRUE(menu->performActionForItemAtIndex(0));
    EXPECT_EQ(target->heard, "runtimeTestHear:");
    objc_release(menu);
    objc_release(target);
}

TEST(AppKit, SeparatorsAreAutoreleasedAndCannotBeChosen)
{
    // Must be in place before the separator is made, because the separator's first reference
    // belongs to the pool. The test therefore releases only the menu.
    AutoreleasePool pool;
    auto* separator = NSMenuItem::separatorItem();
    EXPECT_TRUE(separator->isSeparatorItem());
    EXPECT_EQ(objc_retainCount(separator), 1);
    auto* menu = NSMenu::alloc_init();
    // With auto-enabling off no target is consulted, so the refusals below come from the item
    // being a separator.
    menu->setAutoenablesItems(NO);
    menu->addItem(separator);
    EXPECT_FALSE(menu->isItemEnabled(0));
    EXPECT_FALSE(menu->performActionForItemAtIndex(0));
    objc_release(menu);
}

TEST(AppKit, ActivitiesKeepTheirOptionsAndReasonUntilEnded)
{
    auto* info = NSProcessInfo::processInfo();
    // The list is shared by the process and may already hold entries, so sizes are compared with
    // this one.
    auto before = info->activities().size();
    int changes = 0;
    // The callback is also run once on registration, which accounts for the count of 1 before
    // anything has begun.
    auto watch = info->watchActivities([&] { ++changes; });
    EXPECT_EQ(changes, 1);

    auto* reason = NSString::alloc_initWithBytes("testing", 7, NSString::NSUTF8StringEncoding);
    id background = info->beginActivityWithOptions_reason(NSActivitySuddenTerminationDisabled, reason);
    // Given up before the record is read: the activity must keep the reason without the caller's
    // reference.
    objc_release(reason);
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(info->activities().size(), before + 1);
    EXPECT_EQ(info->activities().back(), (NSActivityRecord { NSActivitySuddenTerminationDisabled, "testing" }));
    // Ending takes the activity off the list; the caller's reference to the token is separate and
    // still has to be released.
    info->endActivity(background);
    objc_release(background);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(info->activities().size(), before);

    // Dropping the watch stops the callbacks, so the activity below leaves the count at 3. The
    // callback refers to a local variable and must not outlast it.
    watch.reset();
    id again = info->beginActivityWithOptions_reason(NSActivitySuddenTerminationDisabled, nullptr);
    EXPECT_EQ(changes, 3);
    info->endActivity(again);
    objc_release(again);
}

TEST(AppKit, OnlyAUserInitiatedActivityHoldsOffAppNap)
{
    // The two masks differ in one bit only, 0x100000.
    EXPECT_EQ(NSActivityUserInitiatedAllowingIdleSystemSleep, 0xEFFFFFu);
    EXPECT_EQ(NSActivityUserInitiated, 0xFFFFFFu);
    auto* info = NSProcessInfo::processInfo();
    if (info->preventsAppNap())
        GTEST_SKIP() << "an earlier test in this process keeps the process out of App Nap for good";
    struct Case {
        NSActivityOptions options;
        bool prevents;
    };
    for (auto [options, prevents] :
        { Case { NSActivitySuddenTerminationDisabled, false }, Case { NSActivityIdleSystemSleepDisabled, false },
            Case { NSActivityUserInitiatedAllowingIdleSystemSleep, true }, Case { NSActivityUserInitiated, true } }) {
        // Each activity is ended before the next begins, so the answer reflects one set of options
        // at a time, and the last check confirms that it falls back to false.
        id activity = info->beginActivityWithOptions_reason(options, nullptr);
        EXPECT_EQ(info->preventsAppNap(), prevents) << std::hex << options;
        info->endActivity(activity);
        objc_release(activity);
        EXPECT_FALSE(info->preventsAppNap());
    }
}

}
}
