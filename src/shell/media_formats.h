#pragma once

// The audio a music service streams, and what the web view's media engine
// (GStreamer) needs to play each: the elements by name and the Debian package
// that brings them. The toolkit only answers which elements it has; what is
// missing and what to tell the user is decided here.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::shell {

struct MediaElement {
    std::string_view name;
    std::string_view package;
};

// One thing a format cannot do without, met by any one of its elements. The
// first is the one to install when none is there.
struct MediaNeed {
    std::vector<MediaElement> any_of;
};

struct MediaFormat {
    std::string_view name;
    std::vector<MediaNeed> needs;
};

// Every format the page can rely on, as a file and through Media Source
// Extensions, and the sound output they all play through.
const std::vector<MediaFormat>& media_formats();

// Every element named in the table, each once, in the table's order.
std::vector<std::string> media_element_names();

// One line per package to install, naming the formats that cannot play and
// the elements that are missing; nothing when everything is there.
std::vector<std::string> missing_media_warnings(const std::function<bool(std::string_view element)>& available);

}
