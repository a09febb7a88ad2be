// The page script that follows the Media Session, run in JavaScriptCore
// against a stand-in Media Session, bridge and clock: which changes it
// reports and which it leaves to the shell's derivation.

#include "resources/embedded.h"

#include <gtest/gtest.h>

#include <jsc/jsc.h>

#include <memory>
#include <string>

namespace tessaly {
namespace {

// The browser objects the script uses, with timers and time under the test's
// control: advance(ms) runs what falls due.
constexpr const char* page_stand_in = R"JS(
var window = globalThis;
var now = 0;
var timers = [];
var reports = [];
var performance = { now: () => now };
function setTimeout(callback, delay) { timers.push({ at: now + Math.max(0, delay || 0), callback }); }
function advance(ms) {
  const end = now + ms;
  for (;;) {
    timers.sort((a, b) => a.at - b.at);
    if (!timers.length || timers[0].at > end) break;
    const timer = timers.shift();
    now = Math.max(now, timer.at);
    timer.callback();
  }
  now = end;
}
class MediaMetadata {
  constructor(init) { this._title = init.title || ''; this._artist = init.artist || ''; this._album = init.album || ''; this._artwork = init.artwork || []; }
}
for (const name of ['title', 'artist', 'album', 'artwork'])
  Object.defineProperty(MediaMetadata.prototype, name, {
    configurable: true, get() { return this['_' + name]; }, set(value) { this['_' + name] = value; } });
class MediaSession {}
let metadataValue = null;
let stateValue = 'none';
Object.defineProperty(MediaSession.prototype, 'metadata', {
  configurable: true, get() { return metadataValue; }, set(value) { metadataValue = value; } });
Object.defineProperty(MediaSession.prototype, 'playbackState', {
  configurable: true, get() { return stateValue; }, set(value) { stateValue = value; } });
MediaSession.prototype.setActionHandler = function () {};
MediaSession.prototype.setPositionState = function () {};
var navigator = { mediaSession: new MediaSession() };
window.MediaSession = MediaSession;
window.MediaMetadata = MediaMetadata;
window.__TESSALY_BRIDGE__ = {
  invoke(command, args) { reports.push(JSON.parse(JSON.stringify(args.nowPlaying))); return Promise.resolve(null); },
};
)JS";

// A JSCContext is a GObject, so the unique_ptr has to drop a reference instead of using delete.
struct ContextUnref {
    void operator()(JSCContext* context) const { g_object_unref(context); }
};

// Each Page owns its own script context, so globals, timers and collected reports never carry over
// from one page to another. Time inside it stands still until a script calls advance().
class Page {
public:
    Page()
        : m_context(jsc_context_new())
    {
        run(page_stand_in);
        run(std::string(resources::now_playing_script()));
    }

    // Evaluates a script and returns its result converted to a string, which is how the tests read
    // numbers and booleans too. A script that throws fails the test but does not stop it.
    std::string run(const std::string& script)
    {
        JSCValue* value = jsc_context_evaluate(m_context.get(), script.c_str(), static_cast<gssize>(script.size()));
        // The exception stays on the context until it is cleared, so leaving it there would make
        // the next run() report it again. Its message is read before clearing because the context
        // owns the exception. Only the start of the script is printed, as a whole script could
        // swamp the log.
        if (JSCException* exception = jsc_context_get_exception(m_context.get())) {
            ADD_FAILURE() << jsc_exception_get_message(exception) << " in " << script.substr(0, 200);
            jsc_context_clear_exception(m_context.get());
        }
        // The converted text is a separate allocation, so the value can be released right after.
        // The text itself is freed once the returned std::string has copied it.
        g_autofree char* text = jsc_value_to_string(value);
        g_object_unref(value);
        return text ? text : "";
    }

    int reports() { return std::stoi(run("reports.length")); }
    // The path is appended to the newest report, and the answer is JSON text, so strings come back
    // with their quotes. With no report yet the property access throws and run() records a
    // failure.
    std::string last(const std::string& path) { return run("JSON.stringify(reports[reports.length - 1]" + path + ")"); }

private:
    std::unique_ptr<JSCContext, ContextUnref> m_context;
};

// A music service's page: metadata once, playing, and the position state on
// every time update, ten times a second.
void start_playing(Page& page)
{
    // Each step of tick() moves the media position by 0.1 times the rate, reports it, then
    // advances the clock by 100 ms. A rate of 0 therefore plays a stall: the clock runs on while
    // the position stands still. The variables are global to the page, so later scripts can change
    // media and call tick() again.
    page.run(R"JS(
      navigator.mediaSession.metadata = new MediaMetadata({ title: 'Song', artist: 'Band', album: 'Record' });
      navigator.mediaSession.playbackState = 'playing';
      navigator.mediaSession.setActionHandler('seekto', () => {});
      var media = 0;
      function tick(ms, rate) { for (let t = 0; t < ms; t += 100) { media += 0.1 * (rate === undefined ? 1 : rate);
        navigator.mediaSession.setPositionState({ duration: 300, position: media, playbackRate: 1 }); advance(100); } }
      tick(1000);
    )JS");
}

TEST(NowPlayingScript, SteadyPlaybackSendsNothingAfterTheFirstReport)
{
    Page page;
    start_playing(page);
    // The track, its state and its first position state go out together.
    int after_start = page.reports();
    EXPECT_EQ(after_start, 1);
    // A minute of position updates that agree with the derived position.
    page.run("tick(60000)");
    // These are 600 position updates, and not one may cause a report.
    EXPECT_EQ(page.reports(), after_start);
    EXPECT_EQ(page.last(".metadata.title"), "\"Song\"");
    EXPECT_EQ(page.last(".playbackState"), "\"playing\"");
}

TEST(NowPlayingScript, ChangesTheShellCannotDeriveAreReported)
{
    // The change is a script to run, and the check is an expression appended to the newest report
    // that must come out true.
    struct Case {
        const char* what;
        const char* change;
        bool reported;
        // Read from the last report.
        const char* check;
    };
    // Media stands near 6 seconds when a change runs. A 1.5 second stall leaves it there while the
    // derived position reaches about 7.5, so it is reported, whereas a jump of 0.5 is tolerated.
    // The new title is set on the existing metadata object, so assignments to the session alone
    // are not enough to notice it.
    const Case cases[] = {
        { "a seek", "media = 200; tick(500)", true, ".position.position >= 200" },
        { "a stall of more than a second", "tick(1500, 0)", true, ".position.position < 6.5" },
        { "a drift of half a second", "media += 0.5; tick(500)", false, "" },
        { "a new title", "navigator.mediaSession.metadata.title = 'Next'; tick(500)", true,
            ".metadata.title === 'Next'" },
        { "pausing", "navigator.mediaSession.playbackState = 'paused'; tick(500)", true,
            ".playbackState === 'paused'" },
        { "a new duration",
            "navigator.mediaSession.setPositionState({ duration: 120, position: media, playbackRate: 1 }); "
            "advance(500)",
            true, ".position.duration === 120" },
        { "another rate",
            "navigator.mediaSession.setPositionState({ duration: 300, position: media, playbackRate: 2 }); "
            "advance(500)",
            true, ".position.playbackRate === 2" },
        { "a new action", "navigator.mediaSession.setActionHandler('nexttrack', () => {}); advance(500)", true,
            ".actions.includes('nexttrack')" },
    };
    for (const auto& c : cases) {
        Page page;
        start_playing(page);
        // Steady playback first, so that the count taken next already includes the initial report
        // and any difference comes from the change.
        page.run("tick(5000)");
        int before = page.reports();
        page.run(c.change);
        // Exactly one report is expected even where the change is followed by several more
        // position updates.
        EXPECT_EQ(page.reports(), before + (c.reported ? 1 : 0)) << c.what;
        if (c.reported) {
            EXPECT_EQ(page.run("String(reports[reports.length - 1]" + std::string(c.check) + ")"), "true") << c.what;
        }
    }
}

TEST(NowPlayingScript, BurstsGoOutAsFewReportsWithTheLatestState)
{
    Page page;
    start_playing(page);
    int before = page.reports();
    // A hundred titles a second for five seconds.
    page.run(R"JS(
      for (let i = 0; i < 500; i += 1) {
        navigator.mediaSession.metadata = new MediaMetadata({ title: 'T' + i });
        advance(10);
      }
      advance(1000);
    )JS");
    int sent = page.reports() - before;
    // Five reports a second for five seconds, plus one for the state left at the end, against 500
    // changes made.
    EXPECT_LE(sent, 5 * 5 + 1);
    EXPECT_GE(sent, 2);
    // The last title must arrive although it was set in the middle of a burst; the extra second of
    // advance() lets a delayed report go out.
    EXPECT_EQ(page.last(".metadata.title"), "\"T499\"");
}

TEST(NowPlayingScript, TextsAreCutAndMadeWellFormed)
{
    Page page;
    page.run(R"JS(
      navigator.mediaSession.metadata = new MediaMetadata({
        title: 'x'.repeat(1024 * 1024), artist: 'Lone \uD800 surrogate', album: '\uD83C\uDFB5'.repeat(2000) });
      advance(1000);
    )JS");
    // The checks below index the first report, so they make sense only if it exists.
    ASSERT_EQ(page.reports(), 1);
    EXPECT_EQ(page.run("reports[0].metadata.title.length"), "1024");
    // The three bytes are U+FFFD in UTF-8, which takes the place of the unpaired surrogate.
    EXPECT_EQ(page.run("reports[0].metadata.artist"), "Lone \xEF\xBF\xBD surrogate");
    // 1,024 characters of two UTF-16 units each, never half of one.
    EXPECT_EQ(page.run("reports[0].metadata.album.length"), "2048");
    // The doubled backslashes hand the escapes on to JavaScript, which builds the surrogate pair
    // itself.
    EXPECT_EQ(page.run("reports[0].metadata.album.endsWith('\\uD83C\\uDFB5')"), "true");
}

}
}
