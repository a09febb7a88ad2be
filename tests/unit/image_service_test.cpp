/*
 * Drives the image and resource commands of a running application as a page would, by command name
 * and JSON arguments, and compares the whole reply with the expected one. The fixture starts the
 * application before each test; call() sends a command for the "main" window, and make() uses it
 * to create an image and return the id that later commands pass as "rid". Two tests also reach
 * into the application's resource table directly, to look at a stored image or to add an entry
 * that is not one.
 */
#include "service_call.h"
#include "shell/image_service.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using nlohmann::json;
using testing::rejected;
using testing::resolved;

class ImageServiceTest : public testing::AppTest {
protected:
    void SetUp() override
    {
        start_app(testing::plain_builder, testing::allowing_everything(testing::one_window_context()));
        // A fatal failure in SetUp keeps the test body from running, so no command goes to an
        // application that is not ready.
        ASSERT_TRUE(running->ready());
    }

    // The arguments travel as JSON text, so a number keeps its written form: 1.0 is sent as "1.0"
    // and not as 1, which the argument tests depend on.
    json call(const std::string& command, const json& args)
    {
        return testing::page_call(*running, *platform, "main", command, args.dump());
    }

    // Makes an image and returns its resource id.
    json make(const json& rgba, std::uint32_t width, std::uint32_t height)
    {
        auto reply = call("plugin:image|new", { { "rgba", rgba }, { "width", width }, { "height", height } });
        // Not an ASSERT, since those need a function that returns void. After a failed call the
        // missing "value" comes back as null, which is why callers check that the id is an
        // unsigned number.
        EXPECT_EQ(reply["ok"], true) << reply;
        return reply["value"];
    }
};

TEST_F(ImageServiceTest, AnImageKeepsItsPixelsAndSizeUntilItIsClosed)
{
    // 24 bytes fit both 3x2 and 2x3 (6 pixels of 4 bytes), so only the stored width and height can
    // tell the two images apart.
    const json pixels = { 255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    auto wide = make(pixels, 3, 2);
    auto tall = make(pixels, 2, 3);
    ASSERT_TRUE(wide.is_number_unsigned());
    ASSERT_TRUE(tall.is_number_unsigned());
    EXPECT_NE(wide, tall);

    EXPECT_EQ(call("plugin:image|size", { { "rid", wide } }), resolved({ { "width", 3 }, { "height", 2 } }));
    EXPECT_EQ(call("plugin:image|size", { { "rid", tall } }), resolved({ { "width", 2 }, { "height", 3 } }));
    EXPECT_EQ(call("plugin:image|rgba", { { "rid", wide } }), resolved(pixels));

    // Looks behind the commands to check that the pixels are held as raw bytes, one per channel.
    auto image = running->handle().resources().get<shell::ImageResource>(wide.get<shell::ResourceId>());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->image.width, 3u);
    // The length 12 is needed because the literal contains zero bytes; without it the string would
    // end at the first one. The second part is in octal, so \10 to \14 are the values 8 to 12.
    EXPECT_EQ(
        image->image.pixels, std::string("\xff\0\0\xff\0\xff\0\x80\0\0\xff\0", 12) + "\1\2\3\4\5\6\7\10\11\12\13\14");

    EXPECT_EQ(call("plugin:resources|close", { { "rid", wide } }), resolved(nullptr));
    const std::string gone = "image " + wide.dump() + " not found";
    EXPECT_EQ(call("plugin:image|size", { { "rid", wide } }), rejected(gone));
    EXPECT_EQ(call("plugin:image|rgba", { { "rid", wide } }), rejected(gone));
    // Closing one image must leave the other alone, although both were made from the same pixels.
    EXPECT_EQ(call("plugin:image|size", { { "rid", tall } }), resolved({ { "width", 2 }, { "height", 3 } }));

    // Closing twice, or closing what never existed, is harmless.
    EXPECT_EQ(call("plugin:resources|close", { { "rid", wide } }), resolved(nullptr));
    EXPECT_EQ(call("plugin:resources|close", { { "rid", 999999 } }), resolved(nullptr));
}

TEST_F(ImageServiceTest, PixelDataMustMatchTheSize)
{
    struct Case {
        std::size_t bytes;
        std::uint32_t width;
        std::uint32_t height;
        const char* error;
    };
    // The first three sizes need 16 bytes, so 12 (three per pixel), 17 and 15 are all wrong. A 0x0
    // image with 0 bytes would satisfy the rule of 4 bytes per pixel, so empty sizes need an error
    // of their own.
    const Case cases[] = {
        { 12, 2, 2, "the RGBA data of a 2x2 image must have 4 bytes for each of its 4 pixels, not 12 bytes" },
        { 17, 2, 2, "the RGBA data of a 2x2 image must have 4 bytes for each of its 4 pixels, not 17 bytes" },
        { 15, 1, 4, "the RGBA data of a 1x4 image must have 4 bytes for each of its 4 pixels, not 15 bytes" },
        { 0, 1, 1, "the RGBA data of a 1x1 image must have 4 bytes for each of its 1 pixels, not 0 bytes" },
        // The area of the largest image still fits in 64 bits; its byte count would not.
        { 4, 4294967295u, 4294967295u,
            "the RGBA data of a 4294967295x4294967295 image must have 4 bytes for each of its 18446744065119617025 "
            "pixels, not 4 bytes" },
        { 0, 0, 0, "an image needs a width and a height of at least 1 pixel, not 0x0" },
        { 0, 0, 5, "an image needs a width and a height of at least 1 pixel, not 0x5" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("plugin:image|new",
                      { { "rgba", json(std::vector<int>(c.bytes, 7)) }, { "width", c.width }, { "height", c.height } }),
            rejected(c.error))
            << c.width << "x" << c.height;
    }
    // The counterpart to the failures: the same filler bytes are accepted once there are 2 * 2 * 4
    // = 16 of them.
    EXPECT_EQ(make(std::vector<int>(16, 7), 2, 2).is_number_unsigned(), true);
}

TEST_F(ImageServiceTest, ArgumentErrorsNameTheKeyAndTheValue)
{
    // Valid data for a 1x1 image, so that in the cases using it only the width or height can be at
    // fault.
    const json one_pixel = { 1, 2, 3, 4 };
    struct Case {
        const char* command;
        json args;
        const char* error;
    };
    // An integer outside the range is an "invalid value", anything that is not an integer an
    // "invalid type". 256 and 4294967296 are the first numbers too large for u8 and u32. A rid of
    // 1.0 is refused although it is a whole number, because it was written as floating point. The
    // messages name the command by the part after the "|".
    const Case cases[] = {
        { "plugin:image|new", { { "width", 1 }, { "height", 1 } },
            "invalid args `rgba` for command `new`: command new missing required key rgba" },
        { "plugin:image|new", { { "rgba", "AQID" }, { "width", 1 }, { "height", 1 } },
            "invalid args `rgba` for command `new`: invalid type: string \"AQID\", expected a sequence" },
        { "plugin:image|new", { { "rgba", { 1, 2, 256, 4 } }, { "width", 1 }, { "height", 1 } },
            "invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8" },
        { "plugin:image|new", { { "rgba", { 1, -1, 3, 4 } }, { "width", 1 }, { "height", 1 } },
            "invalid args `rgba` for command `new`: invalid value: integer `-1`, expected u8" },
        { "plugin:image|new", { { "rgba", { 1, 2.5, 3, 4 } }, { "width", 1 }, { "height", 1 } },
            "invalid args `rgba` for command `new`: invalid type: floating point `2.5`, expected u8" },
        { "plugin:image|new", { { "rgba", { 1, nullptr, 3, 4 } }, { "width", 1 }, { "height", 1 } },
            "invalid args `rgba` for command `new`: invalid type: null, expected u8" },
        { "plugin:image|new", { { "rgba", one_pixel }, { "height", 1 } },
            "invalid args `width` for command `new`: command new missing required key width" },
        { "plugin:image|new", { { "rgba", one_pixel }, { "width", -1 }, { "height", 1 } },
            "invalid args `width` for command `new`: invalid value: integer `-1`, expected u32" },
        { "plugin:image|new", { { "rgba", one_pixel }, { "width", 1 }, { "height", 4294967296 } },
            "invalid args `height` for command `new`: invalid value: integer `4294967296`, expected u32" },
        { "plugin:image|new", { { "rgba", one_pixel }, { "width", "1" }, { "height", 1 } },
            "invalid args `width` for command `new`: invalid type: string \"1\", expected u32" },
        { "plugin:image|size", json::object(),
            "invalid args `rid` for command `size`: command size missing required key rid" },
        { "plugin:image|rgba", { { "rid", 1.0 } },
            "invalid args `rid` for command `rgba`: invalid type: floating point `1.0`, expected u32" },
        { "plugin:resources|close", { { "rid", -3 } },
            "invalid args `rid` for command `close`: invalid value: integer `-3`, expected u32" },
        { "plugin:resources|close", json::object(),
            "invalid args `rid` for command `close`: command close missing required key rid" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.command, c.args), rejected(c.error)) << c.command << " " << c.args;
}

TEST_F(ImageServiceTest, DecodingIsNotBuiltIn)
{
    const std::string unavailable(shell::image_decoding_unavailable);
    EXPECT_EQ(call("plugin:image|from_bytes", { { "bytes", { 137, 80, 78, 71 } } }), rejected(unavailable));
    EXPECT_EQ(call("plugin:image|from_path", { { "path", "/usr/share/icons/x.png" } }), rejected(unavailable));
    // Without its path this gets the same answer instead of a missing key error, so the refusal
    // does not depend on the arguments.
    EXPECT_EQ(call("plugin:image|from_path", json::object()), rejected(unavailable));
}

TEST_F(ImageServiceTest, AResourceOfAnotherKindIsNotAnImageButCanBeClosed)
{
    // A type local to this test, so the entry cannot be taken for an image.
    struct Other {
        int value = 0;
    };
    auto id = running->handle().resources().add(std::make_shared<Other>());
    // The id exists, but the lookup is by type as well, so the page gets the same message as for
    // an id that is gone.
    EXPECT_EQ(call("plugin:image|size", { { "rid", id } }), rejected("image " + std::to_string(id) + " not found"));
    EXPECT_EQ(call("plugin:resources|close", { { "rid", id } }), resolved(nullptr));
    // Closing needs only the id; the typed lookup coming back empty shows that the entry really
    // left the table.
    EXPECT_FALSE(running->handle().resources().get<Other>(id));
}

TEST_F(ImageServiceTest, UnknownOperationsAreNotFound)
{
    // The message names only the operation and not the plugin, for both plugins alike.
    EXPECT_EQ(call("plugin:image|decode", json::object()), rejected("Command decode not found"));
    EXPECT_EQ(call("plugin:resources|release", { { "rid", 1 } }), rejected("Command release not found"));
}

}
}
