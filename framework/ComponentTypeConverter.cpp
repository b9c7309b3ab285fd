/*
 * Converts a buffer of scan lines from one sample layout to another, with 8-bit samples on at
 * least one side. SetFormats stores the formats and line width and has to come first; Convert then
 * stores the buffers and picks a converter from the two type numbers, or takes the RGB path when
 * asked. The converters read these stored fields instead of parameters, so an object can serve one
 * conversion at a time. Each one checks its sizes, in 64-bit arithmetic, before the first write.
 * Words are assembled byte by byte, low byte first, so neither alignment nor the machine's byte
 * order matters.
 */
#include "framework/ComponentTypeConverter.h"

#include <algorithm>
#include <cstring>

namespace {

void PutWord(u8* p, u64 index, u16 v) {
  p[2 * index] = static_cast<u8>(v);
  p[2 * index + 1] = static_cast<u8>(v >> 8);
}

u16 GetWord(const u8* p, u64 index) { return static_cast<u16>(p[2 * index] | (p[2 * index + 1] << 8)); }

void PutU32(u8* p, u64 index, u32 v) {
  for (int i = 0; i < 4; ++i) p[4 * index + i] = static_cast<u8>(v >> (8 * i));
}

u32 GetU32(const u8* p, u64 index) {
  u32 v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<u32>(p[4 * index + i]) << (8 * i);
  return v;
}

// Luma sample positions within a group of four Y'CbCr samples.
bool IsLuma(u32 order, u64 index) { return order == 1 ? (index % 2 == 0) : (index % 2 == 1); }

u8 ClampByte(i32 v) { return static_cast<u8>(std::clamp(v, 0, 255)); }

// These two lists sort a type-64 field order by layout: one run of 2-bit data and then the 8-bit
// samples, or that pattern twice. A value in neither list is refused.
bool Type64SingleBlock(u32 fo) {
  return fo == 1 || fo == 2 || fo == 16 || fo == 32 || fo == 64 || fo == 512 || fo == 1024;
}
bool Type64TwoBlocks(u32 fo) { return fo == 4 || fo == 8 || fo == 128 || fo == 256; }

}  // namespace

u32 ComponentTypeConverter::SetFormats(u32 src, u32 dst, u32 space, u32 order, u32 fieldOrder, u32 w) {
  sourceType = src;
  targetType = dst;
  colorSpace = space;
  colorComponentOrder = order;
  bufferFieldOrder = fieldOrder;
  width = w;
  return RVCODEC_SUCCESSFUL;
}

RVResult ComponentTypeConverter::Convert(const u8* src, u32 srcBytes, u8* dst, u32 dstBytes, bool toRGB) {
  if (!src || !dst || srcBytes == 0 || dstBytes == 0) return RVCODEC_ERROR_INVALID_PARAMETER;
  source = src;
  sourceBytes = srcBytes;
  target = dst;
  targetBytes = dstBytes;
  if (toRGB) return ConvertYCbCrToRGB(targetType);

  // Types 4 and 16 share a converter because both keep the upper eight bits of a sample in the
  // high byte. Type 1 to type 1 reports success and leaves the target as it is.
  if (targetType == 1) {
    switch (sourceType) {
      case 1: return RVCODEC_SUCCESSFUL;
      case 4:
      case 16: return ConvertFromUShort();
      case 8: return ConvertFrom2_14();
      case 64: return ConvertFrom10Bit_2_8();
      case 1024: return ConvertFromV210();
      default: return RVCODEC_ERROR_NOT_SUPPORTED;
    }
  }
  if (targetType == 4 || targetType == 8 || targetType == 16 || targetType == 1024) {
    if (sourceType != 1) return RVCODEC_ERROR_NOT_SUPPORTED;
    switch (targetType) {
      case 4: return ConvertToUShort10_6();
      case 8: return ConvertTo2_14();
      case 16: return ConvertToShort16();
      default: return ConvertToV210();
    }
  }
  return RVCODEC_ERROR_NOT_SUPPORTED;
}

// Overwrites the alpha word of each whole 8-byte pixel in the target, so it must run after the
// samples are written. Alpha is the last word in order 8 and the first otherwise: in order 8,
// pixel 1 has it at word 7.
void ComponentTypeConverter::WriteAlpha(u16 value) {
  if (colorSpace != 2) return;
  const u64 pixels = targetBytes / 8;
  for (u64 p = 0; p < pixels; ++p) PutWord(target, colorComponentOrder == 8 ? 4 * p + 3 : 4 * p, value);
}

// 16-bit words (10-bit in the upper bits, or full range) to 8-bit: the high byte.
RVResult ComponentTypeConverter::ConvertFromUShort() {
  if (static_cast<u64>(sourceBytes) < 2ull * targetBytes) return RVCODEC_ERROR_BUFFER_SIZE_MISMATCH;
  for (u64 i = 0; i < targetBytes; ++i) target[i] = source[2 * i + 1];
  return RVCODEC_SUCCESSFUL;
}

// Moves each byte to the upper half of its word, so 235 becomes 0xEB00 and 255 becomes 0xFF00.
// Alpha is then raised to 0xFFFF, which the shift alone cannot reach.
RVResult ComponentTypeConverter::ConvertToUShort10_6() {
  if (static_cast<u64>(targetBytes) < 2ull * sourceBytes) return RVCODEC_ERROR_BUFFER_SIZE_MISMATCH;
  for (u64 i = 0; i < sourceBytes; ++i) PutWord(target, i, static_cast<u16>(source[i] << 8));
  WriteAlpha(0xFFFF);
  return RVCODEC_SUCCESSFUL;
}

// Repeating the byte multiplies it by 257, so 255 becomes 65535 and the full range is used. The
// target must be exactly twice the source, where the other widening conversions accept a larger
// one.
RVResult ComponentTypeConverter::ConvertToShort16() {
  if (static_cast<u64>(targetBytes) != 2ull * sourceBytes) return RVCODEC_ERROR_BUFFER_SIZE_MISMATCH;
  for (u64 i = 0; i < sourceBytes; ++i) {
    target[2 * i] = source[i];
    target[2 * i + 1] = source[i];
  }
  WriteAlpha(0xFFFF);
  return RVCODEC_SUCCESSFUL;
}

RVResult ComponentTypeConverter::ConvertTo2_14() {
  if (colorSpace == 4 || colorSpace == 8) {
    if (colorComponentOrder != 1 && colorComponentOrder != 2) return RVCODEC_ERROR_INVALID_COMPONENT_ORDER;
    if (static_cast<u64>(targetBytes) < 2ull * sourceBytes) return RVCODEC_ERROR_BUFFER_SIZE_MISMATCH;
    // Luma 16 to 235 maps to 0 to 16384, chroma 16 to 240 to -8192 to 8192, stored as two's
    // complement words. Luma 235 gives 67110777 before the shift by 12 and 16384 after it; chroma
    // 128 gives 61440, which the shift by 17 turns into 0.
    for (u64 i = 0; i < sourceBytes; ++i) {
      const i64 v = source[i];
      // 64-bit products: the chroma one passes 2^31 from sample 225 on.
      const i64 word = IsLuma(colorComponentOrder, i) ? (v * 306432 - 4900743) >> 12 : (v * 9586944 - 1227067392) >> 17;
      PutWord(target, i, static_cast<u16>(word));
    }
    return RVCODEC_SUCCESSFUL;
  }
  if (colorSpace == 2) {
    if (static_cast<u64>(targetBytes) < 2ull * sourceBytes) return RVCODEC_ERROR_BUFFER_SIZE_MISMATCH;
    for (u64 i = 0; i < sourceBytes; ++i) PutWord(target, i, static_cast<u16>(source[i] * 64));
    if (targetBytes >= 8) WriteAlpha(16384);
    return RVCODEC_SUCCESSFUL;
  }
  return RVCODEC_ERROR_INVALID_COLOR_SPACE;
}

RVResult ComponentTypeConverter::ConvertFrom2_14() {
  if (static_cast<u64>(sourceBytes) < 2ull * targetBytes) return RVCODEC_ERROR_BUFFER_SIZE_MISMATCH;
  // The formulas below first yield a value on the 16-bit scale. The clamp catches samples outside
  // the nominal range, which are legal in 2.14, and the division by 257 brings 65535 down to 255.
  auto store = [&](u64 i, i64 u) { target[i] = static_cast<u8>(std::clamp<i64>(u, 0, 65535) / 257); };
  if (colorSpace == 4 || colorSpace == 8) {
    if (colorComponentOrder != 1 && colorComponentOrder != 2) return RVCODEC_ERROR_INVALID_COMPONENT_ORDER;
    for (u64 i = 0; i < targetBytes; ++i) {
      const i64 s = static_cast<i16>(GetWord(source, i));
      store(i, IsLuma(colorComponentOrder, i) ? (s * 219 + 262176) >> 6 : (s * 7 + 65537) >> 1);
    }
    return RVCODEC_SUCCESSFUL;
  }
  if (colorSpace == 2 || colorSpace == 1) {
    for (u64 i = 0; i < targetBytes; ++i) {
      const i64 s = static_cast<i16>(GetWord(source, i));
      store(i, (s * 65535 + 8192) >> 14);
    }
    return RVCODEC_SUCCESSFUL;
  }
  return RVCODEC_ERROR_INVALID_COLOR_SPACE;
}

RVResult ComponentTypeConverter::ConvertFrom10Bit_2_8() {
  const bool one = Type64SingleBlock(bufferFieldOrder), two = Type64TwoBlocks(bufferFieldOrder);
  if (!one && !two) return RVCODEC_ERROR_INVALID_FIELD_ORDER;
  if (static_cast<u64>(sourceBytes) < static_cast<u64>(targetBytes) * 5 / 4) return RVCODEC_ERROR_BUFFER_SIZE_MISMATCH;
  // A fifth of the source is 2-bit data, which is skipped. With 1600 source and 1280 target bytes
  // p is 320, and the single block is copied from offset 320. With two blocks, 160 bytes of 2-bit
  // data precede each run of 640 samples, so the copies start at 160 and 960. The offsets follow
  // the source size, so a longer source shifts them.
  const u64 p = sourceBytes / 5;
  if (one) {
    if (p + targetBytes > sourceBytes) return RVCODEC_ERROR_BUFFER_SIZE_MISMATCH;
    std::memcpy(target, source + p, targetBytes);
    return RVCODEC_SUCCESSFUL;
  }
  const u64 half = p / 2, h = targetBytes / 2;
  if (half + h + half + h > sourceBytes) return RVCODEC_ERROR_BUFFER_SIZE_MISMATCH;
  std::memcpy(target, source + half, h);
  std::memcpy(target + h, source + half + h + half, h);
  return RVCODEC_SUCCESSFUL;
}

RVResult ComponentTypeConverter::ConvertFromV210() {
  if (colorComponentOrder != 2) return RVCODEC_ERROR_INVALID_COMPONENT_ORDER;
  if (width == 0 || width % 2 != 0) return RVCODEC_ERROR_BUFFER_SIZE_MISMATCH;
  const u64 lineOut = 2ull * width, lineIn = V210LineBytes(width);
  const u64 lines = targetBytes / lineOut;
  if (lines * lineIn > sourceBytes) return RVCODEC_ERROR_BUFFER_SIZE_MISMATCH;
  // The 10-bit fields start at bits 0, 10 and 20; going two bits further drops the lowest two.
  // Field 4 lies in word 1 at position 1 and is read from bit 12.
  static constexpr int kShift[3] = {2, 12, 22};
  for (u64 j = 0; j < lines; ++j) {
    const u8* in = source + j * lineIn;
    u8* out = target + j * lineOut;
    // Field f of the line is word f / 3, position f % 3; one byte per field.
    for (u64 f = 0; f < lineOut; ++f) out[f] = static_cast<u8>((GetU32(in, f / 3) >> kShift[f % 3]) & 255);
  }
  return RVCODEC_SUCCESSFUL;
}

RVResult ComponentTypeConverter::ConvertToV210() {
  if (colorComponentOrder != 2) return RVCODEC_ERROR_INVALID_COMPONENT_ORDER;
  if (width == 0 || width % 2 != 0) return RVCODEC_ERROR_BUFFER_SIZE_MISMATCH;
  const u64 lineIn = 2ull * width, lineOut = V210LineBytes(width);
  const u64 lines = sourceBytes / lineIn;
  if (lines * lineOut > targetBytes) return RVCODEC_ERROR_BUFFER_SIZE_MISMATCH;
  for (u64 j = 0; j < lines; ++j) {
    u8* out = target + j * lineOut;
    // 48 pixels (32 words) at a time through a word buffer: the target need
    // not be 4-byte aligned.
    for (u64 x = 0; x < width; x += 48) {
      // 48 is a multiple of six pixels, so a partial group can occur only in a line's last chunk.
      // At width 1280 that chunk has 32 pixels: six groups, 24 words.
      const u32 chunk = static_cast<u32>(std::min<u64>(48, width - x));
      const u64 words = (chunk + 5) / 6 * 4;
      u8* at = out + x / 48 * 128;
      u32 tmp[32];
      // The target's words are loaded first because a partial group leaves some of their bits
      // unset, and those must go back unchanged.
      for (u64 w = 0; w < words; ++w) tmp[w] = GetU32(at, w);
      PackV210FromUYVY8(source + j * lineIn + 2 * x, tmp, 0, chunk);
      for (u64 w = 0; w < words; ++w) PutU32(at, w, tmp[w]);
    }
  }
  return RVCODEC_SUCCESSFUL;
}

u32 PackV210FromUYVY8(const u8* b, u32* target, u32, u32 width) {
  // The factor 4 widens a sample from 8 to 10 bits. Bytes 128, 16, 128 give 0x200 | 0x10000 |
  // 0x20000000 = 0x20010200.
  auto word = [](u32 x, u32 y, u32 z) { return x * 4 | y << 12 | z << 22; };
  u32 whole = width / 6;
  for (u32 g = 0; g < whole; ++g, b += 12, target += 4) {
    target[0] = word(b[0], b[1], b[2]);
    target[1] = word(b[3], b[4], b[5]);
    target[2] = word(b[6], b[7], b[8]);
    target[3] = word(b[9], b[10], b[11]);
  }
  // An odd remainder reaches the default and is not packed; ConvertToV210 admits even widths only.
  switch (width % 6) {
    case 2:
      // The pixels present go into their fields; the rest of the word keeps
      // what the target held.
      target[0] = word(b[0], b[1], b[2]);
      target[1] = (target[1] & ~0x3FFu) | (b[3] * 4u);
      return 10;
    case 4:
      target[0] = word(b[0], b[1], b[2]);
      target[1] = word(b[3], b[4], b[5]);
      target[2] = (target[2] & ~0xFFFFFu) | (b[6] * 4u) | (static_cast<u32>(b[7]) << 12);
      return 20;
    default: return 0;
  }
}

RVResult ComponentTypeConverter::ConvertYCbCrToRGB(u32 type) {
  if (type != 1 && type != 8 && type != 16) return RVCODEC_ERROR_NOT_SUPPORTED;
  if (sourceType != 1) return RVCODEC_ERROR_NOT_SUPPORTED;
  const u32 order = colorComponentOrder;
  if (order != 4 && order != 8) return RVCODEC_ERROR_INVALID_COMPONENT_ORDER;
  if (width == 0 || width % 2 != 0) return RVCODEC_ERROR_BUFFER_SIZE_MISMATCH;
  const u64 lines = sourceBytes / (2ull * width);
  if (static_cast<u64>(width) * lines < 2) return RVCODEC_SUCCESSFUL;
  const u64 pairs = static_cast<u64>(width) * lines / 2;
  const u64 pixelBytes = type == 1 ? 4 : 8;
  if (pairs * 2 * pixelBytes > targetBytes) return RVCODEC_ERROR_BUFFER_SIZE_MISMATCH;
  for (u64 p = 0; p < pairs; ++p) {
    const i32 cb = source[4 * p], cr = source[4 * p + 2];
    for (int half = 0; half < 2; ++half) {
      const i32 y = source[4 * p + 1 + 2 * half];
      // Coefficients are scaled by 2^14, and each constant joins the chroma offset of 128 with
      // 8192 for rounding. With Cb and Cr at 128 the chroma terms cancel, so Y = 235 gives 235 in
      // all three channels: luma is not stretched to full range.
      const i32 r = ClampByte((16384 * y + 22458 * cr - 2866432) >> 14);
      const i32 g = ClampByte((16384 * y - 5512 * cb - 11439 * cr + 2177920) >> 14);
      const i32 bl = ClampByte((16384 * y + 28384 * cb - 3624960) >> 14);
      const u64 px = 2 * p + half;
      u8* out = target + px * pixelBytes;
      if (type == 1) {
        // Order 4 stores alpha, R, G, B and order 8 stores B, G, R, alpha.
        const u8 v[4] = {order == 4 ? u8{255} : static_cast<u8>(bl), static_cast<u8>(order == 4 ? r : g),
                         static_cast<u8>(order == 4 ? g : r), order == 4 ? static_cast<u8>(bl) : u8{255}};
        std::memcpy(out, v, 4);
      } else {
        const u16 one = type == 16 ? 0xFFFF : 16384;
        const i32 m = type == 16 ? 257 : 64;
        const u16 words[4] = {order == 4 ? one : static_cast<u16>(bl * m), static_cast<u16>((order == 4 ? r : g) * m),
                              static_cast<u16>((order == 4 ? g : r) * m), order == 4 ? static_cast<u16>(bl * m) : one};
        for (int i = 0; i < 4; ++i) PutWord(out, i, words[i]);
      }
    }
  }
  return RVCODEC_SUCCESSFUL;
}

RVResult ComponentTypeConverter::ConvertYCbCrToRGBUChar() { return ConvertYCbCrToRGB(1); }
RVResult ComponentTypeConverter::ConvertYCbCrToRGB2_14() { return ConvertYCbCrToRGB(8); }
RVResult ComponentTypeConverter::ConvertYCbCrToRGBShort() { return ConvertYCbCrToRGB(16); }
