#pragma once
// A host raster in a guarded buffer, the two data formats, the two buffer
// descriptors and a stand-in engine that writes a picture whose every coded
// row carries its own number, so the rows the line maps lay into the host's
// raster can be read back by number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/Guids.h"
#include "framework/TaggedAlignedBuffer.h"
#include "framework/Transmogrifier.h"
#include "host/HostRoot.h"
#include "tests/support/GuardedBuffer.h"

namespace transmogtest {

// Both allocators of the transmogrifiers' buffers fail while one lives.
struct NoBufferMemory {
  NoBufferMemory() {
    TaggedAlignedBuffer::FailMallocForTesting(true);
    TaggedAlignedBuffer::FailNewForTesting(true);
  }
  ~NoBufferMemory() {
    TaggedAlignedBuffer::FailMallocForTesting(false);
    TaggedAlignedBuffer::FailNewForTesting(false);
  }
};

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

// Host row contents as read back.
inline constexpr int kBlack = -1;
inline constexpr int kOther = -2;

// What a block of host rows should hold: count rows, black or coded rows
// first, first + 1, ...
struct Run {
  int count;
  int first;     // kBlack for black rows
  int each = 1;  // host rows per coded row
  int step = 1;  // coded rows from one to the next
};
inline Run Black(int count) { return {count, kBlack}; }
inline Run Coded(int count, int first) { return {count, first}; }
// count host rows, each coded row first, first + step, ... filling `each`.
inline Run CodedEach(int count, int first, int each, int step = 1) { return {count, first, each, step}; }

struct Formats {
  // Uncompressed side.
  u32 signalStandard = 2, resolution = 1, fieldOrder = 2, geometry = 1;
  u32 colorSpace = 4, order = 2, componentType = 1;
  // Compressed side.
  u32 compressedStandard = 2, vcid = 4000, storedWidth = 720, storedHeight = 240, numFields = 2;
  u32 firstActiveLine = 23, secondFieldFirstActiveLine = 286, valueB = 0, valueC = 0, frameLayout = 2;
  const char* familyName = "MPEG2";
};

class Rig {
 public:
  Rig() : cdf_(root_.NewDataFormat(true)), udf_(root_.NewDataFormat(false)) {
    host_ = root_.NewBufferDescriptor();
    codec_ = root_.NewBufferDescriptor();
  }
  ~Rig() {
    host_->Release();
    codec_->Release();
    cdf_->Release();
    udf_->Release();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  void Describe(const Formats& f) {
    HostPropertyBag& u = udf_->Bag();
    u.Put(PropKey_SignalStandard, DF_SignalStandard_t{f.signalStandard});
    u.Put(PropKey_Resolution, DF_Resolution_t{f.resolution});
    u.Put(PropKey_BufferFieldOrder, DF_BufferFieldOrder_t{f.fieldOrder});
    u.Put(PropKey_RasterGeometryType, DF_RasterGeometryType_t{f.geometry});
    u.Put(PropKey_ColorSpace, DF_ColorSpace_t{f.colorSpace});
    u.Put(PropKey_ColorComponentOrder, DF_ColorComponentOrder_t{f.order});
    u.Put(PropKey_ComponentType, DF_ComponentType_t{f.componentType});
    HostPropertyBag& c = cdf_->Bag();
    c.Put(PropKey_SignalStandard, DF_SignalStandard_t{f.compressedStandard});
    c.Put(PropKey_VCID, f.vcid);
    c.Put(PropKey_StoredWidth, f.storedWidth);
    c.Put(PropKey_StoredHeight, f.storedHeight);
    c.Put(PropKey_NumFields, f.numFields);
    c.Put(PropKey_FirstActiveLine, f.firstActiveLine);
    c.Put(PropKey_SecondFieldFirstActiveLine, f.secondFieldFirstActiveLine);
    c.Put(PropKey_DFValueB, f.valueB);
    c.Put(PropKey_DFValueC, f.valueC);
    c.Put(PropKey_FrameLayout, DF_FrameLayout_t{f.frameLayout});
    c.SetString(PropKey_CompressionFamilyName, f.familyName, 256);
  }

  RVResult Configure(CTransmogrifier& t, const Formats& f, u32 operation = 2) {
    Describe(f);
    return t.SetDataFormats(cdf_, udf_, CodecOperation_t{operation});
  }

  // A host buffer of bytes bytes (canaries around it), every byte 0xEE.
  void MakeHostBuffer(u32 rowBytes, u32 gap, u64 bytes, _komBool flagA = komTrue) {
    buffer_ = std::make_unique<GuardedBuffer<u8>>(bytes);
    buffer_->FillBytes(0xEE);
    rowBytes_ = rowBytes;
    gap_ = gap;
    HostPropertyBag& h = host_->Bag();
    h.Put(PropKey_RowBytes, rowBytes);
    h.Put(PropKey_InterFieldGap, gap);
    h.Put(PropKey_BufferSize, static_cast<u32>(bytes));
    h.Put(PropKey_Buffer, static_cast<void*>(buffer_->data()));
    h.Put(PropKey_BDFlagA, flagA);
  }

  // What the engine is told before the decode.
  struct CodecSide {
    u8* buffer = nullptr;
    u32 rowBytes = 0, gap = 0, size = 0;
  };
  CodecSide ReadCodecSide() const {
    CodecSide s;
    void* b = nullptr;
    codec_->Bag().Get(PropKey_Buffer, &b);
    s.buffer = static_cast<u8*>(b);
    codec_->Bag().Get(PropKey_RowBytes, &s.rowBytes);
    codec_->Bag().Get(PropKey_InterFieldGap, &s.gap);
    codec_->Bag().Get(PropKey_BufferSize, &s.size);
    return s;
  }

  // The stand-in engine: blocks blocks of rowsPerBlock rows of rowBytes
  // bytes, coded row r carrying r, after planeBytes zero bytes; the second
  // block starts gap bytes after the first block's last row. Like the real
  // engine it is not told where its buffer ends; rows that would fall
  // outside the host's buffer or t's work buffer are counted, not written.
  int EngineWrites(const CTransmogrifier& t, int blocks, int rowsPerBlock, u32 rowBytes, u32 planeBytes = 0) {
    const CodecSide s = ReadCodecSide();
    u64 limit = 0;
    const u8* host = buffer_ ? buffer_->data() : nullptr;
    if (s.buffer && host && s.buffer >= host && s.buffer <= host + buffer_->bytes())
      limit = static_cast<u64>(host + buffer_->bytes() - s.buffer);
    else if (s.buffer && t.workBuffer && s.buffer >= t.workBuffer && s.buffer <= t.workBuffer + t.workBufferSize)
      limit = static_cast<u64>(t.workBuffer + t.workBufferSize - s.buffer);
    int refused = 0;
    u64 at = planeBytes;
    if (planeBytes <= limit) std::memset(s.buffer, 0, planeBytes);
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < rowsPerBlock; ++i) {
        const u64 offset = at + static_cast<u64>(i) * s.rowBytes;
        if (offset + rowBytes > limit) {
          ++refused;
          continue;
        }
        WriteCodedRow(s.buffer + offset, rowBytes, b * rowsPerBlock + i);
      }
      at += static_cast<u64>(rowsPerBlock) * s.rowBytes + s.gap;
    }
    return refused;
  }

  // Coded row label as bytes. By default every byte position differs; with
  // constant streams each component of a Cb Y Cr Y row is constant along
  // the row (Cb the label's low byte, both lumas 0x40 plus its high byte,
  // Cr 0xAB), so a row survives widening unchanged.
  void UseConstantStreams() { constantStreams_ = true; }
  u8 CodedByte(u32 i, int label) const {
    if (constantStreams_) {
      switch (i % 4) {
        case 0: return static_cast<u8>(label);
        case 2: return 0xAB;
        default: return static_cast<u8>(0x40 | (label >> 8));
      }
    }
    switch (i % 4) {
      case 0: return static_cast<u8>(label);
      case 1: return static_cast<u8>(label >> 8);
      case 2: return 0xAB;
      default: return 0xCD;
    }
  }
  void WriteCodedRow(u8* row, u32 bytes, int label) const {
    for (u32 i = 0; i < bytes; ++i) row[i] = CodedByte(i, label);
  }

  // The host row at byte offset: kBlack (8-bit Cb Y Cr Y black), its coded
  // row number, or kOther; the first visibleBytes bytes count.
  int ReadRow(u64 offset, u32 visibleBytes) const {
    if (offset + visibleBytes > buffer_->bytes()) return kOther;
    return ReadRowAt(buffer_->data() + offset, visibleBytes);
  }
  int ReadRowAt(const u8* row, u32 visibleBytes) const {
    bool black = true;
    for (u32 i = 0; i < visibleBytes && black; ++i) black = row[i] == ((i % 2) == 0 ? 128 : 16);
    if (black) return kBlack;
    const int label = row[0] | ((constantStreams_ ? row[1] & 0x3F : row[1]) << 8);
    for (u32 i = 0; i < visibleBytes; ++i)
      if (row[i] != CodedByte(i, label)) return kOther;
    return label;
  }

  // Checks the rows of the block that starts at byte blockStart against its
  // runs; where names the case.
  void ExpectBlock(u64 blockStart, u32 visibleBytes, const std::vector<Run>& runs, const std::string& where) const {
    if (blockStart > buffer_->bytes()) {
      ADD_FAILURE() << where << ": block outside the buffer";
      return;
    }
    ExpectRows(buffer_->data() + blockStart, buffer_->bytes() - blockStart, rowBytes_, visibleBytes, runs, where);
  }
  void ExpectRows(const u8* base, u64 bytes, u32 pitch, u32 visibleBytes, const std::vector<Run>& runs,
                  const std::string& where) const {
    int row = 0;
    for (const Run& run : runs) {
      for (int i = 0; i < run.count; ++i, ++row) {
        const int want = run.first == kBlack ? kBlack : run.first + (i / run.each) * run.step;
        const u64 at = static_cast<u64>(row) * pitch;
        const int got = at + visibleBytes <= bytes ? ReadRowAt(base + at, visibleBytes) : kOther;
        if (got != want) {
          ADD_FAILURE() << where << ": row " << row << " holds " << got << ", expected " << want;
          return;
        }
      }
    }
  }

  HostRoot& Root() { return root_; }
  HostBufferDescriptor* Host() { return host_; }
  HostBufferDescriptor* Codec() { return codec_; }
  HostDataFormat* Compressed() { return cdf_; }
  HostDataFormat* Uncompressed() { return udf_; }
  GuardedBuffer<u8>& Buffer() { return *buffer_; }
  u32 RowBytes() const { return rowBytes_; }
  u32 Gap() const { return gap_; }

 private:
  HostRoot root_;
  HostDataFormat* cdf_;
  HostDataFormat* udf_;
  HostBufferDescriptor* host_ = nullptr;
  HostBufferDescriptor* codec_ = nullptr;
  std::unique_ptr<GuardedBuffer<u8>> buffer_;
  u32 rowBytes_ = 0, gap_ = 0;
  bool constantStreams_ = false;
};

}  // namespace transmogtest
