/*
 * Checks that icon files are split into their images and that the largest one can be written out
 * as a PNG. The tests build .ico files byte by byte with known colours, decode them and compare
 * single pixels, so a wrong offset or channel order shows up as a wrong colour. Damaged and
 * missing files must give no image and leave no output behind. The shipped icon is also compared
 * with gdk-pixbuf's own reading of it.
 */
#include "shell/icon_image.h"

#include <gtest/gtest.h>

#include "support/desktop_program.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

// Rows may be padded, so a pixel is found through the rowstride and not through width times
// channels. For a 32 px image this reads column 16 of row 16. Alpha is left out of the result.
std::uint32_t centre_colour(GdkPixbuf* image) {
    const guchar* pixels = gdk_pixbuf_read_pixels(image);
    int x = gdk_pixbuf_get_width(image) / 2, y = gdk_pixbuf_get_height(image) / 2;
    const guchar* p = pixels + y * gdk_pixbuf_get_rowstride(image) + x * gdk_pixbuf_get_n_channels(image);
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

std::string png_bytes(int size, std::uint32_t colour) {
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    // The fill colour is RGBA, so 0xcc2211 becomes 0xcc2211ff, fully opaque.
    gdk_pixbuf_fill(image, (colour << 8) | 0xff);
    gchar* bytes = nullptr;
    gsize length = 0;
    gdk_pixbuf_save_to_buffer(image, &bytes, &length, "png", nullptr, nullptr);
    // Copied by length because PNG data contains zero bytes. The buffer from gdk-pixbuf belongs to
    // the caller and is freed next.
    std::string out(bytes, length);
    g_free(bytes);
    g_object_unref(image);
    return out;
}

// Appends the lowest byte first, as .ico fields are stored: 38 in four bytes becomes 26 00 00 00
// in hex.
void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// An .ico as icon tools write it: small bitmap entries and a PNG-compressed 256 px one.
std::string ico_with_png_entry(std::uint32_t png_colour) {
    std::string bitmap_file = test::icon_file_bytes(32, 0x00, 0x00, 0xff);
    // Skips the single-entry file's header of 6 bytes and its directory entry of 16, which leaves
    // the bare bitmap.
    std::string bitmap = bitmap_file.substr(22), png = png_bytes(256, png_colour);
    std::string out;
    put_le(out, 0, 2);
    put_le(out, 1, 2);
    put_le(out, 2, 2);
    // Takes over the entry's first eight bytes, which describe the image. Its size and offset are
    // written anew, because a second directory entry moves the data back.
    out += bitmap_file.substr(6, 8);
    put_le(out, static_cast<std::uint32_t>(bitmap.size()), 4);
    put_le(out, 6 + 32, 4);
    // A width or height of 0 means 256 in this format, as one byte cannot hold it. The length is
    // given because the text contains zero bytes.
    out += std::string("\0\0\0\0\1\0\x20\0", 8);  // 256 × 256, 32 bits
    put_le(out, static_cast<std::uint32_t>(png.size()), 4);
    // The PNG follows the bitmap, so its offset is the 38 bytes of header and directory plus the
    // bitmap's size.
    put_le(out, static_cast<std::uint32_t>(6 + 32 + bitmap.size()), 4);
    return out + bitmap + png;
}

class IconImages : public test::SandboxTest {};

TEST_F(IconImages, ReadsEveryEntryOfAnIcoIncludingAPngCompressedOne) {
    test::write_file(root() / "logo.ico", ico_with_png_entry(0xcc2211));
    std::vector<Pixbuf> images = icon_images(root() / "logo.ico");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(gdk_pixbuf_get_width(images[0].get()), 32);
    EXPECT_EQ(centre_colour(images[0].get()), 0x0000ffu);
    EXPECT_EQ(gdk_pixbuf_get_width(images[1].get()), 256);
    EXPECT_EQ(centre_colour(images[1].get()), 0xcc2211u);

    // The PNG for the desktop is the largest image, scaled.
    ASSERT_TRUE(write_icon_png(root() / "logo.ico", root() / "out" / "icon.png", 128));
    Pixbuf written(gdk_pixbuf_new_from_file((root() / "out" / "icon.png").c_str(), nullptr));
    ASSERT_TRUE(written);
    EXPECT_EQ(gdk_pixbuf_get_width(written.get()), 128);
    EXPECT_EQ(centre_colour(written.get()), 0xcc2211u);
}

TEST_F(IconImages, NothingDecodableGivesNoImage) {
    test::write_file(root() / "garbage.ico", "not an icon");
    // 60 bytes hold the whole directory of 38 but only 22 bytes of the bitmap, so both entries
    // point to data beyond the end.
    test::write_file(root() / "cut.ico", ico_with_png_entry(0x112233).substr(0, 60));
    for (const char* name : {"garbage.ico", "cut.ico", "missing.ico"}) {
        EXPECT_TRUE(icon_images(root() / name).empty()) << name;
        EXPECT_FALSE(write_icon_png(root() / name, root() / "out.png")) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(root() / "out.png"));
}

std::uint32_t colour_at(GdkPixbuf* image, int x, int y) {
    const guchar* p =
        gdk_pixbuf_read_pixels(image) + y * gdk_pixbuf_get_rowstride(image) + x * gdk_pixbuf_get_n_channels(image);
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

TEST_F(IconImages, TheShippedIconDecodesToItsLargestImage) {
    std::filesystem::path shipped = std::filesystem::path(QUARN_SOURCE_DIR) / "resources" / "logo.ico";
    if (!std::filesystem::exists(shipped)) GTEST_SKIP() << "no shipped icon yet";
    std::vector<Pixbuf> images = icon_images(shipped);
    ASSERT_EQ(images.size(), 7u);
    // Relies on the images coming in the file's order, with the largest stored last.
    const Pixbuf& largest = images.back();
    EXPECT_EQ(gdk_pixbuf_get_width(largest.get()), 256);
    // The logo's own colours where it draws them: the grass top, the soil's two sides.
    EXPECT_EQ(colour_at(largest.get(), 128, 98), 0x6fcf3fu);
    EXPECT_EQ(colour_at(largest.get(), 100, 140), 0x8a5a2eu);
    EXPECT_EQ(colour_at(largest.get(), 150, 140), 0x65401fu);

    // Bitmap entries only, so gdk-pixbuf's own reader (whatever else reads the file whole) gets
    // the same 256 px image, not noise.
    Pixbuf whole(gdk_pixbuf_new_from_file(shipped.c_str(), nullptr));
    ASSERT_TRUE(whole);
    ASSERT_EQ(gdk_pixbuf_get_width(whole.get()), 256);
    // The same number of channels means that neither reading has lost or gained an alpha channel;
    // colour_at() compares only the colours.
    ASSERT_EQ(gdk_pixbuf_get_n_channels(whole.get()), gdk_pixbuf_get_n_channels(largest.get()));
    int differing = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) differing += colour_at(whole.get(), x, y) != colour_at(largest.get(), x, y);
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace quarn
