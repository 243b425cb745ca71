// UTS #46 processing through ICU, with the flags the URL Standard's domain to ASCII sets:
// CheckHyphens false, CheckBidi true, CheckJoiners true, UseSTD3ASCIIRules false,
// Transitional_Processing false, VerifyDnsLength false.
#include <unicode/uidna.h>

#include "host.hpp"

namespace weft::url_detail {

namespace {

const UIDNA* uts46() {
  // ICU's UTS46 object is immutable once opened and safe to share between threads.
  static const UIDNA* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

// ICU always checks hyphens and DNS lengths; the URL Standard switches those checks off.
constexpr uint32_t IGNORED_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

namespace {

using IcuCall = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*, UErrorCode*);

// Runs one ICU conversion, appending to `out`; false on failure or on an error the URL Standard
// does not ignore.
bool run_icu(IcuCall call, const UIDNA* idna, std::string_view in, std::string& out) {
  size_t start = out.size();
  int32_t capacity = static_cast<int32_t>(in.size() * 4 + 64);
  out.resize(start + capacity);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length =
        call(idna, in.data(), static_cast<int32_t>(in.size()), out.data() + start, capacity, &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      capacity = length;
      out.resize(start + capacity);
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~IGNORED_ERRORS) != 0) break;
    out.resize(start + length);
    return true;
  }
  out.resize(start);
  return false;
}

// Above this length a name goes label by label: ICU rewrites each label in place inside the
// whole name, which takes time quadratic in the name's length.
constexpr size_t LONG_NAME = 1024;

}  // namespace

bool uts46_to_ascii(std::string_view domain, std::string& out) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return false;
  if (domain.size() <= LONG_NAME) return run_icu(uidna_nameToASCII_UTF8, idna, domain, out);
  // Long names: ToUnicode over the whole name does the mapping and every check (Bidi and joiner
  // rules included, which look across labels) without rewriting labels; each mapped label is then
  // converted on its own. A label that passed as part of the name also passes alone.
  std::string mapped;
  if (!run_icu(uidna_nameToUnicodeUTF8, idna, domain, mapped)) return false;
  size_t start = out.size();
  size_t label_start = 0;
  while (true) {
    size_t dot = mapped.find('.', label_start);
    std::string_view label =
        std::string_view(mapped).substr(label_start, dot == std::string::npos ? std::string::npos : dot - label_start);
    bool ascii = true;
    for (char c : label) ascii &= static_cast<uint8_t>(c) < 0x80;
    if (ascii) {
      out.append(label);
    } else if (!run_icu(uidna_labelToASCII_UTF8, idna, label, out)) {
      out.resize(start);
      return false;
    }
    if (dot == std::string::npos) break;
    out.push_back('.');
    label_start = dot + 1;
  }
  return true;
}

}  // namespace weft::url_detail
