// What the dialogue prints, as the tests that read its transcript expect
// it: the banner and the three questions.
#ifndef KVREF_TESTS_HELPERS_DIALOGUE_TRANSCRIPT_H_
#define KVREF_TESTS_HELPERS_DIALOGUE_TRANSCRIPT_H_

#include <string>

namespace kvref {

inline const std::string kBanner =
    "Vesk MX20 KV Reference and Thumbnail File Generation Program (version 1.3).\n \n";
inline const std::string kPhotoPrompt = "Reference (.jpg) file: ";
inline const std::string kBitmapPrompt = "Thumbnail (.bmp (80x60 pixel)) file: ";
inline const std::string kCaptionPrompt = "Thumbnail caption: ";

}  // namespace kvref

#endif  // KVREF_TESTS_HELPERS_DIALOGUE_TRANSCRIPT_H_
