#pragma once
// Converts a whole buffer of scan lines from one component type into
// another (8-bit, 10-bit in 16-bit words, 2.14, 16-bit full range, 10-bit
// with 2-bit planes, V210), or 8-bit Cb Y0 Cr Y1 into RGB.
#include "framework/RVCodecResults.h"

class ComponentTypeConverter {
 public:
  ComponentTypeConverter() = default;
  virtual ~ComponentTypeConverter() = default;

  u32 SetFormats(u32 sourceType, u32 targetType, u32 colorSpace, u32 colorComponentOrder, u32 bufferFieldOrder,
                 u32 width);
  // 0, or 1 (null buffer, zero size), 3 (pair not offered), 11 (V210 with an
  // order other than 2), 16 (field order of a type-64 source), 128 (sizes
  // that do not fit the conversion). A failed conversion writes nothing.
  RVResult Convert(const u8* source, u32 sourceBytes, u8* target, u32 targetBytes, bool toRGB);

  // The dispatcher's cases on the stored buffers and formats.
  RVResult ConvertToUShort10_6();
  RVResult ConvertToShort16();
  RVResult ConvertToV210();
  RVResult ConvertFromV210();
  RVResult ConvertFrom10Bit_2_8();
  RVResult ConvertFrom2_14();
  RVResult ConvertTo2_14();
  RVResult ConvertFromUShort();
  RVResult ConvertYCbCrToRGBUChar();
  RVResult ConvertYCbCrToRGB2_14();
  RVResult ConvertYCbCrToRGBShort();

  const u8* source = nullptr;
  u32 sourceBytes = 0;
  u8* target = nullptr;
  u32 targetBytes = 0;
  u32 sourceType = 0;
  u32 targetType = 0;
  u32 colorSpace = 0;
  u32 colorComponentOrder = 0;
  u32 bufferFieldOrder = 0;
  u32 width = 0;

 private:
  RVResult ConvertYCbCrToRGB(u32 type);
  void WriteAlpha(u16 value);
};

// Packs one line of width 8-bit Cb Y0 Cr Y1 pixels into V210 words. Returns
// 0 when the last group was whole, 10 or 20 (the next free field of the last
// word) when it held 2 or 4 pixels. The third argument is not read.
u32 PackV210FromUYVY8(const u8* source, u32* target, u32 unused, u32 width);

// Bytes of one V210 line of width pixels.
inline u64 V210LineBytes(u64 width) { return (width + 47) / 48 * 128; }
