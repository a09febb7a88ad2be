/*
 * Holds the table of audio formats with the GStreamer elements they need, and turns gaps in an
 * installation into lines of advice. A format plays when all its needs are met, and a need is met
 * by any one of its alternatives. The warnings come from a walk over the table that asks the
 * caller's function about elements and groups the unmet needs by package, so formats that lack the
 * same package share a line.
 */
#include "shell/media_formats.h"

#include <algorithm>

namespace tessaly::shell {

namespace media_formats_detail {

// These four shorthands pair an element with its package, so that each package name is spelled in
// one place.
constexpr MediaElement base(std::string_view name)
{
    return { name, "gstreamer1.0-plugins-base" };
}
constexpr MediaElement good(std::string_view name)
{
    return { name, "gstreamer1.0-plugins-good" };
}
constexpr MediaElement bad(std::string_view name)
{
    return { name, "gstreamer1.0-plugins-bad" };
}
constexpr MediaElement libav(std::string_view name)
{
    return { name, "gstreamer1.0-libav" };
}

MediaNeed one(MediaElement element)
{
    return { { element } };
}

// What one package would have to supply. The strings are views of the table's literals, which last
// as long as the program.
struct Missing {
    std::string_view package;
    std::vector<std::string_view> formats;
    std::vector<std::string_view> elements;
};

// Keeps the order of first appearance. A missing opusdec, for example, is wanted by three formats
// but named once.
void add_once(std::vector<std::string_view>& list, std::string_view item)
{
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

std::string joined(const std::vector<std::string_view>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += items[i];
    }
    return text;
}

}

const std::vector<MediaFormat>& media_formats()
{
    using namespace media_formats_detail;
    // Media Source Extensions hand the engine parsed frames, so WebKit offers
    // a type there only when a parser for its codec is present as well.
    static const std::vector<MediaFormat> formats {
        { "MP3", { one(good("mpegaudioparse")), { { good("mpg123audiodec"), libav("avdec_mp3") } } } },
        { "AAC in MP4", { one(good("qtdemux")), one(good("aacparse")), one(libav("avdec_aac")) } },
        { "Opus in WebM", { one(good("matroskademux")), one(base("opusdec")) } },
        { "Opus in Ogg", { one(base("oggdemux")), one(base("opusdec")) } },
        { "Vorbis in Ogg", { one(base("oggdemux")), one(base("vorbisdec")) } },
        { "FLAC", { one(good("flacparse")), one(good("flacdec")) } },
        { "WAV", { one(good("wavparse")) } },
        { "AAC in fragmented MP4 (Media Source)",
            { one(good("qtdemux")), one(good("aacparse")), one(libav("avdec_aac")) } },
        { "Opus in WebM (Media Source)", { one(good("matroskademux")), one(bad("opusparse")), one(base("opusdec")) } },
        { "sound output",
            { { { { "pulsesink", "gstreamer1.0-pulseaudio" }, { "pipewiresink", "gstreamer1.0-pipewire" } } } } },
    };
    return formats;
}

std::vector<std::string> media_element_names()
{
    std::vector<std::string> names;
    for (const auto& format : media_formats()) {
        for (const auto& need : format.needs) {
            for (const auto& element : need.any_of) {
                if (std::find(names.begin(), names.end(), element.name) == names.end())
                    names.emplace_back(element.name);
            }
        }
    }
    return names;
}

std::vector<std::string> missing_media_warnings(const std::function<bool(std::string_view element)>& available)
{
    using namespace media_formats_detail;
    std::vector<Missing> missing;
    for (const auto& format : media_formats()) {
        for (const auto& need : format.needs) {
            // The search stops at the first element found: with avdec_mp3 present, a missing
            // mpg123audiodec gives no warning for MP3.
            bool met = std::any_of(
                need.any_of.begin(), need.any_of.end(), [&](const auto& element) { return available(element.name); });
            if (met || need.any_of.empty())
                continue;
            // Only the first alternative is advised, so one unmet need never asks for two
            // packages.
            const MediaElement& wanted = need.any_of.front();
            auto entry = std::find_if(
                missing.begin(), missing.end(), [&](const auto& item) { return item.package == wanted.package; });
            // The insertion may move the vector's storage, so the iterator is taken from its
            // result. If flacdec and wavparse are missing, both land in the entry of
            // gstreamer1.0-plugins-good, which then reads "FLAC, WAV" and "flacdec, wavparse".
            if (entry == missing.end())
                entry = missing.insert(missing.end(), Missing { wanted.package, {}, {} });
            add_once(entry->formats, format.name);
            add_once(entry->elements, wanted.name);
        }
    }
    std::vector<std::string> lines;
    for (const auto& entry : missing) {
        lines.push_back("Tessaly: no support for " + joined(entry.formats) + ": GStreamer lacks "
            + joined(entry.elements) + "; install the Debian package " + std::string(entry.package));
    }
    return lines;
}

}
