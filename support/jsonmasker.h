#pragma once

// Masking the values of chosen JSON members in a text that need not be JSON as a whole.
// The text is read the way JSON is read: a key is compared with its escapes decoded, and the
// characters of every string are read again, their escapes decoded, for the JSON they may
// hold, however its quotes are escaped (\", \u0022, \\\" one string further down, ...).

#include <string>
#include <string_view>
#include <vector>

namespace Tesmora::Common::JsonMasker {

// `text` with the value of every member whose key is one of `keys` replaced by
// REDACTION_MASK. Keys are compared as UTF-8, with their escapes decoded (a surrogate pair as
// its one character) and ignoring ASCII case, with any JSON white space around the colon; a
// key that holds a lone surrogate escape matches none. A string value keeps its
// quotes and has its characters replaced; any other value but null (a number, true, false,
// an array, an object, a bare word) becomes a string of the mask, written with the quotes of
// its key. A string without its closing quote, or an array or object without its closing
// bracket, is masked to the end of the text, or of the string that holds it. JSON held in
// strings more than 16 strings deep is masked whole. Nothing else changes.
std::string MaskMembers(const std::string& text, const std::vector<std::string_view>& keys);

// Whether each of `words` occurs in `text`, or in what `text` reads as with its escapes
// decoded once, twice, and so on (each word may occur at another of these readings).
bool HoldsAll(const std::string& text, const std::vector<std::string_view>& words);

}  // namespace Tesmora::Common::JsonMasker
