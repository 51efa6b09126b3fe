// Text in JSON documents. Names, captions and titles are bytes, not text:
// valid UTF-8 becomes a JSON string as it is; other bytes are kept exactly
// in a parallel "<key>_hex" member, beside a readable string.
#ifndef KVREF_APP_JSON_TEXT_H_
#define KVREF_APP_JSON_TEXT_H_

#include <string>

#include "pdb/charset.h"

namespace kvref::app {

// `bytes` as a quoted JSON string: valid UTF-8 stays, '"', '\' and the
// control characters (U+0000-U+001F, U+007F) are escaped, and each byte that
// is not part of valid UTF-8 becomes U+FFFD.
std::string JsonString(const std::string& bytes);

// Every byte as two lower-case hex digits.
std::string HexBytes(const std::string& bytes);

// The member `"key": "..."` for `bytes`, followed, when they are not valid
// UTF-8, by `, "key_hex": "..."` holding every byte exactly; `separator`
// goes between the two members.
std::string JsonTextMembers(const std::string& key, const std::string& bytes,
                            const std::string& separator = ", ");

// The member `"key": "..."` for text stored for the handheld: `stored`
// decoded from `charset` to UTF-8 (a character the set leaves undefined
// becomes U+FFFD), followed, when any stored byte is outside ASCII, by
// `"key_hex"` with the exact stored bytes.
std::string JsonDeviceTextMembers(const std::string& key, const std::string& stored,
                                  pdb::Charset charset, const std::string& separator = ", ");

}  // namespace kvref::app

#endif  // KVREF_APP_JSON_TEXT_H_
