/*
 * Writes frame-store rows without SSE2: one template walks the rows and hands each to
 * WritePairsScalar, with the element mapping chosen by the exported function.
 */
#include "formatters/YUV_16/YUV16FrameStore.h"

namespace yuv16 {

namespace {

template <class Map>
void WriteRowsPlain(const FrameStoreCall& call) {
  const bool yFirst = call.colorComponentOrder != fmtcodes::kOrderCbY0CrY1;
  // The default rule means no clamp and no colour step, even when call.convert is set.
  const SampleRule plain{};
  for (u32 k = 0; k < call.fieldRows; ++k)
    WritePairsScalar<Map>(Rows(call, k), call.dest + std::size_t(k) * call.destStride, 0, call.width / 2, yFirst,
                          plain);
}

}  // namespace

void WriteRowsPlain10_6(const FrameStoreCall& call) { WriteRowsPlain<Words10_6>(call); }
void WriteRowsPlain2_14(const FrameStoreCall& call) { WriteRowsPlain<Words2_14>(call); }
void WriteRowsPlainFloat(const FrameStoreCall& call) { WriteRowsPlain<Floats>(call); }

}  // namespace yuv16
