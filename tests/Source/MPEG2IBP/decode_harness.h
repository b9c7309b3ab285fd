#pragma once
// A frame-mode host for the decode tests: splits an elementary stream into
// coded pictures, drives the core one frame per call with frame stores it
// holds itself (two anchors and one for B pictures, like a host), and hands
// back the decoded frame stores and output rasters in display order.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"
#include "Source/MPEG2IBP/VeskMPEG2IBPCodec.h"
#include "platform/FormatRecords.h"
#include "FfmpegReference.h"
#include "Source/MPEG2IBP/MPEG2IBPSliceDecoder.h"
#include "tests/support/PlainRoad.h"
#include "Source/MPEG2IBP/MotionComp.h"

namespace decodetest {

// One coded picture: from the first header in front of it to its last slice.
struct CodedPicture {
  std::size_t offset = 0;
  std::size_t size = 0;
  u32 codingType = 0;  // 1 I, 2 P, 3 B
  u32 structure = 3;   // 1 top, 2 bottom, 3 frame
};

// One coded frame: a frame picture, or the two field pictures of a frame.
struct CodedFrame {
  CodedPicture first;
  CodedPicture second;  // size 0 for a frame picture
  bool Fields() const { return second.size != 0; }
};

inline std::vector<CodedPicture> SplitPictures(const std::vector<u8>& s) {
  std::vector<CodedPicture> out;
  std::size_t unitStart = std::string::npos;  // where the headers of the next picture begin
  bool inSlices = false;
  CodedPicture current;
  bool haveCurrent = false;
  for (std::size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
    const u8 code = s[i + 3];
    const bool slice = code >= 1 && code <= 0xAF;
    if (!slice && inSlices) {
      current.size = i - current.offset;
      out.push_back(current);
      haveCurrent = false;
      inSlices = false;
      unitStart = std::string::npos;
    }
    if (slice) {
      inSlices = haveCurrent;
    } else if (code == 0x00) {
      if (unitStart == std::string::npos) unitStart = i;
      current = CodedPicture{};
      current.offset = unitStart;
      haveCurrent = true;
      if (i + 5 < s.size()) current.codingType = (s[i + 5] >> 3) & 7;
    } else if (code == 0xB5 && haveCurrent && i + 6 < s.size() && (s[i + 4] >> 4) == 8) {
      current.structure = s[i + 6] & 3;
    } else if (code == 0xB3 || code == 0xB8) {
      if (unitStart == std::string::npos) unitStart = i;
    }
  }
  if (inSlices) {
    current.size = s.size() - current.offset;
    out.push_back(current);
  }
  return out;
}

inline std::vector<CodedFrame> PairFields(const std::vector<CodedPicture>& pictures) {
  std::vector<CodedFrame> frames;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    CodedFrame f;
    f.first = pictures[i];
    if (pictures[i].structure != 3 && i + 1 < pictures.size()) f.second = pictures[++i];
    frames.push_back(f);
  }
  return frames;
}

inline std::vector<u8> ReadFile(const std::string& path) {
  std::vector<u8> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    u8 buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

struct StreamShape {
  u32 width = 0, height = 0;
  bool interlaced = false;
  bool chroma422 = false;
};

// Frame-store geometry as the core lays it out.
inline u32 StoreMbRows(const StreamShape& s) {
  return s.interlaced ? ((s.height + 31) / 16) & ~1u : (s.height + 15) / 16;
}
inline u32 LumaPlaneSize(const StreamShape& s) { return ((s.width + 15) / 16) * 16 * 16 * StoreMbRows(s); }
inline u32 StoreSize(const StreamShape& s) {
  const u32 l = LumaPlaneSize(s);
  return s.chroma422 ? 2 * l : l + l / 2;
}

// A compression row and an 8-bit Y'CbCr output (one interleaved frame) that
// fit the stream.
inline CompInfo_t RowFor(const StreamShape& s) {
  CompInfo_t row{};
  std::strcpy(row.Name, "decode test");
  std::strcpy(row.CompressionFamilyName, "MPEG2");
  row.NumFields = s.interlaced ? 2 : 1;
  row.StoredWidth = s.width;
  row.StoredHeight = s.interlaced ? s.height / 2 : s.height;
  row.Width = row.DisplayWidth = s.width;
  row.Height = row.StoredHeight;
  row.DisplayHeight = s.interlaced ? s.height / 2 : s.height;
  row.ChromaSubSampling = s.chroma422 ? 1 : 256;
  row.FrameLayout = s.interlaced ? 2 : 1;
  return row;
}

inline UDFInfo_t OutputFor(const StreamShape& s, u32 order = 1) {
  UDFInfo_t out{};
  out.ColorSpace = s.width > 720 ? 8 : 4;  // the stream's own matrix: no conversion
  out.ColorComponentOrder = 1;
  out.ChromaSubSampling = 1;
  out.Resolution = 1;
  out.SignalStandard = 8;
  out.ComponentType = 1;
  out.ComponentRangeType = 1;
  out.BufferFieldOrder = order;
  out.RasterGeometryType = 1;
  return out;
}

// One decoded frame as the host holds it.
struct HeldFrame {
  std::vector<u8> store;   // frame store
  std::vector<u8> raster;  // output raster (YUYV)
  u32 codingType = 0;
};

struct RunOptions {
  u32 threads = 4;
  bool plainSliceRoad = false;  // slice layer and motion compensation on the plain code
  std::size_t maxFrames = 1000;
  bool plainRoad = false;             // the whole module on its plain code
  u32 bufferFieldOrder = 1;           // the output's field order
  const UDFInfo_t* output = nullptr;  // the output format; null: OutputFor(shape)
  u32 rowBytes = 0;                   // the raster's pitch; 0: two bytes a pixel
  std::size_t rasterBytes = 0;        // one picture's raster; 0: rowBytes per line
};

struct RunResult {
  i32 setupResult = 0;
  std::vector<i32> results;        // per coded frame
  std::vector<HeldFrame> display;  // display order
  StreamShape shape;
  u32 lumaPlaneSize = 0;  // as the core laid out the stores
};

// Puts every slice decoder of the core on the plain slice layer and motion
// compensation (the inverse DCTs stay as they are).
inline void UsePlainSliceRoad(MPEG2IBPCodec* core) {
  for (PhaseBlock_t& p : core->phases)
    for (i32 i = 0; p.decoders != nullptr && i < p.decoderCount; ++i)
      if (p.decoders[i] != nullptr) {
        p.decoders[i]->simdFlag = 0;
        SetMotionCompFunctions(p.decoders[i]->motionComp, 0);
      }
}

// An MPEG-1 picture is decoded without output: the host fetches it with an
// output-only call that formats the store it names as the forward one.
inline void FetchWholePicture(VeskMPEG2IBPCodec* impl, MPEG2IBPCodec* core, i32 decoded, u8* store,
                              std::vector<u8>& raster) {
  if (decoded != 0 || core->mpegVersion != 1) return;
  impl->Decode(nullptr, nullptr, raster.data(), store, nullptr, nullptr, 0, 0, 0, 64 | 128);
}

// Decodes a whole stream frame by frame with host-held stores.
inline RunResult RunFrameMode(const std::vector<u8>& bytes, const StreamShape& shape, const RunOptions& opt) {
  RunResult rr;
  rr.shape = shape;
  VeskMPEG2IBPCodec::StartLibrary();
  const testsupport::PlainRoad road(opt.plainRoad);
  std::unique_ptr<VeskMPEG2IBPCodec> impl(
      static_cast<VeskMPEG2IBPCodec*>(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr)));
  if (!impl) {
    rr.setupResult = -7;
    return rr;
  }
  const CompInfo_t row = RowFor(shape);
  const UDFInfo_t out = opt.output ? *opt.output : OutputFor(shape, opt.bufferFieldOrder);
  rr.setupResult = impl->Setup(&out, &row, 2);
  if (rr.setupResult != 0) return rr;
  if (impl->SetNumberOfThreads(opt.threads) != 0) {
    rr.setupResult = -35;
    return rr;
  }
  MPEG2IBPCodec* core = impl->core;
  if (opt.plainSliceRoad) UsePlainSliceRoad(core);
  // The host's preset reads the sequence header first (it also gives MPEG-1
  // streams their sequence values).
  StreamInfo_t info{};
  impl->ParseSequenceHeader(bytes.data(), &info, static_cast<u32>(bytes.size()));

  StreamShape roomy = shape;
  roomy.interlaced = true;  // the larger of the two row counts
  const u32 storeBytes = StoreSize(roomy);
  const u32 rowBytes = opt.rowBytes ? opt.rowBytes : shape.width * 2;
  const std::size_t rasterBytes = opt.rasterBytes ? opt.rasterBytes : std::size_t(rowBytes) * shape.height;
  std::vector<u8> anchor[2] = {std::vector<u8>(storeBytes, 0), std::vector<u8>(storeBytes, 0)};
  std::vector<u8> bStore(storeBytes, 0);
  int newest = -1;  // index of the newest anchor
  int older = -1;
  u32 newestType = 0;
  std::vector<u8> newestRaster;

  const std::vector<CodedFrame> frames = PairFields(SplitPictures(bytes));
  for (std::size_t n = 0; n < frames.size() && n < opt.maxFrames; ++n) {
    const CodedFrame& f = frames[n];
    const u8* c1 = bytes.data() + f.first.offset;
    const u8* c2 = f.Fields() ? bytes.data() + f.second.offset : nullptr;
    std::vector<u8> raster(rasterBytes, 0);
    impl->SetInterFieldGapForDecode(0);
    impl->SetRowBytesForDecode(rowBytes);
    if (f.first.codingType == 3) {
      u8* fwd = older >= 0 ? anchor[older].data() : nullptr;
      u8* bwd = newest >= 0 ? anchor[newest].data() : nullptr;
      const i32 r = impl->Decode(c1, c2, raster.data(), fwd, bwd, bStore.data(), static_cast<u32>(f.first.size),
                                 static_cast<u32>(f.second.size), 0, 3);
      rr.results.push_back(r);
      FetchWholePicture(impl.get(), core, r, bStore.data(), raster);
      rr.display.push_back({bStore, raster, 3});  // kept in place even when it failed
    } else {
      const int target = newest < 0 ? 0 : (older < 0 ? 1 : older);
      u8* fwd = newest >= 0 ? anchor[newest].data() : nullptr;
      const i32 r = impl->Decode(c1, c2, raster.data(), fwd, nullptr, anchor[target].data(),
                                 static_cast<u32>(f.first.size), static_cast<u32>(f.second.size), 0, 3);
      rr.results.push_back(r);
      FetchWholePicture(impl.get(), core, r, anchor[target].data(), raster);
      if (newest >= 0) rr.display.push_back({anchor[newest], newestRaster, newestType});
      older = newest;
      newest = target;
      newestType = f.first.codingType;
      newestRaster = raster;
    }
  }
  if (newest >= 0) rr.display.push_back({anchor[newest], newestRaster, newestType});
  rr.lumaPlaneSize = core->lumaPlaneSize;
  return rr;
}

// The display window of a frame store as planar pictures.
inline testsupport::Picture StoreToPicture(const std::vector<u8>& store, const StreamShape& s, u32 lumaPlaneSize) {
  testsupport::Picture p;
  const u32 w = s.width, h = s.height;
  const u32 ch = s.chroma422 ? h : h / 2;
  p.y.width = static_cast<int>(w);
  p.y.height = static_cast<int>(h);
  p.y.samples.assign(store.begin(), store.begin() + std::size_t(w) * h);
  p.cb.width = p.cr.width = static_cast<int>(w / 2);
  p.cb.height = p.cr.height = static_cast<int>(ch);
  p.cb.samples.resize(std::size_t(w / 2) * ch);
  p.cr.samples.resize(std::size_t(w / 2) * ch);
  const u8* c = store.data() + lumaPlaneSize;
  for (u32 y = 0; y < ch; ++y)
    for (u32 x = 0; x < w / 2; ++x) {
      p.cb.samples[std::size_t(y) * (w / 2) + x] = c[std::size_t(y) * w + 2 * x];
      p.cr.samples[std::size_t(y) * (w / 2) + x] = c[std::size_t(y) * w + 2 * x + 1];
    }
  return p;
}

inline StreamShape ShapeOf(const testsupport::TestStream& t) {
  StreamShape s;
  s.width = static_cast<u32>(t.width);
  s.height = static_cast<u32>(t.height);
  s.interlaced = t.scan != "p";
  s.chroma422 = t.chroma == testsupport::Chroma::k422;
  return s;
}

}  // namespace decodetest
