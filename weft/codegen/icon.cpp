// Decodes the first image of a Windows icon file (stored as PNG) to straight RGBA.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include "codegen.hpp"

namespace weft::codegen {

namespace {

// Cursor for libpng's custom read callback: data and size describe the PNG bytes, and pos counts
// the bytes handed out so far.
struct MemoryReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // The test compares against the bytes left; pos never exceeds size, so the subtraction cannot
  // wrap. png_error does not return; it jumps to the setjmp in decode_png.
  if (length > r->size - r->pos) png_error(png, "PNG data ends early");
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
}

Expected<RgbaImage> decode_png(const std::uint8_t* data, std::size_t size) {
  // The eight-byte PNG signature is checked before libpng is set up, so an icon entry in another
  // format gets a plain "not a PNG image".
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return tl::unexpected(std::string("not a PNG image"));
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return tl::unexpected(std::string("out of memory"));
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return tl::unexpected(std::string("out of memory"));
  }
  // Everything written after setjmp lives on the heap, so a longjmp leaves no local in doubt.
  struct State {
    RgbaImage image;
    std::vector<png_bytep> rows;
    MemoryReader reader;
  };
  auto state = std::make_unique<State>(State{{}, {}, MemoryReader{data, size}});
  RgbaImage& image = state->image;
  std::vector<png_bytep>& rows = state->rows;
  // setjmp returns nonzero when libpng reports an error, including the short-read and row-size
  // errors raised here. Both libpng structures are then destroyed and the image is reported as
  // damaged.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return tl::unexpected(std::string("the PNG image is damaged"));
  }
  png_set_read_fn(png, &state->reader, read_from_memory);
  png_read_info(png, info);
  // Whatever the stored format, deliver 8-bit RGBA; no gamma correction, the pixels stay as drawn.
  png_byte color = png_get_color_type(png, info);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // An opaque alpha byte of 0xff is added only when the image has neither an alpha channel nor
  // tRNS, since tRNS was already turned into alpha above.
  if (!(color & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  // Interlaced images are read in all their passes, so png_read_image fills complete rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  image.width = png_get_image_width(png, info);
  image.height = png_get_image_height(png, info);
  // After the transforms each row must hold exactly four bytes per pixel: a 32-pixel-wide image
  // must give 128.
  if (png_get_rowbytes(png, info) != std::size_t{image.width} * 4) png_error(png, "unexpected row size");
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  // Row pointers point into the one pixel buffer, top to bottom, so png_read_image writes the RGBA
  // pixels in place.
  for (std::uint32_t y = 0; y < image.height; ++y) rows.push_back(image.rgba.data() + std::size_t{y} * image.width * 4);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return std::move(image);
}

// Reads four bytes as a little-endian unsigned 32-bit value.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

Expected<RgbaImage> decode_first_ico_image(const std::filesystem::path& ico) {
  auto bytes = read_file(ico);
  if (!bytes) return tl::unexpected(bytes.error());
  const auto& d = *bytes;
  auto fail = [&](const std::string& why) { return tl::unexpected(ico.string() + ": " + why); };
  // ICONDIR: reserved 0, type 1 (icon), count; then 16-byte entries.
  if (d.size() < 22 || d[0] != 0 || d[1] != 0 || d[2] != 1 || d[3] != 0) return fail("not a Windows icon file");
  // The image count is a little-endian 16-bit value; only zero is rejected, and any other count
  // still reads only the first entry.
  unsigned count = d[4] | d[5] << 8;
  if (count == 0) return fail("the icon holds no image");
  // The first entry starts at byte 6; its image size sits 8 bytes in and its file offset 12 bytes
  // in.
  std::uint32_t size = le32(&d[6 + 8]);
  std::uint32_t offset = le32(&d[6 + 12]);
  // The offset is checked first, so d.size() - offset cannot wrap. The second test then rejects an
  // image that runs past the end of the file.
  if (offset > d.size() || size > d.size() - offset) return fail("the first image lies outside the file");
  auto image = decode_png(d.data() + offset, size);
  if (!image) return fail("first image: " + image.error() + " (only PNG images are supported)");
  // A width or height byte of 0 means 256, so a 256×256 PNG whose entry holds 0 and 0 passes the
  // size check.
  unsigned w = d[6] ? d[6] : 256;
  unsigned h = d[7] ? d[7] : 256;
  if (image->width != w || image->height != h) return fail("the first image's size differs from its directory entry");
  return image;
}

}  // namespace weft::codegen
