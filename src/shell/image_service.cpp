/*
 * Answers a page's calls about images held in the application's resource table. Making one checks
 * the raw pixel bytes against the given width and height, stores the result as a shared resource
 * and answers with its id; later calls use that id to read the size or the bytes back. A call ends
 * in a resolve or a reject, and handle_call's result tells only whether the operation's name was
 * known.
 */
#include "shell/image_service.h"

#include "shell/arguments.h"
#include "shell/geometry_json.h"
#include "shell/resources_service.h"

namespace tessaly::shell {

namespace {

// Reads the pixel bytes; rejects the call when one is not a byte.
std::optional<std::string> pixel_argument(Arguments& arguments)
{
    auto rgba = arguments.required<nlohmann::json>("rgba");
    if (!rgba)
        return std::nullopt;
    if (!rgba->is_array()) {
        arguments.fail("rgba", invalid_type(*rgba, "a sequence"));
        return std::nullopt;
    }
    std::string pixels;
    pixels.reserve(rgba->size());
    for (const auto& byte : *rgba) {
        // A negative number is an integer but not an unsigned one, so -1 and 256 are both reported
        // as invalid values, while 1.5 or a string is reported as the wrong type.
        if (byte.is_number_unsigned() && byte.get<std::uint64_t>() <= 255) {
            pixels.push_back(static_cast<char>(byte.get<std::uint64_t>()));
        } else {
            arguments.fail("rgba",
                byte.is_number_integer() ? "invalid value: " + describe_json_value(byte) + ", expected u8"
                                         : invalid_type(byte, "u8"));
            return std::nullopt;
        }
    }
    return pixels;
}

void make_image(AppHandle app, Invoke& invoke, Arguments& arguments)
{
    auto pixels = pixel_argument(arguments);
    auto width = u32_argument(arguments, "width");
    auto height = u32_argument(arguments, "height");
    // One check covers all three reads; the optionals are dereferenced only below it.
    if (arguments.failed())
        return;
    if (*width == 0 || *height == 0) {
        invoke.reject("an image needs a width and a height of at least 1 pixel, not " + std::to_string(*width) + "x"
            + std::to_string(*height));
        return;
    }
    // The area fits in 64 bits; four bytes for each pixel may not, so the
    // length is divided instead of the area multiplied.
    auto area = static_cast<std::uint64_t>(*width) * *height;
    // The remainder is tested first because the division would hide stray bytes: for a 2x1 image 9
    // bytes give 9 / 4 = 2, the right area, but 9 % 4 = 1.
    if (pixels->size() % 4 != 0 || pixels->size() / 4 != area) {
        invoke.reject("the RGBA data of a " + std::to_string(*width) + "x" + std::to_string(*height)
            + " image must have 4 bytes for each of its " + std::to_string(area) + " pixels, not "
            + std::to_string(pixels->size()) + " bytes");
        return;
    }
    auto image = std::make_shared<ImageResource>(ImageResource { RgbaImage { *width, *height, std::move(*pixels) } });
    invoke.resolve(app.resources().add(std::move(image)));
}

}

bool ImageService::handle_call(AppHandle app, std::string_view operation, Invoke& invoke)
{
    Arguments arguments(invoke, operation);
    if (operation == "new") {
        make_image(app, invoke, arguments);
    } else if (operation == "from_bytes" || operation == "from_path") {
        invoke.reject(std::string(image_decoding_unavailable));
    } else if (operation == "rgba" || operation == "size") {
        auto id = u32_argument(arguments, "rid");
        // A bad argument still counts as handled, since the operation itself is known.
        if (!id)
            return true;
        auto image = app.resources().get<ImageResource>(*id);
        if (!image) {
            invoke.reject("image " + std::to_string(*id) + " not found");
            return true;
        }
        if (operation == "size") {
            invoke.resolve(json_of(PhysicalSize { image->image.width, image->image.height }));
        } else {
            auto bytes = nlohmann::json::array();
            // Read as unsigned, because a plain char may be signed and the byte 255 would then be
            // listed as -1.
            for (unsigned char byte : image->image.pixels)
                bytes.push_back(byte);
            invoke.resolve(bytes);
        }
    } else {
        return false;
    }
    return true;
}

}
