// The single-instance message: what a later start writes to the running instance's socket, and
// the running instance's reader of it.
#include "weft/single_instance.hpp"

#include <algorithm>

namespace weft::single_instance {

namespace {

// The explicit length keeps the closing NUL inside the view, so the tag ends with its own
// terminator.
constexpr std::string_view TAG{"weft-single-instance/1\0", 23};

}  // namespace

// The body is the tag, then the working directory and each argument, each ended by a NUL. The
// frame puts the body's length before it in four bytes, most significant first: a 300-byte body
// gets the header 00 00 01 2C.
std::string encode_message(const SecondStart& start) {
  std::string body(TAG);
  body += start.cwd;
  body += '\0';
  for (const auto& arg : start.args) {
    body += arg;
    body += '\0';
  }
  std::string frame;
  auto n = static_cast<std::uint32_t>(body.size());
  frame += char((n >> 24) & 0xff);
  frame += char((n >> 16) & 0xff);
  frame += char((n >> 8) & 0xff);
  frame += char(n & 0xff);
  frame += body;
  return frame;
}

Result<SecondStart> decode_message(std::string_view frame) {
  if (frame.size() < 4) return make_error("the message is shorter than its header");
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(frame[i]);
  if (n > MAX_MESSAGE_BYTES) return make_error("the message is longer than the limit");
  std::string_view body = frame.substr(4);
  if (body.size() != n) return make_error("the message's length does not match its header");
  if (!body.starts_with(TAG)) return make_error("the message has no known version tag");
  body.remove_prefix(TAG.size());
  // With a NUL at the very end, each find below meets one, so `end` is never npos.
  if (body.empty() || body.back() != '\0') return make_error("the message's last field is not ended");
  std::vector<std::string> fields;
  while (!body.empty()) {
    auto end = body.find('\0');
    fields.emplace_back(body.substr(0, end));
    body.remove_prefix(end + 1);
  }
  // The working directory and at least the program path.
  if (fields.size() < 2) return make_error("the message holds no command line");
  SecondStart start;
  start.cwd = std::move(fields.front());
  // Every field after the working directory is an argument, the program path first.
  start.args.assign(std::make_move_iterator(fields.begin() + 1), std::make_move_iterator(fields.end()));
  return start;
}

// Takes at most wanted() bytes per pass, so bytes past the frame are left unread. Once four bytes
// are in, it reads the length, sets the frame's full size to the header plus body, and loops to
// take more of the same input.
FrameReader::Progress FrameReader::feed(std::string_view bytes) {
  for (;;) {
    std::size_t take = std::min(wanted(), bytes.size());
    frame_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (header_read_ || frame_.size() < 4) break;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(frame_[i]);
    if (n > MAX_MESSAGE_BYTES) return Progress::TOO_LONG;
    header_read_ = true;
    wanted_ = 4 + std::size_t(n);
  }
  // COMPLETE only once the frame holds exactly its header plus the length the header gave.
  return header_read_ && frame_.size() == wanted_ ? Progress::COMPLETE : Progress::MORE;
}

}  // namespace weft::single_instance
