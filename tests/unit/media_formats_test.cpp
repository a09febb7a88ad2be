/*
 * Checks how missing GStreamer elements turn into warnings, one line per Debian package to
 * install. Most tests pass missing_media_warnings a function that says whether an element exists,
 * so they need no real GStreamer. The last one starts an application on a platform that lacks some
 * elements and reads what it writes to stderr.
 */
#include "offline_program.h"
#include "shell/media_formats.h"

#include <gtest/gtest.h>

#include <set>

namespace tessaly {
namespace {

// Most of these tests need no application; the one that does starts it itself.
using MediaFormats = testing::AppTest;

// The elements listed are missing and all others count as present. The name is copied into a
// string because this set cannot be searched by string_view.
std::vector<std::string> warnings_without(const std::set<std::string>& missing)
{
    return shell::missing_media_warnings([&](std::string_view name) { return !missing.contains(std::string(name)); });
}

TEST_F(MediaFormats, OneLinePerPackageNamingTheFormatsAndTheElements)
{
    struct Case {
        const char* name;
        std::set<std::string> missing;
        std::vector<std::string> expected;
    };
    // An element is named only if its absence costs a format. Without libav avdec_mp3 is gone too,
    // but mpg123audiodec still decodes MP3, so neither is mentioned. In the last case the roles
    // are reversed: avdec_mp3 is left, and MP3 is lost only through mpegaudioparse.
    const Case cases[] = {
        { "everything there", {}, {} },
        { "no libav", { "avdec_aac", "avdec_mp3" },
            { "Tessaly: no support for AAC in MP4, AAC in fragmented MP4 (Media Source): GStreamer lacks avdec_aac; "
              "install the Debian package gstreamer1.0-libav" } },
        { "no bad plugins", { "opusparse" },
            { "Tessaly: no support for Opus in WebM (Media Source): GStreamer lacks opusparse; install the Debian "
              "package gstreamer1.0-plugins-bad" } },
        // Either MP3 decoder does; with neither, the plugin set's own is named.
        { "one MP3 decoder left", { "mpg123audiodec" }, {} },
        { "no MP3 decoder", { "mpg123audiodec", "avdec_mp3" },
            { "Tessaly: no support for MP3: GStreamer lacks mpg123audiodec; install the Debian package "
              "gstreamer1.0-plugins-good" } },
        { "PipeWire's output instead", { "pulsesink" }, {} },
        { "no sound output", { "pulsesink", "pipewiresink" },
            { "Tessaly: no support for sound output: GStreamer lacks pulsesink; install the Debian package "
              "gstreamer1.0-pulseaudio" } },
        { "no good plugins",
            { "qtdemux", "aacparse", "matroskademux", "flacparse", "flacdec", "wavparse", "mpegaudioparse",
                "mpg123audiodec" },
            { "Tessaly: no support for MP3, AAC in MP4, Opus in WebM, FLAC, WAV, AAC in fragmented MP4 (Media Source), "
              "Opus in WebM (Media Source): GStreamer lacks mpegaudioparse, qtdemux, aacparse, matroskademux, "
              "flacparse, flacdec, wavparse; install the Debian package gstreamer1.0-plugins-good" } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(warnings_without(test.missing), test.expected);
    }
}

TEST_F(MediaFormats, WithoutAnyPluginEverySetIsNamedOnce)
{
    auto lines = shell::missing_media_warnings([](std::string_view) { return false; });
    std::vector<std::string> packages;
    // A line ends with the package name, so the text after the last space is the package.
    for (const auto& line : lines)
        packages.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(packages,
        (std::vector<std::string> { "gstreamer1.0-plugins-good", "gstreamer1.0-libav", "gstreamer1.0-plugins-base",
            "gstreamer1.0-plugins-bad", "gstreamer1.0-pulseaudio" }));
}

TEST_F(MediaFormats, EveryElementIsAskedForOnce)
{
    auto names = shell::media_element_names();
    std::set<std::string> unique(names.begin(), names.end());
    // The set drops duplicates, so equal sizes mean that no name is listed twice.
    EXPECT_EQ(unique.size(), names.size());
    // Alternatives have to be asked for as well, here both sound outputs and both MP3 decoders.
    for (const char* name : { "avdec_aac", "opusparse", "pulsesink", "pipewiresink", "mpg123audiodec", "avdec_mp3" })
        EXPECT_TRUE(unique.contains(name)) << name;
}

TEST_F(MediaFormats, StartUpAsksTheEngineOnceAndStartsWhateverIsMissing)
{
    // Set before the start, so that the check made during start-up already finds them missing.
    fresh_platform().lack_media_elements({ "avdec_aac", "avdec_mp3", "opusparse" });
    auto context = testing::program_context();
    ::testing::internal::CaptureStderr();
    start_app(testing::plain_builder, context);
    // Results are kept and checked only after the capture has ended; a fatal assertion in between
    // would leave the test with stderr still captured.
    bool ready = running->ready();
    // A program stopped before the check began skips it; this one waits for it.
    bool checked = ready && running->handle().tasks().wait_until_idle(std::chrono::seconds(10));
    bool stopped = running->stop().ok();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ready);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(stopped);
    // One query has to cover all elements, however many are missing.
    EXPECT_EQ(platform->media_queries(), 1);
    EXPECT_NE(err.find("Tessaly: no support for AAC in MP4, AAC in fragmented MP4 (Media Source): GStreamer lacks "
                       "avdec_aac; install the Debian package gstreamer1.0-libav\n"),
        std::string::npos)
        << err;
    EXPECT_NE(
        err.find("GStreamer lacks opusparse; install the Debian package gstreamer1.0-plugins-bad\n"), std::string::npos)
        << err;
}

}
}
