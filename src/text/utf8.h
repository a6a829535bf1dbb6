#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text {

// The UTF-8 codecs of the host, in the error modes the modules need. Text is
// code points; lone surrogates may appear in it and are never an error here
// unless the mode says so.

// Strict "utf-8" decoding: overlong forms, encoded surrogates, values above
// U+10FFFF, truncated sequences and stray bytes all fail.
std::optional<std::u32string> decode_utf8_strict(std::string_view bytes);

// errors="replace": one U+FFFD for each maximal invalid subpart, so the count
// of replacement characters matches the host's.
std::u32string decode_utf8_replace(std::string_view bytes);

// errors="surrogateescape" (how file names are decoded): every undecodable
// byte b becomes the lone surrogate U+DC00 + b.
std::u32string decode_utf8_surrogateescape(std::string_view bytes);

// Inverse of decode_utf8_surrogateescape: U+DC80..U+DCFF become the single
// bytes 0x80..0xFF; any other surrogate (or a value above U+10FFFF) fails.
std::optional<std::string> encode_utf8_surrogateescape(std::u32string_view text);

// Never fails: lone surrogates are written as their 3-byte forms
// ("surrogatepass"); a value above U+10FFFF, which no host string holds, is
// written as U+FFFD.
std::string encode_utf8_surrogatepass(std::u32string_view text);

}  // namespace text
