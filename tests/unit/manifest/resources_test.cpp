// The program file's Windows resources as windres compiled them: the .res file is read back with a
// small reader of its own and every value of the version block, the icon group and the side-by-side
// manifest is checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "test_files.hpp"
#include "weft/context.hpp"

namespace {

using quillmar::test::decode_png;
using quillmar::test::read_bytes;
using quillmar::test::source_path;

using Bytes = std::vector<std::uint8_t>;

// Windows resource type ordinals, and the language ID for English (US).
constexpr std::uint16_t RT_ICON = 3, RT_GROUP_ICON = 14, RT_VERSION = 16, RT_MANIFEST = 24;
constexpr std::uint16_t EN_US = 1033;

// Little-endian reads with bounds checks; a damaged file throws.
struct Cursor {
  // The cursor only borrows the bytes, so the vector must outlive it.
  const Bytes& bytes;
  std::size_t pos = 0;
  void need(std::size_t n) const {
    // Checks n against size first, then pos against size - n, so the sum pos + n can never
    // overflow.
    if (n > bytes.size() || pos > bytes.size() - n) throw std::runtime_error("read past the end at " + std::to_string(pos));
  }
  std::uint8_t u8() { need(1); return bytes[pos++]; }
  std::uint16_t u16() { need(2); std::uint16_t v = bytes[pos] | bytes[pos + 1] << 8; pos += 2; return v; }
  // The low half is read first, as little-endian order requires. The two u16 calls sit in separate
  // expressions, which fixes their order.
  std::uint32_t u32() { std::uint32_t lo = u16(); return lo | std::uint32_t{u16()} << 16; }
  // Rounds pos up to a multiple of four counted from base. With base 10 and pos 13, (3 + 3) / 4 *
  // 4 = 4, so pos becomes 14.
  void align4(std::size_t base = 0) { pos = base + (pos - base + 3) / 4 * 4; }
  // A NUL-terminated UTF-16 text, ASCII only in these resources.
  std::string text16() {
    std::string out;
    // Reading stops at the NUL unit, which is consumed along with the text.
    for (std::uint16_t c; (c = u16()) != 0;) {
      if (c > 0x7f) throw std::runtime_error("unexpected non-ASCII character");
      out += char(c);
    }
    return out;
  }
};

// A resource's type or name: an ordinal, or a text.
struct Id {
  std::optional<std::uint16_t> ordinal;
  std::string text;
  friend bool operator==(const Id&, const Id&) = default;
};

// Peeks on a copy, so that a text id is still read from its first unit. A leading 0xFFFF marks an
// ordinal, which follows as the next u16.
Id read_id(Cursor& c) {
  Cursor peek = c;
  if (peek.u16() == 0xffff) {
    c.u16();
    return {c.u16(), {}};
  }
  return {std::nullopt, c.text16()};
}

struct Resource {
  Id type, name;
  std::uint16_t language = 0;
  Bytes data;
};

// The RES format: each resource is a header (data size, header size, type, name, then fixed fields)
// followed by its data, both padded to four bytes.
std::vector<Resource> read_res(const Bytes& bytes) {
  // Reads resources back to back until the cursor reaches the end of the file.
  std::vector<Resource> out;
  Cursor c{bytes};
  while (c.pos < bytes.size()) {
    const std::size_t start = c.pos;
    const std::uint32_t data_size = c.u32();
    const std::uint32_t header_size = c.u32();
    Resource r;
    r.type = read_id(c);
    r.name = read_id(c);
    // Type and name vary in length, so the fixed fields start at the next four-byte boundary
    // counted from the header's start.
    c.align4(start);
    c.u32();  // data version
    c.u16();  // memory flags
    r.language = c.u16();
    c.u32();  // version
    c.u32();  // characteristics
    // The fixed fields must end exactly at header_size, which also checks that the ids parsed
    // correctly.
    if (c.pos != start + header_size) throw std::runtime_error("header size mismatch at " + std::to_string(start));
    c.need(data_size);
    r.data.assign(bytes.begin() + c.pos, bytes.begin() + c.pos + data_size);
    c.pos += data_size;
    // The data is padded to four bytes counted from the resource's start, so the next header
    // begins aligned.
    c.align4(start);
    out.push_back(std::move(r));
  }
  return out;
}

// One node of a version block: key, value bytes (texts without their terminating NUL), children.
struct VersionNode {
  std::string key;
  bool text = false;
  Bytes value;
  std::vector<VersionNode> children;
};

// Each node holds its length, value length, a type (1 for text), its key, padding, the value,
// padding, and then its children, up to length bytes from the node's start.
VersionNode read_version_node(const Bytes& bytes, std::size_t at) {
  Cursor c{bytes, at};
  const std::uint16_t length = c.u16();
  const std::uint16_t value_length = c.u16();
  VersionNode node;
  node.text = c.u16() == 1;
  node.key = c.text16();
  // Without a base, alignment is counted from the start of the resource data.
  c.align4();
  const std::size_t end = at + length;
  if (end > bytes.size()) throw std::runtime_error("version node runs past the end: " + node.key);
  // A text value's length counts UTF-16 units, its terminator included.
  std::size_t value_bytes = node.text ? std::size_t{value_length} * 2 : value_length;
  c.need(value_bytes);
  node.value.assign(bytes.begin() + c.pos, bytes.begin() + c.pos + value_bytes);
  if (node.text) {
    Bytes ascii;
    // Keeps the low byte of each unit that is not zero, which drops the terminator: the units of
    // "1.1.3\0" become 1.1.3.
    for (std::size_t i = 0; i + 1 < node.value.size(); i += 2)
      if (node.value[i] || node.value[i + 1]) ascii.push_back(node.value[i]);
    node.value = ascii;
  }
  c.pos += value_bytes;
  c.align4();
  // Each child's length is peeked on a copy so the child parses from its own start. A zero length
  // would never advance the cursor, so it throws.
  while (c.pos < end) {
    Cursor size = c;
    const std::uint16_t child_length = size.u16();
    if (child_length == 0) throw std::runtime_error("empty version node under " + node.key);
    node.children.push_back(read_version_node(bytes, c.pos));
    c.pos += child_length;
    c.align4();
  }
  return node;
}

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class WindowsResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Reads and parses the compiled resource file once for the suite; a damaged file throws from
    // here.
    resources_ = new std::vector<Resource>(read_res(read_bytes(QUILLMAR_WINDOWS_RES)));
  }
  static void TearDownTestSuite() {
    delete resources_;
    resources_ = nullptr;
  }
  static const std::vector<Resource>& all() { return *resources_; }
  // Returns the first resource whose type and name are both the given ordinals, or null when there
  // is none.
  static const Resource* find(std::uint16_t type, std::uint16_t name) {
    for (const auto& r : all())
      if (r.type == Id{type, {}} && r.name == Id{name, {}}) return &r;
    return nullptr;
  }

 private:
  static inline std::vector<Resource>* resources_ = nullptr;
};

TEST_F(WindowsResources, HoldsTheVersionBlockTheIconsTheGroupAndTheManifestInEnglishUS) {
  // The file opens with the empty resource that marks a 32-bit .res file.
  ASSERT_FALSE(all().empty());
  EXPECT_EQ(all()[0].type, (Id{0, {}}));
  EXPECT_EQ(all()[0].name, (Id{0, {}}));
  EXPECT_TRUE(all()[0].data.empty());

  // Every other resource must be named by ordinals and tagged English (US). Sorting the pairs
  // makes the check independent of the order in the file.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> seen;
  for (std::size_t i = 1; i < all().size(); ++i) {
    const auto& r = all()[i];
    ASSERT_TRUE(r.type.ordinal && r.name.ordinal) << "resource " << i << " is named by a text";
    EXPECT_EQ(r.language, EN_US) << "resource " << *r.type.ordinal << "/" << *r.name.ordinal;
    seen.emplace_back(*r.type.ordinal, *r.name.ordinal);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{
                      {RT_ICON, 1}, {RT_ICON, 2}, {RT_ICON, 3}, {RT_ICON, 4}, {RT_ICON, 5}, {RT_ICON, 6},
                      {RT_GROUP_ICON, 32512}, {RT_VERSION, 1}, {RT_MANIFEST, 1}}));
}

TEST_F(WindowsResources, VersionBlock) {
  const Resource* r = find(RT_VERSION, 1);
  ASSERT_TRUE(r);
  const VersionNode root = read_version_node(r->data, 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  // The fixed part is thirteen 32-bit fields, 13 * 4 = 52 bytes.
  ASSERT_EQ(root.value.size(), 52u);  // VS_FIXEDFILEINFO
  Cursor f{root.value};
  EXPECT_EQ(f.u32(), 0xFEEF04BDu);              // signature
  EXPECT_EQ(f.u32(), 0x00010000u);              // structure version
  // Each field packs two 16-bit parts, high word first, so 1.1 is 0x00010001.
  EXPECT_EQ(f.u32(), (1u << 16) | 1u);          // file version 1.1 ...
  EXPECT_EQ(f.u32(), (3u << 16) | 0u);          // ... .3.0
  EXPECT_EQ(f.u32(), (1u << 16) | 1u);          // product version 1.1 ...
  EXPECT_EQ(f.u32(), (3u << 16) | 0u);          // ... .3.0
  EXPECT_EQ(f.u32(), 0x3Fu);                    // flags mask
  EXPECT_EQ(f.u32(), 0u);                       // no flags
  EXPECT_EQ(f.u32(), 0x00040004u);              // VOS_NT_WINDOWS32
  EXPECT_EQ(f.u32(), 1u);                       // VFT_APP
  EXPECT_EQ(f.u32(), 0u);                       // subtype
  EXPECT_EQ(f.u32(), 0u);                       // date
  EXPECT_EQ(f.u32(), 0u);

  // The two children are the string table and the translation list, in that order.
  ASSERT_EQ(root.children.size(), 2u);
  const VersionNode& strings = root.children[0];
  EXPECT_EQ(strings.key, "StringFileInfo");
  ASSERT_EQ(strings.children.size(), 1u);
  const VersionNode& table = strings.children[0];
  // Language 0x0000, code page 0x04B0 (1200, UTF-16).
  EXPECT_EQ(table.key, "000004B0");
  std::map<std::string, std::string> values;
  for (const auto& v : table.children) {
    EXPECT_TRUE(v.text) << v.key;
    EXPECT_TRUE(v.children.empty()) << v.key;
    values[v.key] = as_text(v.value);
  }
  EXPECT_EQ(table.children.size(), 5u);
  // No publisher is set, so CompanyName is the identifier's second part, as the resource-script
  // test derives it.
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"CompanyName", "quillmar"},
                                                        {"FileDescription", "Quillmar"},
                                                        {"FileVersion", "1.1.3"},
                                                        {"ProductName", "Quillmar"},
                                                        {"ProductVersion", "1.1.3"}}));

  const VersionNode& var = root.children[1];
  EXPECT_EQ(var.key, "VarFileInfo");
  ASSERT_EQ(var.children.size(), 1u);
  EXPECT_EQ(var.children[0].key, "Translation");
  // Translation holds language 0x0000 and then code page 0x04B0, little-endian, which matches the
  // table key 000004B0.
  EXPECT_EQ(var.children[0].value, (Bytes{0x00, 0x00, 0xB0, 0x04}));
}

TEST_F(WindowsResources, IconGroup32512HoldsTheSixPngImagesInOrder) {
  const Resource* group = find(RT_GROUP_ICON, 32512);
  ASSERT_TRUE(group);
  Cursor g{group->data};
  EXPECT_EQ(g.u16(), 0u);  // reserved
  EXPECT_EQ(g.u16(), 1u);  // icons, not cursors
  const std::uint16_t count = g.u16();
  ASSERT_EQ(count, 6u);
  // The images as the Windows icon file of the bundle holds them.
  const Bytes ico = read_bytes(source_path("manifest/icons/icon.ico"));
  Cursor file{ico, 6};
  // The image sides in group order; the first entry is the 32-pixel image.
  const unsigned sides[] = {32, 16, 24, 48, 64, 256};
  for (unsigned i = 0; i < count; ++i) {
    SCOPED_TRACE("image " + std::to_string(i) + " of " + std::to_string(sides[i]) + " pixels");
    const unsigned width = g.u8(), height = g.u8();
    // A width or height byte of 0 stands for 256, since one byte cannot hold 256.
    EXPECT_EQ(width ? width : 256, sides[i]);
    EXPECT_EQ(height ? height : 256, sides[i]);
    EXPECT_EQ(g.u8(), 0u);   // no palette
    EXPECT_EQ(g.u8(), 0u);   // reserved
    EXPECT_EQ(g.u16(), 1u);  // planes
    EXPECT_EQ(g.u16(), 32u); // bits per pixel
    // The entry's last fields are the image's byte size and its RT_ICON id, which is what links
    // the group to its image resource.
    const std::uint32_t size = g.u32();
    const std::uint16_t id = g.u16();
    const Resource* image = find(RT_ICON, id);
    ASSERT_TRUE(image) << "icon " << id;
    EXPECT_EQ(image->data.size(), size);

    // A PNG stream: signature, then IHDR with the side, 8 bits per channel, RGBA.
    const Bytes& png = image->data;
    // 33 bytes is the signature plus the IHDR chunk: 8 + 4 + 4 + 13 + 4.
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}));
    auto be32 = [&](std::size_t at) {
      return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 | png[at + 3];
    };
    EXPECT_EQ(as_text(Bytes(png.begin() + 12, png.begin() + 16)), "IHDR");
    // Width and height are big-endian at bytes 16 and 20. Byte 24 is the bit depth and byte 25 the
    // colour type.
    EXPECT_EQ(be32(16), sides[i]);
    EXPECT_EQ(be32(20), sides[i]);
    EXPECT_EQ(png[24], 8u);
    EXPECT_EQ(png[25], 6u);
    auto decoded = decode_png(png.data(), png.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, sides[i]);

    // The same bytes as the icon file's image in the same place.
    file.pos = 6 + 16 * i + 8;
    const std::uint32_t file_size = file.u32(), file_offset = file.u32();
    ASSERT_LE(std::size_t{file_offset} + file_size, ico.size());
    EXPECT_TRUE(png == Bytes(ico.begin() + file_offset, ico.begin() + file_offset + file_size));
  }
}

TEST_F(WindowsResources, FirstIconImageDecodesToTheDefaultWindowIcon) {
  const Resource* group = find(RT_GROUP_ICON, 32512);
  ASSERT_TRUE(group);
  ASSERT_GE(group->data.size(), 6u + 14u);
  // The first group entry starts after the 6-byte header. Its id is the entry's last two bytes, 12
  // and 13 bytes in, read little-endian.
  const std::uint16_t first_id = group->data[6 + 12] | group->data[6 + 13] << 8;
  const Resource* first = find(RT_ICON, first_id);
  ASSERT_TRUE(first);
  auto decoded = decode_png(first->data.data(), first->data.size());
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->rgba.size(), 4096u);

  // A fresh context is built here, independent of the suite's parsed resources.
  const weft::Context context = weft::build_application_context(weft::generated_embedded_assets());
  ASSERT_TRUE(context.default_window_icon);
  const weft::Image& icon = *context.default_window_icon;
  ASSERT_EQ(icon.size(), 4096u);
  EXPECT_EQ(std::memcmp(decoded->rgba.data(), icon.rgba, 4096), 0);
}

TEST_F(WindowsResources, SideBySideManifestDependsOnCommonControls6) {
  const Resource* r = find(RT_MANIFEST, 1);
  ASSERT_TRUE(r);
  const std::string xml = as_text(r->data);
  EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>")) << xml;
  // Exactly one dependency block may appear, and its assemblyIdentity attributes are captured as a
  // single string.
  const std::regex dependency(R"(<dependency>\s*<dependentAssembly>\s*<assemblyIdentity\s([^>]*)/>\s*</dependentAssembly>\s*</dependency>)");
  auto begin = std::sregex_iterator(xml.begin(), xml.end(), dependency);
  ASSERT_EQ(std::distance(begin, std::sregex_iterator()), 1) << xml;
  const std::string attributes = (*begin)[1];
  std::map<std::string, std::string> identity;
  // Each name="value" pair is collected into a map, so attribute order and spacing do not affect
  // the check.
  const std::regex attribute(R"re(([A-Za-z]+)="([^"]*)")re");
  for (auto it = std::sregex_iterator(attributes.begin(), attributes.end(), attribute); it != std::sregex_iterator(); ++it)
    identity[(*it)[1]] = (*it)[2];
  EXPECT_EQ(identity, (std::map<std::string, std::string>{{"language", "*"},
                                                          {"name", "Microsoft.Windows.Common-Controls"},
                                                          {"processorArchitecture", "*"},
                                                          {"publicKeyToken", "6595b64144ccf1df"},
                                                          {"type", "win32"},
                                                          {"version", "6.0.0.0"}}));
  EXPECT_NE(xml.find("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"), std::string::npos);
}

}  // namespace
