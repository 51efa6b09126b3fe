// JPEG marker codes (the byte after 0xFF), named as the JPEG standard
// (ITU-T T.81, table B.1) names them, and the classes of marker every
// walker of a JPEG here needs to tell apart.
#ifndef KVREF_IMAGING_JPEG_MARKER_CODES_H_
#define KVREF_IMAGING_JPEG_MARKER_CODES_H_

#include <cstdint>

namespace kvref::jpeg {

struct JpegMarker {
  // Start of frame: the coding process (see IsStartOfFrame for the gaps).
  static constexpr uint8_t SOF0 = 0xC0;   // baseline
  static constexpr uint8_t SOF1 = 0xC1;   // extended sequential, Huffman
  static constexpr uint8_t SOF2 = 0xC2;   // progressive, Huffman
  static constexpr uint8_t SOF3 = 0xC3;   // lossless, Huffman
  static constexpr uint8_t SOF15 = 0xCF;  // differential lossless, arithmetic
  static constexpr uint8_t DHT = 0xC4;    // define Huffman tables
  static constexpr uint8_t JPG = 0xC8;    // reserved for extensions
  static constexpr uint8_t DAC = 0xCC;    // define arithmetic coding conditioning
  static constexpr uint8_t RST0 = 0xD0;   // restart, modulo 8: RST0 to RST7
  static constexpr uint8_t RST7 = 0xD7;
  static constexpr uint8_t SOI = 0xD8;    // start of image
  static constexpr uint8_t EOI = 0xD9;    // end of image
  static constexpr uint8_t SOS = 0xDA;    // start of scan
  static constexpr uint8_t DQT = 0xDB;    // define quantisation tables
  static constexpr uint8_t DNL = 0xDC;    // define number of lines
  static constexpr uint8_t DRI = 0xDD;    // define restart interval
  static constexpr uint8_t APP0 = 0xE0;   // application segments: APP0 to APP15
  static constexpr uint8_t APP1 = 0xE1;   // EXIF
  static constexpr uint8_t APP2 = 0xE2;   // ICC profile
  static constexpr uint8_t APP13 = 0xED;  // Photoshop's image resources (IPTC)
  static constexpr uint8_t APP14 = 0xEE;  // Adobe
  static constexpr uint8_t APP15 = 0xEF;
  static constexpr uint8_t COM = 0xFE;    // comment
  static constexpr uint8_t TEM = 0x01;    // temporary, for arithmetic coding
};

// The start-of-frame markers: SOF0 to SOF15 but DHT, JPG and DAC, which
// share their range.
constexpr bool IsStartOfFrame(uint8_t m) {
  return m >= JpegMarker::SOF0 && m <= JpegMarker::SOF15 && m != JpegMarker::DHT &&
         m != JpegMarker::JPG && m != JpegMarker::DAC;
}

constexpr bool IsRestart(uint8_t m) { return m >= JpegMarker::RST0 && m <= JpegMarker::RST7; }

// Markers that stand alone, without a length: SOI, EOI, RSTn and TEM.
constexpr bool StandsAlone(uint8_t m) {
  return m == JpegMarker::SOI || m == JpegMarker::EOI || IsRestart(m) || m == JpegMarker::TEM;
}

constexpr bool IsApplication(uint8_t m) { return m >= JpegMarker::APP0 && m <= JpegMarker::APP15; }

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_MARKER_CODES_H_
