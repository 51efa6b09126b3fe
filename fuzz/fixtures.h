// Small files for the fuzz targets that need a folder to work in.
#ifndef KVREF_FUZZ_FIXTURES_H_
#define KVREF_FUZZ_FIXTURES_H_

#include <map>
#include <string>

namespace kvref {

// File name to bytes: a small JPEG photograph, an 80 x 60 bitmap and a
// default picture.
std::map<std::string, std::string> FuzzFixtures();

}  // namespace kvref

#endif  // KVREF_FUZZ_FIXTURES_H_
