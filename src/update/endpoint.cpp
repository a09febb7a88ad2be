/*
 * Turns an endpoint template and a set of values into the URL to request, and builds the keys that
 * name a platform in a manifest. A placeholder is replaced wherever it occurs, and a template
 * without placeholders passes through unchanged.
 */
#include "update/endpoint.h"

namespace tessaly::update {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    // The search resumes after the inserted text, so a value that contains `from` is not expanded
    // again without end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}

std::string encode_version(std::string_view version)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // Unsigned, so that bytes from 0x80 up compare as such and the shift below gives an index
    // within hex. "+" is 0x2B, so 1.2.0+5 becomes 1.2.0%2B5.
    for (unsigned char c : version) {
        if (c < 0x20 || c == 0x7f || c == '+' || c >= 0x80) {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0xf];
        } else {
            encoded += static_cast<char>(c);
        }
    }
    return encoded;
}

std::string render_endpoint(std::string_view url_template, const EndpointValues& values)
{
    std::string url(url_template);
    replace_all(url, "%7B%7Bcurrent_version%7D%7D", encode_version(values.current_version));
    replace_all(url, "%7B%7Btarget%7D%7D", values.target);
    replace_all(url, "%7B%7Barch%7D%7D", values.arch);
    replace_all(url, "%7B%7Bbundle_type%7D%7D", values.bundle_type);
    replace_all(url, "{{current_version}}", values.current_version);
    replace_all(url, "{{target}}", values.target);
    replace_all(url, "{{arch}}", values.arch);
    replace_all(url, "{{bundle_type}}", values.bundle_type);
    return url;
}

std::vector<std::string> platform_keys(const EndpointValues& values)
{
    return { values.target + "-" + values.arch + "-" + values.bundle_type, values.target + "-" + values.arch };
}

}
