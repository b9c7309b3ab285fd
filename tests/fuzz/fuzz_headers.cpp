// Sequence-header scan and picture-header dispatch on arbitrary bytes. Both
// run over the same input on a fresh core; the dispatch walks every picture
// it finds, passing over slices as the frame decode does.
#include <cstddef>
#include <cstdint>

#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  MPEG2IBPCodec core(nullptr, nullptr, nullptr);
  // The first byte also picks the 352-wide compression rows' layout, which
  // changes how sizes and progressive_sequence are derived.
  if (size > 0 && (data[0] & 1)) {
    core.compression->FrameLayout = 4;
    core.compression->StoredWidth = 352;
  }
  StreamInfo_t info{};
  const u32 n = static_cast<u32>(size);
  core.ParseSequenceHeader(size == 0 ? nullptr : data, &info, n);
  if (size == 0) return 0;

  core.reader.Start(data, n);
  core.reader.dataStart = data;
  for (u32 pictures = 0; pictures <= n; ++pictures) {
    if (core.ParsePictureHeaders() != 0) break;
    // Every accepted picture is one the slice layer can take.
    if (core.params.chroma_format == 3 || core.params.macroblockTypeTable == nullptr ||
        core.params.intraMatrix == nullptr || core.params.chromaNonIntraMatrix == nullptr)
      __builtin_trap();
    while ((core.reader.window >> 8) == 1 && (core.reader.window & 0xFF) >= 1 && (core.reader.window & 0xFF) <= 0xAF &&
           core.reader.bytesLeft > 0) {
      core.reader.Flush(16);
      core.reader.Flush(16);
      core.NextStartCode();
    }
    if (core.reader.bytesLeft < 1) break;
  }
  return 0;
}
