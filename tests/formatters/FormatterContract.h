#pragma once
// The call space of every formatter the factory can build, as one model
// shared by the contract test and the fuzz target: the class list (asked of
// the factory itself), a geometry generator per slot drawing what hosts and
// the engine can pass, buffers sized exactly as each call describes them and
// fenced by inaccessible pages, and the checks every call must pass:
//   - no read or write outside the described buffers (the page fences fault
//     at once; the inputs must come back unchanged);
//   - a refusal (non-zero answer) leaves every output untouched;
//   - an answer of 0 wrote every sample the call covers, and only those, the
//     same whatever the output held before (each call runs on two opposite
//     prefills);
//   - the plain and SSE2 twins write the same samples, and the same values
//     where their behaviour is specified alike.
// Buffer-size rules (what a call "describes"):
//   frame store   luma 16 * mbColumns bytes a line, 16 * mbRows lines; chroma
//                 plane the same pitch, half the lines for 4:2:0; the call's
//                 pointers at its band's first line (one line down for the
//                 second field).
//   raster        the picture's lines (height, or height / 2 per field area
//                 plus the field gap for the field-separated orders; height
//                 / r lines at resolution r), rowBytes apart; the 2+8 format
//                 adds its 2-bit area, a quarter of each raster line.
//   blocks        512 samples a macroblock (768 for RGB-domain writers and
//                 readers); readers: 384 for 4:2:0 and 4:1:1, 512 for 4:2:2.
//   planar rows   Y, Cb, Cr planes of the picture's lines, width and width /
//                 2 samples (16-bit for the 10-bit-input classes).
//   read planes   Y then Cb then Cr, 16-bit samples (bytes for sample-size
//                 code 1), width and width / 2 a
//                 row, (height or height / 2) + extraPlaneRows rows (chroma
//                 half of that for 4:2:0).
#include <cxxabi.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/core/DCTInputFormatter.h"
#include "formatters/core/DCTOutputFormatter.h"
#include "formatters/core/Formatter.h"
#include "formatters/core/FrameStorePitch.h"

extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

namespace fmtcontract {

enum class Slot : u8 { kFrameStoreRows, kMacroblocks, kPlanarLines, kReadMacroblocks, kReadLines };
inline const char* SlotName(Slot s) {
  switch (s) {
    case Slot::kFrameStoreRows: return "FormatFrameStoreRows";
    case Slot::kMacroblocks: return "FormatMacroblocks";
    case Slot::kPlanarLines: return "FormatPlanarLines";
    case Slot::kReadMacroblocks: return "ReadMacroblocks";
    case Slot::kReadLines: return "ReadLines";
  }
  return "?";
}

// One pixel-format family: its raster's bytes a pixel (V210 rows are whole
// 48-pixel groups of 128 bytes instead).
struct Family {
  const char* name;
  u32 componentType;
  bool rgb;
  u32 bytesPerPixel;
  bool v210;
  bool twoBit;
};
inline constexpr Family kFamilies[] = {
    {"YUV_UCHAR", 1, false, 2, false, false},       {"YUV_USHORT_10_6", 4, false, 4, false, false},
    {"YUV_USHORT_2_14", 8, false, 4, false, false}, {"YUV_FLOAT", 32, false, 8, false, false},
    {"YUV_10Bit_2_8", 64, false, 2, false, true},   {"YUV_V210", 1024, false, 0, true, false},
    {"RGB_UCHAR", 1, true, 4, false, false},        {"RGB_USHORT_10_6", 4, true, 8, false, false},
    {"RGB_USHORT_2_14", 8, true, 8, false, false},  {"RGB_SHORT", 16, true, 8, false, false},
};
inline const Family* FamilyOf(u32 componentType, bool rgb) {
  if (componentType == 2) componentType = 1;  // the ten-bit-input YUV_UCHAR selection
  for (const Family& f : kFamilies)
    if (f.componentType == componentType && f.rgb == rgb) return &f;
  return nullptr;
}
inline u32 RowBytesOf(const Family& f, u32 pixels) {
  return f.v210 ? (pixels + 47) / 48 * 128 : f.bytesPerPixel * pixels;
}
// Bytes a line's whole 16-pixel groups fill (V210: its whole six-pixel
// groups of four words among them); every writer must write at least these.
inline u32 WholeGroupBytes(const Family& f, u32 pixels) {
  const u32 w16 = pixels / 16 * 16;
  // (V210: and a last group of two or four pixels, in two or three words)
  return f.v210 ? w16 / 6 * 16 + (w16 % 6 == 2 ? 8 : w16 % 6 == 4 ? 12 : 0) : f.bytesPerPixel * w16;
}

struct ClassEntry {
  std::string name;
  bool input = false, sse2 = false, rgbDomain = false, tenBitIn = false;
  u32 componentType = 0, resolutionArg = 1, tenBitArg = 0, colorSpace = 0;
  const Family* family = nullptr;
  int twin = -1;  // index of the other kind (plain / SSE2) of the same class
};

inline std::string Demangle(const std::type_info& t) {
  int status = 0;
  char* s = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && s ? s : t.name();
  std::free(s);
  return out;
}

inline DCTFactory MakeFactory(bool sse2, bool rgbDomain) {
  DCTFactory f{};
  f.Init();
  f.SetUseBase(sse2 ? 0 : 1);
  f.SetRGBDomain(rgbDomain ? 1 : 0);
  return f;
}

// Every class the two factories can build, found by asking them over their
// whole argument space (so a class added to the factory is covered at once).
inline const std::vector<ClassEntry>& AllClasses() {
  static const std::vector<ClassEntry> list = [] {
    std::vector<ClassEntry> out;
    std::map<std::string, int> seen;
    const u32 types[] = {1, 2, 4, 8, 16, 32, 64, 1024};
    const u32 spaces[] = {2, 4, 8};
    for (bool rgbDomain : {false, true})
      for (bool sse2 : {false, true})
        for (u32 tenBit : {0u, 1u})
          for (u32 res : {1u, 2u})
            for (u32 cs : spaces)
              for (u32 ct : types) {
                DCTFactory fac = MakeFactory(sse2, rgbDomain);
                std::unique_ptr<CDCTOutputFormatter> p(fac.CreateOutputFormatter(ct, res, tenBit, cs));
                if (!p) continue;
                ClassEntry e;
                const CDCTOutputFormatter& made = *p;
                e.name = Demangle(typeid(made));
                if (seen.count(e.name)) continue;
                e.sse2 = sse2;
                e.rgbDomain = rgbDomain;
                e.tenBitIn = e.name.find("10BitIn") != std::string::npos;
                e.componentType = ct;
                e.resolutionArg = res;
                e.tenBitArg = tenBit;
                e.colorSpace = cs;
                e.family = FamilyOf(ct, cs == 2);
                seen[e.name] = static_cast<int>(out.size());
                out.push_back(e);
              }
    for (bool rgbDomain : {false, true})
      for (bool sse2 : {false, true})
        for (u32 cs : spaces)
          for (u32 ct : types) {
            DCTFactory fac = MakeFactory(sse2, rgbDomain);
            std::unique_ptr<CDCTInputFormatter> p(fac.CreateInputFormatter(ct, cs));
            if (!p) continue;
            ClassEntry e;
            const CDCTInputFormatter& made = *p;
            e.name = Demangle(typeid(made));
            if (seen.count(e.name)) continue;
            e.input = true;
            e.sse2 = sse2;
            e.rgbDomain = rgbDomain;
            e.componentType = ct;
            e.colorSpace = cs;
            e.family = FamilyOf(ct, cs == 2);
            seen[e.name] = static_cast<int>(out.size());
            out.push_back(e);
          }
    // Twins: the same factory arguments with the other processor choice.
    for (std::size_t i = 0; i < out.size(); ++i)
      for (std::size_t j = 0; j < out.size(); ++j)
        if (i != j && out[i].input == out[j].input && out[i].sse2 != out[j].sse2 &&
            out[i].rgbDomain == out[j].rgbDomain && out[i].tenBitIn == out[j].tenBitIn &&
            out[i].family == out[j].family)
          out[i].twin = static_cast<int>(j);
    return out;
  }();
  return list;
}

inline std::vector<Slot> SlotsOf(const ClassEntry& c) {
  if (c.input) return {Slot::kReadMacroblocks, Slot::kReadLines};
  return {Slot::kFrameStoreRows, Slot::kMacroblocks, Slot::kPlanarLines};
}

// Slots a class answers with a fixed code (the base default 0, or 3),
// writing nothing: the harness expects exactly that answer and no write.
struct FixedAnswer {
  const char* classPrefix;  // the class name starts with it
  Slot slot;
  i32 answer;
};
inline constexpr FixedAnswer kFixedAnswers[] = {
    // RGB-domain RGB writers: no planar rows and no frame-store rows, both
    // refused.
    {"CBaseDCTRGBOutputFormatter_RGB_UCHAR", Slot::kPlanarLines, 3},
    {"COptDCTRGBOutputFormatter_RGB_UCHAR", Slot::kPlanarLines, 3},
    {"CBaseDCTRGBOutputFormatter_RGB_SHORT", Slot::kPlanarLines, 3},
    {"COptDCTRGBOutputFormatter_RGB_SHORT", Slot::kPlanarLines, 3},
    {"CBaseDCTRGBOutputFormatter_RGB_USHORT", Slot::kPlanarLines, 3},
    {"COptDCTRGBOutputFormatter_RGB_USHORT", Slot::kPlanarLines, 3},
    {"CBaseDCTRGBOutputFormatter_RGB_USHORT", Slot::kFrameStoreRows, 3},
    {"COptDCTRGBOutputFormatter_RGB_USHORT", Slot::kFrameStoreRows, 3},
    {"CBaseDCTRGBOutputFormatter_RGB_UCHAR", Slot::kFrameStoreRows, 3},
    {"COptDCTRGBOutputFormatter_RGB_UCHAR", Slot::kFrameStoreRows, 3},
    {"CBaseDCTRGBOutputFormatter_RGB_SHORT", Slot::kFrameStoreRows, 3},
    {"COptDCTRGBOutputFormatter_RGB_SHORT", Slot::kFrameStoreRows, 3},
    // The twelve RGB-domain Y'CbCr writers take blocks only: their row
    // operations are refused (3), never reported done with nothing written.
    {"CBaseDCTRGBOutputFormatter_YUV", Slot::kPlanarLines, 3},
    {"COptDCTRGBOutputFormatter_YUV", Slot::kPlanarLines, 3},
    {"CBaseDCTRGBOutputFormatter_YUV", Slot::kFrameStoreRows, 3},
    {"COptDCTRGBOutputFormatter_YUV", Slot::kFrameStoreRows, 3},
    // RGB-domain readers have no line reader.
    {"CBaseDCTRGBInputFormatter_", Slot::kReadLines, 3},
    {"COptDCTRGBInputFormatter_", Slot::kReadLines, 3},
    {"COPtDCTRGBInputFormatter_", Slot::kReadLines, 3},
};
inline const FixedAnswer* FixedAnswerOf(const ClassEntry& c, Slot s) {
  for (const FixedAnswer& f : kFixedAnswers)
    if (f.slot == s && c.name.rfind(f.classPrefix, 0) == 0) return &f;
  return nullptr;
}

// Refusals a class gives after part of the output is written: the SSE2 line
// readers' byte planes answer an odd row count with -5 once the whole groups
// of four rows are written.
inline bool PartialRefusal(const ClassEntry& c, Slot s, u32 sampleSizeCode, i32 rc) {
  return c.input && c.sse2 && !c.rgbDomain && s == Slot::kReadLines && sampleSizeCode == 1 &&
         rc == FORMATTER_ERROR_ODD_WIDTH;
}
// Classes whose line reader writes 16-bit 4:2:2 planes whatever the
// description (other sample sizes and chroma formats are this class's
// choice): their planes are sized so.
inline bool Always16Bit422Planes(const ClassEntry& c) { return c.name == "CBaseInputFormatterYUV_V210"; }
// Line readers whose 16-bit 4:2:2 planes hold the picture's rows only (width x height,
// neither extra rows nor half-height planes), where their twins size them by
// the description.
inline bool PicturePlanesOnly(const ClassEntry& c) { return c.name == "CBaseInputFormatterYUV_10_2_8"; }

// Planar writers whose 4:2:2 frame planes have rows of 16 * ceil(width / 16)
// samples (the class's pitch, as its 10-bit-in-16 sibling's).
inline bool PlanarRowsOfWhole16(const ClassEntry& c) { return c.name == "COptDCTOutputFormatter_RGB_SHORT"; }
// The SSE2 8-bit RGB_UCHAR, RGB_USHORT_10_6 and RGB_USHORT_2_14 planar
// writers (and the plain RGB_USHORT_10_6 one, which shares its walk) read
// frame planes whose rows are 16 * ceil(width / 16) samples (chroma half
// that) for 4:2:2 and 4:2:0 alike: the rows above a band are that far back.
inline bool PlanarPlanesOfWhole16(const ClassEntry& c) {
  return c.name == "COptDCTOutputFormatter_RGB_UCHAR" || c.name == "COptDCTOutputFormatter_RGB_USHORT_10_6" ||
         c.name == "CBaseDCTOutputFormatter_RGB_USHORT_10_6" || c.name == "OptOutputFormatter_RGB_USHORT_2_14";
}
// The 10-bit-input RGB_USHORT writers and the SSE2 RGB_UCHAR one read 4:2:2
// planes of such rows too.
inline bool TenBitRgbWordsLines(const ClassEntry& c) {
  const std::string fam = c.family->name;
  return c.tenBitIn &&
         (fam == "RGB_USHORT_10_6" || fam == "RGB_USHORT_2_14" || c.name == "COptDCTOutputFormatter_RGB_UCHAR_10BitIn");
}
// The SSE2 10-bit-input RGB_UCHAR writer's 4:2:0 frame planes have rows of
// whole 8-pixel units.
inline bool Planar420RowsOfWhole8(const ClassEntry& c) { return c.name == "COptDCTOutputFormatter_RGB_UCHAR_10BitIn"; }

// ---- the case: one call, fully described ---------------------------------

struct Case {
  u64 seed = 0;
  int cls = 0;
  Slot slot = Slot::kFrameStoreRows;
  // Raster description.
  u32 width = 16, height = 16, mbColumns = 1, mbRows = 1, extraPlaneRows = 0;
  u32 resolution = 1, chroma = 256, fieldOrder = 1, order = 1, colorSpace = 4;
  u32 rowBytes = 0, fieldGap = 0, separateFields = 1, blockLayout = 4, convert = 0, rgbMatrix601 = 1;
  u32 matrixCoefficients = 1, paired = 0, halfHeight = 0, bitDepth = 8, sampleSizeCode = 2;
  u32 misalign = 0;
  bool frontFence = false;
  // Row calls.
  u32 field = 0, frameOrderChroma = 0, lineStep = 1, firstBand = 0, lastBand = 0;
  u32 firstRow = 0, endRow = 1;  // frame store: macroblock rows; planar, read lines: lines
  // Block calls.
  u32 mbColumn = 0, mbRow = 0, count = 1, fieldMode = 0, sideBySide = 0, separateChromaHalves = 0;
  u32 lastMbRow = 0, outputStartPhase = 0;
  // Frame-store rows in one of the engine's bands: its frame split among
  // this many threads (0: any band).
  u32 engineBands = 0;
  u32 params[4] = {};
  bool extremes = false;

  std::string Describe() const {
    const ClassEntry& c = AllClasses()[cls];
    std::ostringstream os;
    os << c.name << "::" << SlotName(slot) << " seed " << seed << " | width " << width << " height " << height << " mb "
       << mbColumns << "x" << mbRows << " extraPlaneRows " << extraPlaneRows << " res " << resolution << " chroma "
       << chroma << " fieldOrder " << fieldOrder << " order " << order << " cs " << colorSpace << " rowBytes "
       << rowBytes << " fieldGap " << fieldGap << " separateFields " << separateFields << " blockLayout " << blockLayout
       << " convert " << convert << " bitDepth " << bitDepth << " sampleSize " << sampleSizeCode << " halfHeight "
       << halfHeight << " paired " << paired << " misalign " << misalign
       << (frontFence ? " front-fenced" : " end-fenced");
    if (engineBands) os << " | engine bands " << engineBands;
    if (slot == Slot::kFrameStoreRows || slot == Slot::kPlanarLines || slot == Slot::kReadLines)
      os << " | field " << field << " frameOrderChroma " << frameOrderChroma << " lineStep " << lineStep
         << " firstBand " << firstBand << " lastBand " << lastBand << " rows " << firstRow << ".." << endRow;
    if (slot == Slot::kMacroblocks || slot == Slot::kReadMacroblocks)
      os << " | mb " << mbColumn << "," << mbRow << " count " << count << " fieldMode " << fieldMode << " sideBySide "
         << sideBySide << " lastMbRow " << lastMbRow << " phase " << outputStartPhase;
    if (slot == Slot::kReadMacroblocks || slot == Slot::kReadLines)
      os << " params " << params[0] << "," << params[1] << "," << params[2] << "," << params[3];
    return os.str();
  }
};

// Where the choices come from: a seeded generator (the test) or the fuzzer's
// bytes. Both answer Pick(lo, hi) in [lo, hi].
class Chooser {
 public:
  virtual ~Chooser() = default;
  virtual u32 Pick(u32 lo, u32 hi) = 0;
  bool Chance(u32 percent) { return Pick(0, 99) < percent; }
  template <std::size_t N>
  u32 OneOf(const u32 (&v)[N]) {
    return v[Pick(0, N - 1)];
  }
};
class SeededChooser : public Chooser {
 public:
  explicit SeededChooser(u64 seed) : gen_(seed) {}
  u32 Pick(u32 lo, u32 hi) override { return std::uniform_int_distribution<u32>(lo, hi)(gen_); }
  u64 Next() { return gen_(); }

 private:
  std::mt19937_64 gen_;
};
class ByteChooser : public Chooser {
 public:
  ByteChooser(const u8* data, std::size_t size) : data_(data), size_(size) {}
  u32 Pick(u32 lo, u32 hi) override {
    if (hi <= lo) return lo;
    u64 range = u64(hi) - lo + 1, v = 0;
    for (u64 r = range - 1; r != 0; r >>= 8) v = (v << 8) | Byte();
    return lo + static_cast<u32>(v % range);
  }

 private:
  u8 Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  const u8* data_;
  std::size_t size_, pos_ = 0;
};

// Chroma codes a planar writer takes as 4:2:0 planes (the walk reads the
// rows around its band): 256, and for the SSE2 8-bit RGB_UCHAR writer every
// code but 4:2:2.
inline bool Planar420(const ClassEntry& c, const Case& k) {
  return k.chroma == 256 || (c.name == "COptDCTOutputFormatter_RGB_UCHAR" && k.chroma != 1);
}

// The 8-bit RGB_UCHAR and RGB_USHORT_2_14 planar-line twins keep two
// contracts: the plain body writes consecutive lines, the SSE2 body steps
// by lineStep and builds 4:2:0 fields of whole 16-pixel units. They place
// the same samples only for 4:2:2 lines one pitch apart.
inline bool PlanarTwinsPlaceAlike(const ClassEntry& c, const Case& k) {
  if (k.slot != Slot::kPlanarLines || c.tenBitIn) return true;
  const std::string fam = c.family->name;
  if (fam != "RGB_UCHAR" && fam != "RGB_USHORT_2_14") return true;
  return k.chroma == 1 && k.lineStep == 1;
}

// ---- geometry --------------------------------------------------------------

inline bool IsFieldSeparated(u32 order) { return order == 4 || order == 128 || order == 8 || order == 256; }
// The frame orders: one raster of interleaved lines.
inline constexpr u32 kFrameOrders[] = {1, 2, 64};
inline bool IsFrameOrder(u32 order) { return order == 1 || order == 2 || order == 64; }

// Writers that take full-resolution lines whatever the resolution: the
// planar-line writers (their rows come from the resampler at the raster's
// own size), and V210's frame-store rows (full-width rows at every
// resolution, within a pitch that holds them).
inline bool FullSizeLines(const Case& k) {
  return k.slot == Slot::kPlanarLines ||
         (k.slot == Slot::kFrameStoreRows && k.cls >= 0 && AllClasses()[k.cls].family->v210);
}
// Pixels of a raster line.
inline u32 OutWidth(const Case& k) { return FullSizeLines(k) ? k.width : k.width / k.resolution; }
inline u32 RasterPitch(const ClassEntry& c, const Case& k) {
  return k.rowBytes ? k.rowBytes : RowBytesOf(*c.family, OutWidth(k));
}
// A paired 4:2:2 store at reduced size is a picture of half its raster's
// lines shown in both half frames: for the 8-bit Y'CbCr writers (the ones
// that read the flag) each output line is a frame line, and a call takes the
// band's lines of both fields.
inline bool PairedReducedRows(const Case& k) {
  return k.paired && k.resolution != 1 && k.chroma == 1 && k.cls >= 0 &&
         std::string(AllClasses()[k.cls].family->name) == "YUV_UCHAR";
}
// Raster lines the picture has at the case's resolution.
inline u32 RasterLines(const Case& k) {
  return std::max<u32>(2, k.height / (k.resolution == 4 && !FullSizeLines(k) ? 2 : 1));
}

inline void DrawGeometry(Chooser& ch, const ClassEntry& c, Slot slot, Case& k) {
  const Family& fam = *c.family;
  k.mbColumns = ch.Pick(1, ch.Chance(10) ? 16 : 6);
  k.mbRows = ch.Pick(1, 4);
  // Widths that are and are not multiples of 16 (and of 48): the display
  // width may fall short of the stored one by any even count.
  const u32 stored = 16 * k.mbColumns;
  k.width = ch.Chance(50) ? stored : std::max<u32>(2, stored - 2 * ch.Pick(0, 7));
  if (ch.Chance(5)) k.width = std::min(stored - 1, k.width | 1);  // odd: refused or handled
  if (fam.v210 && ch.Chance(30)) k.width = std::min<u32>(stored, 48 * ch.Pick(1, 2));
  // The block paths write whole macroblocks: at least one fits the width.
  if ((slot == Slot::kMacroblocks || slot == Slot::kReadMacroblocks) && k.width < 16) k.width = stored;
  k.extraPlaneRows = ch.Chance(60) ? 0 : ch.Pick(0, 20);
  // For the block paths these are the last macroblock row's lines below the
  // picture: fewer than the row's 16.
  if (slot == Slot::kMacroblocks || slot == Slot::kReadMacroblocks)
    k.extraPlaneRows = std::min<u32>(k.extraPlaneRows, 15);
  k.height = 16 * k.mbRows;
  if (ch.Chance(30)) k.height = std::max<u32>(2, k.height - 2 * ch.Pick(0, 7));
  // The block paths cover 16 * mbRows lines less the padding of the last
  // macroblock row: that is the picture they are given.
  if (slot == Slot::kMacroblocks || slot == Slot::kReadMacroblocks)
    // (the readers take rows in pairs, so an odd padding leaves its pair's
    // upper row inside the picture).
    k.height = std::max<u32>(2, 16 * k.mbRows - std::min<u32>(16 * k.mbRows - 2, k.extraPlaneRows & ~1u));
  const u32 resolutions[] = {1, 1, 1, 2, 4};
  k.resolution = c.input ? 1 : ch.OneOf(resolutions);
  if (c.tenBitIn && ch.Chance(80)) k.resolution = 1;
  // A reduced-resolution writer steps a macroblock's rows 2 or 4 at a time
  // and writes whole steps: the raster holds the lines of a padded last
  // row's final step.
  if (slot == Slot::kMacroblocks && k.resolution > 1)
    k.height = std::max(k.height, 16 * k.mbRows - std::min<u32>(16 * k.mbRows - 4, k.extraPlaneRows / 4 * 4));
  const u32 chromas[] = {256, 256, 1, 1, 32, 8};
  k.chroma = ch.OneOf(chromas);
  if (slot == Slot::kFrameStoreRows && ch.Chance(90)) k.chroma = ch.Chance(50) ? 256 : 1;

  const u32 orders[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 1, 4, 8};
  k.fieldOrder = ch.Chance(3) ? ch.Pick(0, 3000) : ch.OneOf(orders);
  if (fam.rgb) {
    const u32 o[] = {4, 8, 8, 4, 1};
    k.order = ch.OneOf(o);
  } else {
    const u32 o[] = {1, 2, 1, 2, 4};
    k.order = ch.OneOf(o);
  }
  k.colorSpace = fam.rgb ? 2 : (ch.Chance(50) ? 4 : 8);
  if (c.rgbDomain && !fam.rgb && ch.Chance(20)) k.colorSpace = 0;
  k.convert = !fam.rgb && ch.Chance(25) ? 1 : 0;
  k.rgbMatrix601 = ch.Pick(0, 1);
  k.matrixCoefficients = ch.Pick(0, 9);
  k.separateFields = ch.Chance(70) ? 1 : 0;
  const u32 layouts[] = {4, 4, 4, 1, 2, 3, 5, 6, 7, 8};
  k.blockLayout = ch.OneOf(layouts);
  if (c.rgbDomain && ch.Chance(70)) k.blockLayout = 7;
  // RGB-domain macroblocks into an RGB raster: the chroma code names the
  // pixel's bytes (4 for the four-byte orders).
  if (c.rgbDomain && fam.rgb && slot == Slot::kMacroblocks && ch.Chance(60)) {
    k.chroma = 4;
    k.order = ch.Chance(50) ? 4 : 8;
    k.blockLayout = 7;
  }
  k.paired = ch.Chance(10) ? 1 : 0;
  k.halfHeight = ch.Chance(15) ? 1 : 0;
  k.bitDepth = ch.Chance(85) ? 8 : ch.Pick(1, 16);
  if (c.tenBitIn && ch.Chance(50)) k.bitDepth = 10;
  k.sampleSizeCode = ch.Chance(90) ? 2 : ch.Pick(0, 3);
  // The line readers also write byte planes (sample-size code 1).
  if (slot == Slot::kReadLines && ch.Chance(40)) k.sampleSizeCode = 1;
  // Byte mode's 4:2:0 averaging takes whole 16-pixel lines.
  if (slot == Slot::kReadLines && k.sampleSizeCode == 1 && ch.Chance(50)) k.chroma = 256, k.width = stored;
  if (c.input && fam.rgb && ch.Chance(50)) k.width = stored;
  // A 4:1:1 reader's macroblock is 32 columns wide.
  if (slot == Slot::kReadMacroblocks && k.chroma == 32 && k.width < 32) {
    k.mbColumns = std::max<u32>(2, k.mbColumns);
    k.width = 16 * k.mbColumns;
  }
  // The host's words and floats stay naturally aligned: pitches, gaps and
  // offsets keep to the sample size.
  const u32 unit = fam.v210                             ? 4
                   : fam.bytesPerPixel >= 8             ? (fam.componentType == 32 ? 4 : 2)
                   : fam.bytesPerPixel == 4 && !fam.rgb ? 2
                                                        : 1;
  // Pitches larger than the row and not multiples of 4 or 16; sometimes 0
  // (the format's minimum) or exactly the minimum.
  const u32 minPitch = RowBytesOf(fam, std::max<u32>(1, OutWidth(k)));
  const u32 pick = ch.Pick(0, 9);
  if (pick == 0)
    k.rowBytes = 0;
  else if (pick < 3)
    k.rowBytes = minPitch;
  else if (pick < 5)
    k.rowBytes = (minPitch + 15) / 16 * 16 + 16 * ch.Pick(0, 2);
  else
    k.rowBytes = minPitch + unit * ch.Pick(1, 37 / unit);
  k.fieldGap = ch.Chance(60) ? 0 : unit * ch.Pick(1, 70 / unit);
  // Unaligned rasters, though never by less than a sample.
  k.misalign = ch.Chance(40) ? 0 : unit * ch.Pick(1, 15 / unit);
  k.frontFence = ch.Chance(30);
  k.extremes = ch.Chance(30);
  // As often as the shapes above, the geometry the engine passes: HD and
  // SD widths (V210's 1280 and 704 end in a 32-pixel part group), its
  // pitches, 8-bit samples, no colour step, even reader padding.
  if (ch.Chance(40)) {
    const u32 engineWidths[] = {1280, 704, 720, 1280, 704};
    // (planar lines come from the resampler at the host's raster size:
    // 1366 and 854 wide end in part vector groups)
    const u32 rasterWidths[] = {1280, 720, 1366, 854, 1366, 854};
    k.width = c.family->v210 || ch.Chance(50)
                  ? slot == Slot::kPlanarLines && !c.family->v210 ? ch.OneOf(rasterWidths) : ch.OneOf(engineWidths)
                  : k.width;
    k.mbColumns = (k.width + 15) / 16;
    if (k.width > 16 * k.mbColumns) k.width = 16 * k.mbColumns;
    if (ch.Chance(50))
      k.rowBytes = RowBytesOf(fam, std::max<u32>(1, OutWidth(k)));
    else if (ch.Chance(50))
      k.rowBytes = 0;
    else
      k.rowBytes = std::max(k.rowBytes, RowBytesOf(fam, std::max<u32>(1, OutWidth(k))));
    k.bitDepth = c.tenBitIn ? 10 : 8;
    k.convert = 0;
    k.extraPlaneRows &= ~1u;
    if (k.width == 720 && !c.input && ch.Chance(50)) {
      k.resolution = 4;
      // (the raster holds a padded last row's final step, as above)
      if (slot == Slot::kMacroblocks)
        k.height = std::max(k.height, 16 * k.mbRows - std::min<u32>(16 * k.mbRows - 4, k.extraPlaneRows / 4 * 4));
    }
  }
  // The engine's descriptions of the 540-line types at half and quarter
  // size, in the bands of 9 to 16 threads: 1440 x 540 4:2:0 as stored, and
  // 1920 x 540 4:2:2 as stored or shown in both half frames (paired).
  if (slot == Slot::kFrameStoreRows && ch.Chance(2)) {
    const bool wide = ch.Chance(50);
    k.width = wide ? 1920 : 1440;
    k.mbColumns = k.width / 16;
    k.height = 540;
    k.mbRows = 34;
    k.extraPlaneRows = 0;
    k.chroma = wide ? 1 : 256;
    k.paired = wide && std::string(fam.name) == "YUV_UCHAR" && ch.Chance(50) ? 1 : 0;
    k.resolution = ch.Chance(50) ? 2 : 4;
    k.fieldOrder = ch.Chance(50) ? 512 : 1024;
    k.rowBytes = ch.Chance(50) ? 0 : RowBytesOf(fam, std::max<u32>(1, OutWidth(k)));
    k.fieldGap = 0;
    k.convert = 0;
    k.bitDepth = 8;
    k.engineBands = ch.Pick(9, 16);
  }
}

// The 10-bit-input Y'CbCr planar writers place a call of several 4:2:2 lines
// in the field layouts from the frame line firstLine, half of it in each
// field: a first line inside a field's row is an even frame line.
inline bool YcbcrPlanarFieldLayout(const ClassEntry& c, const Case& k) {
  return c.tenBitIn && !c.family->rgb && !c.rgbDomain && k.chroma == 1 && IsFieldSeparated(k.fieldOrder) &&
         k.endRow - k.firstRow >= 2 && (k.resolution == 1 || std::string(c.family->name) != "YUV_UCHAR");
}

// The SSE2 16-bit Y'CbCr planar writers read a call of several 4:2:2 lines
// as every second row of frame planes whose rows are 16 * ceil(width / 16)
// samples apart (whole vector groups, so a line's last pairs never run into
// the next row).
inline bool YcbcrPlanarFrameRowsOfWhole16(const ClassEntry& c, const Case& k) {
  const std::string fam = c.family->name;
  return c.sse2 && !c.tenBitIn && !c.rgbDomain && (fam == "YUV_USHORT_10_6" || fam == "YUV_USHORT_2_14") &&
         k.chroma == 1 && k.endRow - k.firstRow >= 2;
}

inline void DrawCall(Chooser& ch, const ClassEntry& c, Slot slot, Case& k) {
  k.field = ch.Pick(0, 1);
  k.frameOrderChroma = ch.Pick(0, 1);
  k.lineStep = ch.Chance(50) ? 2 : 1;
  switch (slot) {
    case Slot::kFrameStoreRows: {
      // A band of macroblock rows, as the engine hands them (any first and
      // end row), its field's lines.
      k.firstRow = ch.Pick(0, k.mbRows - 1);
      k.endRow = ch.Pick(k.firstRow + 1, k.mbRows);
      k.lineStep = IsFieldSeparated(k.fieldOrder) ? 1 : 2;
      if (ch.Chance(10)) k.lineStep = 4;
      if (k.engineBands) {
        // The engine splits the rows evenly, the first bands a row more; its
        // last band, which ends at the picture's last line, half the time.
        const u32 n = k.engineBands, band = ch.Chance(50) ? n - 1 : ch.Pick(0, n - 1);
        auto start = [&](u32 i) { return i * (k.mbRows / n) + std::min(i, k.mbRows % n); };
        k.firstRow = start(band);
        k.endRow = start(band + 1);
        k.lineStep = 1;
        k.field = k.fieldOrder == 1024 ? 1 : 0;
        k.frameOrderChroma = 1;
      }
      // At half size a picture shown in both half frames is its first
      // field's rows in either.
      if (PairedReducedRows(k) && k.resolution == 2) k.field = 0;
      k.firstBand = k.firstRow == 0;
      k.lastBand = k.endRow == k.mbRows;
      break;
    }
    case Slot::kPlanarLines:
    case Slot::kReadLines: {
      // Planar rows: the call's lines (four source lines each at quarter
      // resolution, the second field one down, two lines above a later
      // band) stay inside the picture's planes and raster.
      // (pictures under 16 lines take one: the subtraction must not wrap).
      const u32 lines = c.input ? k.height : std::max<u32>(1, k.height / 8) - (k.height >= 16 ? 1 : 0);
      k.firstRow = ch.Pick(0, lines - 1);
      k.endRow = ch.Pick(k.firstRow + 1, lines);
      if (c.input && ch.Chance(30)) k.firstRow = k.firstRow & ~3u;
      k.firstBand = k.firstRow == 0 || ch.Chance(20);
      k.lastBand = ch.Chance(40);
      // The 10-bit-input RGB writers place a call's line pairs in the two
      // field areas from firstLine * pitch / 2 bytes on: a field layout takes
      // an even first line (an odd one starts mid-row).
      if (slot == Slot::kPlanarLines && c.tenBitIn && c.family->rgb && IsFieldSeparated(k.fieldOrder))
        k.firstRow &= ~1u;
      if (c.input) {
        // The readers walk the window in line pairs from an even first
        // line. A frame order without separate fields yields only the
        // raster's even lines (half its height), and no window holds more
        // lines than the planes have rows. A two-line picture of even lines
        // only has no whole pair: its window is one line, read as none.
        const bool evenLinesOnly = IsFrameOrder(k.fieldOrder) && k.separateFields != 1;
        u32 window = evenLinesOnly ? k.height / 2 : k.height;
        window = std::min(window, (k.halfHeight ? k.height / 2 : k.height) + k.extraPlaneRows);
        window = std::max<u32>(window, evenLinesOnly && k.height < 4 ? 1 : 2);
        k.endRow = std::min(k.endRow, window);
        k.firstRow = std::min(k.firstRow & ~1u, (k.endRow - 1) & ~1u);
      }
      // Frame layouts take any first line, odd ones as often as even.
      if (slot == Slot::kPlanarLines && !IsFieldSeparated(k.fieldOrder) && ch.Chance(50) && k.firstRow + 1 < lines) {
        k.firstRow |= 1;
        k.endRow = std::max(k.endRow, k.firstRow + 1);
      }
      // Several lines at the minimum pitch (rowBytes 0) of a width whose line
      // ends inside a 16-byte group: a pitch rounded to whole groups shows.
      if (slot == Slot::kPlanarLines && ch.Chance(50)) {
        k.rowBytes = 0;
        if (ch.Chance(50)) k.width = std::max<u32>(2, 16 * k.mbColumns - 2);
        k.endRow = std::min(lines, std::max(k.endRow, k.firstRow + 2));
      }
      // 10-bit-input 4:2:2 calls of several lines in the field orders, as
      // often as the rest: their lines alternate between the field areas.
      // (and 4:2:0 calls of several lines, a field's lines lineStep apart)
      // (and as often, frame layouts from an odd first line)
      if (slot == Slot::kPlanarLines && c.tenBitIn && ch.Chance(40)) {
        const u32 fieldOrders[] = {4, 8, 128, 256};
        k.chroma = 1;
        k.fieldOrder = ch.Chance(50) ? ch.OneOf(kFrameOrders) : ch.OneOf(fieldOrders);
        k.lineStep = 1;
        if (c.family->rgb && IsFieldSeparated(k.fieldOrder)) k.firstRow &= ~1u;
        if (!IsFieldSeparated(k.fieldOrder) && k.firstRow + 1 < lines) k.firstRow |= 1;
        k.endRow = std::min(lines, std::max(k.endRow, k.firstRow + 2));
      } else if (slot == Slot::kPlanarLines && c.tenBitIn && ch.Chance(40)) {
        k.chroma = 256;
        k.lineStep = 2;
        k.endRow = std::min(lines, std::max(k.endRow, k.firstRow + 2));
      }
      if (slot == Slot::kPlanarLines && YcbcrPlanarFieldLayout(c, k)) k.firstRow &= ~1u;
      // Byte planes on the engine's descriptions, of widths that end in a
      // part vector group as often as not.
      if (slot == Slot::kReadLines && !c.family->rgb && ch.Chance(35)) {
        k.sampleSizeCode = 1;
        k.halfHeight = 0;
        k.convert = 0;
        k.bitDepth = 8;
        k.order = ch.Chance(50) ? 1 : 2;
        k.chroma = ch.Chance(60) ? 256 : 1;
        const u32 widths[] = {1280, 720, 704, 176};
        k.width = ch.OneOf(widths) - (ch.Chance(50) ? 2 * ch.Pick(1, 7) : 0);
        k.mbColumns = (k.width + 15) / 16;
        k.rowBytes = ch.Chance(50) ? 0 : RowBytesOf(*c.family, k.width);
        // (whole pairs of rows: an odd count is refused after the groups)
        k.endRow = std::max(k.firstRow + 2, k.endRow - (k.endRow - k.firstRow) % 2);
        if (k.endRow > k.height) k.firstRow = 0, k.endRow = 2;
      }
      break;
    }
    case Slot::kMacroblocks:
    case Slot::kReadMacroblocks: {
      // Whole macroblocks inside the picture's width (4:1:1 readers take
      // 32 columns a macroblock).
      const u32 mbWidth = c.input && k.chroma == 32 ? 32 : 16;
      const u32 whole = k.width / mbWidth;
      k.mbColumn = mbWidth == 32 ? 0 : ch.Pick(0, whole - 1);
      if (c.family->v210) k.mbColumn -= k.mbColumn % 3;
      k.count = ch.Pick(ch.Chance(5) ? 0 : 1, whole - k.mbColumn);
      // Rows below the first only for the frame orders at full resolution,
      // where a macroblock row lies 16 lines below the one above.
      const bool frameRows = IsFrameOrder(k.fieldOrder) && k.resolution == 1;
      k.mbRow = frameRows ? ch.Pick(0, k.mbRows - 1) : 0;
      k.lastMbRow = (k.mbRow == k.mbRows - 1 && k.extraPlaneRows) || ch.Chance(10) ? 1 : 0;
      k.fieldMode = ch.Pick(0, 1);
      // A field macroblock holds 16 lines of its field: 32 frame lines of an
      // interleaved raster, 16 of each field area.
      if (k.fieldMode) {
        k.height = std::max(k.height, 32 * k.mbRows - std::min<u32>(32 * k.mbRows - 2, k.extraPlaneRows & ~1u));
        k.mbRow = 0;
      }
      // The readers without separate fields take one field's rows of an
      // interleaved raster: a macroblock row spans 32 of its lines.
      if (c.input && k.separateFields == 0) {
        const u32 pad = std::min<u32>(32 * k.mbRows - 2, 2 * (k.extraPlaneRows & ~1u));
        k.height = std::max(k.height, 32 * k.mbRows - pad);
        k.mbRow = 0;
      }
      // The writers likewise take a frame order without separate fields as
      // one field's lines of an interleaved raster: a macroblock's rows land
      // on every other line, 32 of them.
      if (!c.input && k.separateFields != 1 && IsFrameOrder(k.fieldOrder)) {
        const u32 pad = std::min<u32>(32 * k.mbRows - 2, 2 * (k.extraPlaneRows & ~1u));
        k.height = std::max(k.height, 32 * k.mbRows - pad);
      }
      // The V210 writers' 4:2:0 and 4:1:1 chroma work stays in the first
      // macroblock's slot only in the layouts that put Cr at or before block
      // 4 (3 and the 16x8 ones): callers use those.
      if (c.family->v210 && (k.chroma == 8 || k.chroma == 32) && k.blockLayout != 2 && k.blockLayout != 3 &&
          k.blockLayout != 8)
        k.blockLayout = 3;
      k.sideBySide = ch.Chance(20);
      k.separateChromaHalves = ch.Chance(20);
      k.outputStartPhase = ch.Chance(80) ? 0 : 10 * ch.Pick(0, 2);
      // A writer's macroblocks one frame row a line (the rows whose pixels
      // the checks place), as often as the shapes above.
      if (!c.input && ch.Chance(30)) {
        const u32 placed[] = {4, 4, 1, 3, 5, 6, 7};
        k.fieldOrder = ch.OneOf(kFrameOrders);
        k.separateFields = 1;
        k.sideBySide = 0;
        const u32 chromas[] = {1, 256, 8, 32};
        if (!c.rgbDomain) k.blockLayout = ch.OneOf(placed), k.chroma = ch.OneOf(chromas);
        // (the half-rate chroma codes' four blocks stay inside the
        // macroblock under layouts 1 and 3)
        if (k.chroma == 8 || k.chroma == 32) k.blockLayout = ch.Chance(50) ? 1 : 3;
        // (on the engine's descriptions)
        k.order = c.family->rgb ? (ch.Chance(50) ? 4 : 8) : (ch.Chance(50) ? 1 : 2);
        k.bitDepth = c.tenBitIn ? 10 : 8;
        k.convert = 0;
        k.count = std::max<u32>(k.count, 1);
      }
      // A reader's padded last row of frame macroblocks, odd padding as
      // often as even (the picture holds an odd padding's pair's upper row).
      if (c.input && ch.Chance(40)) {
        k.fieldOrder = ch.OneOf(kFrameOrders);
        k.separateFields = 1;
        k.halfHeight = 0;
        k.fieldMode = 0;
        k.sideBySide = 0;
        k.extraPlaneRows = ch.Pick(1, 15);
        if (ch.Chance(70)) k.chroma = 1;
        if (ch.Chance(50)) k.bitDepth = 8, k.convert = 0;
        k.height = std::max<u32>(2, 16 * k.mbRows - std::min<u32>(16 * k.mbRows - 2, k.extraPlaneRows & ~1u));
        k.mbRow = k.mbRows - 1;
        k.lastMbRow = 1;
      }
      break;
    }
  }
  for (u32& p : k.params) p = ch.Chance(70) ? 0 : ch.Pick(1, 2);
  // The engine's quarter-resolution SD pictures, second field too.
  if (k.width == 720 && k.resolution == 4 && ch.Chance(50)) k.field = 1;
}

// ---- fenced buffers ---------------------------------------------------------

// size bytes at misalign past a page boundary right after an inaccessible
// page (front), or ending right at one (end): one byte too far faults.
class Fenced {
 public:
  Fenced(std::size_t size, bool front, u32 misalign) : size_(size) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t need = size + misalign;
    const std::size_t pages = (need + page_ - 1) / page_ + 1;
    total_ = (pages + 2) * page_;
    base_ = static_cast<u8*>(mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) std::abort();
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + total_ - page_, page_, PROT_NONE);
    data_ = front ? base_ + page_ + misalign : base_ + total_ - page_ - size;
  }
  ~Fenced() { munmap(base_, total_); }
  Fenced(const Fenced&) = delete;
  Fenced& operator=(const Fenced&) = delete;
  u8* data() { return data_; }
  std::size_t size() const { return size_; }
  std::vector<u8> Bytes() const { return std::vector<u8>(data_, data_ + size_); }
  void Set(const std::vector<u8>& b) { std::memcpy(data_, b.data(), size_); }

 private:
  std::size_t size_, page_ = 0, total_ = 0;
  u8* base_ = nullptr;
  u8* data_ = nullptr;
};

// ---- what one case records --------------------------------------------------

struct Tally {
  u64 calls = 0, done = 0, refused = 0, twinCompared = 0, skippedKnown = 0;
};
struct Totals {
  std::map<std::string, std::map<std::string, Tally>> byFamily;  // family -> slot -> tally
  std::vector<std::string> failures;
};

// Faults being mended elsewhere: the cases they cover are left out (and
// counted) until the mends arrive; then this list is emptied.
// MPEG2IBP_CONTRACT_KNOWN=1 runs them all the same.
struct KnownFault {
  const char* what;
  bool (*matches)(const ClassEntry&, const Case&);
};
inline bool NameHas(const ClassEntry& c, const char* s) { return c.name.find(s) != std::string::npos; }
inline const std::vector<KnownFault>& KnownOpenFaults() {
  static const std::vector<KnownFault> list = {};
  return list;
}
inline const KnownFault* KnownFaultOf(const ClassEntry& c, const Case& k) {
  static const bool runKnown = std::getenv("MPEG2IBP_CONTRACT_KNOWN") != nullptr;
  if (runKnown) return nullptr;
  for (const KnownFault& f : KnownOpenFaults())
    if (f.matches(c, k)) return &f;
  return nullptr;
}

// The call under way, printed when a fence faults.
inline char gCurrent[1024];
inline int gReportFd = -1;  // also told here (the contract test's parent)
inline void PrintCurrent() {
  if (gCurrent[0] == 0) return;
  if (gReportFd >= 0) {
    ssize_t r = write(gReportFd, "\x02 ", 2);
    r = write(gReportFd, gCurrent, strnlen(gCurrent, sizeof(gCurrent)));
    r = write(gReportFd, "\n", 1);
    (void)r;
  }
  const char head[] = "\n*** formatter contract: fault in call: ";
  ssize_t r = write(2, head, sizeof(head) - 1);
  r = write(2, gCurrent, strnlen(gCurrent, sizeof(gCurrent)));
  r = write(2, "\n", 1);
  (void)r;
}
inline void OnFault(int sig) {
  PrintCurrent();
  signal(sig, SIG_DFL);
  raise(sig);
}
inline void InstallFaultReport() {
  static bool done = false;
  if (done) return;
  done = true;
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(PrintCurrent);
  signal(SIGSEGV, OnFault);
  signal(SIGBUS, OnFault);
}

// ---- running one call -------------------------------------------------------

inline FormatterInfo_t InfoOf(const Case& k) {
  FormatterInfo_t info;
  info.sourceChromaFormat = k.chroma;
  info.bufferFieldOrder = k.fieldOrder;
  info.rasterGeometry = 0;
  info.colorComponentOrder = k.order;
  info.resolution = k.resolution;
  info.lumaMax = 255;
  info.chromaMax = 255;
  info.bitDepth = static_cast<u8>(k.bitDepth);
  info.inRowBytes = k.rowBytes;
  info.rowBytes = k.rowBytes;
  info.fieldGap = k.fieldGap;
  info.height = static_cast<u16>(k.height);
  info.width = static_cast<u16>(k.width);
  info.mbRows = static_cast<u16>(k.mbRows);
  info.mbColumns = static_cast<u16>(k.mbColumns);
  info.extraPlaneRows = static_cast<u16>(k.extraPlaneRows);
  info.separateFields = k.separateFields;
  info.blockLayout = k.blockLayout;
  info.convert601709 = k.convert;
  info.colorSpace = k.colorSpace;
  info.rgbMatrix601 = k.rgbMatrix601;
  info.matrixCoefficients = static_cast<u16>(k.matrixCoefficients);
  info.sampleSizeCode = k.sampleSizeCode;
  info.halfHeightPlanes = k.halfHeight;
  info.pairedFieldsFlag = k.paired;
  return info;
}

// One formatter object of a class, set up for the case (null when its set-up
// refuses the description: then there is no call to make).
struct Instance {
  std::unique_ptr<CDCTOutputFormatter> out;
  std::unique_ptr<CDCTInputFormatter> in;
  i32 setup = 0;
};
inline Instance Make(const ClassEntry& c, const Case& k) {
  Instance r;
  DCTFactory fac = MakeFactory(c.sse2, c.rgbDomain);
  const FormatterInfo_t info = InfoOf(k);
  if (c.input) {
    r.in.reset(fac.CreateInputFormatter(c.componentType, c.colorSpace));
    if (r.in) r.setup = r.in->Configure(&info);
  } else {
    r.out.reset(fac.CreateOutputFormatter(c.componentType, c.resolutionArg, c.tenBitArg, c.colorSpace));
    if (r.out) {
      r.setup = r.out->Init(&info);
      // The engine sets the host's pitch and gap after Init.
      r.out->SetFieldGap(k.fieldGap);
      r.out->SetRowBytes(k.rowBytes);
    }
  }
  return r;
}

// The buffers of one call and where its pointers point.
struct CallBuffers {
  std::vector<std::unique_ptr<Fenced>> inputs;   // read only
  std::vector<std::unique_ptr<Fenced>> outputs;  // written
  const u8* src[3] = {nullptr, nullptr, nullptr};
  u8* dest = nullptr;
  std::size_t destOffset = 0;  // dest - outputs[0]->data()
  FormatterRowInfo_t rowInfo;
  alignas(8) u32 params[16] = {};
  // Frame-store and planar rows: the raster lines the call covers (offsets
  // into outputs[0]) and the bytes each line covers; lines 0 for no rule.
  std::vector<std::size_t> coveredLines;
  std::size_t coveredBytes = 0;
  std::size_t allowedBytes = 0;
  // Further covered runs of outputs[0] (plane rows, a macroblock's lines):
  // `at`, `len` bytes, which an answer of 0 must write (or, not must, may).
  struct Span {
    std::size_t at, len;
    bool must;
  };
  std::vector<Span> spans;
  bool lastLineOptional = false;
  bool whole = false;          // every byte of outputs[0] covered (blocks)
  bool rowsMayPad = false;     // the family may clear a line's padding
  bool exemptTwoBit = false;   // the 2-bit area is or-ed into, not stored
  std::size_t twoBitFrom = 0;  // outputs[0] bytes from here are the 2-bit area
  // Lines of inputs[input] (pitch bytes, lines of them) of the given parity:
  // the other field's luma, which the call must not read. pitch 0: no rule.
  struct OtherField {
    std::size_t input = 0, pitch = 0, lines = 0;
    u32 parity = 0;
    std::size_t from = 0;  // offset of its first line
    const char* what = "luma";
  };
  std::vector<OtherField> others;
  // Where the call's Cb and Cr source lines are (pitch 0: no rule): lines
  // of inputs[input] from `from`, their samples `sampleBytes` wide every
  // `step` bytes. A Cb line and the Cr line of the same number feed the
  // same output lines.
  struct SampleLines {
    std::size_t input = 0, from = 0, pitch = 0, lines = 0, step = 1, sampleBytes = 1;
  } cbLines, crLines, lumaLines;
  // The source line each of coveredLines shows: of lumaLines, and of
  // cbLines where one chroma line feeds it (-1: the class's own or a mean).
  std::vector<i64> lumaLineOf, chromaLineOf;
};

inline Fenced* NewBuffer(std::vector<std::unique_ptr<Fenced>>& into, std::size_t size, const Case& k, u32 misalign) {
  // MPEG2IBP_CONTRACT_SLACK=n: n spare bytes behind every buffer, to see
  // where a faulting call goes (with MPEG2IBP_CONTRACT_MAP).
  static const std::size_t slack =
      std::getenv("MPEG2IBP_CONTRACT_SLACK") ? std::strtoull(std::getenv("MPEG2IBP_CONTRACT_SLACK"), nullptr, 0) : 0;
  size += slack;
  into.push_back(std::make_unique<Fenced>(std::max<std::size_t>(size, 1), k.frontFence, misalign));
  return into.back().get();
}

// Random source samples; with extremes, many at the ends of the range.
inline void FillSource(Fenced& b, SeededChooser& rng, bool extremes, bool words) {
  u8* p = b.data();
  for (std::size_t i = 0; i < b.size(); ++i) p[i] = static_cast<u8>(rng.Next());
  if (!extremes) return;
  if (words) {
    static const u16 edge[] = {0, 1, 0x3FF, 0x400, 0xFFFF, 0x8000, 0x7FFF, 4096, 60160, 16384, 0xC000};
    for (std::size_t i = 0; i + 1 < b.size(); i += 2)
      if (rng.Next() % 3 == 0) std::memcpy(p + i, &edge[rng.Next() % 11], 2);
  } else {
    static const u8 edge[] = {0, 1, 2, 16, 235, 240, 253, 254, 255};
    for (std::size_t i = 0; i < b.size(); ++i)
      if (rng.Next() % 3 == 0) p[i] = edge[rng.Next() % 9];
  }
}

// Raster pitch of a Y'CbCr planar call: with rowBytes 0 the 8-bit writers'
// 4:2:0 lines and the 8-bit-in-16 writers' reduced lines are as far apart
// as their own pixel pairs fill (width / resolution pixels).
inline std::size_t YcbcrPlanarPitch(const ClassEntry& c, const Case& k) {
  const bool uchar = std::string(c.family->name) == "YUV_UCHAR";
  const bool reduced =
      c.tenBitIn ? k.chroma == 256 || k.resolution == 2 || k.resolution == 4 : c.sse2 && k.chroma == 256;
  if (k.rowBytes == 0 && uchar && reduced && (k.resolution == 1 || k.resolution == 2 || k.resolution == 4))
    return 4 * std::size_t(k.width / (2 * k.resolution));
  return RasterPitch(c, k);
}
// Bytes of a planar line the Y'CbCr writers must fill. The SSE2 8-bit
// 4:2:0 lines and the 8-bit-in-16 lines at half and quarter resolution hold
// width / resolution pixels, and the 4:2:0 ones only those of the picture's
// whole 16-sample units.
inline std::size_t YcbcrPlanarLineBytes(const ClassEntry& c, const Case& k) {
  const Family& fam = *c.family;
  const bool uchar = std::string(fam.name) == "YUV_UCHAR";
  if (uchar && c.sse2 && !c.tenBitIn && k.chroma == 256)
    return std::size_t(fam.bytesPerPixel) * (k.width / 16 * 16 / std::max<u32>(1, k.resolution));
  if (uchar && c.tenBitIn && (k.resolution == 2 || k.resolution == 4))
    return WholeGroupBytes(fam, k.width / k.resolution);
  return WholeGroupBytes(fam, OutWidth(k));
}
// Builds the buffers and pointers of the case's call.
inline void Prepare(const ClassEntry& c, const Case& k, CallBuffers& b) {
  SeededChooser rng(k.seed ^ 0xB0F5u);
  const Family& fam = *c.family;
  const u32 pitch = RasterPitch(c, k);
  const u32 lines = RasterLines(k);
  const bool separated = IsFieldSeparated(k.fieldOrder);
  // The raster: the picture's lines, plus the gap between the field areas,
  // plus the 2+8 format's 2-bit area.
  std::size_t rasterBytes = std::size_t(lines) * pitch + (separated ? k.fieldGap : 0);
  if (fam.twoBit) rasterBytes += (std::size_t(lines) * pitch + 3) / 4 + (separated ? k.fieldGap : 0);
  switch (k.slot) {
    case Slot::kFrameStoreRows: {
      // The store's lines are the width rounded up to whole macroblocks,
      // luma and interleaved chroma alike, whatever width is displayed.
      const std::size_t P = FrameStorePitch(k.width);
      const std::size_t lumaLines = 16 * std::size_t(k.mbRows);
      const std::size_t chromaLines = k.chroma == 256 ? lumaLines / 2 : lumaLines;
      Fenced* store = NewBuffer(b.inputs, P * (lumaLines + chromaLines), k, 0);
      FillSource(*store, rng, k.extremes, false);
      // A field's rows come from its own luma lines only (a picture stored
      // as two fields reduces its lines in pairs of both).
      if (!k.paired) b.others.push_back({0, P, lumaLines, k.field ? 0u : 1u, 0, "luma"});
      // Its chroma likewise, where every chroma line is a field's own (4:2:2,
      // and 4:2:0 in field order once the band holds two rows of the field:
      // a single row of the second field has no chroma line of its own).
      const u32 storeRows =
          std::min<u32>(16 * (k.endRow - k.firstRow), k.height - std::min(k.height, 16 * k.firstRow)) / 2;
      if (!k.paired && (k.chroma == 1 || (!k.frameOrderChroma && storeRows >= 2)))
        b.others.push_back({0, P, chromaLines, k.field ? 0u : 1u, lumaLines * P, "chroma"});
      // Cb and Cr interleaved, Cb first.
      b.cbLines = {0, lumaLines * P, P, chromaLines, 2, 1};
      b.crLines = {0, lumaLines * P + 1, P, chromaLines, 2, 1};
      const std::size_t rowLines = k.chroma == 256 ? 8 : 16;
      b.src[0] = store->data() + (16 * k.firstRow + k.field) * P;
      b.src[1] = store->data() + lumaLines * P + (rowLines * k.firstRow + k.field) * P;
      // Raster lines of the band: the engine's field rows (the last band
      // stops at the picture's height).
      const u32 bandLines = std::min<u32>(16 * (k.endRow - k.firstRow), k.height - std::min(k.height, 16 * k.firstRow));
      const bool bothFields = PairedReducedRows(k);
      const u32 fieldRows = bothFields ? bandLines : bandLines / 2;
      b.params[0] = fieldRows;
      const bool quarter = k.resolution == 4 && !FullSizeLines(k);
      const u32 outLines = quarter ? fieldRows / 2 : fieldRows;
      const u32 before = k.firstRow * (quarter ? 4 : 8) * (bothFields ? 2 : 1);
      const u32 fieldLines = lines / 2;
      std::size_t destLine;
      std::size_t extraBytes = 0;
      if (k.lineStep == 1) {
        destLine = std::size_t(k.field) * fieldLines + before;
        extraBytes = k.field ? k.fieldGap : 0;
      } else {
        destLine = std::size_t(k.lineStep) * before + k.field;
      }
      // The raster the call describes ends at its last line.
      std::size_t lastLine = destLine + (outLines ? std::size_t(outLines - 1) * k.lineStep : 0);
      std::size_t bytes = std::max<std::size_t>(rasterBytes, (lastLine + 1) * pitch + extraBytes);
      if (fam.twoBit) bytes = std::max<std::size_t>(bytes, (lastLine + 1) * pitch + extraBytes);
      Fenced* raster = NewBuffer(b.outputs, bytes, k, k.misalign);
      b.destOffset = destLine * pitch + extraBytes;
      b.dest = raster->data() + b.destOffset;
      // Every whole 16-pixel group of the line must be written (the tails
      // of other widths are the families' own rules); nothing past the
      // line's pixels may be.
      b.coveredBytes = WholeGroupBytes(fam, OutWidth(k));
      b.allowedBytes = RowBytesOf(fam, (OutWidth(k) + 1) & ~1u);
      for (u32 j = 0; j < outLines; ++j) b.coveredLines.push_back(b.destOffset + std::size_t(j) * k.lineStep * pitch);
      // Line j shows the field's luma line j (every second one at quarter
      // size), and at 4:2:2 the chroma line beside it; a picture stored as
      // two fields mixes both at reduced size.
      b.lumaLines = {0, 0, P, lumaLines, 1, 1};
      if (!k.paired || k.resolution == 1 || bothFields)
        for (u32 j = 0; j < outLines; ++j) {
          const i64 line = 16 * i64(k.firstRow) + k.field + (bothFields ? 1 : 2) * i64(j) * (quarter ? 2 : 1);
          b.lumaLineOf.push_back(line);
          b.chromaLineOf.push_back(k.chroma == 1 ? line : -1);
        }
      // Field-order 4:2:0 takes its lines in pairs: the last of an odd count
      // is each family's own choice (some write it, some do not).
      if (k.chroma == 256 && !k.frameOrderChroma && outLines % 2 == 1) b.lastLineOptional = true;
      b.rowsMayPad = fam.v210;
      break;
    }
    case Slot::kPlanarLines: {
      // Planes of the whole picture; a band after the first starts two
      // lines down (the field walk reads the lines above it), the second
      // field one line further.
      const std::size_t sb = c.tenBitIn ? 2 : 1;
      std::size_t planeLines = k.height, lumaRow = k.width, chromaRow = (k.width + 1) / 2;
      // (the V210 and 2+8 ones: width / 2 chroma samples a row, an odd
      // width's last pixel left out)
      if (c.tenBitIn && (fam.v210 || fam.twoBit)) chromaRow = k.width / 2;
      if (PlanarRowsOfWhole16(c) && k.chroma == 1) {
        // The class's 4:2:2 planes: rows 16 * (width / 16) samples apart, the
        // frame's lines up to the call's last.
        lumaRow = (k.width + 15) / 16 * 16;
        chromaRow = lumaRow / 2;
        planeLines = 2 * std::size_t(k.endRow) + 1;
      }
      if (PlanarPlanesOfWhole16(c) || (TenBitRgbWordsLines(c) && k.chroma == 1)) {
        lumaRow = (k.width + 15) / 16 * 16;
        chromaRow = lumaRow / 2;
      }
      if (Planar420RowsOfWhole8(c) && k.chroma == 256) {
        lumaRow = (k.width + 7) / 8 * 8;
        chromaRow = lumaRow / 2;
      }
      if (YcbcrPlanarFrameRowsOfWhole16(c, k)) {
        lumaRow = (k.width + 15) / 16 * 16;
        chromaRow = lumaRow / 2;
        planeLines = std::max<std::size_t>(planeLines, 2 * std::size_t(k.endRow) + 1);
      }
      Fenced* y = NewBuffer(b.inputs, planeLines * lumaRow * sb, k, 0);
      Fenced* cb = NewBuffer(b.inputs, planeLines * chromaRow * sb, k, 0);
      Fenced* cr = NewBuffer(b.inputs, planeLines * chromaRow * sb, k, 0);
      for (Fenced* f : {y, cb, cr}) FillSource(*f, rng, k.extremes, sb == 2);
      const bool planes420 = Planar420(c, k);
      std::size_t down = (planes420 ? (k.firstBand ? 0 : 2) : 0) + (planes420 ? k.field : 0);
      if (PlanarRowsOfWhole16(c) && k.chroma == 1) {
        // Frame planes: the second field's lines start one row down, and a
        // field's lines read none of the other field's.
        down = k.field;
        b.others.push_back({0, lumaRow * sb, planeLines, k.field ? 0u : 1u, 0, "luma"});
      }
      b.lumaLines = {0, 0, lumaRow * sb, planeLines, sb, sb};
      b.cbLines = {1, 0, chromaRow * sb, planeLines, sb, sb};
      b.crLines = {2, 0, chromaRow * sb, planeLines, sb, sb};
      b.src[0] = y->data() + down * lumaRow * sb;
      b.src[1] = cb->data() + down * chromaRow * sb;
      b.src[2] = cr->data() + down * chromaRow * sb;
      Fenced* raster = NewBuffer(b.outputs, rasterBytes, k, k.misalign);
      b.dest = raster->data();
      if (fam.twoBit) {
        // One buffer: the 2-bit area in front of the raster (of each field
        // area for the separated orders).
        const std::size_t h = separated ? lines / 2 : lines;
        b.rowInfo.twoBitRow = raster->data();
        b.rowInfo.sampleRow = raster->data() + (h * pitch + 3) / 4;
        b.exemptTwoBit = true;
      }
      b.rowsMayPad = fam.v210;
      // 4:2:2 lines of a frame layout one pitch apart: the call's lines are
      // the raster's rows from dest on, one each (2+8: its 8-bit area, the
      // 2-bit area or-ed into).
      // (the plain 8-bit 2+8 body writes its lines so whatever the chroma
      // format, the field order and the line step say)
      const bool plain28 = c.name == "CBaseOutputFormatter_YUV_10Bit_2_8";
      if ((plain28 || (k.chroma == 1 && !separated && !c.tenBitIn && k.lineStep == 1 && !c.rgbDomain)) && pitch > 0) {
        const std::size_t from = fam.twoBit ? std::size_t(b.rowInfo.sampleRow - raster->data()) : 0;
        if (fam.twoBit) b.spans.push_back({0, from, false});
        const std::size_t need = c.family->rgb ? WholeGroupBytes(fam, OutWidth(k)) : YcbcrPlanarLineBytes(c, k);
        const std::size_t P = plain28 ? std::max<std::size_t>(k.rowBytes, 2 * std::size_t(k.width)) : pitch;
        for (u32 n = 0; n < k.endRow - k.firstRow; ++n) b.coveredLines.push_back(from + std::size_t(n) * P);
        b.coveredBytes = need;
        b.allowedBytes = RowBytesOf(fam, (OutWidth(k) + 1) & ~1u);
      }
      // 10-bit-input 4:2:2 lines: line j at frame row firstLine + j; in the
      // field orders a call of several lines alternates between the two
      // field areas (height / 2 rows and the gap apart) from firstLine / 2
      // rows down, its line 0 in the order's first field.
      const u32 count = k.endRow - k.firstRow;
      // (the 8-bit-in-16 lines at reduced resolution are their own)
      const bool reducedBytes = !fam.rgb && k.resolution != 1 && std::string(fam.name) == "YUV_UCHAR";
      if (c.tenBitIn && k.chroma == 1 && k.lineStep == 1 && !c.rgbDomain && !fam.twoBit && !reducedBytes && pitch > 0) {
        const std::size_t P = fam.rgb ? pitch : YcbcrPlanarPitch(c, k);
        const bool fields = separated && count >= 2;
        const bool secondFirst = k.fieldOrder == 8 || k.fieldOrder == 256;
        const std::size_t areaA = std::size_t(k.firstRow) * P / 2;
        const std::size_t areaB = areaA + std::size_t(k.height / 2) * P + k.fieldGap;
        for (u32 j = 0; j < count; ++j) {
          const bool inA = ((j & 1) == 0) != secondFirst;
          b.coveredLines.push_back(fields ? (inA ? areaA : areaB) + std::size_t(j >> 1) * P
                                          : (std::size_t(k.firstRow) + j) * P);
          // (line j from the planes' row j on)
          b.lumaLineOf.push_back(i64(down + j));
          b.chromaLineOf.push_back(i64(down + j));
        }
        b.coveredBytes = fam.rgb ? WholeGroupBytes(fam, OutWidth(k)) : YcbcrPlanarLineBytes(c, k);
        b.allowedBytes = RowBytesOf(fam, (OutWidth(k) + 1) & ~1u);
      }
      // 10-bit-input RGB 4:2:0 lines: one field's, line j lineStep rows
      // below line j - 1 from dest on (RGB_SHORT writes whole pairs).
      // The 16-bit and float Y'CbCr ones: pairs of lines, a raster row two
      // elements a pixel when rowBytes is 0.
      const std::string name = fam.name;
      const bool ycbcr16 = name == "YUV_USHORT_10_6" || name == "YUV_USHORT_2_14" || name == "YUV_FLOAT";
      if (c.tenBitIn && k.chroma == 256 && !c.rgbDomain && (fam.rgb || ycbcr16) && pitch > 0) {
        const std::size_t P = fam.rgb || k.rowBytes ? pitch : std::size_t(fam.bytesPerPixel) * k.width;
        const u32 n = name == "RGB_SHORT" || ycbcr16 ? count & ~1u : count;
        for (u32 j = 0; j < n; ++j) {
          b.coveredLines.push_back(std::size_t(j) * k.lineStep * P);
          b.lumaLineOf.push_back(i64(down + 2 * j));  // the field's rows of the frame planes
          b.chromaLineOf.push_back(-1);
        }
        b.coveredBytes = fam.rgb ? WholeGroupBytes(fam, OutWidth(k)) : YcbcrPlanarLineBytes(c, k);
        b.allowedBytes = RowBytesOf(fam, (OutWidth(k) + 1) & ~1u);
      }
      // The YUV_UCHAR 4:2:0 lines of the SSE2 body and both 10-bit-input
      // ones: line i lineStep rows below line i - 1 (at quarter size in pairs
      // of adjacent rows, half as many), rows of four bytes a pixel pair of
      // the reduced line unless rowBytes says.
      if (name == "YUV_UCHAR" && k.chroma == 256 && (c.tenBitIn || c.sse2) && !c.rgbDomain &&
          (k.resolution == 1 || k.resolution == 2 || k.resolution == 4)) {
        const u32 r = k.resolution;
        const std::size_t pairs = k.width / (2 * r), R = k.rowBytes ? k.rowBytes : 4 * pairs;
        const std::size_t step = std::max<u32>(1, k.lineStep);
        for (u32 i = 0; i < (r == 4 ? count / 2 : count); ++i)
          b.coveredLines.push_back(r == 4 ? std::size_t(i / 2) * 2 * step * R + (i & 1) * R : i * step * R);
        b.allowedBytes = 4 * pairs;
        b.coveredBytes = std::min(YcbcrPlanarLineBytes(c, k), b.allowedBytes);
      }
      break;
    }
    case Slot::kMacroblocks: {
      const std::size_t per = c.rgbDomain ? 768 : 512;
      Fenced* blocks = NewBuffer(b.inputs, std::max<u32>(k.count, 1) * per * 2, k, 0);
      FillSource(*blocks, rng, k.extremes, true);
      // Mostly samples of the inverse DCT's scale (64 x 0..255).
      i16* s = reinterpret_cast<i16*>(blocks->data());
      // Mostly inside the studio range (16..235 times 64), the ends with
      // extremes.
      for (std::size_t i = 0; i < blocks->size() / 2; ++i)
        if (!k.extremes || rng.Next() % 2) s[i] = static_cast<i16>(64 * (16 + rng.Next() % 220));
      b.src[0] = blocks->data();
      Fenced* raster = NewBuffer(b.outputs, rasterBytes, k, k.misalign);
      const std::size_t mbBytes = fam.v210 ? 128 / 3 : 16 / k.resolution * fam.bytesPerPixel;
      const std::size_t column = fam.v210 ? std::size_t(k.mbColumn / 3) * 128 / k.resolution : k.mbColumn * mbBytes;
      b.destOffset = std::min(rasterBytes - 1, column + std::size_t(k.mbRow) * 16 * pitch);
      b.dest = raster->data() + b.destOffset;
      // The 2-bit area and V210's words are shared with the neighbouring
      // macroblocks: the writers merge into them.
      b.exemptTwoBit = fam.twoBit || fam.v210;
      // The lines of the macroblocks' rows inside the picture, where the
      // walk puts one frame row on one line (frame orders with separate
      // fields) or alternates them between the two field areas.
      const bool frameOrder = IsFrameOrder(k.fieldOrder);
      const bool fieldAreas = separated && k.separateFields != 0;
      const u32 rowsIn = k.lastMbRow == 1 ? 16 - k.extraPlaneRows : 16;
      // A field-coded macroblock's two fields fill the same lines as its
      // frame rows, in a padded last row too (the SSE2 float walk takes no
      // field-coded blocks).
      const bool fieldBlocks = !(c.sse2 && std::string(fam.name) == "YUV_FLOAT");
      const u32 res = std::max<u32>(1, k.resolution);
      if (!k.sideBySide && (!k.fieldMode || fieldBlocks) && !fam.v210 && !fam.twoBit && k.count > 0 &&
          k.blockLayout != 2 && k.blockLayout != 8 && ((frameOrder && k.separateFields == 1) || fieldAreas) &&
          (frameOrder || rowsIn % 2 == 0)) {
        const std::size_t second = std::size_t(k.height >> 1) * pitch + k.fieldGap;
        for (u32 r = 0; r < rowsIn / res; ++r) {
          const std::size_t at =
              b.destOffset + (frameOrder ? std::size_t(r) * pitch : std::size_t(r / 2) * pitch + (r & 1) * second);
          b.spans.push_back({at, std::size_t(k.count) * mbBytes, true});
        }
      }
      b.rowInfo.lastMacroblockRow = k.lastMbRow;
      b.rowInfo.fieldMode = k.fieldMode;
      b.rowInfo.separateChromaHalves = k.separateChromaHalves;
      b.rowInfo.sideBySide = static_cast<u8>(k.sideBySide);
      b.rowInfo.outputStartPhase = k.outputStartPhase;
      break;
    }
    case Slot::kReadMacroblocks:
    case Slot::kReadLines: {
      Fenced* raster = NewBuffer(b.inputs, rasterBytes, k, k.misalign);
      FillSource(*raster, rng, k.extremes, fam.bytesPerPixel >= 4 && !fam.v210);
      const std::size_t column = fam.v210 ? std::size_t(k.mbColumn / 3) * 128 : k.mbColumn * 16 * fam.bytesPerPixel;
      const std::size_t at =
          k.slot == Slot::kReadMacroblocks ? std::min(rasterBytes - 1, column + std::size_t(k.mbRow) * 16 * pitch) : 0;
      b.src[0] = raster->data() + at;
      for (int i = 0; i < 4; ++i) b.params[i] = k.params[i];
      b.params[0] = k.lastMbRow;
      if (fam.twoBit) {
        // The 2+8 record's planes: the 2-bit area, then the raster.
        const std::size_t h = separated ? lines / 2 : lines;
        const u8* two = raster->data();
        const u8* main = raster->data() + (h * pitch + 3) / 4;
        std::memcpy(&b.params[4], &two, sizeof two);
        std::memcpy(&b.params[6], &main, sizeof main);
        b.params[8] = k.outputStartPhase;
      } else if (fam.v210) {
        b.params[8] = k.outputStartPhase;
      }
      if (k.slot == Slot::kReadMacroblocks) {
        // 4:2:2 in the 16x8 layouts (2 and 8) is four blocks.
        const bool four = k.chroma == 1 && (k.blockLayout == 2 || k.blockLayout == 8);
        const std::size_t blocksPer = c.rgbDomain ? 768 : four ? 256 : (k.chroma == 1 ? 512 : 384);
        std::size_t per = blocksPer;
        // The classes' own strides: the SSE2 8-bit reader spaces every
        // macroblock 512 samples apart, the SSE2 10-bit readers' 4:2:0 and
        // 4:1:1 macroblocks 768.
        if (c.sse2 && c.name == "COptDCTInputFormatter_YUV_UCHAR") per = 512;
        if (c.sse2 && (fam.v210 || fam.twoBit) && (k.chroma == 8 || k.chroma == 32)) per = 768;
        NewBuffer(b.outputs, std::size_t(k.count) * per * 2, k, 0);
        // Every sample of the blocks (slots wider than their blocks keep
        // their gaps as they were).
        b.whole = k.count != 0 && per == blocksPer;
      } else {
        const std::size_t P =
            PicturePlanesOnly(c) ? k.height : (k.halfHeight ? k.height / 2 : k.height) + k.extraPlaneRows;
        const bool fixed = Always16Bit422Planes(c) || PicturePlanesOnly(c);
        const std::size_t Pc = k.chroma == 256 && !fixed ? P / 2 : P;
        // Code 3 places the rows as if each sample took four bytes.
        const std::size_t sampleBytes = k.sampleSizeCode == 3 ? 4 : k.sampleSizeCode == 1 && !fixed ? 1 : 2;
        NewBuffer(b.outputs, (P * k.width + 2 * Pc * (k.width / 2)) * sampleBytes, k, 0);
        // Rows written from the window's first line on, one after another:
        // 16-bit 4:2:2 planes a row per line; byte planes per group of four
        // lines (two rows each for half height, 4:2:0 chroma half that; a
        // last 4:2:0 pair's chroma row, and a last pair's second luma row at
        // half height, are each family's own).
        const std::size_t w = k.width, cw = k.width / 2;
        auto rows = [&](std::size_t y0, std::size_t yn, std::size_t c0, std::size_t cn, std::size_t cOpt) {
          const std::size_t yOpt = k.sampleSizeCode == 1 && k.halfHeight && (k.endRow - k.firstRow) % 4 ? 1 : 0;
          for (std::size_t n = y0; n < y0 + yn + yOpt; ++n)
            b.spans.push_back({n * w * sampleBytes, w * sampleBytes, n < y0 + yn});
          for (std::size_t plane = 0; plane < 2; ++plane)
            for (std::size_t n = c0; n < c0 + cn + cOpt; ++n)
              b.spans.push_back({(P * w + plane * Pc * cw + n * cw) * sampleBytes, cw * sampleBytes, n < c0 + cn});
        };
        const std::size_t count = k.endRow - k.firstRow;
        if (!fixed && !c.rgbDomain && k.width % 2 == 0 && k.sampleSizeCode == 2 && k.chroma == 1) {
          rows(k.firstRow, count / 2 * 2, k.firstRow, count / 2 * 2, 0);
        } else if (!fixed && !c.rgbDomain && c.sse2 && k.sampleSizeCode == 1 && k.width % 16 == 0 &&
                   (k.chroma == 1 || k.chroma == 256) && count % 2 == 0) {
          const std::size_t g = count / 4, tail = count % 4 >= 2, h = k.halfHeight ? 1 : 2;
          const std::size_t y0 = k.halfHeight ? k.firstRow / 2 : k.firstRow, yn = 2 * h * g + h * tail;
          if (k.chroma == 1)
            rows(y0, yn, y0, yn, tail && k.halfHeight ? 1 : 0);
          else
            rows(y0, yn, k.halfHeight ? k.firstRow / 4 : k.firstRow / 2, h * g, tail);
        }
      }
      b.dest = b.outputs[0]->data();
      break;
    }
  }
  b.rowInfo.field = k.field;
  b.rowInfo.frameOrderChroma = k.frameOrderChroma;
  b.rowInfo.lineStep = static_cast<u8>(k.lineStep);
  b.rowInfo.firstBand = k.firstBand;
  b.rowInfo.lastBand = k.lastBand;
}

inline i32 Invoke(Instance& inst, const Case& k, CallBuffers& b) {
  switch (k.slot) {
    case Slot::kFrameStoreRows:
      return inst.out->FormatFrameStoreRows(b.src[0], b.src[1], b.dest, 0, b.params[0], &b.rowInfo);
    case Slot::kMacroblocks:
      return inst.out->FormatMacroblocks(reinterpret_cast<const i16*>(b.src[0]), b.dest, 0, k.count, &b.rowInfo);
    case Slot::kPlanarLines:
      return inst.out->FormatPlanarLines(b.src[0], b.src[1], b.src[2], b.dest, k.firstRow, k.endRow - k.firstRow,
                                         &b.rowInfo);
    case Slot::kReadMacroblocks:
      return inst.in->ReadMacroblocks(b.src[0], reinterpret_cast<i16*>(b.dest), 0, k.count, b.params);
    case Slot::kReadLines: return inst.in->ReadLines(b.src[0], b.dest, k.firstRow, k.endRow, b.params);
  }
  return -100;
}

struct Outcome {
  i32 rc = 0;
  std::vector<std::vector<u8>> out;      // each output after the call
  std::vector<u8> written;               // outputs[0]: 1 where either run wrote
  std::vector<std::vector<u8>> prefill;  // what the outputs held before the first run
};

// Where the second field's rows start when a 10-bit-input Y'CbCr writer
// places lines in two field areas: half the picture's rows and the gap
// after the first (0: one area).
inline std::size_t YcbcrPlanarSecondField(const ClassEntry& c, const Case& k, std::size_t pitch) {
  if (!YcbcrPlanarFieldLayout(c, k)) return 0;
  return std::size_t(k.height / 2) * pitch + k.fieldGap;
}
// The plain 8-bit Y'CbCr planar writers take every line as 4:2:2, one
// raster row after another; their SSE2 twins have a 4:2:0 mode and space a
// field's lines lineStep rows apart. Which bytes they write is the same
// only for 4:2:2 lines one row apart.
inline bool YcbcrPlanarTwinsPlaceAlike(const ClassEntry& c, const Case& k) {
  if (k.slot != Slot::kPlanarLines || c.family->rgb || c.rgbDomain || c.tenBitIn) return true;
  return k.chroma == 1 && (k.lineStep == 1 || k.endRow - k.firstRow <= 1);
}

inline bool DependsOnSource(const ClassEntry& c, const Case& k, Instance& inst, CallBuffers& b, const Outcome& o,
                            std::string& why);
inline bool CbAndCrFollowTheSameLines(const ClassEntry& c, const Case& k, Instance& inst, CallBuffers& b,
                                      const Outcome& o, std::string& why);
inline bool LinesShowTheirSourceLines(const ClassEntry& c, const Case& k, Instance& inst, CallBuffers& b,
                                      const Outcome& o, std::string& why);
inline bool WholeGroupsRepeat(const ClassEntry& c, const Case& k, Instance& inst, CallBuffers& b, const Outcome& o,
                              std::string& why);
inline bool UniformBlocksFollowTheMatrix(const ClassEntry& c, const Case& k, Instance& inst, CallBuffers& b,
                                         const Outcome& o, std::string& why);
inline bool TimingCodesKeptOut(const ClassEntry& c, const Case& k, const CallBuffers& b, const Outcome& o,
                               std::string& why);
inline bool ReadRowsRepeat(const ClassEntry& c, const Case& k, Instance& inst, CallBuffers& b, const Outcome& o,
                           std::string& why);

// The SSE2 Y'CbCr line readers' byte planes are their 16-bit samples of the
// same lines clamped to bytes, and their 4:2:0 chroma rows those means
// rounded up: rows (A, B) and (A', B') of a group of four for the orders 64
// and up, (A, A') and (B, B') for the others (within one step for the
// 10-bit families, whose mean of the 10-bit samples comes before their 8-bit
// rule). Their own 16-bit 4:2:2 planes of the window are the model (the
// plain twins have no byte planes).
inline bool BytePlanesFollowWords(const ClassEntry& c, const Case& k, CallBuffers& b, const Outcome& o,
                                  std::string& why) {
  if (!c.sse2 || c.rgbDomain || k.slot != Slot::kReadLines || k.sampleSizeCode != 1 || k.halfHeight || c.family->rgb ||
      (k.chroma != 1 && k.chroma != 256) || k.width % 16 != 0 || k.convert != 0)
    return true;
  // (the 10-bit families take a 4:2:0 mean of the 10-bit samples before
  // their 8-bit rule: within one step of the mean of their 16-bit ones)
  const i32 slack = std::string(c.family->name) == "YUV_UCHAR" ? 0 : 1;
  Case wk = k;
  wk.sampleSizeCode = 2;
  wk.chroma = 1;
  Instance words = Make(c, wk);
  const std::size_t P = k.height + k.extraPlaneRows, w = k.width, cw = w / 2;
  std::vector<u8> planes(2 * (P * w + 2 * P * cw));
  if (!words.in || words.in->ReadLines(b.src[0], planes.data(), k.firstRow, k.endRow, b.params) != 0) return true;
  auto word = [&](std::size_t plane, std::size_t row, std::size_t x) {
    const std::size_t at = plane == 0 ? row * w + x : P * w + (plane - 1) * P * cw + row * cw + x;
    i16 v;
    std::memcpy(&v, &planes[2 * at], 2);
    return i32(v);
  };
  auto byte = [](i32 v) { return u8(std::clamp(v, 0, 255)); };
  const std::size_t Pc = k.chroma == 256 ? P / 2 : P;
  const std::vector<u8>& got = o.out[0];
  const bool framePairs = k.fieldOrder >= 64;
  for (std::size_t g = 0; g < (k.endRow - k.firstRow) / 4; ++g) {
    const std::size_t a = k.firstRow + 4 * g;
    for (std::size_t r = 0; r < 4; ++r)
      for (std::size_t x = 0; x < w; ++x)
        if (got[(a + r) * w + x] != byte(word(0, a + r, x))) {
          why = "byte-plane luma row " + std::to_string(a + r) + " sample " + std::to_string(x) +
                " is not its 16-bit sample clamped";
          return false;
        }
    for (std::size_t plane = 1; plane <= 2; ++plane)
      for (std::size_t q = 0; q < (k.chroma == 256 ? 2u : 4u); ++q) {
        const std::size_t row = k.chroma == 256 ? k.firstRow / 2 + 2 * g + q : a + q;
        const std::size_t r0 = a + (k.chroma == 256 ? (framePairs ? 2 * q : q) : q);
        const std::size_t r1 = k.chroma == 256 ? a + (framePairs ? 2 * q + 1 : q + 2) : r0;
        for (std::size_t x = 0; x < cw; ++x) {
          const u8 want = byte((word(plane, r0, x) + word(plane, r1, x) + 1) >> 1);
          if (std::abs(i32(got[P * w + (plane - 1) * Pc * cw + row * cw + x]) - want) > slack) {
            why = "byte-plane chroma row " + std::to_string(row) + " sample " + std::to_string(x) + " of plane " +
                  std::to_string(plane) + " is not the rounded mean of its lines' 16-bit samples";
            return false;
          }
        }
      }
  }
  return true;
}

// Runs the call on two opposite prefills and checks the single-class rules.
// Returns false (with why) on a broken rule.
inline bool RunChecked(const ClassEntry& c, const Case& k, Instance& inst, CallBuffers& b, Outcome& o,
                       std::string& why) {
  SeededChooser rng(k.seed ^ 0xF111u);
  std::vector<std::vector<u8>> fillA, fillB;
  for (auto& f : b.outputs) {
    std::vector<u8> a(f->size());
    for (auto& x : a) x = static_cast<u8>(rng.Next());
    std::vector<u8> bb(a);
    for (auto& x : bb) x = static_cast<u8>(~x);
    fillA.push_back(a);
    fillB.push_back(bb);
  }
  std::vector<std::vector<u8>> before;
  for (auto& f : b.inputs) before.push_back(f->Bytes());
  std::vector<std::vector<u8>> outA, outB;
  i32 rcA = 0, rcB = 0;
  for (int run = 0; run < 2; ++run) {
    for (std::size_t i = 0; i < b.outputs.size(); ++i) b.outputs[i]->Set(run ? fillB[i] : fillA[i]);
    const i32 rc = Invoke(inst, k, b);
    (run ? rcB : rcA) = rc;
    auto& into = run ? outB : outA;
    for (auto& f : b.outputs) into.push_back(f->Bytes());
  }
  for (std::size_t i = 0; i < b.inputs.size(); ++i)
    if (b.inputs[i]->Bytes() != before[i]) {
      why = "an input buffer changed";
      return false;
    }
  o.rc = rcA;
  o.out = outA;
  o.prefill = fillA;
  if (rcA != rcB) {
    why = "answers differ with the output's prior contents: " + std::to_string(rcA) + " / " + std::to_string(rcB);
    return false;
  }
  const FixedAnswer* fixed = FixedAnswerOf(c, k.slot);
  if (fixed && rcA != fixed->answer) {
    why = "answered " + std::to_string(rcA) + ", its fixed answer is " + std::to_string(fixed->answer);
    return false;
  }
  // Written bytes, and bytes whose value depends on what was there before.
  for (std::size_t i = 0; i < b.outputs.size(); ++i) {
    const auto &a = outA[i], &bb = outB[i];
    std::vector<u8> w(a.size());
    for (std::size_t j = 0; j < a.size(); ++j) {
      w[j] = a[j] != fillA[i][j] || bb[j] != fillB[i][j];
      const bool exempt = b.exemptTwoBit && i == 0;
      if (w[j] && a[j] != bb[j] && !exempt) {
        why = "byte " + std::to_string(j) + " of output " + std::to_string(i) +
              " depends on what it held before (read before written, or partly written)";
        return false;
      }
    }
    if (i == 0) o.written = w;
    const bool any = std::find(w.begin(), w.end(), 1) != w.end();
    if ((rcA != 0 || fixed) && any && !PartialRefusal(c, k.slot, k.sampleSizeCode, rcA)) {
      std::size_t first = std::find(w.begin(), w.end(), 1) - w.begin();
      why = "answered " + std::to_string(rcA) + " but wrote output " + std::to_string(i) + " at byte " +
            std::to_string(first);
      return false;
    }
  }
  if (rcA != 0 || fixed) return true;
  for (const CallBuffers::OtherField& other : b.others) {
    // Change every line of the other field: the output must not move.
    Fenced& in = *b.inputs[other.input];
    const std::vector<u8> keep = in.Bytes();
    for (std::size_t line = other.parity; line < other.lines; line += 2)
      for (std::size_t j = 0; j < other.pitch && (other.from + line * other.pitch + j) < in.size(); ++j)
        in.data()[other.from + line * other.pitch + j] ^= 0x5A;
    b.outputs[0]->Set(fillA[0]);
    const i32 rc = Invoke(inst, k, b);
    const std::vector<u8> again = b.outputs[0]->Bytes();
    in.Set(keep);
    if (rc != rcA || again != outA[0]) {
      std::size_t j = 0;
      while (j < again.size() && again[j] == outA[0][j]) ++j;
      why = std::string("the output changed with the other field's ") + other.what + " lines (first at byte " +
            std::to_string(j) + ")";
      return false;
    }
  }
  if (!DependsOnSource(c, k, inst, b, o, why) || !BytePlanesFollowWords(c, k, b, o, why) ||
      !CbAndCrFollowTheSameLines(c, k, inst, b, o, why) || !LinesShowTheirSourceLines(c, k, inst, b, o, why) ||
      !WholeGroupsRepeat(c, k, inst, b, o, why) || !UniformBlocksFollowTheMatrix(c, k, inst, b, o, why) ||
      !TimingCodesKeptOut(c, k, b, o, why) || !ReadRowsRepeat(c, k, inst, b, o, why))
    return false;
  const std::vector<u8>& w = o.written;
  if (std::getenv("MPEG2IBP_CONTRACT_MAP")) {
    // Written bytes per raster line, for looking into one case.
    const std::size_t pitch = RasterPitch(c, k);
    for (std::size_t start = 0; start < w.size(); start += pitch) {
      std::size_t n = 0, first = pitch, last = 0;
      for (std::size_t j = start; j < std::min(w.size(), start + pitch); ++j)
        if (w[j]) ++n, first = std::min(first, j - start), last = j - start;
      if (n) std::printf("  line %zu: %zu bytes written, %zu..%zu\n", start / pitch, n, first, last);
    }
  }
  if (b.whole) {
    for (std::size_t j = 0; j < w.size(); ++j)
      if (!w[j] && !(b.exemptTwoBit)) {
        why = "answered 0 but left output byte " + std::to_string(j) + " of " + std::to_string(w.size()) + " unwritten";
        return false;
      }
  }
  if (!b.coveredLines.empty() || !b.spans.empty() || k.slot == Slot::kFrameStoreRows) {
    // Exactly the covered lines' samples (V210 may clear a line's padding).
    const std::size_t pitch = RasterPitch(c, k);
    std::vector<u8> allowed(w.size(), 0), must(w.size(), 0);
    for (std::size_t line : b.coveredLines)
      for (std::size_t j = 0; j < (b.rowsMayPad ? std::max(pitch, b.allowedBytes) : b.allowedBytes); ++j) {
        if (line + j >= w.size()) break;
        allowed[line + j] = 1;
        if (j < b.coveredBytes && !(b.lastLineOptional && line == b.coveredLines.back())) must[line + j] = 1;
      }
    for (const CallBuffers::Span& sp : b.spans)
      for (std::size_t j = sp.at; j < std::min(w.size(), sp.at + sp.len); ++j) allowed[j] = 1, must[j] |= sp.must;
    for (std::size_t j = 0; j < w.size(); ++j) {
      if (w[j] && !allowed[j]) {
        why = "wrote raster byte " + std::to_string(j) + " (line " + std::to_string(j / pitch) + " byte " +
              std::to_string(j % pitch) + ") outside the lines and samples it covers";
        return false;
      }
      if (must[j] && !w[j]) {
        why = "answered 0 but left raster byte " + std::to_string(j) + " (line " + std::to_string(j / pitch) +
              " byte " + std::to_string(j % pitch) + ") unwritten";
        return false;
      }
    }
  } else if (k.slot == Slot::kPlanarLines && !b.exemptTwoBit) {
    // Whatever the placement: a line the call touches is written whole,
    // and no line's padding is.
    const std::size_t pitch = c.family->rgb ? RasterPitch(c, k) : YcbcrPlanarPitch(c, k);
    const std::size_t lineOut = c.family->rgb ? WholeGroupBytes(*c.family, OutWidth(k)) : YcbcrPlanarLineBytes(c, k);
    const std::size_t lineMax = RowBytesOf(*c.family, (OutWidth(k) + 1) & ~1u);
    // The field-separated orders' second field area begins fieldGap bytes
    // after the first area's lines: its lines are on a grid of their own
    // (the Y'CbCr 10-bit-input field layouts: from height / 2 rows on).
    const std::size_t areaB = !c.family->rgb                   ? YcbcrPlanarSecondField(c, k, pitch)
                              : IsFieldSeparated(k.fieldOrder) ? std::size_t(RasterLines(k) / 2) * pitch
                                                               : 0;
    const std::size_t gap = c.family->rgb ? k.fieldGap : 0;
    const std::size_t split = areaB ? areaB : w.size();
    // (a pitch of 0: lines too narrow to hold a pixel pair, nothing to write)
    for (std::size_t start = 0; pitch > 0 && start < w.size(); start += pitch) {
      if (start >= split && start < split + gap) start = split + gap;
      if (!c.family->rgb && start < split && start + pitch > split) start = split;
      if (start >= w.size()) break;
      const std::size_t end = std::min({w.size(), start + pitch, start < split ? split : w.size()});
      const bool touched = std::find(w.begin() + start, w.begin() + end, 1) != w.begin() + end;
      if (!touched) continue;
      for (std::size_t j = start; j < end; ++j) {
        const std::size_t x = j - start;
        if (x < lineOut && !w[j] && end - start == pitch) {
          why = "line " + std::to_string(start / pitch) + " written in part: byte " + std::to_string(x) + " of " +
                std::to_string(lineOut) + " left";
          return false;
        }
        if (x >= lineMax && w[j] && !b.rowsMayPad) {
          why = "line " + std::to_string(start / pitch) + " padding byte " + std::to_string(x) + " written";
          return false;
        }
      }
    }
  }
  return true;
}

// ---- values -------------------------------------------------------------------

// How a call's source samples are coded: tame fills put every sample in the
// middle of its range (8-bit levels 96..160 on each coding's scale), where
// no clamp of either twin acts, no RGB component saturates, and a sample
// changes whenever its source does.
enum class Coding : u8 { kBytes, kWords256, kWords64, kTenBit, kFloat, kV210 };
inline Coding RasterCoding(const Family& f) {
  const std::string n = f.name;
  if (f.v210) return Coding::kV210;
  if (n == "YUV_FLOAT") return Coding::kFloat;
  if (n.find("2_14") != std::string::npos) return Coding::kWords64;
  // (8-bit RGB pixels are four bytes, not two words)
  if (f.bytesPerPixel >= 4 && !(f.rgb && f.componentType == 1)) return Coding::kWords256;
  return Coding::kBytes;
}
// The codings of inputs[i] of a call.
inline Coding InputCoding(const ClassEntry& c, const Case& k) {
  switch (k.slot) {
    case Slot::kFrameStoreRows: return Coding::kBytes;
    case Slot::kMacroblocks: return Coding::kWords64;
    case Slot::kPlanarLines: return c.tenBitIn ? Coding::kTenBit : Coding::kBytes;
    default: return RasterCoding(*c.family);
  }
}
inline void TameFill(Fenced& b, SeededChooser& rng, Coding coding) {
  u8* p = b.data();
  const std::size_t n = b.size();
  auto level = [&] { return u32(96 + rng.Next() % 65); };
  switch (coding) {
    case Coding::kBytes:
      for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<u8>(level());
      return;
    case Coding::kWords256:
    case Coding::kWords64:
    case Coding::kTenBit: {
      const u32 scale = coding == Coding::kWords256 ? 256 : coding == Coding::kWords64 ? 64 : 4;
      for (std::size_t i = 0; i + 1 < n; i += 2) {
        // Half the block words at the ends of their level, so that a mean's
        // rounding decides its level often.
        const u32 low = rng.Next() % 4;
        const u32 fraction = coding != Coding::kWords64 || low > 1 ? u32(rng.Next() % scale) : low * (scale - 1);
        const u16 v = static_cast<u16>(level() * scale + fraction);
        std::memcpy(p + i, &v, 2);
      }
      return;
    }
    case Coding::kFloat:
      for (std::size_t i = 0; i + 3 < n; i += 4) {
        const float v = float(level()) / 256.0f;
        std::memcpy(p + i, &v, 4);
      }
      return;
    case Coding::kV210:
      for (std::size_t i = 0; i + 3 < n; i += 4) {
        const u32 v = (4 * level()) | (4 * level()) << 10 | (4 * level()) << 20;
        std::memcpy(p + i, &v, 4);
      }
      return;
  }
}

// The samples of outputs[0]: their size and how to read one.
enum class SampleKind : u8 { kU8, kU16, kI16, kF32, kV210 };
inline SampleKind OutputKind(const ClassEntry& c, const Case& k) {
  if (k.slot == Slot::kReadMacroblocks) return SampleKind::kI16;
  if (k.slot == Slot::kReadLines) return k.sampleSizeCode == 1 ? SampleKind::kU8 : SampleKind::kI16;
  switch (RasterCoding(*c.family)) {
    case Coding::kV210: return SampleKind::kV210;
    case Coding::kFloat: return SampleKind::kF32;
    case Coding::kWords64: return SampleKind::kI16;
    case Coding::kWords256: return SampleKind::kU16;
    default: return SampleKind::kU8;
  }
}
inline std::size_t SampleBytes(SampleKind s) {
  return s == SampleKind::kU8 ? 1 : s == SampleKind::kF32 || s == SampleKind::kV210 ? 4 : 2;
}
// Sample i's value (a V210 word's three fields: field f of word i / 3).
inline i64 SampleAt(const std::vector<u8>& v, SampleKind s, std::size_t at, u32 field) {
  switch (s) {
    case SampleKind::kU8: return v[at];
    case SampleKind::kU16: {
      u16 x;
      std::memcpy(&x, &v[at], 2);
      return x;
    }
    case SampleKind::kI16: {
      i16 x;
      std::memcpy(&x, &v[at], 2);
      return x;
    }
    case SampleKind::kF32: {
      float x;
      std::memcpy(&x, &v[at], 4);
      // In steps of 1/4096 (a tenth-bit step of the 8-bit scale's 1/256).
      return std::isfinite(x) ? static_cast<i64>(std::llround(double(x) * 4096.0)) : (i64(1) << 40);
    }
    case SampleKind::kV210: {
      u32 x;
      std::memcpy(&x, &v[at], 4);
      return (x >> (10 * field)) & 0x3FF;
    }
  }
  return 0;
}

// A call rerun on tame sources drawn from seed, outputs prefilled as in the
// checked runs' first, with chosen source lines raised; the sources are put
// back when it goes. With evenRows every block row of eight samples holds
// one value, so that each pixel pair's chroma equals its neighbours' (where
// the RGB macroblock twins' pairings agree).
struct TameLineRuns {
  Instance& inst;
  const Case& k;
  CallBuffers& b;
  const std::vector<std::vector<u8>>& prefill;
  std::vector<std::vector<u8>> keep;
  TameLineRuns(const ClassEntry& c, const Case& kk, Instance& in, CallBuffers& bb,
               const std::vector<std::vector<u8>>& fill, u64 seed, bool evenRows = false)
      : inst(in), k(kk), b(bb), prefill(fill) {
    SeededChooser rng(seed);
    for (auto& f : b.inputs) {
      keep.push_back(f->Bytes());
      TameFill(*f, rng, InputCoding(c, k));
      if (evenRows)
        for (std::size_t i = 0; i + 16 <= f->size(); i += 16)
          for (std::size_t j = 2; j < 16; ++j) f->data()[i + j] = f->data()[i + (j & 1)];
    }
  }
  ~TameLineRuns() {
    for (std::size_t i = 0; i < b.inputs.size(); ++i) b.inputs[i]->Set(keep[i]);
  }
  i32 RunAll(std::vector<std::vector<u8>>& out) {
    for (std::size_t i = 0; i < b.outputs.size(); ++i) b.outputs[i]->Set(prefill[i]);
    const i32 rc = Invoke(inst, k, b);
    out.clear();
    for (auto& f : b.outputs) out.push_back(f->Bytes());
    return rc;
  }
  std::vector<u8> Run(i32& rc) {
    std::vector<std::vector<u8>> out;
    rc = RunAll(out);
    return out[0];
  }
  // Raises (sign -1: puts back) by 32 levels the samples of the lines whose
  // number has `bit` set (or clear; bit 0: every line).
  void Raise(const CallBuffers::SampleLines& l, u64 bit, bool set, int sign) {
    Fenced& in = *b.inputs[l.input];
    for (std::size_t line = 0; line < l.lines; ++line) {
      if (bit && ((line & bit) != 0) != set) continue;
      for (std::size_t j = 0; j + l.sampleBytes <= l.pitch; j += l.step) {
        const std::size_t at = l.from + line * l.pitch + j;
        if (at + l.sampleBytes > in.size()) break;
        if (l.sampleBytes == 1) {
          in.data()[at] = static_cast<u8>(in.data()[at] + sign * 32);
        } else {
          u16 v;
          std::memcpy(&v, in.data() + at, 2);
          v = static_cast<u16>(v + sign * 128);
          std::memcpy(in.data() + at, &v, 2);
        }
      }
    }
  }
  // Output 0 with those lines raised.
  std::vector<u8> Raised(const CallBuffers::SampleLines& l, u64 bit, bool set, i32& rc) {
    Raise(l, bit, set, 1);
    std::vector<u8> out = Run(rc);
    Raise(l, bit, set, -1);
    return out;
  }
};

// Runs the call once on tame sources drawn from seed.
inline i32 TameRun(Instance& inst, const ClassEntry& c, const Case& k, CallBuffers& b, u64 seed,
                   const std::vector<std::vector<u8>>& prefill, std::vector<std::vector<u8>>& out,
                   bool evenRows = false) {
  return TameLineRuns(c, k, inst, b, prefill, seed, evenRows).RunAll(out);
}

// Every written sample follows its source: on four tame sources no run of
// written bytes as long as four samples stays the same. A line tail cleared or left at a
// constant instead of converted fails. Frame-store rows: the covered bytes
// of the covered lines; the 2-bit areas (exact bits of 8-bit sources, or
// merged) and the V210 padding outside them are left out.
inline bool DependsOnSource(const ClassEntry& c, const Case& k, Instance& inst, CallBuffers& b, const Outcome& o,
                            std::string& why) {
  // (a reader prefills a padded last row's blocks with a fixed mid level and
  // reads only the rows inside the picture)
  // (the rows it puts there stay the same: at most the padding's share)
  const bool paddedRead = k.slot == Slot::kReadMacroblocks && k.lastMbRow && k.extraPlaneRows;
  if (c.rgbDomain || b.exemptTwoBit || (c.family->v210 && !c.input && k.slot != Slot::kFrameStoreRows)) return true;
  // Readers on the descriptions an encoder gives: 8-bit levels, no colour
  // step, their family's component orders (other depths clamp tame levels).
  const bool familyOrder = c.family->rgb ? k.order == 4 || k.order == 8 : k.order == 1 || k.order == 2;
  if (c.input && (k.bitDepth != 8 || k.convert != 0 || !familyOrder)) return true;
  std::vector<u8> m = o.written;
  if (k.slot == Slot::kFrameStoreRows) {
    std::fill(m.begin(), m.end(), 0);
    for (std::size_t line : b.coveredLines)
      for (std::size_t j = 0; j < b.coveredBytes && line + j < m.size(); ++j) m[line + j] = o.written[line + j];
  } else if (c.family->twoBit && !c.input) {
    return true;
  }
  // (four sources: under a layout that feeds a pixel from one block word,
  // three agree on a pixel by chance once in some 10^5)
  std::vector<std::vector<u8>> runs[4];
  for (int r = 0; r < 4; ++r)
    if (TameRun(inst, c, k, b, k.seed ^ (0xDE9u + 977u * r), o.prefill, runs[r]) != o.rc) {
      why = "the answer changed with the source samples";
      return false;
    }
  // (four samples, at least eight bytes: neighbours share chroma, and one
  // sample of a few dozen levels repeats by chance)
  if (paddedRead) {
    // (frame macroblocks of a frame raster only: field ones and the
    // interleaved orders pad each field's rows)
    if (k.fieldMode || k.sideBySide || k.separateFields != 1 || k.halfHeight || k.chroma != 1 ||
        !IsFrameOrder(k.fieldOrder))
      return true;
    std::size_t still = 0, samples = 0;
    for (std::size_t j = 0; j + 1 < m.size(); j += 2, ++samples)
      still += runs[0][0][j] == runs[1][0][j] && runs[0][0][j] == runs[2][0][j] && runs[0][0][j] == runs[3][0][j] &&
               runs[0][0][j + 1] == runs[1][0][j + 1] && runs[0][0][j + 1] == runs[2][0][j + 1] &&
               runs[0][0][j + 1] == runs[3][0][j + 1];
    // (a separate-field layout may keep only the upper half; an odd
    // padding's last pair may be read whole or its upper row alone)
    const std::size_t padded = std::max<u32>(8, std::min<u32>(16, k.extraPlaneRows));
    if (16 * still > samples * padded + samples / 8) {
      why = std::to_string(still) + " of " + std::to_string(samples) +
            " block samples stay the same whatever the source: more than the " + std::to_string(padded) +
            " of 16 rows below the picture hold";
      return false;
    }
    return true;
  }
  const std::size_t longest = std::max<std::size_t>(8, 4 * SampleBytes(OutputKind(c, k))) - 1;
  std::size_t run = 0;
  for (std::size_t j = 0; j < m.size(); ++j) {
    const bool same =
        runs[0][0][j] == runs[1][0][j] && runs[0][0][j] == runs[2][0][j] && runs[0][0][j] == runs[3][0][j];
    run = m[j] && same ? run + 1 : 0;
    if (run > longest) {
      why = "output bytes " + std::to_string(j + 1 - run) + ".." + std::to_string(j) +
            " were written but stay the same whatever the source";
      return false;
    }
  }
  return true;
}

// A Cb line and the Cr line of the same number feed the same output lines:
// on a tame source, raising sets of Cb lines (those with a bit of their
// number set, or clear) must move the same output lines as raising the same
// Cr lines. A row mean that takes one plane's line twice fails.
inline bool CbAndCrFollowTheSameLines(const ClassEntry& c, const Case& k, Instance& inst, CallBuffers& b,
                                      const Outcome& o, std::string& why) {
  if (o.rc != 0 || b.cbLines.pitch == 0 || c.rgbDomain || c.input || b.outputs.empty()) return true;
  TameLineRuns t(c, k, inst, b, o.prefill, k.seed ^ 0xCBC7u);
  i32 rc = 0;
  const std::vector<u8> base = t.Run(rc);
  if (rc != 0) return true;
  // A pixel pair's Cb and Cr (or a pixel's B, G and R) lie this close.
  const std::size_t near = 4 * SampleBytes(OutputKind(c, k));
  // Prefix counts of the written output bytes the raise moved.
  auto moved = [&](const CallBuffers::SampleLines& l, u64 bit, bool set, std::vector<u32>& count) {
    i32 r = 0;
    const std::vector<u8> out = t.Raised(l, bit, set, r);
    count.assign(base.size() + 1, 0);
    for (std::size_t j = 0; j < base.size(); ++j)
      count[j + 1] = count[j] + (j < out.size() && j < o.written.size() && o.written[j] && out[j] != base[j]);
    return r;
  };
  // The first byte one plane moved with no byte of the other moved near it
  // (a line's last half pair, its Cr past the line, is its own).
  std::vector<u32> written(base.size() + 1, 0);
  for (std::size_t j = 0; j < base.size(); ++j) written[j + 1] = written[j] + (j < o.written.size() && o.written[j]);
  auto unmatched = [&](const std::vector<u32>& a, const std::vector<u32>& other) {
    for (std::size_t j = 0; j + 1 < a.size(); ++j) {
      if (a[j + 1] == a[j]) continue;
      const std::size_t lo = j >= near ? j - near : 0, hi = std::min(other.size() - 1, j + near + 1);
      if (other[hi] == other[lo] && written[hi] - written[lo] == hi - lo) return j;
    }
    return std::size_t(-1);
  };
  const std::size_t pitch = std::max<std::size_t>(1, RasterPitch(c, k));
  const std::size_t lines = std::min(b.cbLines.lines, b.crLines.lines);
  for (u64 bit = 0; bit == 0 || bit < lines; bit = bit ? bit << 1 : 1)
    for (bool set : {true, false}) {
      if (bit == 0 && !set) continue;
      std::vector<u32> cb, cr;
      const i32 rcCb = moved(b.cbLines, bit, set, cb);
      const i32 rcCr = moved(b.crLines, bit, set, cr);
      const std::size_t onlyCb = unmatched(cb, cr), onlyCr = unmatched(cr, cb);
      if (rcCb != 0 || rcCr != 0 || onlyCb != std::size_t(-1) || onlyCr != std::size_t(-1)) {
        const std::string which = bit == 0 ? std::string("every chroma source line")
                                           : std::string("the chroma source lines whose number has bit ") +
                                                 std::to_string(bit) + (set ? " set" : " clear");
        const bool cbSide = onlyCb != std::size_t(-1);
        const std::size_t at = cbSide ? onlyCb : onlyCr;
        why = "raising " + which + " in " + (cbSide ? "Cb" : "Cr") + " moved output byte " + std::to_string(at) +
              " (line " + std::to_string(at / pitch) + "), the same lines in " + (cbSide ? "Cr" : "Cb") +
              " nothing near it";
        if (rcCb != 0 || rcCr != 0) why = "the answer changed with the chroma source samples";
        return false;
      }
    }
  return true;
}

// Each covered line shows the luma (and single chroma) source line its
// geometry names: on a tame source, raising the source lines whose number
// has a bit set moves exactly the covered lines whose source line has it
// set. A line taken from the other field, or one line off, fails.
inline bool LinesShowTheirSourceLines(const ClassEntry& c, const Case& k, Instance& inst, CallBuffers& b,
                                      const Outcome& o, std::string& why) {
  // (lines shorter than a whole group are all tail: each family's own)
  if (o.rc != 0 || c.rgbDomain || c.input || b.outputs.empty() || b.coveredLines.empty() || b.coveredBytes == 0 ||
      b.lumaLineOf.size() != b.coveredLines.size() || b.lumaLines.pitch == 0)
    return true;
  TameLineRuns t(c, k, inst, b, o.prefill, k.seed ^ 0x1E5u);
  i32 rc = 0;
  const std::vector<u8> base = t.Run(rc);
  if (rc != 0) return true;
  const bool chroma = b.chromaLineOf.size() == b.coveredLines.size() && b.cbLines.pitch != 0;
  for (int plane = 0; plane < (chroma ? 2 : 1); ++plane) {
    const CallBuffers::SampleLines& l = plane ? b.cbLines : b.lumaLines;
    const std::vector<i64>& of = plane ? b.chromaLineOf : b.lumaLineOf;
    // (a line shows one source line: the lines with each bit set name it)
    for (u64 bit = 0; bit == 0 || bit < l.lines; bit = bit ? bit << 1 : 1) {
      i32 r = 0;
      const std::vector<u8> out = t.Raised(l, bit, true, r);
      if (r != 0) {
        why = "the answer changed with the source samples";
        return false;
      }
      for (std::size_t i = 0; i < b.coveredLines.size(); ++i) {
        if (of[i] < 0 || (b.lastLineOptional && i + 1 == b.coveredLines.size())) continue;
        bool moved = false, any = false;
        // (the tails past the whole groups are each family's own)
        const std::size_t end = b.coveredLines[i] + b.coveredBytes;
        for (std::size_t j = b.coveredLines[i]; j < std::min(out.size(), end); ++j)
          moved = moved || (o.written[j] && out[j] != base[j]), any = any || o.written[j];
        if (any && moved != (bit == 0 || (u64(of[i]) & bit) != 0)) {
          const std::string what = plane ? "Cb" : "luma";
          const std::string lines =
              bit == 0 ? "every " + what + " source line"
                       : "the " + what + " source lines whose number has bit " + std::to_string(bit) + " set";
          why = "output line " + std::to_string(i) + " of the call " + (moved ? "moved with " : "kept still with ") +
                lines + ": it should show source line " + std::to_string(of[i]);
          return false;
        }
      }
    }
  }
  return true;
}

// A line's pixels do not depend on where along the line they lie: on tame
// sources whose lines repeat every 16 luma samples (8 chroma), each covered
// line repeats every 16 pixels (16 / resolution for reduced lines), from its
// second group to its last two pixel pairs (an odd width's last pixel keeps
// its own chroma). A vector tail whose arithmetic is not its body's fails.
inline bool WholeGroupsRepeat(const ClassEntry& c, const Case& k, Instance& inst, CallBuffers& b, const Outcome& o,
                              std::string& why) {
  if (o.rc != 0 || c.rgbDomain || c.input || b.outputs.empty() || b.coveredLines.empty() || b.coveredBytes == 0 ||
      b.lumaLines.pitch == 0 || b.cbLines.pitch == 0 || b.crLines.pitch == 0 || c.family->v210 || c.family->twoBit ||
      k.convert != 0 || b.lumaLineOf.size() != b.coveredLines.size())
    return true;
  const u32 r = FullSizeLines(k) ? 1 : k.resolution;
  const std::size_t pixel = RowBytesOf(*c.family, 2) / 2, period = RowBytesOf(*c.family, 16 / r);
  // (the 8-bit-input RGB planar lines take the pixels past their vector
  // units one by one at 8-bit precision, and in the 4:2:0 field orders the
  // line's last two units keep their last pairs' own chroma)
  const bool ownRemainder = k.slot == Slot::kPlanarLines && !c.tenBitIn &&
                            (PlanarPlanesOfWhole16(c) || (c.sse2 && c.family->name == std::string("RGB_SHORT")));
  // (frame-store rows: a unit's last odd pixel may take the next unit's
  // chroma except in the line's last two units; planar lines: to the tail's
  // end, where written)
  const std::size_t last = ownRemainder ? RowBytesOf(*c.family, std::max<u32>(k.width & ~31u, 32) - 32)
                           : k.slot == Slot::kFrameStoreRows
                               ? b.coveredBytes - std::min(b.coveredBytes, 2 * period)
                               : std::max<std::size_t>(b.coveredBytes, RowBytesOf(*c.family, OutWidth(k)));
  if (pixel == 0 || last < 3 * period + 4 * pixel) return true;
  // (three sources: a rounding step shows on some samples only)
  for (u64 source = 0; source < 3; ++source) {
    TameLineRuns t(c, k, inst, b, o.prefill, k.seed ^ (0x9E7u + 31 * source));
    auto repeat = [&](const CallBuffers::SampleLines& l, std::size_t samples) {
      Fenced& in = *b.inputs[l.input];
      const std::size_t width = samples * l.step;
      for (std::size_t line = 0; line < l.lines; ++line)
        for (std::size_t j = width; j + l.sampleBytes <= l.pitch; j += l.step) {
          const std::size_t at = l.from + line * l.pitch + j;
          if (at + l.sampleBytes > in.size()) break;
          std::memmove(in.data() + at, in.data() + at - width, l.sampleBytes);
        }
    };
    repeat(b.lumaLines, 16);
    repeat(b.cbLines, 8);
    repeat(b.crLines, 8);
    i32 rc = 0;
    const std::vector<u8> out = t.Run(rc);
    if (rc != 0) return true;
    for (std::size_t i = 0; i < b.coveredLines.size(); ++i) {
      if (b.lastLineOptional && i + 1 == b.coveredLines.size()) continue;
      const std::size_t line = b.coveredLines[i];
      for (std::size_t j = 2 * period; j + 4 * pixel < last && line + j < out.size(); ++j) {
        if (!o.written[line + j] || !o.written[line + j - period]) continue;
        if (out[line + j] != out[line + j - period]) {
          why = "output line " + std::to_string(i) + " of the call does not repeat with its source: byte " +
                std::to_string(j) + " differs from byte " + std::to_string(j - period) + " (sources repeat every " +
                "16 pixels)";
          return false;
        }
      }
    }
  }
  return true;
}

// The worked arithmetic of the 8-bit RGB macroblock pixel, as the third
// voice beside the twins: on blocks of one word w (Y = Cb = Cr, 10-bit
// value w >> 4; 4:2:2 and 4:2:0 macroblocks, one row after another) every
// pixel is the studio matrix's R, G and B of Q14
// products rounded to 10 bits, then to bytes (1..255). The plain body
// gives exactly these, the SSE2 body within one step.
inline bool UniformBlocksFollowTheMatrix(const ClassEntry& c, const Case& k, Instance& inst, CallBuffers& b,
                                         const Outcome& o, std::string& why) {
  if (o.rc != 0 || k.slot != Slot::kMacroblocks || c.rgbDomain || c.family->name != std::string("RGB_UCHAR") ||
      k.convert != 0 || (k.order != 4 && k.order != 8) || (k.chroma != 1 && k.chroma != 256) || k.sideBySide ||
      b.outputs.empty())
    return true;
  struct Matrix {
    i32 kR, kGb, kGr, kB;
  };
  const Matrix m = k.rgbMatrix601 ? Matrix{22458, 5512, 11439, 28384} : Matrix{25226, 3001, 7499, 29724};
  auto byte = [](i32 v) { return std::clamp((std::clamp(v, 0, 1023) + 2) >> 2, 1, 255); };
  TameLineRuns t(c, k, inst, b, o.prefill, k.seed ^ 0x3A7u);
  SeededChooser rng(k.seed ^ 0x3A7u);
  for (int run = 0; run < 8; ++run) {
    const u16 w = static_cast<u16>((96 + rng.Next() % 65) * 64 + rng.Next() % 64);
    for (auto& f : b.inputs)
      for (std::size_t i = 0; i + 1 < f->size(); i += 2) std::memcpy(f->data() + i, &w, 2);
    i32 rc = 0;
    const std::vector<u8> out = t.Run(rc);
    if (rc != 0) return true;
    const i32 y = w >> 4, v = y - 512, y14 = 16384 * y;
    const i32 rgb[3] = {byte((y14 + m.kR * v + 8192) >> 14), byte((y14 - m.kGb * v - m.kGr * v + 8192) >> 14),
                        byte((y14 + m.kB * v + 8192) >> 14)};
    const i32 slack = c.sse2 ? 1 : 0;
    for (std::size_t j = 0, from = 0; j < out.size() && j < o.written.size(); ++j) {
      if (!o.written[j]) continue;
      if (j == 0 || !o.written[j - 1]) from = j;
      const std::size_t place = (j - from) % 4;  // A R G B, or B G R A
      const std::size_t component = k.order == 4 ? place : 3 - place;
      if (component == 0) continue;
      const i32 want = rgb[component - 1];
      if (std::abs(i32(out[j]) - want) > slack) {
        why = "on blocks of one word " + std::to_string(w) + " output byte " + std::to_string(j) + " is " +
              std::to_string(out[j]) + " where the matrix gives " + std::string(1, "RGB"[component - 1]) + " " +
              std::to_string(want);
        return false;
      }
    }
  }
  return true;
}

// The SSE2 10-bit-input 2+8 planar lines clamp every sample to 4..1019:
// whatever the source, no byte of their 8-bit area is 0 or 255 (the codes
// the interface keeps for timing).
inline bool TimingCodesKeptOut(const ClassEntry& c, const Case& k, const CallBuffers& b, const Outcome& o,
                               std::string& why) {
  if (o.rc != 0 || k.slot != Slot::kPlanarLines || !c.family->twoBit || !c.sse2 || !c.tenBitIn ||
      IsFieldSeparated(k.fieldOrder) || o.out.empty() || !b.rowInfo.sampleRow)
    return true;
  const std::size_t from = std::size_t(b.rowInfo.sampleRow - b.outputs[0]->data());
  const std::vector<u8>& out = o.out[0];
  for (std::size_t j = from; j < out.size() && j < o.written.size(); ++j)
    if (o.written[j] && (out[j] == 0 || out[j] == 255)) {
      why = "8-bit area byte " + std::to_string(j - from) + " is " + std::to_string(out[j]) +
            ": samples must be clamped to 4..1019";
      return false;
    }
  return true;
}

// The SSE2 line readers' byte planes do not depend on where along a row a
// sample lies: on a raster whose lines repeat every 128 bytes (48 V210
// pixels, 64 of the 8-bit pairs, 32 of the 16-bit ones, 16 of the floats),
// each plane row repeats with them, up to its last pixel pair. A vector
// tail whose arithmetic is not its body's fails.
inline bool ReadRowsRepeat(const ClassEntry& c, const Case& k, Instance& inst, CallBuffers& b, const Outcome& o,
                           std::string& why) {
  const Family& fam = *c.family;
  if (o.rc != 0 || !c.sse2 || c.rgbDomain || fam.rgb || fam.twoBit || k.slot != Slot::kReadLines ||
      k.sampleSizeCode != 1 || k.halfHeight || (k.chroma != 1 && k.chroma != 256) || k.convert != 0 ||
      k.bitDepth != 8 || b.inputs.empty() || (IsFieldSeparated(k.fieldOrder) && k.fieldGap != 0))
    return true;
  const std::size_t periodPx = fam.v210 ? 48 : 128 / fam.bytesPerPixel, w = k.width, cw = w / 2;
  const std::size_t pitch = RasterPitch(c, k);
  if (w < 2 * periodPx + 4 || pitch < 128) return true;
  TameLineRuns t(c, k, inst, b, o.prefill, k.seed ^ 0x5E7u);
  // (each raster line repeats its own 128 bytes, one of eight patterns, so
  // that the lines a 4:2:0 mean takes differ; V210's tame samples are whole
  // 8-bit levels: their low bits are drawn too, so that its rounding shows)
  SeededChooser low(k.seed ^ 0x10Bu);
  for (auto& f : b.inputs) {
    if (f->size() < 8 * 128) return true;
    if (fam.v210)
      for (std::size_t i = 0; i + 3 < 8 * 128; i += 4) {
        u32 v;
        std::memcpy(&v, f->data() + i, 4);
        v += u32(low.Next() % 4) | u32(low.Next() % 4) << 10 | u32(low.Next() % 4) << 20;
        std::memcpy(f->data() + i, &v, 4);
      }
    const std::vector<u8> pattern(f->data(), f->data() + 8 * 128);
    for (std::size_t i = 0; i < f->size(); ++i) f->data()[i] = pattern[(i % pitch) % 128 + 128 * ((i / pitch) % 8)];
  }
  i32 rc = 0;
  const std::vector<u8> out = t.Run(rc);
  if (rc != 0) return true;
  const std::size_t P = k.height + k.extraPlaneRows, Pc = k.chroma == 256 ? P / 2 : P;
  auto rows = [&](std::size_t at, std::size_t count, std::size_t width, std::size_t period, const char* what) {
    for (std::size_t r = 0; r < count; ++r)
      for (std::size_t x = period; x + 2 < width; ++x) {
        const std::size_t j = at + r * width + x;
        if (j >= out.size() || !o.written[j] || !o.written[j - period]) continue;
        if (out[j] != out[j - period]) {
          why = std::string("byte-plane ") + what + " row " + std::to_string(r) + " sample " + std::to_string(x) +
                " differs from sample " + std::to_string(x - period) + " on a raster that repeats every " +
                std::to_string(periodPx) + " pixels";
          return false;
        }
      }
    return true;
  };
  return rows(0, P, w, periodPx, "luma") && rows(P * w, Pc, cw, periodPx / 2, "Cb") &&
         rows(P * w + Pc * cw, Pc, cw, periodPx / 2, "Cr");
}

// Macroblock writers' twins place the same samples only where both walks do
// alike: the SSE2 float writer ignores field-coded and side-by-side blocks;
// the V210 bodies differ in how a row piece that starts inside a word is
// stored (or-ed in, or masked first) and in a single 4:2:0 macroblock's
// phase, so they agree only on one macroblock at phase 0.
inline bool MacroblockWalksAlike(const ClassEntry& c, const Case& k) {
  if (k.slot != Slot::kMacroblocks) return true;
  const std::string fam = c.family->name;
  if (fam == "YUV_FLOAT" && (k.fieldMode || k.sideBySide)) return false;
  if (c.family->v210 && (k.count > 1 || k.outputStartPhase != 0 || k.chroma == 256)) return false;
  return true;
}
// Line readers' twins lay their planes out alike unless one holds the
// picture's rows only and the description asks for more or fewer.
inline bool LinePlanesAlike(const ClassEntry& c, const Case& k) {
  return k.slot != Slot::kReadLines || !PicturePlanesOnly(c) || (k.extraPlaneRows == 0 && k.halfHeight == 0);
}

// Twins agree on which samples a call writes.
inline bool TwinsAgree(const Outcome& a, const Outcome& b, std::string& why) {
  if (a.written.size() != b.written.size()) return true;
  for (std::size_t j = 0; j < a.written.size(); ++j)
    if (a.written[j] != b.written[j]) {
      why = std::string("plain and SSE2 twins write different bytes: byte ") + std::to_string(j) + " written by " +
            (a.written[j] ? "this class" : "the twin") + " only";
      return false;
    }
  return true;
}

// The twins' inputs are laid out alike (same buffers, same bytes).
inline bool SameInputs(const CallBuffers& a, const CallBuffers& b) {
  if (a.inputs.size() != b.inputs.size() || a.outputs.size() != b.outputs.size()) return false;
  auto where = [](const CallBuffers& x, const u8* p) {
    for (std::size_t i = 0; i < x.inputs.size(); ++i)
      if (p >= x.inputs[i]->data() && p < x.inputs[i]->data() + x.inputs[i]->size())
        return std::make_pair(i, std::size_t(p - x.inputs[i]->data()));
    return std::make_pair(x.inputs.size(), std::size_t(0));
  };
  for (std::size_t i = 0; i < a.inputs.size(); ++i)
    if (a.inputs[i]->size() != b.inputs[i]->size()) return false;
  for (int i = 0; i < 3; ++i)
    if (where(a, a.src[i]) != where(b, b.src[i])) return false;
  for (std::size_t i = 0; i < a.outputs.size(); ++i)
    if (a.outputs[i]->size() != b.outputs[i]->size()) return false;
  return a.destOffset == b.destOffset;
}

// Where the twins' values agree on tame sources of the engine's
// descriptions, and by how many output sample steps the SSE2 value may lie
// below (lo) or above (hi) the plain one: bit-exact where their rules are
// the same arithmetic; the 4:2:0 chroma of the 16-bit and float frame-store
// rows and the 2.14 writers' widened macroblock chroma round their means up
// where the plain ones round down (so never below, and at most one rounding
// step above: half an 8-bit step when the plain body keeps the half, one
// when it drops it), and on a call of many means the rounding shows
// somewhere (`shows`); the RGB line readers within their matrices' last bit;
// the RGB_SHORT macroblocks on chroma even along each block row (where the
// plain pair mean and the SSE2 first-pixel chroma are the same) within the
// plain 10-bit step and its top-bit widening (SSE2 widens the 16-bit value
// by v >> 8: never much below, up to about six 10-bit steps above); the
// RGB_UCHAR macroblocks within one step, the RGB_USHORT_2_14 ones within
// their vector rounding (wider for the widened chroma codes 8 and 32); the
// 10-bit-input RGB 4:2:2 planar lines bit-exact (RGB_SHORT), within one step
// (RGB_UCHAR), two 10-bit steps below to one above (RGB_USHORT_10_6) or
// within their 2.14 vector rounding (RGB_USHORT_2_14). An RGB raster's alpha
// is left out.
// Elsewhere (component orders the twins read differently, the SSE2 clamps
// and colour matrices, V210 word merging, the plain 8-bit planar lines)
// each is held to its own rule by its family's tests.
struct TwinRule {
  const char* family;
  Slot slot;
  i8 tenBitIn;    // -1 either
  u16 orderMask;  // bit per component order code (1, 2, 4, 8); 0 any
  u32 chromas;    // the chroma codes (1, 8, 32, 256 are bits) it holds for; 0 any
  i64 lo, hi;
  bool shows = false;
  // Bounds of the mean difference over the compared samples (both 0: none).
  i64 meanLo = 0, meanHi = 0;
};
inline constexpr u16 kYuvOrders = 1 | 2;  // codes 1 and 2
inline constexpr TwinRule kTwinRules[] = {
    {"YUV_UCHAR", Slot::kFrameStoreRows, -1, kYuvOrders, 0, 0, 0},
    {"YUV_UCHAR", Slot::kMacroblocks, -1, 0, 0, 0, 0},
    {"YUV_UCHAR", Slot::kPlanarLines, 1, kYuvOrders, 0, 0, 0},
    {"YUV_USHORT_10_6", Slot::kFrameStoreRows, -1, kYuvOrders, 256, 0, 128},
    {"YUV_USHORT_10_6", Slot::kFrameStoreRows, -1, kYuvOrders, 0, 0, 0},
    {"YUV_USHORT_10_6", Slot::kMacroblocks, -1, kYuvOrders, 0, 0, 0},
    {"YUV_USHORT_10_6", Slot::kPlanarLines, 1, kYuvOrders, 0, 0, 0},
    {"YUV_USHORT_2_14", Slot::kFrameStoreRows, -1, kYuvOrders, 256, 0, 37},
    {"YUV_USHORT_2_14", Slot::kFrameStoreRows, -1, kYuvOrders, 0, 0, 0},
    {"YUV_USHORT_2_14", Slot::kMacroblocks, -1, kYuvOrders, 8 | 32, 0, 74, true},
    {"YUV_USHORT_2_14", Slot::kMacroblocks, -1, kYuvOrders, 0, 0, 0},
    {"YUV_USHORT_2_14", Slot::kPlanarLines, 1, kYuvOrders, 0, 0, 0},
    {"YUV_FLOAT", Slot::kFrameStoreRows, -1, kYuvOrders, 256, 0, 16},
    {"YUV_FLOAT", Slot::kFrameStoreRows, -1, kYuvOrders, 0, 0, 0},
    {"YUV_FLOAT", Slot::kMacroblocks, -1, kYuvOrders, 0, 0, 0},
    {"YUV_FLOAT", Slot::kPlanarLines, 1, kYuvOrders, 0, 0, 0},
    {"YUV_10Bit_2_8", Slot::kPlanarLines, 1, kYuvOrders, 0, 0, 0},
    {"RGB_SHORT", Slot::kFrameStoreRows, -1, 0, 0, 0, 0},
    {"RGB_SHORT", Slot::kMacroblocks, -1, 0, 1 | 32 | 256, -40, 400, false, 93, 200},
    {"RGB_USHORT_10_6", Slot::kFrameStoreRows, -1, 0, 0, 0, 0},
    {"RGB_USHORT_10_6", Slot::kPlanarLines, 0, 0, 0, 0, 0},
    {"RGB_UCHAR", Slot::kMacroblocks, -1, 0, 1 | 256, -1, 1},
    {"RGB_USHORT_2_14", Slot::kMacroblocks, -1, 0, 1 | 256, -32, 72},
    {"RGB_USHORT_2_14", Slot::kMacroblocks, -1, 0, 8 | 32, -64, 200},
    {"RGB_UCHAR", Slot::kPlanarLines, 1, 0, 1, -1, 1},
    {"RGB_SHORT", Slot::kPlanarLines, 1, 0, 1, 0, 0},
    {"RGB_USHORT_10_6", Slot::kPlanarLines, 1, 0, 1, -128, 64},
    {"RGB_USHORT_2_14", Slot::kPlanarLines, 1, 0, 1, -32, 40},
    {"YUV_UCHAR", Slot::kReadLines, -1, 0, 0, 0, 0},
    {"YUV_UCHAR", Slot::kReadMacroblocks, -1, 0, 0, 0, 0},
    {"YUV_FLOAT", Slot::kReadLines, -1, 0, 0, 0, 0},
    {"YUV_FLOAT", Slot::kReadMacroblocks, -1, 2 | 4, 0, 0, 0},
    {"YUV_USHORT_10_6", Slot::kReadLines, -1, 0, 0, 0, 0},
    {"YUV_USHORT_10_6", Slot::kReadMacroblocks, -1, 4, 0, 0, 0},
    {"YUV_USHORT_2_14", Slot::kReadLines, -1, 0, 0, 0, 0},
    {"YUV_USHORT_2_14", Slot::kReadMacroblocks, -1, 0, 0, 0, 0},
    {"YUV_V210", Slot::kReadLines, -1, 0, 0, 0, 0},
    {"YUV_V210", Slot::kReadMacroblocks, -1, 0, 0, 0, 0},
    {"YUV_10Bit_2_8", Slot::kReadMacroblocks, -1, 0, 0, 0, 0},
    {"RGB_UCHAR", Slot::kReadLines, -1, 0, 0, -1, 1},
    {"RGB_UCHAR", Slot::kReadMacroblocks, -1, 1, 0, -1, 1},
    {"RGB_USHORT_10_6", Slot::kReadMacroblocks, -1, 1 | 8, 0, -1, 1},
    {"RGB_USHORT_2_14", Slot::kReadMacroblocks, -1, 0, 0, -1, 1},
};
inline const TwinRule* TwinRuleOf(const ClassEntry& c, const Case& k) {
  static const TwinRule kAny = {"", Slot::kFrameStoreRows, -1, 0, 0, -(i64(1) << 50), i64(1) << 50};
  if (std::getenv("MPEG2IBP_CONTRACT_TWINSTATS")) return &kAny;
  // RGB-domain macroblocks into an RGB raster: bit-exact on tame samples
  // (the twins differ only in the low clamp).
  static const TwinRule kRgbBlocks = {"", Slot::kMacroblocks, -1, 0, 0, 0, 0};
  if (c.rgbDomain && c.family->rgb && k.slot == Slot::kMacroblocks && k.chroma == 4) return &kRgbBlocks;
  // (what a reader puts in a padded last row's rows below the picture is
  // each class's own)
  if (c.rgbDomain || (k.slot == Slot::kReadMacroblocks && k.lastMbRow)) return nullptr;
  const u32 orderBit = k.order == 1 ? 1 : k.order == 2 ? 2 : k.order == 4 ? 4 : k.order == 8 ? 8 : 0;
  for (const TwinRule& r : kTwinRules)
    if (r.slot == k.slot && c.family->name == std::string(r.family) && (r.tenBitIn < 0 || r.tenBitIn == c.tenBitIn) &&
        (r.orderMask == 0 || (r.orderMask & orderBit) != 0) && (r.chromas == 0 || (r.chromas & k.chroma) != 0))
      return &r;
  return nullptr;
}

// Both twins run on the same tame sources; where both wrote a sample its
// values lie within the bound.
inline bool TwinValuesCompared(const ClassEntry& c, const Case& k, Instance& a, Instance& b, CallBuffers& ba,
                               CallBuffers& bb, const Outcome& oa, const Outcome& ob, std::string& why) {
  // Descriptions the engine gives: no colour step, 8-bit samples (10 for
  // the 10-bit-input classes).
  if (k.convert != 0 || (k.bitDepth != 8 && k.bitDepth != (c.tenBitIn ? 10u : 8u))) return true;
  const TwinRule* rule = TwinRuleOf(c, k);
  if (!rule) return true;
  std::vector<std::vector<u8>> xa, xb;
  const u64 seed = k.seed ^ 0x7A3E5u;
  const bool evenRows = k.slot == Slot::kMacroblocks && c.family->rgb;
  const i32 ra = TameRun(a, c, k, ba, seed, oa.prefill, xa, evenRows);
  const i32 rb = TameRun(b, AllClasses()[c.twin], k, bb, seed, ob.prefill, xb, evenRows);
  if (ra != 0 || rb != 0) return true;
  const SampleKind kind = OutputKind(c, k);
  const std::size_t size = SampleBytes(kind);
  const std::vector<u8>& x = xa[0];
  const std::vector<u8>& y = xb[0];
  i64 worst = 0, below = 0, above = 0;  // |SSE2 - plain|, and its least and greatest signed value
  i64 sum = 0;
  std::size_t worstAt = 0, compared = 0, fields = 0;
  // An RGB raster's alpha is each class's own constant: its colour samples
  // are compared where the pixels' places are known: the covered lines and
  // spans from their first pixel on, or else (lines, not macroblocks, whose
  // pieces may abut mid-pixel) each run of written bytes from its first.
  const bool rgbRaster = c.family->rgb && !c.input;
  std::vector<i8> component;
  if (rgbRaster) {
    component.assign(x.size(), -1);
    auto mark = [&](std::size_t at, std::size_t len) {
      for (std::size_t t = 0; t < len && at + t < component.size(); ++t) component[at + t] = i8((t / size) % 4);
    };
    for (std::size_t line : ba.coveredLines) mark(line, std::max(ba.coveredBytes, ba.allowedBytes));
    for (const CallBuffers::Span& sp : ba.spans) mark(sp.at, sp.len);
    if (ba.coveredLines.empty() && ba.spans.empty() && k.slot != Slot::kMacroblocks)
      for (std::size_t j = 0, from = 0; j < component.size() && j < oa.written.size(); ++j) {
        if (!oa.written[j]) continue;
        if (j == 0 || !oa.written[j - 1]) from = j;
        component[j] = i8(((j - from) / size) % 4);
      }
  }
  const i8 alpha = k.order == 4 ? 0 : 3;
  for (std::size_t j = 0; j + size <= x.size() && j + size <= y.size(); j += size) {
    if (rgbRaster && (component[j] < 0 || component[j] == alpha)) continue;
    bool both = true;
    for (std::size_t q = 0; q < size; ++q) both = both && oa.written[j + q] && ob.written[j + q];
    if (!both) continue;
    ++compared;
    for (u32 f = 0; f < (kind == SampleKind::kV210 ? 3u : 1u); ++f) {
      const i64 signedD = SampleAt(y, kind, j, f) - SampleAt(x, kind, j, f);
      below = std::min(below, signedD), above = std::max(above, signedD);
      sum += signedD, ++fields;
      const i64 d = std::llabs(signedD);
      if (d > worst) worst = d, worstAt = j;
    }
  }
  if (std::getenv("MPEG2IBP_CONTRACT_TWINSTATS"))
    std::printf(
        "TWIN %s %s chroma %u res %u convert %u cs %u order %u worst %lld %lld..%lld layout %u sep %u fo %u mean "
        "%lld n %zu\n",
        c.name.c_str(), SlotName(k.slot), k.chroma, k.resolution, k.convert, k.colorSpace, k.order, (long long)worst,
        (long long)below, (long long)above, k.blockLayout, k.separateFields, k.fieldOrder,
        (long long)(fields ? sum / i64(fields) : 0), fields);
  std::fflush(stdout);
  if (below < rule->lo || above > rule->hi) {
    why = "plain and SSE2 twins differ by " + std::to_string(worst) + " at byte " + std::to_string(worstAt) +
          " of output 0 on mid-range sources (SSE2 minus plain " + std::to_string(below) + ".." +
          std::to_string(above) + ", bounds " + std::to_string(rule->lo) + ".." + std::to_string(rule->hi) + ")";
    return false;
  }
  const i64 mean = fields ? sum / i64(fields) : 0;
  if ((rule->meanLo || rule->meanHi) && fields >= 256 && (mean < rule->meanLo || mean > rule->meanHi)) {
    why = "plain and SSE2 twins differ by " + std::to_string(mean) + " on average on mid-range sources (bounds " +
          std::to_string(rule->meanLo) + ".." + std::to_string(rule->meanHi) + ")";
    return false;
  }
  if (rule->shows && above == 0 && compared >= 512) {
    why = "the SSE2 twin's means never round up on mid-range sources (SSE2 minus plain " + std::to_string(below) +
          ".." + std::to_string(above) + ")";
    return false;
  }
  return true;
}

// Draws case `seed` for class cls and slot, fully from the chooser.
inline Case DrawCase(Chooser& ch, int cls, Slot slot, u64 seed) {
  Case k;
  k.seed = seed;
  k.cls = cls;
  k.slot = slot;
  const ClassEntry& c = AllClasses()[cls];
  DrawGeometry(ch, c, slot, k);
  DrawCall(ch, c, slot, k);
  return k;
}

// Runs one case: the class, then its twin on the same inputs. Failures go to
// totals (with the case's full description); tallies per family and slot.
inline void RunCase(const Case& k, Totals& totals) {
  const ClassEntry& c = AllClasses()[k.cls];
  Tally& t = totals.byFamily[c.family->name][SlotName(k.slot)];
  if (const KnownFault* f = KnownFaultOf(c, k)) {
    (void)f;
    ++t.skippedKnown;
    return;
  }
  const std::string desc = k.Describe();
  std::snprintf(gCurrent, sizeof gCurrent, "%s", desc.c_str());
  Instance inst = Make(c, k);
  if (!inst.out && !inst.in) {
    totals.failures.push_back(desc + " :: the factory no longer builds the class");
    return;
  }
  ++t.calls;
  CallBuffers b;
  Prepare(c, k, b);
  Outcome o;
  std::string why;
  if (inst.setup != 0) {
    // A description the class refuses at set-up: the call must refuse too
    // and write nothing.
  }
  if (!RunChecked(c, k, inst, b, o, why)) {
    totals.failures.push_back(desc + " :: " + why);
    gCurrent[0] = 0;
    return;
  }
  (o.rc == 0 ? t.done : t.refused)++;
  if (c.twin >= 0 && !c.sse2) {
    const ClassEntry& tc = AllClasses()[c.twin];
    Case tk = k;
    tk.cls = c.twin;
    Instance ti = Make(tc, tk);
    CallBuffers tb;
    Prepare(tc, tk, tb);
    Outcome to;
    std::snprintf(gCurrent, sizeof gCurrent, "%s", tk.Describe().c_str());
    Tally& tt = totals.byFamily[tc.family->name][SlotName(k.slot)];
    if (KnownFaultOf(tc, tk)) {
      ++tt.skippedKnown;
    } else {
      ++tt.calls;
      if (!RunChecked(tc, tk, ti, tb, to, why)) {
        totals.failures.push_back(tk.Describe() + " :: " + why);
      } else {
        (to.rc == 0 ? tt.done : tt.refused)++;
        // Which samples a call writes is the same for both only over whole
        // vector groups: the tails of other widths and the padding of longer
        // rows follow each class's own rule.
        const bool whole = c.family->v210 ? k.width % 48 == 0 : k.width % 16 == 0;
        const bool plainPitch = k.rowBytes == 0 || k.rowBytes == RowBytesOf(*c.family, OutWidth(k));
        // Side-by-side macroblocks: the SSE2 walk folds field-coded ones where
        // the plain walk does not, and what several of them in one call leave
        // in their overlap is each walk's own.
        const bool sameWalk = k.slot != Slot::kMacroblocks || !k.sideBySide || (!k.fieldMode && k.count == 1);
        if (o.rc == 0 && to.rc == 0 && !FixedAnswerOf(c, k.slot) && whole && (plainPitch || !c.family->v210) &&
            sameWalk && PlanarTwinsPlaceAlike(c, k) && YcbcrPlanarTwinsPlaceAlike(c, k) && LinePlanesAlike(c, k) &&
            MacroblockWalksAlike(c, k)) {
          ++t.twinCompared;
          if (!TwinsAgree(o, to, why)) totals.failures.push_back(desc + " :: " + why);
        }
        if (o.rc == 0 && to.rc == 0 && !FixedAnswerOf(c, k.slot) && sameWalk && PlanarTwinsPlaceAlike(c, k) &&
            YcbcrPlanarTwinsPlaceAlike(c, k) && LinePlanesAlike(c, k) && MacroblockWalksAlike(c, k) &&
            SameInputs(b, tb) && !TwinValuesCompared(c, k, inst, ti, b, tb, o, to, why))
          totals.failures.push_back(desc + " :: " + why);
      }
    }
  }
  gCurrent[0] = 0;
}

struct ClassSlot {
  int cls;
  Slot slot;
};
inline const std::vector<ClassSlot>& AllClassSlots() {
  static const std::vector<ClassSlot> pairs = [] {
    std::vector<ClassSlot> p;
    const auto& classes = AllClasses();
    for (std::size_t c = 0; c < classes.size(); ++c)
      for (Slot s : SlotsOf(classes[c])) p.push_back({static_cast<int>(c), s});
    return p;
  }();
  return pairs;
}

// A case is its seed alone: the low 16 bits pick the class and slot, the
// whole seed the geometry.
inline Case CaseOfSeed(u64 seed) {
  const auto& pairs = AllClassSlots();
  const ClassSlot& p = pairs[(seed & 0xFFFF) % pairs.size()];
  SeededChooser ch(seed);
  return DrawCase(ch, p.cls, p.slot, seed);
}
// Case i of a run from base: every class and slot in turn.
inline u64 SeedOf(u64 base, u64 i) {
  u64 mix = base + (i / AllClassSlots().size() + 1) * 0x9E3779B97F4A7C15ull;
  mix ^= mix >> 29;
  return (mix << 16) | (i % AllClassSlots().size());
}

}  // namespace fmtcontract
