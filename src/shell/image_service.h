#pragma once

// The "image" service: pages make images from raw RGBA pixels and hand them
// to other services (menu and tray icons) by resource id. Decoding image
// files is not built in: from_bytes and from_path always fail.

#include "shell/service.h"
#include "shell/window_settings.h"

#include <string_view>

namespace tessaly::shell {

// An image as the resource table holds it.
struct ImageResource {
    RgbaImage image;
};

class ImageService final : public Service {
public:
    std::string_view name() const override { return "image"; }
    bool handle_call(AppHandle, std::string_view operation, Invoke&) override;
};

// The text from_bytes and from_path fail with.
inline constexpr std::string_view image_decoding_unavailable
    = "image decoding is not available in this build: make the image from RGBA pixels with `new`";

}
