/*
 * Walks a HEIF file's boxes down to "meta", gathers item types, tile references, properties and
 * data locations in an Items, then compares each "grid" item with its tiles. Top-level boxes are
 * stepped over by their headers, while the meta body is read whole and handed out as Spans. Its
 * child boxes may come in whatever order, because grids are looked at only after the last one. A
 * child box that cannot be read ends the check with an empty string; only a proven mismatch yields
 * a phrase.
 */
#include "imaging/formats/heif_grid.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "common/platform.h"

namespace kvref::imaging {

namespace {

// Bytes of a box's body, read with every length checked.
class Span {
 public:
  // Borrows the bytes: the buffer behind data must outlive this Span and its copies. Each copy
  // moves on its own.
  Span(const uint8_t* data, size_t n) : p_(data), end_(data + n) {}
  bool ok() const { return ok_; }
  // After a failure nothing counts as left, so later reads fail too and a caller can do several
  // before one look at ok().
  size_t left() const { return ok_ ? static_cast<size_t>(end_ - p_) : 0; }
  const uint8_t* here() const { return p_; }

  // Reads a big-endian number: the bytes 01 02 give 1 * 256 + 2 = 258. Zero bytes is valid and
  // gives 0 without moving, which ReadIloc relies on for absent fields; more than 8 counts as
  // damage.
  uint64_t Number(int bytes) {
    if (bytes < 0 || bytes > 8 || left() < static_cast<size_t>(bytes)) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | *p_++;
    return v;
  }
  void Skip(size_t n) {
    if (left() < n) {
      ok_ = false;
      return;
    }
    p_ += n;
  }
  // The next child box: its type and body. False at the end or on damage.
  bool NextBox(uint32_t* type, Span* body) {
    // Fewer than 8 bytes cannot hold a header and count as the end, not as damage: ok() stays
    // true, which is how callers tell the two apart.
    if (left() < 8) return false;
    const uint8_t* start = p_;
    uint64_t size = Number(4);
    *type = static_cast<uint32_t>(Number(4));
    size_t header = 8;
    // A size of 1 means the real size follows in 8 more bytes; 0 means the box runs to the end of
    // its parent. Sizes include the header, so a plain box of size 24 has a 16-byte body.
    if (size == 1) {
      size = Number(8);
      header = 16;
    } else if (size == 0) {
      size = static_cast<uint64_t>(end_ - start);
    }
    // The lower bound keeps size - header from wrapping and makes p_ advance with each box; the
    // upper one keeps the body inside its parent.
    if (!ok_ || size < header || size > static_cast<uint64_t>(end_ - start)) {
      ok_ = false;
      return false;
    }
    *body = Span(start + header, static_cast<size_t>(size) - header);
    p_ = start + size;
    return true;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

constexpr uint32_t FourCc(const char (&s)[5]) {
  return (uint32_t{static_cast<uint8_t>(s[0])} << 24) | (uint32_t{static_cast<uint8_t>(s[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[2])} << 8) | uint32_t{static_cast<uint8_t>(s[3])};
}

struct Extent {
  uint64_t offset = 0, length = 0;
};
struct Location {
  int construction = 0;  // 0: in the file, 1: in the idat box
  uint64_t base = 0;
  std::vector<Extent> extents;
};

// The Spans in properties and idat point into the meta buffer of HeifGridProblem, so an Items must
// not outlive that buffer.
struct Items {
  std::map<uint32_t, uint32_t> type;                  // item -> four-character type
  std::map<uint32_t, std::vector<uint32_t>> tiles;    // grid item -> its "dimg" references
  std::vector<Span> properties;                       // ipco's children, from index 1
  std::vector<uint32_t> propertyTypes;
  std::map<uint32_t, std::vector<uint32_t>> assoc;    // item -> property indexes
  std::map<uint32_t, Location> location;
  Span idat{nullptr, 0};
};

bool ReadIinf(Span s, Items* items) {
  const int version = static_cast<int>(s.Number(1));
  s.Skip(3);
  s.Number(version == 0 ? 2 : 4);  // the count; the boxes themselves tell
  uint32_t type;
  Span infe(nullptr, 0);
  while (s.NextBox(&type, &infe)) {
    if (type != FourCc("infe")) continue;
    const int v = static_cast<int>(infe.Number(1));
    infe.Skip(3);
    if (v < 2) continue;  // no item types before version 2
    const uint32_t id = static_cast<uint32_t>(infe.Number(v == 2 ? 2 : 4));
    infe.Skip(2);
    const uint32_t itemType = static_cast<uint32_t>(infe.Number(4));
    if (!infe.ok()) return false;
    items->type[id] = itemType;
  }
  return s.ok();
}

bool ReadIref(Span s, Items* items) {
  const int version = static_cast<int>(s.Number(1));
  s.Skip(3);
  const int idBytes = version == 0 ? 2 : 4;
  uint32_t type;
  Span ref(nullptr, 0);
  while (s.NextBox(&type, &ref)) {
    if (type != FourCc("dimg")) continue;
    const uint32_t from = static_cast<uint32_t>(ref.Number(idBytes));
    const uint64_t count = ref.Number(2);
    // Several boxes for one item add to the same list, and repeats are kept so that GridProblem
    // can see a tile named twice.
    std::vector<uint32_t>& to = items->tiles[from];
    for (uint64_t i = 0; i < count && ref.ok(); ++i) to.push_back(static_cast<uint32_t>(ref.Number(idBytes)));
    if (!ref.ok()) return false;
  }
  return s.ok();
}

bool ReadIprp(Span s, Items* items) {
  uint32_t type;
  Span child(nullptr, 0);
  while (s.NextBox(&type, &child)) {
    if (type == FourCc("ipco")) {
      uint32_t propertyType;
      Span property(nullptr, 0);
      while (child.NextBox(&propertyType, &property)) {
        items->properties.push_back(property);
        items->propertyTypes.push_back(propertyType);
      }
      if (!child.ok()) return false;
    } else if (type == FourCc("ipma")) {
      const int version = static_cast<int>(child.Number(1));
      const uint64_t flags = child.Number(3);
      const uint64_t entries = child.Number(4);
      for (uint64_t e = 0; e < entries && child.ok(); ++e) {
        const uint32_t id = static_cast<uint32_t>(child.Number(version < 1 ? 2 : 4));
        const uint64_t n = child.Number(1);
        std::vector<uint32_t>& list = items->assoc[id];
        // Bit 0 of flags widens an index from 7 to 15 bits. The top bit of either form marks the
        // property as essential and is masked off: the byte 0x83 gives index 3.
        for (uint64_t i = 0; i < n && child.ok(); ++i)
          list.push_back((flags & 1) ? static_cast<uint32_t>(child.Number(2) & 0x7FFF)
                                     : static_cast<uint32_t>(child.Number(1) & 0x7F));
      }
      if (!child.ok()) return false;
    }
  }
  return s.ok();
}

bool ReadIloc(Span s, Items* items) {
  const int version = static_cast<int>(s.Number(1));
  s.Skip(3);
  // Four 4-bit widths in one number: 0x4480 gives 4-byte offsets, 4-byte lengths and an 8-byte
  // base. The last one, an index width, is used in versions 1 and 2 only. A width above 8 fails in
  // Number.
  const uint64_t sizes = s.Number(2);
  const int offsetSize = static_cast<int>(sizes >> 12), lengthSize = static_cast<int>((sizes >> 8) & 15);
  const int baseSize = static_cast<int>((sizes >> 4) & 15);
  const int indexSize = version == 1 || version == 2 ? static_cast<int>(sizes & 15) : 0;
  const uint64_t count = s.Number(version < 2 ? 2 : 4);
  for (uint64_t i = 0; i < count && s.ok(); ++i) {
    const uint32_t id = static_cast<uint32_t>(s.Number(version < 2 ? 2 : 4));
    Location loc;
    if (version == 1 || version == 2) loc.construction = static_cast<int>(s.Number(2) & 15);
    s.Skip(2);  // data reference index
    loc.base = s.Number(baseSize);
    const uint64_t extents = s.Number(2);
    for (uint64_t e = 0; e < extents && s.ok(); ++e) {
      s.Number(indexSize);
      Extent x;
      x.offset = s.Number(offsetSize);
      x.length = s.Number(lengthSize);
      loc.extents.push_back(x);
    }
    items->location[id] = loc;
  }
  return s.ok();
}

// The first `n` bytes of item `id`'s data, or false.
bool ItemBytes(int fd, uint64_t fileSize, const Items& items, uint32_t id, uint8_t* out, size_t n) {
  const auto it = items.location.find(id);
  if (it == items.location.end()) return false;
  size_t got = 0;
  // Extents are joined in order until n bytes are in out: for n = 8, extents of 3 and 20 bytes
  // give 3 and then 5.
  for (const Extent& x : it->second.extents) {
    if (got == n) break;
    const uint64_t at = it->second.base + x.offset;
    if (at < it->second.base) return false;
    uint64_t length = x.length;
    if (it->second.construction == 1) {
      if (at > items.idat.left()) return false;
      // Length 0 means the rest of the idat box, or in the branch below the rest of the file.
      if (length == 0) length = items.idat.left() - at;
      const size_t take = static_cast<size_t>(std::min<uint64_t>({length, n - got, items.idat.left() - at}));
      if (take > 0) std::memcpy(out + got, items.idat.here() + at, take);
      got += take;
    } else if (it->second.construction == 0) {
      if (at > fileSize) return false;
      if (length == 0) length = fileSize - at;
      const size_t take = static_cast<size_t>(std::min<uint64_t>({length, n - got, fileSize - at}));
      if (platform::ReadAt(fd, at, out + got, take) != static_cast<long>(take)) return false;
      got += take;
    } else {
      return false;
    }
  }
  return got == n;
}

// The "ispe" size of item `id`, or false when it has none.
bool ItemSize(const Items& items, uint32_t id, uint64_t* w, uint64_t* h) {
  const auto it = items.assoc.find(id);
  if (it == items.assoc.end()) return false;
  for (uint32_t index : it->second) {
    // Indexes count from 1 and 0 means no property. The first "ispe" found decides.
    if (index == 0 || index > items.properties.size()) continue;
    if (items.propertyTypes[index - 1] != FourCc("ispe")) continue;
    Span p = items.properties[index - 1];
    p.Skip(4);
    *w = p.Number(4);
    *h = p.Number(4);
    return p.ok();
  }
  return false;
}

// The grid's own data gives its rows, columns and picture size; its references name the tiles,
// whose "ispe" properties give the tile size.
std::string GridProblem(int fd, uint64_t fileSize, const Items& items, uint32_t grid) {
  const auto refs = items.tiles.find(grid);
  if (refs == items.tiles.end() || refs->second.empty()) return "";
  uint8_t head[12] = {};
  if (!ItemBytes(fd, fileSize, items, grid, head, 8)) return "";
  // Bit 0 of the flags byte picks 32-bit width and height over 16-bit ones, which makes the data
  // 12 bytes long instead of 8. Rows and columns are stored less one, so 0 means one row and 255
  // means 256.
  const bool wide = head[1] & 1;
  if (wide && !ItemBytes(fd, fileSize, items, grid, head, 12)) return "";
  const uint64_t rows = head[2] + 1u, cols = head[3] + 1u;
  const uint64_t width = wide ? (uint64_t{head[4]} << 24 | uint64_t{head[5]} << 16 | uint64_t{head[6]} << 8 | head[7])
                              : (uint64_t{head[4]} << 8 | head[5]);
  const uint64_t height = wide ? (uint64_t{head[8]} << 24 | uint64_t{head[9]} << 16 | uint64_t{head[10]} << 8 | head[11])
                               : (uint64_t{head[6]} << 8 | head[7]);
  const std::vector<uint32_t>& tiles = refs->second;
  if (tiles.size() != rows * cols)
    return "its grid of " + std::to_string(cols) + " x " + std::to_string(rows) + " places names " +
           std::to_string(tiles.size()) + " tiles";
  std::set<uint32_t> seen;
  uint64_t tileW = 0, tileH = 0;
  for (uint32_t tile : tiles) {
    if (!seen.insert(tile).second)
      return "its grid names tile " + std::to_string(tile) + " more than once";
    const auto type = items.type.find(tile);
    if (type != items.type.end() && type->second == FourCc("grid"))
      return "its grid is made of grids";
    uint64_t w = 0, h = 0;
    if (!ItemSize(items, tile, &w, &h)) return "";
    if (tileW == 0 && tileH == 0) {
      tileW = w;
      tileH = h;
    } else if (w != tileW || h != tileH) {
      return "its grid's tiles differ in size";
    }
  }
  // The tiles must reach the picture's far edges, and the last column and row must start inside
  // it. Two columns of 512 fit a width of 1000, since 1024 >= 1000 and 512 < 1000, but not a width
  // of 500, where the second column would lie wholly outside. At most 256 columns of 32-bit widths
  // keep the products within 64 bits.
  if (tileW == 0 || tileH == 0 || cols * tileW < width || rows * tileH < height ||
      (cols - 1) * tileW >= width || (rows - 1) * tileH >= height)
    return "its grid's " + std::to_string(cols) + " x " + std::to_string(rows) + " tiles of " +
           std::to_string(tileW) + " x " + std::to_string(tileH) + " pixels do not fit its " +
           std::to_string(width) + " x " + std::to_string(height) + " pixels";
  return "";
}

}  // namespace

std::string HeifGridProblem(int fd, uint64_t size) {
  // The top-level boxes, by their headers alone, as far as "meta".
  uint64_t at = 0, metaAt = 0, metaSize = 0;
  while (at + 8 <= size) {
    uint8_t h[16];
    // The last box may yield fewer than 16 bytes. Eight are enough for a plain header, and the
    // 64-bit size is read only once the file is known to reach that far.
    if (platform::ReadAt(fd, at, h, 16) < 8) return "";
    Span s(h, sizeof h);
    uint64_t boxSize = s.Number(4);
    const uint32_t type = static_cast<uint32_t>(s.Number(4));
    uint64_t header = 8;
    if (boxSize == 1) {
      if (at + 16 > size) return "";
      boxSize = s.Number(8);
      header = 16;
    } else if (boxSize == 0) {
      boxSize = size - at;
    }
    if (boxSize < header || boxSize > size - at) return "";
    if (type == FourCc("meta")) {
      metaAt = at + header;
      metaSize = boxSize - header;
      break;
    }
    at += boxSize;
  }
  // metaSize is still 0 here when no meta box was found.
  if (metaSize < 4 || metaSize > kMaxHeifMetaBytes) return "";
  std::vector<uint8_t> meta(static_cast<size_t>(metaSize));
  if (platform::ReadAt(fd, metaAt, meta.data(), meta.size()) != static_cast<long>(meta.size()))
    return "";

  Items items;
  Span body(meta.data(), meta.size());
  body.Skip(4);  // version and flags
  uint32_t type;
  Span child(nullptr, 0);
  while (body.NextBox(&type, &child)) {
    bool ok = true;
    if (type == FourCc("iinf")) ok = ReadIinf(child, &items);
    else if (type == FourCc("iref")) ok = ReadIref(child, &items);
    else if (type == FourCc("iprp")) ok = ReadIprp(child, &items);
    else if (type == FourCc("iloc")) ok = ReadIloc(child, &items);
    else if (type == FourCc("idat")) items.idat = child;
    if (!ok) return "";
  }
  // Grids are checked in order of item id, whether or not they are the primary picture, and the
  // first problem ends the check.
  for (const auto& item : items.type) {
    if (item.second != FourCc("grid")) continue;
    const std::string problem = GridProblem(fd, size, items, item.first);
    if (!problem.empty()) return problem;
  }
  return "";
}

}  // namespace kvref::imaging
