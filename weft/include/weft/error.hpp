#pragma once
// A printable error for fallible platform operations.
#include <string>
#include <tl/expected.hpp>

namespace weft {

struct Error {
  std::string message;
};

template <class T>
using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> make_error(std::string message) {
  return tl::unexpected<Error>(Error{std::move(message)});
}

}  // namespace weft
